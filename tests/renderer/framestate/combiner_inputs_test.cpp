/*
 * Checks how two raw combine words are read as texel use and alpha inputs, and how attribute
 * numbers become names. The tests walk tables: a row supplies the words, the mode and the expected
 * answer, and the loop makes one call with them and compares. No state passes from one row to the
 * next, so rows can be added or reordered freely. The row's name or its input values are printed
 * on failure to tell which row broke.
 */
#include "tolvo/combiner_inputs.h"
#include "tolvo/draw_attribute.h"

#include <gtest/gtest.h>

namespace {

// Field placement in the two combine words.
constexpr uint32_t rgbA0(uint32_t v) { return v << 20; }
constexpr uint32_t rgbC0(uint32_t v) { return v << 15; }
constexpr uint32_t rgbA1(uint32_t v) { return v << 5; }
constexpr uint32_t rgbC1(uint32_t v) { return v; }
// The alpha shifts here apply to the second word, the RGB shifts above to the first.
constexpr uint32_t alphaC1(uint32_t v) { return v << 18; }
constexpr uint32_t alphaD0(uint32_t v) { return v << 9; }

struct TexelCase {
    const char *name;
    uint32_t w0, w1;
    uint32_t cycleType;
    uint32_t texel;
    // Without this flag, one-cycle mode counts a texel-1 selector as texel 0: rgbC1(9) is true for
    // texel 0, while rgbA1(2) is false for texel 1. With it, rgbA1(2) is texel 1 and not texel 0.
    bool secondCycleOnly;
    bool expected;
};

// In two-cycle mode the second cycle swaps the texels, so rgbA1(1) there means texel 1, though the
// same word means texel 0 in one-cycle mode.
const TexelCase texelCases[] = {
    {"copy reads texel 0", 0, 0, 2, 0, false, true},
    {"copy never reads texel 1", 0, 0, 2, 1, false, false},
    {"fill reads nothing", rgbA1(1), 0, 3, 0, false, false},
    {"one cycle: second-cycle texel 0", rgbA1(1), 0, 0, 0, false, true},
    {"one cycle: texel 1 never counts", rgbA1(2), 0, 0, 1, false, false},
    {"one cycle: texel-1 alpha in RGB C", rgbC1(9), 0, 0, 0, false, true},
    {"one cycle ignores the first cycle", rgbA0(1), 0, 0, 0, false, false},
    {"one cycle, second cycle only: texel 1", rgbA1(2), 0, 0, 1, true, true},
    {"one cycle, second cycle only: not texel 0", rgbA1(2), 0, 0, 0, true, false},
    {"two cycles: first-cycle texel 0", rgbA0(1), 0, 1, 0, false, true},
    {"two cycles: texel 0 in the second cycle is texel 1", rgbA1(1), 0, 1, 1, false, true},
    {"two cycles: texel 0 only in the second cycle is not texel 0", rgbA1(1), 0, 1, 0, false, false},
    {"two cycles: second-cycle alpha C texel 1 is texel 0", 0, alphaC1(2), 1, 0, false, true},
    {"two cycles: first-cycle texel-1 alpha", rgbC0(9), 0, 1, 1, false, true},
    {"two cycles: first-cycle alpha D texel 0", 0, alphaD0(1), 1, 0, false, true},
    {"two cycles: combined and constants only", rgbA0(4) | rgbC0(6), 0, 1, 0, false, false},
};

TEST(CombinerInputsTest, TexelUse) {
    for (const TexelCase &c : texelCases) {
        const uint32_t cc[2] = {c.w0, c.w1};
        EXPECT_EQ(Tolvo::combinerUsesTexel(cc, 0, c.cycleType << 20, c.texel, c.secondCycleOnly), c.expected) << c.name;
    }
}

TEST(CombinerInputsTest, AlphaInputSources) {
    struct Case {
        uint32_t w0, w1, input, cycle, expected;
    };
    // Inputs 0 to 3 are A to D. A selector's meaning depends on its input: 6 is the constant 1
    // (source 8) in A but the primitive LOD fraction (source 7) in C. The last row asks for input
    // 4, which gives 9, the constant 0, whatever the words hold.
    const Case cases[] = {
        {6u << 12, 0, 0, 0, 8},  // A0: the constant 1
        {7u << 12, 0, 0, 0, 9},  // A0: the constant 0
        {0, 0, 2, 0, 6},         // C0 0: LOD fraction
        {6u << 9, 0, 2, 0, 7},   // C0 6: primitive LOD fraction
        {7u << 9, 0, 2, 0, 9},   // C0 7: the constant 0
        {3u << 9, 0, 2, 0, 3},   // C0 3: primitive
        {0, 1u, 3, 1, 1},        // D1: texel 0
        {0, 5u << 3, 1, 1, 5},   // B1: environment
        {0, 2u << 21, 0, 1, 2},  // A1: texel 1
        {0xFFFFFFFF, 0xFFFFFFFF, 4, 0, 9},
    };
    for (const Case &c : cases) {
        const uint32_t cc[2] = {c.w0, c.w1};
        EXPECT_EQ(Tolvo::alphaCombinerInput(cc, c.input, c.cycle), c.expected) << std::hex << c.w0 << " " << c.w1 << " input " << c.input;
    }
}

TEST(DrawAttributeTest, Names) {
    struct Case {
        uint32_t value;
        const char *name;
    };
    // Besides known values, the rows cover gaps in the numbering and values past its end, which
    // must all give "Unknown".
    const Case cases[] = {{0, "Zero"}, {2, "Tris"}, {3, "Unknown"}, {7, "Combine"}, {9, "OtherMode"}, {18, "Lights"},
                          {21, "Unknown"}, {22, "Unknown"}, {25, "Unknown"}, {26, "Extended"}, {27, "Unknown"}, {200, "Unknown"}};
    for (const Case &c : cases) {
        EXPECT_EQ(Tolvo::drawAttributeName(Tolvo::DrawAttribute(c.value)), c.name) << c.value;
    }
}

} // namespace
