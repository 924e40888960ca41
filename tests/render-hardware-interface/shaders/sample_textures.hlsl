// Samples two 8x8 textures at every texel centre (moved by offset) and writes the scaled colours: texture 0 to
// outputs 0-63, texture 1 to outputs 64-127. Bindings are spread out so that a wrong
// flat-index mapping lands on the wrong one.
[[vk::binding(0, 0)]] Texture2D<float4> textures[2];
[[vk::binding(3, 0)]] SamplerState pointSampler;
[[vk::binding(5, 0)]] cbuffer Parameters { float4 scale; float4 offset; };
[[vk::binding(6, 0)]] RWStructuredBuffer<float4> outputs;

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    const float2 uv = (float2(id.xy) + 0.5) / 8.0 + offset.xy;
    const uint index = id.y * 8 + id.x;
    outputs[index] = textures[0].SampleLevel(pointSampler, uv, 0) * scale;
    outputs[64 + index] = textures[1].SampleLevel(pointSampler, uv, 0) * scale;
}
