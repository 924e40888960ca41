// Texts of the debugger's panels that come from recorded values alone.

#include "tolvo/debugger_text.h"
#include "tolvo/video_interface.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Packs the blender's selectors as the low other-mode word holds them: two bits each from bit 30
// down in the order P, A, M, B, with cycle 0's selector just above cycle 1's, and the force-blend
// flag at bit 14. Each selector must be 0 to 3, or it spills into its neighbour. For example, (1,
// 0, 1, 0, 0, 0, 1, 0, true) gives 0x40504000.
uint32_t blenderWord(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1, bool force) {
    return p0 << 30 | p1 << 28 | a0 << 26 | a1 << 24 | m0 << 22 | m1 << 20 | b0 << 18 | b1 << 16 | uint32_t(force) << 14;
}

// Compares the whole text of a line and ignores its other two fields.
bool hasLine(const Tolvo::DebuggerLines &lines, const std::string &text) {
    return std::any_of(lines.begin(), lines.end(), [&](const Tolvo::DebuggerLine &l) { return l.text == text; });
}

TEST(BlenderAnalysis, CasesOfTheEmulation) {
    // The cycle type is the two-bit field at bit 20 of the high other-mode word.
    constexpr uint32_t OneCycle = 0, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
    struct Case {
        const char *name;
        uint32_t otherModeL, otherModeH;
        // Cycles used follow from the cycle type alone: two, one, or none for copy and fill.
        // Without force blend the last used cycle is not computed, so two become one and one
        // becomes none.
        int used, computed;
        bool simple;
        int approximation;
    };
    // Neighbouring rows differ in little, so that each shows what tips the result. The two 1-cycle
    // rows share their selectors and differ only in force blend, which alone makes the blender
    // simple; the copy row repeats those selectors with force blend set and is still simple.
    const Case cases[] = {
        {"2-cycle without force blender", blenderWord(0, 0, 1, 0, 0, 0, 1, 0, false), TwoCycle, 2, 1, true, 0},
        {"framebuffer colour in both cycles", blenderWord(0, 0, 1, 0, 0, 0, 1, 0, true), TwoCycle, 2, 2, false, 1},
        {"fog colour as P of cycle 0", blenderWord(3, 0, 1, 0, 0, 0, 1, 0, true), TwoCycle, 2, 2, false, 2},
        {"cycle 0 passes through", blenderWord(1, 0, 1, 0, 0, 0, 1, 0, true), TwoCycle, 2, 2, true, 0},
        {"1-cycle that can overflow", blenderWord(1, 2, 0, 1, 0, 0, 0, 0, true), OneCycle, 1, 1, false, 0},
        {"1-cycle without force blender", blenderWord(1, 2, 0, 1, 0, 0, 0, 0, false), OneCycle, 1, 0, true, 0},
        {"copy", blenderWord(1, 2, 0, 1, 1, 2, 0, 1, true), Copy, 0, 0, true, 0},
        {"fill", 0, Fill, 0, 0, true, 0},
        {"2-cycle with no approximation", blenderWord(2, 1, 1, 1, 1, 0, 2, 1, true), TwoCycle, 2, 2, false, 0},
    };
    for (const Case &c : cases) {
        const Tolvo::BlenderAnalysis r = Tolvo::analyzeBlender(c.otherModeL, c.otherModeH);
        EXPECT_EQ(r.cyclesUsed, c.used) << c.name;
        EXPECT_EQ(r.cyclesComputed, c.computed) << c.name;
        EXPECT_EQ(r.simple, c.simple) << c.name;
        EXPECT_EQ(r.approximation, c.approximation) << c.name;
        const Tolvo::DebuggerLines lines = Tolvo::blenderAnalysisLines(r);
        // The approximation and passthrough lines must appear exactly when the emulation is not
        // simple. A non-simple blender without an approximation therefore still prints "Blender
        // approximation: 0", while a simple one prints neither line.
        EXPECT_EQ(hasLine(lines, "Blender approximation: " + std::to_string(c.approximation)), !c.simple) << c.name;
        EXPECT_EQ(hasLine(lines, "Passthrough: 0") || hasLine(lines, "Passthrough: 1"), !c.simple) << c.name;
    }
}

TEST(BlenderAnalysis, LinesOfTwoCyclesWithTheDivisorAfterTheLastComputed) {
    // Force blend is off, so only cycle 0 is computed although both are listed. The divisor, the
    // sum of A and B, therefore follows cycle 0's formula and is absent from cycle 1's. Comparing
    // the full list also proves that a simple blender adds no further lines.
    const Tolvo::BlenderAnalysis r = Tolvo::analyzeBlender(blenderWord(0, 1, 1, 3, 2, 0, 3, 3, false), 1u << 20);
    const Tolvo::DebuggerLines lines = Tolvo::blenderAnalysisLines(r);
    const Tolvo::DebuggerLines expected = {
        {0, false, "Blender cycles used: 2"},
        {0, false, "Blender cycles computed: 1"},
        {0, false, "Blender simple emulation: 1"},
        {0, false, "Cycle #0:"},
        {1, false, "P: CC_OR_BLENDER"},
        {1, false, "M: FRAMEBUFFER_COLOR"},
        {1, false, "A: FOG_ALPHA"},
        {1, false, "B: ZERO"},
        {1, false, "Color = (CC_OR_BLENDER * FOG_ALPHA + FRAMEBUFFER_COLOR * ZERO)"},
        {1, true, " / (FOG_ALPHA + ZERO)"},
        {0, false, "Cycle #1:"},
        {1, false, "P: BLEND_COLOR"},
        {1, false, "M: FOG_COLOR"},
        {1, false, "A: CC_ALPHA"},
        {1, false, "B: ZERO"},
        {1, false, "Color = (BLEND_COLOR * CC_ALPHA + FOG_COLOR * ZERO)"},
    };
    EXPECT_EQ(lines, expected);
}

