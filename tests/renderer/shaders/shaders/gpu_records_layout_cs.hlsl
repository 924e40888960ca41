// Reads every shared GPU record so that the compiled module carries their layouts.
#include "../../../../lib/renderer/shaders/include/tolvo/gpu_records.h"

StructuredBuffer<RDPParams> instanceRDPParams : register(t2, space0);
StructuredBuffer<RDPTile> RDPTiles : register(t3, space0);
StructuredBuffer<GPUTile> GPUTiles : register(t4, space0);
StructuredBuffer<RenderIndices> instanceRenderIndices : register(t5, space0);
StructuredBuffer<RenderParams> DynamicRenderParams : register(t6, space0);
ConstantBuffer<FrameParams> FrParams : register(b1, space0);
ConstantBuffer<FramebufferParams> FbParams : register(b0, space3);
RWStructuredBuffer<float> output : register(u0, space1);
[[vk::push_constant]] ConstantBuffer<RasterParams> gConstants;

[numthreads(1, 1, 1)]
void CSMain() {
    output[0] = instanceRDPParams[0].keyScalePad + float(RDPTiles[0].nativeSampler) + GPUTiles[0].textureDimensions.z +
                float(instanceRenderIndices[0].highlightColor + DynamicRenderParams[0].flags + FrParams.frameCount) +
                FrParams.ditherNoiseStrength + FbParams.horizontalMisalignment + float(gConstants.padding2) +
                gConstants.screenOffset.y;
}
