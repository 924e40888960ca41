// The toolkit's one shader pair: textured, vertex-coloured triangles in pixel coordinates.

struct PushConstant {
    // Column by column: element (row r, column c) is float 4c + r.
    column_major float4x4 transform;
    float2 translation;
};
// Register b0 of space 0 where push constants are root constants.
[[vk::push_constant]] ConstantBuffer<PushConstant> gPushConstant;

[[vk::binding(1, 0)]] SamplerState gSampler : register(s1, space0);
[[vk::binding(2, 1)]] Texture2D<float4> gTexture : register(t2, space1);

struct VertexOutput {
    float4 position : SV_Position;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

VertexOutput VSMain([[vk::location(0)]] float2 position : POSITION, [[vk::location(1)]] float4 color : COLOR,
                    [[vk::location(2)]] float2 uv : TEXCOORD) {
    VertexOutput output;
    output.position = mul(gPushConstant.transform, float4(position + gPushConstant.translation, 0.0, 1.0));
#if defined(VULKAN) || defined(__spirv__)
    // The matrix maps the top of the frame to +1, as Direct3D's clip space has it; Vulkan's y points down.
    output.position.y = -output.position.y;
#endif
    output.color = color;
    output.uv = uv;
    return output;
}

float4 PSMain(VertexOutput input) : SV_Target0 {
    return gTexture.Sample(gSampler, input.uv) * input.color;
}
