#pragma once

// Display routines shared by the debugger window and its draw-call panel.

#include "tolvo/debugger_text.h"
#include "tolvo/renderer_math.h"

#include <cstdint>
#include <string>

namespace Tolvo {

struct DrawCall;
struct MatrixGroup;

// "G_IM_FMT_RGBA" ... or "Unknown (n)"; "G_IM_SIZ_4b" ... or "Unknown (n)".
std::string imageFormatName(uint32_t format);
std::string pixelSizeName(uint32_t size);
// A heading, then the name on the same line.
void textWithName(const char *heading, const std::string &name);
// The heading, then one "%f %f %f %f" line per row, indented.
void matrixBlock(const char *heading, const float4x4 &matrix);
// "0x%08X (POS %u ROT %u ...)" of a transform group.
void groupLine(const MatrixGroup &group);
// Text items at their indent levels below the current one.
void drawLines(const DebuggerLines &lines);
void highlightDrawCall(DrawCall &drawCall);

} // namespace Tolvo
