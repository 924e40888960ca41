/*
 * Turns formats, matrices and text lines into ImGui output at the caller's cursor and indent, for
 * the debugger window and its draw-call panel. The name functions return strings and accept values
 * outside their tables; the text functions draw at once, so they need a current ImGui window.
 */
#include "debugger_widgets.h"

#include "tolvo/debugger_views.h"
#include "tolvo/draw_call.h"
#include "tolvo/rsp_records.h"

#include <imgui.h>

namespace Tolvo {

std::string imageFormatName(uint32_t format) {
    switch (format) {
    case 0: return "G_IM_FMT_RGBA";
    case 2: return "G_IM_FMT_CI";
    case 3: return "G_IM_FMT_IA";
    case 4: return "G_IM_FMT_I";
    default: return "Unknown (" + std::to_string(int(format)) + ")";
    }
}

std::string pixelSizeName(uint32_t size) {
    static const char *const Names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return size < 4 ? Names[size] : "Unknown (" + std::to_string(int(size)) + ")";
}

void textWithName(const char *heading, const std::string &name) {
    ImGui::Text("%s", heading);
    ImGui::SameLine();
    ImGui::Text("%s", name.c_str());
}

void matrixBlock(const char *heading, const float4x4 &matrix) {
    ImGui::Text("%s", heading);
    ImGui::Indent();
    for (const auto &row : matrix.m) {
        ImGui::Text("%f %f %f %f", row[0], row[1], row[2], row[3]);
    }
    ImGui::Unindent();
}

void groupLine(const MatrixGroup &g) {
    ImGui::Text("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u EDIT %u)", g.id,
                g.position, g.rotation, g.scale, g.skew, g.perspective, g.vertices, g.textureCoordinates, g.tile, g.lookAt, g.order,
                g.aspect, g.editable);
}

// level counts the indents made here and is brought to each line's own before its text. Indents 0,
// 2, 1 give two Indent calls, one Unindent, and one more after the loop to restore the caller's
// level.
void drawLines(const DebuggerLines &lines) {
    uint32_t level = 0;
    for (const DebuggerLine &line : lines) {
        for (; level < line.indent; level++) ImGui::Indent();
        for (; level > line.indent; level--) ImGui::Unindent();
        // Indent and Unindent reset the cursor's x, so SameLine has to come after them.
        if (line.sameLine) ImGui::SameLine();
        ImGui::Text("%s", line.text.c_str());
    }
    for (; level > 0; level--) ImGui::Unindent();
}

void highlightDrawCall(DrawCall &drawCall) { storeHighlightColor(drawCall, debugColors().highlight); }

} // namespace Tolvo
