#pragma once

// Texts of the debugger and its draw-call panel that depend only on recorded values: each entry is
// one Text item, with its indent level and whether it continues the line before it.

#include <cstdint>
#include <string>
#include <vector>

namespace Tolvo {

struct VI;

struct DebuggerLine {
    uint32_t indent = 0;
    bool sameLine = false;
    std::string text;

    bool operator==(const DebuggerLine &) const = default;
};
using DebuggerLines = std::vector<DebuggerLine>;

// How the renderer emulates the blender of one draw call.
struct BlenderAnalysis {
    struct Cycle {
        // Inputs as their 2-bit values.
        uint32_t p = 0, a = 0, m = 0, b = 0;
        bool passthrough = false;
        bool numeratorCanOverflow = false;
        bool usesFramebufferColor = false;
    };
    int cyclesUsed = 0;
    int cyclesComputed = 0;
    bool simple = false;
    int approximation = 0;
    Cycle cycles[2];
};

BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH);
DebuggerLines blenderAnalysisLines(const BlenderAnalysis &analysis);

// "Dsdx: %u (%0.6f)" and its kin: the signed step through the unsigned conversion, and in s5.10.
std::string textureStepLine(const char *name, int16_t step);
// "Fill color: ..." from the fill word: 8-bit channels on a 32-bit colour image, else 5-5-5-1 from
// its low half-word.
std::string fillColorLine(uint32_t fillColor, uint8_t colorSiz);
// The VI header's lines.
DebuggerLines viRegisterLines(const VI &vi);

} // namespace Tolvo
