/*
 * Unpacks the two 32-bit words of a combiner setting into readable "(A - B) * C + D" text, once
 * for colour and once for alpha. Each formula method cuts four selector values out of the words
 * for the requested cycle, turns them into input names and hands names and raw values to one
 * shared formatter. Colour selectors pass through a mapping per operand, because the same number
 * means different inputs in different operands, while alpha selectors index their name tables
 * directly.
 */
#include "tolvo/debugger.h"

namespace Tolvo {

namespace {

// The position in this table is the name index that the four colour mappings return, so inserting
// or moving an entry means changing those mappings and the two constants below.
constexpr const char *ColorInputNames[] = {
    "C_COMBINED",        "C_TEXEL0",          "C_TEXEL1",         "C_PRIMITIVE",         "C_SHADE",
    "C_ENVIRONMENT",     "C_KEY_CENTER",      "C_KEY_SCALE",      "C_COMBINED_ALPHA",    "C_TEXEL0_ALPHA",
    "C_TEXEL1_ALPHA",    "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA",    "C_ENV_ALPHA",         "C_LOD_FRACTION",
    "C_PRIM_LOD_FRAC",   "C_NOISE",           "C_K4",             "C_K5",                "C_ONE",
    "C_ZERO",
};
constexpr uint32_t NameOne = 19;
constexpr uint32_t NameZero = 20;

constexpr const char *AlphaInputNames[] = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                           "A_SHADE",    "A_ENVIRONMENT", "A_ONE", "A_ZERO"};
constexpr const char *AlphaCInputNames[] = {"A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                            "A_SHADE",        "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

// The width has to stay below 32, or the shift that builds the mask is undefined. With low 20 and
// width 4, the word 0x00A00000 gives 10.
uint32_t bits(uint32_t word, uint32_t low, uint32_t width) { return (word >> low) & ((1u << width) - 1); }

// Colour field value to name index; values 0 to 5 name themselves.
uint32_t colorAName(uint32_t value) { return value < 6 ? value : value == 6 ? NameOne : value == 7 ? 16 : NameZero; }
uint32_t colorBName(uint32_t value) { return value < 7 ? value : value == 7 ? 17 : NameZero; }
// From 6 to 14 the result is one higher, because the table holds C_KEY_CENTER at 6 and this
// operand cannot select it: value 6 becomes 7, C_KEY_SCALE. Value 15 jumps to 18, C_K5, and 16 to
// 31 all read as zero.
uint32_t colorCName(uint32_t value) {
    if (value < 6) return value;
    if (value < 15) return value + 1;
    return value == 15 ? 18 : NameZero;
}
uint32_t colorDName(uint32_t value) { return value < 6 ? value : value == 6 ? NameOne : NameZero; }

void appendTerm(std::string &out, const std::string &name, uint32_t value) {
    out += name;
    out += '(';
    out += std::to_string(value);
    out += ')';
}

// "(A - B) * C + D" from the four names and values.
void formula(std::string &out, const std::string (&names)[4], const uint32_t (&values)[4]) {
    // Assigning rather than appending here drops whatever the caller's string held before.
    out = "(";
    appendTerm(out, names[0], values[0]);
    out += " - ";
    appendTerm(out, names[1], values[1]);
    out += ") * ";
    appendTerm(out, names[2], values[2]);
    out += " + ";
    appendTerm(out, names[3], values[3]);
}

} // namespace

void Debugger::colorCombinerInputName(std::string &out, uint32_t nameIndex) {
    out = nameIndex < std::size(ColorInputNames) ? ColorInputNames[nameIndex] : "C_UNKNOWN";
}

void Debugger::colorCombinerFormula(const uint32_t (&combine)[2], std::string &out, uint32_t cycle) {
    const uint32_t w0 = combine[0], w1 = combine[1];
    // Any cycle other than 0 reads the second cycle's fields. Operand C is five bits wide, A and B
    // four, D three.
    const uint32_t values[4] = {
        cycle == 0 ? bits(w0, 20, 4) : bits(w0, 5, 4),
        cycle == 0 ? bits(w1, 28, 4) : bits(w1, 24, 4),
        cycle == 0 ? bits(w0, 15, 5) : bits(w0, 0, 5),
        cycle == 0 ? bits(w1, 15, 3) : bits(w1, 6, 3),
    };
    const uint32_t nameIndices[4] = {colorAName(values[0]), colorBName(values[1]), colorCName(values[2]), colorDName(values[3])};
    std::string names[4];
    for (int i = 0; i < 4; i++) colorCombinerInputName(names[i], nameIndices[i]);
    formula(out, names, values);
}

void Debugger::alphaCombinerFormula(const uint32_t (&combine)[2], std::string &out, uint32_t cycle) {
    const uint32_t w0 = combine[0], w1 = combine[1];
    // All alpha fields are three bits wide, so a value cannot exceed 7 and the eight-entry name
    // tables need no range check.
    const uint32_t values[4] = {
        cycle == 0 ? bits(w0, 12, 3) : bits(w1, 21, 3),
        cycle == 0 ? bits(w1, 12, 3) : bits(w1, 3, 3),
        cycle == 0 ? bits(w0, 9, 3) : bits(w1, 18, 3),
        cycle == 0 ? bits(w1, 9, 3) : bits(w1, 0, 3),
    };
    // Operand C has its own table because its values 0 and 6 select LOD fractions where the other
    // operands have A_COMBINED and A_ONE.
    const std::string names[4] = {AlphaInputNames[values[0]], AlphaInputNames[values[1]], AlphaCInputNames[values[2]],
                                  AlphaInputNames[values[3]]};
    formula(out, names, values);
}

} // namespace Tolvo