TEST(DrawCallPanelText, StepsAndFillColours) {
    // The raw step is printed as an unsigned 32-bit number, so -1024 reads 2^32 - 1024, and then
    // as a signed value in units of 1/1024.
    EXPECT_EQ(Tolvo::textureStepLine("Dsdx", -1024), "Dsdx: 4294966272 (-1.000000)");
    EXPECT_EQ(Tolvo::textureStepLine("Dtdy", 512), "Dtdy: 512 (0.500000)");
    EXPECT_EQ(Tolvo::fillColorLine(0xFF0000FF, 3), "Fill color: 1.000000 0.000000 0.000000 1.000000");
    // A 16-bit image: the low half-word 0x00FF is 5-5-5-1 (blue 31 >> 1 ... alpha bit 1).
    EXPECT_EQ(Tolvo::fillColorLine(0xFF0000FF, 2), Tolvo::fillColorLine(0x000000FF, 2));
    // 0xF801 is red 31, green 0, blue 0 and alpha 1 in 5-5-5-1, so red comes out as 31 / 31.
    EXPECT_EQ(Tolvo::fillColorLine(0xF801F801, 2), "Fill color: 1.000000 0.000000 0.000000 1.000000");
}

TEST(VIRegisterText, FieldsOfEachRegister) {
    Tolvo::VI vi;
    // Every field gets a value of its own, so a wrong shift or mask shows up in the text: type 3
    // in the lowest bits, gamma correction at bit 3, anti-aliasing mode 2 at bit 8, pixel advance
    // 10 at bit 12 and the dither filter at bit 16.
    vi.status = 3 | 1u << 3 | 1u << 6 | 2u << 8 | 0xAu << 12 | 1u << 16;
    vi.origin = 0x1234;
    vi.burst = 0x2A | 0x11 << 8 | 0x5u << 16 | 0x3FFu << 20;
    vi.h_sync = 0xC15 | 0x15u << 16;
    // Leap A is the upper half and Leap B the lower; they differ by one so that swapping them
    // fails.
    vi.leap = 0xC15u << 16 | 0xC16;
    vi.h_start = 0x6Cu << 16 | 0x2EC;
    // The scale is printed inverted, 1024 / 0x200 = 2, but the offset in the upper half is not:
    // 0x100 / 1024 = 0.25.
    vi.x_scale = 0x200 | 0x100u << 16;
    // A zero scale is divided by as it stands, which prints "inf".
    vi.y_scale = 0;
    const Tolvo::DebuggerLines lines = Tolvo::viRegisterLines(vi);
    // Each entry is a run of lines that must appear consecutively and in this order; lines between
    // the runs are left unchecked.
    const Tolvo::DebuggerLines some[] = {
        {{1, false, "Status:"}, {2, false, "Type:"}, {2, true, "TYPE_32_BIT"}, {2, false, "Gamma Dither Enable: 0"},
         {2, false, "Gamma Correction Enable: 1"}},
        {{2, false, "Anti-Aliasing Mode:"}, {2, true, "RESAMP_ONLY"}},
        {{2, false, "Pixel Advance: 10"}, {2, false, "Dither Filter: 1"}, {1, false, "Origin: 4660 / 0x1234"}},
        {{1, false, "Burst:"}, {2, false, "H Sync Width: 42"}, {2, false, "Color Width: 17"}, {2, false, "V Sync Width: 5"},
         {2, false, "Color Start: 1023"}},
        {{1, false, "H Sync:"}, {2, false, "H Sync: 3093"}, {2, false, "Leap: 21"}, {1, false, "Leap:"}, {2, false, "Leap A: 3093"},
         {2, false, "Leap B: 3094"}, {1, false, "H Region:"}, {2, false, "H Start: 108"}, {2, false, "H End: 748"}},
        {{1, false, "X Transform:"}, {2, false, "X Scale: 2.000000"}, {2, false, "X Offset: 0.250000"}},
        {{2, false, "Y Scale: inf"}},
    };
    for (const Tolvo::DebuggerLines &run : some) {
        const auto found = std::search(lines.begin(), lines.end(), run.begin(), run.end());
        EXPECT_NE(found, lines.end()) << run[0].text;
    }
}

} // namespace
