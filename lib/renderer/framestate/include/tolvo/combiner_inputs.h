#pragma once

// What the RDP colour combiner reads, from its two command words.

#include <cstdint>

namespace Tolvo {

// Whether the combiner reads texel 0 or texel 1. secondCycleOnly examines only the second
// cycle's fields in one-cycle mode.
bool combinerUsesTexel(const uint32_t (&colorCombiner)[2], uint32_t otherModeL, uint32_t otherModeH, uint32_t texel, bool secondCycleOnly);

// Source of alpha input A (0), B (1), C (2) or D (3) of a cycle: 0-5 the shared sources (0
// combined, 1 texel 0, 2 texel 1, 3 primitive, 4 shade, 5 environment), 6 LOD fraction,
// 7 primitive LOD fraction, 8 the constant 1, 9 the constant 0 (also for any other input).
uint32_t alphaCombinerInput(const uint32_t (&colorCombiner)[2], uint32_t input, uint32_t cycle);

} // namespace Tolvo
