/*
 * Formats raw register words as lines of text for the debugger, and analyses the blender settings
 * on the way. Most functions extract bit fields and append indented lines through a small writer;
 * the blender path first decodes the mode words into a result struct, which a second function then
 * prints. Callers get the lines as data, with an indent level and a flag for continuing the
 * previous line, and do the drawing themselves.
 */
#include "tolvo/debugger_text.h"

#include "tolvo/color_conversion.h"
#include "tolvo/format_message.h"
#include "tolvo/video_interface.h"

namespace Tolvo {

namespace {

// These three tables are indexed by two-bit selector values. The first serves both P and M, while
// A and B have separate tables because the same value names different inputs there.
const char *const BlenderColorNames[4] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
const char *const BlenderAlphaNames[4] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
const char *const BlenderBNames[4] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};

// Appends Text items under one indent level.
struct LineWriter {
    // Held by reference, so the line list has to outlive the writer.
    DebuggerLines &lines;
    uint32_t indent = 0;

    void text(std::string t) { lines.push_back({indent, false, std::move(t)}); }
    // The flag asks for this item to continue the line of the item before it, so something should
    // have been written first.
    void sameLine(std::string t) { lines.push_back({indent, true, std::move(t)}); }
};

// Shared by the two burst registers. The word 0x03E52239 prints 57, 34, 5 and 62. The indent is
// restored before returning, so the caller's level is unchanged.
void burstLines(LineWriter &out, uint32_t burst) {
    out.indent++;
    out.text(formatMessage("H Sync Width: %u", burst & 0xFF));
    out.text(formatMessage("Color Width: %u", (burst >> 8) & 0xFF));
    out.text(formatMessage("V Sync Width: %u", (burst >> 16) & 0xF));
    out.text(formatMessage("Color Start: %u", (burst >> 20) & 0x3FF));
    out.indent--;
}

// Start sits in the upper half and end in the lower, ten bits each: 0x006C02EC prints 108 and 748.
void regionLines(LineWriter &out, const char *heading, const char *start, const char *end, uint32_t value) {
    out.text(heading);
    out.indent++;
    out.text(formatMessage("%s: %u", start, (value >> 16) & 0x3FF));
    out.text(formatMessage("%s: %u", end, value & 0x3FF));
    out.indent--;
}

} // namespace

BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH) {
    BlenderAnalysis r;
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    // Cycle types 2 and 3 do not use the blender and count as zero cycles.
    r.cyclesUsed = cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0;
    const bool forceBlender = (otherModeL >> 14) & 1;
    // Without the force bit the last used cycle is not computed, so two used cycles leave one. The
    // maximum keeps zero used cycles from becoming -1.
    r.cyclesComputed = forceBlender ? r.cyclesUsed : std::max(r.cyclesUsed - 1, 0);
    for (uint32_t c = 0; c < 2; c++) {
        BlenderAnalysis::Cycle &cycle = r.cycles[c];
        // Cycle 0 has the higher two bits of each pair: its P is at bit 30 and that of cycle 1 at
        // bit 28.
        cycle.p = (otherModeL >> (30 - 2 * c)) & 3;
        cycle.a = (otherModeL >> (26 - 2 * c)) & 3;
        cycle.m = (otherModeL >> (22 - 2 * c)) & 3;
        cycle.b = (otherModeL >> (18 - 2 * c)) & 3;
        // Selectors are decoded for both cycles, but the three flags are worked out just for
        // computed ones; the others keep their initial values.
        if (int(c) < r.cyclesComputed) {
            // Nothing is mixed when both colours are the same and the weights add up to one, as x
            // * a + x * (1 - a) is x, or when either weight is ZERO and one colour drops out.
            cycle.passthrough = (cycle.p == cycle.m && cycle.b == 0) || cycle.b == 3 || cycle.a == 3;
            // With B as ONE_MINUS_A the weights sum to one, so the numerator stays in range. Any
            // other B can push the sum higher.
            cycle.numeratorCanOverflow = !cycle.passthrough && cycle.b != 0;
            cycle.usesFramebufferColor = cycle.p == 1 || cycle.m == 1;
        }
    }
    const BlenderAnalysis::Cycle &c0 = r.cycles[0], &c1 = r.cycles[1];
    switch (r.cyclesComputed) {
    case 0: r.simple = true; break;
    case 1: r.simple = !(c0.usesFramebufferColor && c0.numeratorCanOverflow); break;
    default:
        // The first of two cycles must not mix in the framebuffer colour at all. The last one may,
        // provided its numerator cannot overflow.
        r.simple = !((c0.usesFramebufferColor && !c0.passthrough) || (c1.usesFramebufferColor && c1.numeratorCanOverflow));
        break;
    }
    if (!r.simple && r.cyclesComputed == 2) {
        // This exact pattern, both cycles mixing CC_OR_BLENDER with the framebuffer by CC_ALPHA,
        // also satisfies the looser test below, so it has to be checked first.
        if (c0.m == 1 && c1.m == 1 && c0.p == 0 && c1.p == 0 && c0.a == 0 && c1.a == 0 && c0.b == 0 && c1.b == 0) {
            r.approximation = 1;
        }
        else if (c0.m == 1 && c1.m == 1 && c1.b == 0 && c0.p != 1 && c1.p == 0 && c0.b == 0) {
            r.approximation = 2;
        }
    }
    return r;
}

