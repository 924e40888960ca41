#pragma once

// Console colour and depth words as floats (render-target clears, the debugger) and back.

#include <array>
#include <cstdint>

namespace Tolvo {

// Red, green, blue, alpha from the most significant byte down, each over 255.
std::array<float, 4> rgba8ToFloat4(uint32_t color);
// The inverse of rgba8ToFloat4: each channel clamped (NaN gives 255) and rounded to nearest with an
// exact half rounding down.
uint32_t float4ToRgba8(const std::array<float, 4> &color);
// 5-5-5-1: the colour fields (bits 11-15, 6-10, 1-5) widened to 8 bits, alpha from bit 0.
std::array<float, 4> rgba5551ToFloat4(uint16_t color);
// The console's compressed depth: exponent in bits 13-15, mantissa in bits 2-12.
float depth16ToFloat(uint16_t depth);

} // namespace Tolvo
