#include "common.hlsli"

struct HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};
PUSH_CONSTANTS(HistogramAverageCB);

ByteAddressBuffer LuminanceHistogram : register(t1, space0);
RWTexture2D<float> LuminanceOutput : register(u2, space0);

groupshared float HistogramShared[64];

[numthreads(8, 8, 1)]
void CSMain(uint i : SV_GroupIndex) {
    const uint count = LuminanceHistogram.Load(i * 4);
    HistogramShared[i] = float(count) * float(i);
    GroupMemoryBarrierWithGroupSync();
    for (uint stride = 32; stride > 0; stride >>= 1) {
        if (i < stride) {
            HistogramShared[i] += HistogramShared[i + stride];
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (i == 0) {
        // count is bin 0's here; pixels all in bin 0 divide by 1.
        const float averageBin = HistogramShared[0] / max(float(gConstants.pixelCount) - float(count), 1.0) - 1.0;
        const float luminance = gConstants.minLuminance + (averageBin / 62.0) * gConstants.luminanceRange;
        float previous = LuminanceOutput[uint2(0, 0)];
        if (isinf(previous) || isnan(previous)) {
            previous = 1.0;
        }
        const float adapted = previous + (luminance - previous) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau));
        LuminanceOutput[uint2(0, 0)] = max(adapted, 0.000001);
    }
}