DebuggerLines blenderAnalysisLines(const BlenderAnalysis &r) {
    DebuggerLines lines;
    LineWriter out{lines};
    out.text(formatMessage("Blender cycles used: %d", r.cyclesUsed));
    out.text(formatMessage("Blender cycles computed: %d", r.cyclesComputed));
    out.text(formatMessage("Blender simple emulation: %d", int(r.simple)));
    if (!r.simple) {
        out.text(formatMessage("Blender approximation: %d", r.approximation));
    }
    // Both cycles are listed even when fewer are computed, so compare with the computed count
    // printed above.
    for (int c = 0; c < 2; c++) {
        const BlenderAnalysis::Cycle &cycle = r.cycles[c];
        out.text(formatMessage("Cycle #%d:", c));
        out.indent++;
        out.text(formatMessage("P: %s", BlenderColorNames[cycle.p]));
        out.text(formatMessage("M: %s", BlenderColorNames[cycle.m]));
        out.text(formatMessage("A: %s", BlenderAlphaNames[cycle.a]));
        out.text(formatMessage("B: %s", BlenderBNames[cycle.b]));
        out.text(formatMessage("Color = (%s * %s + %s * %s)", BlenderColorNames[cycle.p], BlenderAlphaNames[cycle.a],
                               BlenderColorNames[cycle.m], BlenderBNames[cycle.b]));
        // The divisor is shown for the last computed cycle. With none computed the comparison is
        // against -1 and no cycle gets it.
        if (c == r.cyclesComputed - 1) {
            out.sameLine(formatMessage(" / (%s + %s)", BlenderAlphaNames[cycle.a], BlenderBNames[cycle.b]));
        }
        // The flags explain why simple emulation was ruled out, so they are left out when it
        // applies.
        if (!r.simple) {
            out.text(formatMessage("Passthrough: %d", int(cycle.passthrough)));
            out.text(formatMessage("Numerator can overflow: %d", int(cycle.numeratorCanOverflow)));
            out.text(formatMessage("Uses framebuffer color: %d", int(cycle.usesFramebufferColor)));
        }
        out.indent--;
    }
    return lines;
}

std::string textureStepLine(const char *name, int16_t step) {
    // The integer is sign-extended and then printed unsigned, while the fraction keeps its sign:
    // 1024 shows as 1024 (1.000000) and -1 as 4294967295 (-0.000977).
    return formatMessage("%s: %u (%0.6f)", name, uint32_t(int32_t(step)), double(step) / 1024.0);
}

