/*
 * Checks the text that the debugger prints for a colour or alpha combiner, "(A - B) * C + D" with
 * each input's name and raw number. The tables hold the bit position of each field and the
 * expected name of each value. One shared routine packs chosen values into the two command words,
 * asks for the formula and compares it with text built from the tables, and a few whole formulas
 * are spelled out by hand as a cross-check on those tables.
 */
#include "tolvo/debugger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tolvo::Debugger;

// Describes width bits starting at bit low of one command word. For example, {1, 28, 4} is the top
// four bits of w1.
struct Field {
    uint32_t word;  // 0: w0, 1: w1
    uint32_t low;
    uint32_t width;
};

// Positions of A, B, C and D by cycle.
const Field ColorFields[2][4] = {
    {{0, 20, 4}, {1, 28, 4}, {0, 15, 5}, {1, 15, 3}},
    {{0, 5, 4}, {1, 24, 4}, {0, 0, 5}, {1, 6, 3}},
};
// In the second cycle all four alpha fields lie in w1, whereas the first cycle splits them between
// the two words.
const Field AlphaFields[2][4] = {
    {{0, 12, 3}, {1, 12, 3}, {0, 9, 3}, {1, 9, 3}},
    {{1, 21, 3}, {1, 3, 3}, {1, 18, 3}, {1, 0, 3}},
};

// Field values 0 to 5 mean the same for all four colour inputs; the meanings part from 6 on.
const std::vector<std::string> Shared = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT"};

// Builds the names for one input in value order: the six shared ones, then its own, then C_ZERO
// for the remaining codes. The total must be two to the power of the field width: 6 + 2 + 8 = 16
// for four bits, 6 + 10 + 16 = 32 for five and 6 + 2 = 8 for three.
std::vector<std::string> withShared(std::vector<std::string> rest, size_t zeros) {
    std::vector<std::string> names = Shared;
    names.insert(names.end(), rest.begin(), rest.end());
    names.insert(names.end(), zeros, "C_ZERO");
    return names;
}

// Every field value's name, by input.
const std::vector<std::string> ColorNames[4] = {
    withShared({"C_ONE", "C_NOISE"}, 8),
    withShared({"C_KEY_CENTER", "C_K4"}, 8),
    withShared({"C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA",
                "C_ENV_ALPHA", "C_LOD_FRACTION", "C_PRIM_LOD_FRAC", "C_K5"},
               16),
    withShared({"C_ONE", "C_ZERO"}, 0),
};
const std::vector<std::string> AlphaABD = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                           "A_SHADE",    "A_ENVIRONMENT", "A_ONE", "A_ZERO"};
// C differs from the other alpha inputs at two values: 0 is the LOD fraction instead of the
// combined alpha, and 6 the primitive LOD fraction instead of one.
const std::vector<std::string> AlphaC = {"A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                         "A_SHADE",        "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};
const std::vector<std::string> AlphaNames[4] = {AlphaABD, AlphaABD, AlphaC, AlphaABD};

// The number is the raw field value, which keeps apart codes that share a name, such as C_ZERO(8)
// and C_ZERO(15).
std::string term(const std::string &name, uint32_t value) { return name + "(" + std::to_string(value) + ")"; }

// Each input of each cycle takes every value while the others hold their highest one; the
// fields of the other cycle are all ones, which must not leak in.
template <typename Formula>
void checkEveryValue(const Field (&fields)[2][4], const std::vector<std::string> (&names)[4], Formula formula) {
    for (uint32_t cycle = 0; cycle < 2; cycle++) {
        for (uint32_t input = 0; input < 4; input++) {
            const uint32_t count = 1u << fields[cycle][input].width;
            // A table of the wrong length ends this helper here, before the loop below steps
            // through its values.
            ASSERT_EQ(names[input].size(), count);
            for (uint32_t value = 0; value < count; value++) {
                uint32_t words[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
                uint32_t values[4];
                for (uint32_t i = 0; i < 4; i++) {
                    const Field &f = fields[cycle][i];
                    values[i] = i == input ? value : (1u << f.width) - 1;
                    // The words start as all ones, so the field has to be cleared before the value
                    // is merged in; an OR alone could not write a zero bit. For value 5 in {0, 20,
                    // 4}, bits 20 to 23 are cleared and then 5 << 20 is added.
                    words[f.word] &= ~(((1u << f.width) - 1) << f.low);
                    words[f.word] |= values[i] << f.low;
                }
                std::string text;
                formula(words, text, cycle);
                const std::string expected = "(" + term(names[0][values[0]], values[0]) + " - " +
                                             term(names[1][values[1]], values[1]) + ") * " +
                                             term(names[2][values[2]], values[2]) + " + " +
                                             term(names[3][values[3]], values[3]);
                EXPECT_EQ(text, expected) << "cycle " << cycle << " input " << input << " value " << value;
            }
        }
    }
}

TEST(CombinerFormulas, EveryColorFieldValueIsNamedWithItsOwnNumber) {
    checkEveryValue(ColorFields, ColorNames, Debugger::colorCombinerFormula);
}

TEST(CombinerFormulas, EveryAlphaFieldValueIsNamedWithItsOwnNumber) {
    checkEveryValue(AlphaFields, AlphaNames, Debugger::alphaCombinerFormula);
}

TEST(CombinerFormulas, WholeFormulas) {
    struct Case {
        uint32_t w0, w1;
        uint32_t cycle;
        bool alpha;
        const char *text;
    };
    // In the last case w1 holds 6 at bit 21 for A, 6 at bit 18 for C and 1 at bit 0 for D. The
    // same number 6 reads as A_ONE in one place and A_PRIM_LOD_FRAC in the other, so a name
    // depends on the input as well as the value.
    const Case cases[] = {
        // A = 1, B = 15, C = 4, D = 7 in cycle 0.
        {(1u << 20) | (4u << 15), (15u << 28) | (7u << 15), 0, false, "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"},
        {0, 0, 0, true, "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
        {23u, 0, 1, false, "(C_COMBINED(0) - C_COMBINED(0)) * C_ZERO(23) + C_COMBINED(0)"},
        {0, (6u << 21) | (6u << 18) | 1u, 1, true, "(A_ONE(6) - A_COMBINED(0)) * A_PRIM_LOD_FRAC(6) + A_TEXEL0(1)"},
    };
    for (const Case &c : cases) {
        const uint32_t words[2] = {c.w0, c.w1};
        // Text already in the string must be replaced, not appended to.
        std::string text = "left over";
        (c.alpha ? Debugger::alphaCombinerFormula : Debugger::colorCombinerFormula)(words, text, c.cycle);
        EXPECT_EQ(text, c.text);
    }
}

TEST(CombinerFormulas, InputNamesPastTheTableAreUnknown) {
    std::string name;
    // The colour inputs use 21 different names, numbered 0 to 20 with C_ZERO last. This index
    // counts those names and is not a raw field value.
    Debugger::colorCombinerInputName(name, 20);
    EXPECT_EQ(name, "C_ZERO");
    // The largest value would slip past a bounds check that treated the index as signed.
    for (uint32_t index : {21u, 255u, 0xFFFFFFFFu}) {
        Debugger::colorCombinerInputName(name, index);
        EXPECT_EQ(name, "C_UNKNOWN");
    }
}

} // namespace
