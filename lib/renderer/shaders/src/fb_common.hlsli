#ifndef TOLVO_FB_COMMON_HLSLI
#define TOLVO_FB_COMMON_HLSLI
#include "common.hlsli"

struct FbCommonCB {
    uint2 offset;
    uint2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
};
PUSH_CONSTANTS(FbCommonCB);

#endif
