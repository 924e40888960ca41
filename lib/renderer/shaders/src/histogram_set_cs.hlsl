#include "common.hlsli"

struct HistogramSetCB {
    float luminanceValue;
};
PUSH_CONSTANTS(HistogramSetCB);

RWTexture2D<float> LuminanceOutput : register(u1, space0);

[numthreads(1, 1, 1)]
void CSMain() {
    LuminanceOutput[uint2(0, 0)] = gConstants.luminanceValue;
}
