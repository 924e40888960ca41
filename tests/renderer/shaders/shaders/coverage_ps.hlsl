// White into the samples whose bits are set in the pixel's column number (0-15 across a 16-pixel target).
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0, out uint coverage : SV_Coverage) : SV_TARGET {
    coverage = uint(uv.x * 16.0) & 15;
    return float4(1, 1, 1, 1);
}
