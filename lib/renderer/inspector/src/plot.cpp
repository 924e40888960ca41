/*
 * Draws simple line plots with ImGui draw lists. BeginPlot reserves the frame and makes one plot
 * current, the setup calls and PlotLine fill it, and EndPlot works out the ranges, draws lines and
 * legend, and leaves no plot current. Limits, colours and hidden flags stay in the context under
 * hashed ids from frame to frame, while the points are collected anew each time. A context must
 * exist first, and EndPlot may follow only a BeginPlot that returned true.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "tolvo/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ImPlot {

namespace {

// Shared by all calls without a lock, so plotting belongs on one thread at a time.
ImPlotContext *currentContext = nullptr;

constexpr float DefaultHeight = 300.0f;
constexpr float Padding = 8.0f;

// Given out in the order in which a plot first sees its items; the eleventh item starts again at
// the first colour.
constexpr ImU32 LineColors[] = {
    IM_COL32(0, 114, 189, 255),  IM_COL32(217, 83, 25, 255),  IM_COL32(237, 177, 32, 255), IM_COL32(126, 47, 142, 255),
    IM_COL32(119, 172, 48, 255), IM_COL32(77, 190, 238, 255), IM_COL32(162, 20, 47, 255), IM_COL32(255, 105, 180, 255),
    IM_COL32(128, 128, 128, 255), IM_COL32(60, 180, 170, 255),
};

ImPlotContext &context() {
    IM_ASSERT(currentContext != nullptr && "no plot context");
    return *currentContext;
}

} // namespace

// Only the first context becomes current by itself; a later one is just returned while another is
// current.
ImPlotContext *CreateContext() {
    auto *created = new ImPlotContext();
    if (currentContext == nullptr) currentContext = created;
    return created;
}

// Null means the current context. The current pointer is cleared before the delete so that it
// cannot dangle, and destroying some other context leaves it alone.
void DestroyContext(ImPlotContext *target) {
    if (target == nullptr) target = currentContext;
    if (target == currentContext) currentContext = nullptr;
    delete target;
}

ImPlotContext *GetCurrentContext() { return currentContext; }

// Returns false when the window skips its items or the frame is clipped. No plot is current then,
// so the caller must leave out the setup calls, PlotLine and EndPlot.
bool BeginPlot(const char *title, const ImVec2 &size) {
    ImPlotContext &ctx = context();
    IM_ASSERT(ctx.current == nullptr && "BeginPlot inside a plot");
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // The id comes from the title and the window's id stack, so two plots with one title at the
    // same level would share their stored state.
    const ImGuiID id = window->GetID(title);
    // A zero size takes the default and a negative one counts back from the available space: (-1,
    // 0) is the available width less one pixel, 300 high.
    const ImVec2 frameSize = ImGui::CalcItemSize(size, ImGui::GetContentRegionAvail().x, DefaultHeight);
    const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + frameSize);
    // Layout advances before the clipping test, so a plot scrolled out of view still takes up its
    // space.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, id)) return false;

    ctx.current = &ctx.plots[id];
    ctx.currentId = id;
    ctx.frame = frame;
    ctx.lines.clear();
    ctx.hideNext = false;
    // Auto-fit has to be requested again each frame, unlike the limits, which persist.
    ctx.current->autoFitY = false;

    ImDrawList *drawList = window->DrawList;
    drawList->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    // Stops at "##", so an id suffix in the title is not drawn.
    const char *titleEnd = ImGui::FindRenderedTextEnd(title);
    const ImVec2 titleSize = ImGui::CalcTextSize(title, titleEnd);
    ImGui::RenderText(ImVec2(frame.GetCenter().x - titleSize.x * 0.5f, frame.Min.y + 2.0f), title, titleEnd);
    return true;
}

void SetupAxis(ImAxis axis, const char *label, ImPlotAxisFlags flags) {
    ImPlotContext &ctx = context();
    IM_ASSERT(ctx.current != nullptr);
    if (axis != ImAxis_Y1) return;
    ctx.current->yLabel = label != nullptr ? label : "";
    ctx.current->autoFitY = (flags & ImPlotAxisFlags_AutoFit) != 0;
}

// With Once, the first call for a plot sets the range and later calls change nothing; other
// conditions overwrite it each time. Only the Y1 axis is handled. Auto-fit in EndPlot replaces
// these limits whenever a line was collected.
void SetupAxisLimits(ImAxis axis, double min, double max, ImPlotCond cond) {
    ImPlotContext &ctx = context();
    IM_ASSERT(ctx.current != nullptr);
    if (axis != ImAxis_Y1) return;
    if (cond == ImPlotCond_Once && ctx.current->limitsSet) return;
    ctx.current->yMin = min;
    ctx.current->yMax = max;
    ctx.current->limitsSet = true;
}

// Held until the next PlotLine, which applies and clears it, so it must come directly before the
// line it is meant for.
void HideNextItem(bool hidden, ImPlotCond cond) {
    ImPlotContext &ctx = context();
    ctx.hideNext = hidden;
    ctx.hideNextCond = cond;
}

// Reads the values as a ring starting at offset: with count 4 and offset 3 the order is 3, 0, 1,
// 2. If offset is the slot to be written next, the line runs from oldest to newest. The unnamed
// parameter is ignored.
void PlotLine(const char *label, const double *values, int count, double xscale, double xstart, int, int offset) {
    ImPlotContext &ctx = context();
    IM_ASSERT(ctx.current != nullptr);
    ImPlotPlot &plot = *ctx.current;
    const ImGuiID id = ImHashStr(label, 0, ctx.currentId);
    // An existing item is left untouched, which preserves its colour and hidden flag between
    // frames.
    auto [found, inserted] = plot.items.try_emplace(id);
    ImPlotItem &item = found->second;
    if (inserted) {
        item.label = label;
        item.color = LineColors[plot.itemOrder.size() % IM_ARRAYSIZE(LineColors)];
        plot.itemOrder.push_back(id);
    }
    // Apart from Always, a condition counts only when the item is new; otherwise a legend click
    // would be undone in the next frame.
    if (ctx.hideNextCond == ImPlotCond_Always || (ctx.hideNextCond != ImPlotCond_None && inserted)) item.hidden = ctx.hideNext;
    ctx.hideNext = false;
    ctx.hideNextCond = ImPlotCond_None;
    // Marked before the early return, so a hidden item keeps its legend entry and can be shown
    // again.
    item.lastFrame = ImGui::GetFrameCount();
    if (item.hidden || count <= 0) return;

    ImPlotContext::Line line{id, {}};
    line.points.reserve(size_t(count));
    for (int i = 0; i < count; i++) {
        int index = (offset + i) % count;
        // The remainder of a negative number is negative in C++: offset -1 with count 4 first
        // gives -1, corrected to 3.
        if (index < 0) index += count;
        line.points.emplace_back(float(xstart + i * xscale), float(values[index]));
    }
    ctx.lines.push_back(std::move(line));
}

void EndPlot() {
    ImPlotContext &ctx = context();
    IM_ASSERT(ctx.current != nullptr && "EndPlot without BeginPlot");
    ImPlotPlot &plot = *ctx.current;
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    ImDrawList *drawList = window->DrawList;
    const ImRect &frame = ctx.frame;

    // Hidden lines were never collected, so they do not affect the range. With no line at all, the
    // last limits remain.
    if (plot.autoFitY && !ctx.lines.empty()) {
        double low = ctx.lines.front().points.empty() ? 0.0 : ctx.lines.front().points.front().y, high = low;
        for (const auto &line : ctx.lines) {
            for (const ImVec2 &point : line.points) {
                low = std::min<double>(low, point.y);
                high = std::max<double>(high, point.y);
            }
        }
        // A flat line would have no range: values all at 5 get 5 to 6 and lie along the bottom.
        if (high - low < 1e-9) high = low + 1.0;
        plot.yMin = low;
        plot.yMax = high;
    }
    // Looks at each line's last point only, which is its largest x as long as xscale is positive.
    // The floor of 1 keeps the later division away from zero.
    double xMax = 1.0;
    for (const auto &line : ctx.lines) {
        if (!line.points.empty()) xMax = std::max<double>(xMax, line.points.back().x);
    }

    const float lineHeight = ImGui::GetTextLineHeight();
    // Leaves three text heights on the left for the tick values and one at the top for the title.
    const ImRect area(frame.Min + ImVec2(Padding + lineHeight * 3.0f, Padding + lineHeight),
                      frame.Max - ImVec2(Padding, Padding + lineHeight));
    drawList->AddRect(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_Border));
    char tick[32];
    std::snprintf(tick, sizeof(tick), "%.1f", plot.yMax);
    drawList->AddText(ImVec2(frame.Min.x + Padding, area.Min.y), ImGui::GetColorU32(ImGuiCol_Text), tick);
    std::snprintf(tick, sizeof(tick), "%.1f", plot.yMin);
    drawList->AddText(ImVec2(frame.Min.x + Padding, area.Max.y - lineHeight), ImGui::GetColorU32(ImGuiCol_Text), tick);
    if (!plot.yLabel.empty()) {
        drawList->AddText(ImVec2(frame.Min.x + Padding, area.GetCenter().y), ImGui::GetColorU32(ImGuiCol_Text), plot.yLabel.c_str());
    }

    // Equal limits set by a caller would divide by zero, so the span falls back to 1.
    const double ySpan = plot.yMax - plot.yMin != 0.0 ? plot.yMax - plot.yMin : 1.0;
    // Cuts off values beyond the limits at the plot area, within the window's own clip rectangle.
    drawList->PushClipRect(area.Min, area.Max, true);
    std::vector<ImVec2> screen;
    for (const auto &line : ctx.lines) {
        screen.clear();
        for (const ImVec2 &point : line.points) {
            // Screen y grows downwards, so values are measured up from the bottom: with limits 0
            // to 20 and a height of 200, the value 5 sits 50 pixels above it.
            screen.emplace_back(area.Min.x + float(point.x / xMax) * area.GetWidth(),
                                area.Max.y - float((point.y - plot.yMin) / ySpan) * area.GetHeight());
        }
        drawList->AddPolyline(screen.data(), int(screen.size()), plot.items[line.item].color, ImDrawFlags_None, 1.0f);
    }
    drawList->PopClipRect();

    // Legend: one entry per item plotted this frame; a click hides or shows its line.
    ImVec2 position(area.Max.x - Padding, area.Min.y + Padding);
    // Measured first, since every entry shares this width and the block is aligned to the right
    // edge.
    float widest = 0.0f;
    for (ImGuiID id : plot.itemOrder) {
        const ImPlotItem &item = plot.items[id];
        if (item.lastFrame == ImGui::GetFrameCount()) widest = std::max(widest, ImGui::CalcTextSize(item.label.c_str()).x);
    }
    position.x -= widest + lineHeight + 4.0f;
    for (ImGuiID id : plot.itemOrder) {
        ImPlotItem &item = plot.items[id];
        if (item.lastFrame != ImGui::GetFrameCount()) continue;
        const ImRect entry(position, position + ImVec2(widest + lineHeight + 4.0f, lineHeight));
        // Hashed from the item's id, which already includes the plot's, so equal labels in two
        // plots do not share a button.
        const ImGuiID entryId = ImHashStr("##legend", 0, id);
        ImGui::ItemAdd(entry, entryId);
        bool hovered = false, held = false;
        // This frame's lines are already drawn, so a click shows in them from the next PlotLine
        // on.
        if (ImGui::ButtonBehavior(entry, entryId, &hovered, &held)) item.hidden = !item.hidden;
        const ImU32 textColor = ImGui::GetColorU32(item.hidden ? ImGuiCol_TextDisabled : ImGuiCol_Text);
        drawList->AddRectFilled(position, position + ImVec2(lineHeight, lineHeight), item.hidden ? textColor : item.color);
        ImGui::PushStyleColor(ImGuiCol_Text, textColor);
        ImGui::RenderText(position + ImVec2(lineHeight + 4.0f, 0.0f), item.label.c_str());
        ImGui::PopStyleColor();
        position.y += lineHeight + 2.0f;
    }

    // The next BeginPlot asserts that no plot is current.
    ctx.current = nullptr;
    ctx.currentId = 0;
    ctx.lines.clear();
}

} // namespace ImPlot
