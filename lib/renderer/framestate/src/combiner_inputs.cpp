/*
 * Unpacks the colour combiner's two command words into input selectors, then answers whether a
 * draw samples a texel and which source feeds an alpha input. Both public functions decode through
 * cycleInputs and keep no state; only the texel query looks at the cycle type.
 */
#include "tolvo/combiner_inputs.h"

namespace Tolvo {

namespace {

struct CycleInputs {
    uint32_t rgbA, rgbB, rgbC, rgbD;
    uint32_t alphaA, alphaB, alphaC, alphaD;
};

// count must stay below 32 for the shift to be defined; the fields here take 3 to 5 bits.
uint32_t bits(uint32_t word, uint32_t low, uint32_t count) {
    return (word >> low) & ((1u << count) - 1);
}

CycleInputs cycleInputs(const uint32_t (&cc)[2], uint32_t cycle) {
    const uint32_t w0 = cc[0], w1 = cc[1];
    if (cycle == 0) {
        return {bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3),
                bits(w0, 12, 3), bits(w1, 12, 3), bits(w0, 9, 3),  bits(w1, 9, 3)};
    }
    return {bits(w0, 5, 4), bits(w1, 24, 4), bits(w0, 0, 5), bits(w1, 6, 3),
            bits(w1, 21, 3), bits(w1, 3, 3), bits(w1, 18, 3), bits(w1, 0, 3)};
}

// Source id k (1 texel 0, 2 texel 1) in any input; RGB C also reads the texel's alpha (8 or 9).
bool cycleReads(const CycleInputs &c, uint32_t texel) {
    const uint32_t k = texel + 1;
    return c.rgbA == k || c.rgbB == k || c.rgbD == k || c.rgbC == k || c.rgbC == 8 + texel || c.alphaA == k || c.alphaB == k ||
           c.alphaC == k || c.alphaD == k;
}

} // namespace

bool combinerUsesTexel(const uint32_t (&colorCombiner)[2], uint32_t, uint32_t otherModeH, uint32_t texel, bool secondCycleOnly) {
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    // Copy mode bypasses the combiner and takes texel 0 directly, so the selectors are ignored.
    if (cycleType == 2) {
        return texel == 0;
    }
    if (cycleType == 3) {
        return false;
    }
    // One-cycle mode runs on the second cycle's selectors.
    const CycleInputs second = cycleInputs(colorCombiner, 1);
    // Either selector counts as texel 0 here: with rgbA = 2, texel 0 gives true and texel 1 false,
    // while secondCycleOnly reverses both answers.
    if (cycleType == 0 && !secondCycleOnly) {
        return texel == 0 && (cycleReads(second, 0) || cycleReads(second, 1));
    }
    if (cycleType == 0) {
        return cycleReads(second, texel);
    }
    // Two cycles: the second cycle's texel 0 is the first cycle's texel 1, and the reverse.
    return cycleReads(cycleInputs(colorCombiner, 0), texel) || cycleReads(second, 1 - texel);
}

// Maps raw selectors to one numbering shared by all four inputs: raw 0 stays 0 for A, B and D but
// becomes 6 for C.
uint32_t alphaCombinerInput(const uint32_t (&colorCombiner)[2], uint32_t input, uint32_t cycle) {
    const CycleInputs c = cycleInputs(colorCombiner, cycle & 1);
    uint32_t raw = 0;
    switch (input) {
    case 0: raw = c.alphaA; break;
    case 1: raw = c.alphaB; break;
    case 2:
        // C has the LOD fractions where the others have the constant 1.
        if (c.alphaC == 0) {
            return 6;
        }
        if (c.alphaC == 6) {
            return 7;
        }
        return c.alphaC == 7 ? 9 : c.alphaC;
    case 3: raw = c.alphaD; break;
    // An unknown input gets the same code as raw selector 7, zero.
    default: return 9;
    }
    return raw == 6 ? 8 : raw == 7 ? 9 : raw;
}

} // namespace Tolvo
