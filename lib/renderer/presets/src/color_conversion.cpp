/*
 * Unpacks colour and depth words into floats with shifts and masks and packs float colours back
 * into bytes, keeping no state between calls.
 */
#include "tolvo/color_conversion.h"

#include <bit>
#include <cmath>

namespace Tolvo {

std::array<float, 4> rgba8ToFloat4(uint32_t color) {
    return {float((color >> 24) & 0xFF) / 255.0f, float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
            float(color & 0xFF) / 255.0f};
}

uint32_t float4ToRgba8(const std::array<float, 4> &color) {
    // Just under 2: a fraction of 0.5 scales to just under 1 and is dropped.
    const float k = std::bit_cast<float>(0x3FFFFFFFu);
    uint32_t result = 0;
    for (float channel : color) {
        // fmin returns its other operand for a NaN, so the upper clamp has to come first; with
        // fmax first a NaN would give 0.
        const float x = std::fmax(std::fmin(channel * 255.0f, 255.0f), 0.0f);
        const float whole = std::trunc(x);
        result = (result << 8) | uint32_t(whole + std::trunc((x - whole) * k));
    }
    return result;
}

std::array<float, 4> rgba5551ToFloat4(uint16_t color) {
    // Repeats the top three bits at the bottom so the full range is reached: 31 becomes 255 and 16
    // becomes 132.
    auto widen = [](uint32_t x) { return float((x << 3) | (x >> 2)) / 255.0f; };
    return {widen((color >> 11) & 0x1F), widen((color >> 6) & 0x1F), widen((color >> 1) & 0x1F), float(color & 1)};
}

float depth16ToFloat(uint16_t depth) {
    const uint32_t e = depth >> 13;
    const uint32_t m = (depth >> 2) & 0x7FF;
    const uint32_t shifted = m << (e <= 6 ? 6 - e : 0);
    // The exponent picks a start and a step: depth 0 gives 0, and 0xFFFC (e 7, m 2047) gives 2047
    // - 2048 + 262144 = 262143, so 1.0.
    return float(int64_t(shifted) - int64_t(0x40000u >> e) + 0x40000) / 262143.0f;
}

} // namespace Tolvo
