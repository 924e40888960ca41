SamplerState gSampler : register(s0, space0);
Texture2D<float4> gDiffuse : register(t2, space0);
Texture2D<float4> gDirectLight : register(t3, space0);
Texture2D<float4> gIndirectLight : register(t4, space0);
Texture2D<float4> gReflection : register(t5, space0);
Texture2D<float4> gRefraction : register(t6, space0);
Texture2D<float4> gTransparent : register(t7, space0);

static const float3 InverseGamma = 0.45454547;

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    const float4 d = gDiffuse.SampleLevel(gSampler, uv, 0);
    if (d.a <= 0.000001) {
        return float4(pow(d.rgb, InverseGamma), 1.0);
    }
    const float3 light = gDirectLight.SampleLevel(gSampler, uv, 0).rgb + gIndirectLight.SampleLevel(gSampler, uv, 0).rgb;
    const float3 lit = lerp(pow(d.rgb, InverseGamma), pow(d.rgb * light, InverseGamma), d.a);
    return float4(lit + gReflection.SampleLevel(gSampler, uv, 0).rgb + gRefraction.SampleLevel(gSampler, uv, 0).rgb +
                      gTransparent.SampleLevel(gSampler, uv, 0).rgb,
                  1.0);
}