std::string fillColorLine(uint32_t fillColor, uint8_t colorSiz) {
    // Size 3 reads the whole word as 8-bit channels. Every other size takes the low 16 bits as
    // 5551, ignoring the upper half.
    const std::array<float, 4> c = colorSiz == 3 ? rgba8ToFloat4(fillColor) : rgba5551ToFloat4(uint16_t(fillColor));
    return formatMessage("Fill color: %f %f %f %f", c[0], c[1], c[2], c[3]);
}

DebuggerLines viRegisterLines(const VI &vi) {
    static const char *const TypeNames[4] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char *const AntiAliasNames[4] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    DebuggerLines lines;
    // Starts at indent 1, so the headings are already nested one level under whatever the caller
    // draws above them.
    LineWriter out{lines, 1};
    const uint32_t s = vi.status;
    auto bit = [&](uint32_t n) { return (s >> n) & 1; };
    out.text("Status:");
    out.indent++;
    out.text("Type:");
    // The mask limits the index to the four names; the anti-aliasing name below relies on the
    // same.
    out.sameLine(TypeNames[s & 3]);
    out.text(formatMessage("Gamma Dither Enable: %u", bit(2)));
    out.text(formatMessage("Gamma Correction Enable: %u", bit(3)));
    out.text(formatMessage("Divot Enable: %u", bit(4)));
    out.text(formatMessage("V Bus Clock Enable: %u", bit(5)));
    out.text(formatMessage("Serrate: %u", bit(6)));
    out.text(formatMessage("Test Mode: %u", bit(7)));
    out.text("Anti-Aliasing Mode:");
    out.sameLine(AntiAliasNames[(s >> 8) & 3]);
    out.text(formatMessage("Reserved: %u", bit(10)));
    out.text(formatMessage("Diagnostics: %u", bit(11)));
    out.text(formatMessage("Pixel Advance: %u", (s >> 12) & 0xF));
    out.text(formatMessage("Dither Filter: %u", bit(16)));
    out.indent--;
    out.text(formatMessage("Origin: %u / 0x%X", vi.origin, vi.origin));
    out.text(formatMessage("Width: %u", vi.width));
    out.text(formatMessage("Intr: %u", vi.v_intr));
    out.text(formatMessage("V Current Line: %u", vi.v_current));
    out.text("Burst:");
    burstLines(out, vi.burst);
    out.text(formatMessage("V Sync: %u", vi.v_sync));
    out.text("H Sync:");
    out.indent++;
    // The sync length and the leap value share one register: twelve bits from bit 0 and five from
    // bit 16.
    out.text(formatMessage("H Sync: %u", vi.h_sync & 0xFFF));
    out.text(formatMessage("Leap: %u", (vi.h_sync >> 16) & 0x1F));
    out.indent--;
    out.text("Leap:");
    out.indent++;
    out.text(formatMessage("Leap A: %u", (vi.leap >> 16) & 0xFFF));
    out.text(formatMessage("Leap B: %u", vi.leap & 0xFFF));
    out.indent--;
    regionLines(out, "H Region:", "H Start", "H End", vi.h_start);
    regionLines(out, "V Region:", "V Start", "V End", vi.v_start);
    out.text("V Burst:");
    burstLines(out, vi.v_burst);
    out.text("X Transform:");
    out.indent++;
    // Scale and offset come from the VI's own conversion methods as floating-point values, not as
    // raw register fields.
    out.text(formatMessage("X Scale: %f", vi.xScaleFactor()));
    out.text(formatMessage("X Offset: %f", vi.xScaleOffset()));
    out.indent--;
    out.text("Y Transform:");
    out.indent++;
    out.text(formatMessage("Y Scale: %f", vi.yScaleFactor()));
    out.text(formatMessage("Y Offset: %f", vi.yScaleOffset()));
    out.indent--;
    return lines;
}

} // namespace Tolvo
