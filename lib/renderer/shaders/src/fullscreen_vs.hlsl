// One triangle over the whole viewport from vertex indices 0-2; TEXCOORD0 is (0, 0) at the
// top-left (Vulkan's clip space has y pointing down).
void VSMain(uint vertexId : SV_VertexID, out float4 position : SV_Position, out float2 uv : TEXCOORD0) {
    uv = float2(vertexId == 2 ? 2.0 : 0.0, vertexId == 1 ? 2.0 : 0.0);
    position = float4(uv * 2.0 - 1.0, 1.0, 1.0);
}
