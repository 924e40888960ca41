#pragma once

#include <climits>
#include <cstdint>

namespace Tolvo {

// Placement applied to rectangles and scissors. Origins move the left and right edge by
// origin / 1024 of the colour-image width; 2048 or more means no alignment for that edge.
struct AlignmentRecord {
    uint16_t leftOrigin = 2048;
    uint16_t rightOrigin = 2048;
    int32_t ulxOffset = 0;
    int32_t ulyOffset = 0;
    int32_t lrxOffset = 0;
    int32_t lryOffset = 0;
    int32_t clampMinX = INT32_MIN;
    int32_t clampMinY = INT32_MIN;
    int32_t clampMaxX = INT32_MAX;
    int32_t clampMaxY = INT32_MAX;
};

} // namespace Tolvo
