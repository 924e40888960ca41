#pragma once

// The small part of a plotting API that the inspector uses, drawn with Dear ImGui's draw lists:
// a context, one kind of plot with a y axis that can fit its data, lines of sample rings and a
// legend whose entries hide and show their lines. Plot and item state lives in the context.

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <vector>

namespace ImPlot {

using ImAxis = int;
enum : int { ImAxis_X1 = 0, ImAxis_Y1 = 3 };
using ImPlotCond = int;
enum : int { ImPlotCond_None = ImGuiCond_None, ImPlotCond_Always = ImGuiCond_Always, ImPlotCond_Once = ImGuiCond_Once };
using ImPlotAxisFlags = int;
enum : int { ImPlotAxisFlags_None = 0, ImPlotAxisFlags_AutoFit = 1 << 11 };

struct ImPlotItem {
    std::string label;
    ImU32 color = 0;
    bool hidden = false;
    // The frame the item was last plotted in.
    int lastFrame = -1;
};

struct ImPlotPlot {
    double yMin = 0.0;
    double yMax = 1.0;
    bool limitsSet = false;
    bool autoFitY = false;
    std::string yLabel;
    // In the order first plotted.
    std::vector<ImGuiID> itemOrder;
    std::map<ImGuiID, ImPlotItem> items;
};

struct ImPlotContext {
    std::map<ImGuiID, ImPlotPlot> plots;
    // Between BeginPlot and EndPlot.
    ImPlotPlot *current = nullptr;
    ImGuiID currentId = 0;
    ImRect frame;
    struct Line {
        ImGuiID item;
        std::vector<ImVec2> points;
    };
    std::vector<Line> lines;
    bool hideNext = false;
    ImPlotCond hideNextCond = ImPlotCond_None;
};

ImPlotContext *CreateContext();
// The current one when null.
void DestroyContext(ImPlotContext *context = nullptr);
ImPlotContext *GetCurrentContext();

// Width -1 is the available width, height 0 the default height. False, with nothing to end,
// when the plot is clipped.
bool BeginPlot(const char *title, const ImVec2 &size = ImVec2(-1, 0));
void SetupAxis(ImAxis axis, const char *label, ImPlotAxisFlags flags = ImPlotAxisFlags_None);
void SetupAxisLimits(ImAxis axis, double min, double max, ImPlotCond cond = ImPlotCond_Once);
// For the next item plotted: hidden once when it is first seen, or every frame with Always.
void HideNextItem(bool hidden = true, ImPlotCond cond = ImPlotCond_Once);
// count values; value i is drawn at x = xstart + i * xscale, read from (offset + i) mod count.
void PlotLine(const char *label, const double *values, int count, double xscale = 1.0, double xstart = 0.0, int flags = 0,
              int offset = 0);
void EndPlot();

} // namespace ImPlot
