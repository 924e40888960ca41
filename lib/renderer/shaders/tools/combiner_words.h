#pragma once

// The two words of the console's combine command from its selectors, cycle 0 then cycle 1:
// colour (A - B) * C + D and alpha (A - B) * C + D.

#include <array>
#include <cstdint>

namespace Tolvo {

struct CombinerCycle {
    uint32_t a, b, c, d;
    uint32_t alphaA, alphaB, alphaC, alphaD;
};

// {first word, second word}: the colorCombinerL and colorCombinerH of a ShaderDescription.
constexpr std::array<uint32_t, 2> combinerWords(const CombinerCycle &c0, const CombinerCycle &c1) {
    const uint32_t w0 = (c0.a & 15) << 20 | (c0.c & 31) << 15 | (c0.alphaA & 7) << 12 | (c0.alphaC & 7) << 9 |
                        (c1.a & 15) << 5 | (c1.c & 31);
    const uint32_t w1 = (c0.b & 15) << 28 | (c1.b & 15) << 24 | (c1.alphaA & 7) << 21 | (c1.alphaC & 7) << 18 |
                        (c0.d & 7) << 15 | (c0.alphaB & 7) << 12 | (c0.alphaD & 7) << 9 | (c1.d & 7) << 6 |
                        (c1.alphaB & 7) << 3 | (c1.alphaD & 7);
    return {w0, w1};
}

} // namespace Tolvo
