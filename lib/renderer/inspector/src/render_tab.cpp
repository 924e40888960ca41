/*
 * Draws the Render tab: a graph of recent frame times, their averages, texture pool figures,
 * ubershader switches and facts about the device. Timers, label rows and FrameTimeLine share one
 * index, so their order must agree. Samples are read from the timers afresh each frame, and the
 * switches write straight into the workload queue instead of raising change flags. The texture
 * cache, workload queue and device must be set; a null timer, shader cache, window or swap chain
 * is handled.
 */
#include "inspector_tabs.h"

#include "tolvo/application_window.h"
#include "tolvo/inspector.h"
#include "tolvo/plot.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload_queue.h"

#include <imgui.h>

namespace Tolvo {

namespace {

// Both the number of points in each line and the most samples copied from a timer.
constexpr uint32_t HistoryLength = 120;

// The average text is used as a printf format and receives two doubles, milliseconds and then
// frames per second, so each row needs exactly those two conversions in that order.
struct LineInfo {
    const char *label;
    const char *average;
};

constexpr LineInfo Lines[] = {
    {"Present", "Average Present (OS): %fms (%.1f FPS)\n"},
    {"Renderer (CPU)", "Average Renderer (CPU): %fms (%.1f FPS)\n"},
    {"Renderer (GPU)", "Average Renderer (GPU): %fms (%.1f FPS)\n"},
    {"Matching", "Average Matching (CPU): %fms (%.1f FPS)\n"},
    {"Workload", "Average Workload: %fms (%.1f FPS)\n"},
    {"Display List (API)", "Average Display List (API): %fms (%.1f FPS)\n"},
    {"Display List (CPU)", "Average Display List (CPU): %fms (%.1f FPS)\n"},
    {"Update Screen (API)", "Average Update Screen (API): %fms (%.1f FPS)\n"},
    {"Update Screen (VI Changed)", "Average Update Screen (VI Changed): %fms (%.1f FPS)\n"},
    {"Update Screen (CPU)", "Average Update Screen (CPU): %fms (%.1f FPS)\n"},
};
// Catches a row missing or added, but not two rows swapped; the order has to be checked by hand.
static_assert(std::size(Lines) == size_t(FrameTimeLine::Count));

// A null timer still plots a row of zeros, which keeps its legend entry and its place in the
// colour order.
void plotHistory(const char *label, const ProfilingTimer *timer) {
    double values[HistoryLength] = {};
    int offset = 0;
    if (timer != nullptr) {
        const uint32_t count = std::min(timer->size(), HistoryLength);
        // Relaxed loads are enough because each sample stands alone. If another thread records
        // meanwhile, the copy may mix older and newer samples. Slots beyond the timer's size stay
        // zero.
        for (uint32_t i = 0; i < count; i++) values[i] = timer->data()[i].load(std::memory_order_relaxed);
        offset = int(timer->index());
    }
    ImPlot::PlotLine(label, values, int(HistoryLength), 1.0, 0.0, 0, offset);
}

void frameTimes(const InspectorWindowContext &context) {
    // Takes the available width less one pixel and the default height. When no plot is begun, the
    // averages and pool figures below are skipped as well.
    if (!ImPlot::BeginPlot("Frametimes", ImVec2(-1, 0))) return;
    ImPlot::SetupAxisLimits(ImPlot::ImAxis_Y1, 0.0, 20.0, ImPlot::ImPlotCond_Once);
    // Auto-fit replaces the 0 to 20 range as soon as one line is visible, so that range serves
    // only a plot whose lines have all been hidden from the start.
    ImPlot::SetupAxis(ImPlot::ImAxis_Y1, "ms", ImPlot::ImPlotAxisFlags_AutoFit);
    for (size_t line = 0; line < std::size(Lines); line++) {
        // Starts this line hidden, yet a legend click can show it for good, because Once acts only
        // when the item is first created. It must directly precede the line's own plot call.
        if (FrameTimeLine(line) == FrameTimeLine::UpdateScreenAPI) ImPlot::HideNextItem(true, ImPlot::ImPlotCond_Once);
        plotHistory(Lines[line].label, context.frameTimes[line]);
    }
    ImPlot::EndPlot();

    for (size_t line = 0; line < std::size(Lines); line++) {
        const ProfilingTimer *timer = context.frameTimes[line];
        const double average = timer != nullptr ? timer->average() : 0.0;
        // An average of 16 ms prints as 62.5 FPS. A null timer gives 0 ms, and the floating-point
        // division then yields infinity instead of trapping.
        ImGui::Text(Lines[line].average, average, 1000.0 / average);
    }
    ImGui::NewLine();
    uint64_t used = 0, cached = 0, limit = 0;
    context.textureCache->replacementPoolStats(used, cached, limit);
    // Byte counts divided by 1024 * 1024: 3145728 prints as 3.0.
    ImGui::Text("Texture Pool Used: %.1f MB\n", double(used) / 1048576.0);
    ImGui::Text("Texture Pool Cached: %.1f MB\n", double(cached) / 1048576.0);
    ImGui::Text("Texture Pool Limit: %1.f MB\n", double(limit) / 1048576.0);
    ImGui::Text("Average Texture Stream: %fms\n", double(context.textureCache->averageStreamTime()) / 1000.0);
}

// A copy of the flag, stored back every frame.
void ubershaderSwitch(const char *label, std::atomic<bool> &flag) {
    // Checkbox writes through a plain bool pointer, which an atomic cannot offer, so the value
    // passes through a local.
    bool value = flag.load();
    ImGui::Checkbox(label, &value);
    flag.exchange(value);
}

const char *graphicsAPIText(int32_t graphicsAPI) {
    switch (graphicsAPI) {
    case 0: return "Graphics API: D3D12";
    case 1: return "Graphics API: Vulkan";
    case 2: return "Graphics API: Metal";
    default: return "Graphics API: Unknown";
    }
}

} // namespace

void drawRenderTab(InspectorWindowContext &context, const Inspector &inspector) {
    frameTimes(context);
    ImGui::NewLine();
    // Without a shader cache the count shows as 0.
    ImGui::Text("Specialized Shaders: %u", context.rasterShaderCache != nullptr ? context.rasterShaderCache->shaderCount() : 0u);
    ImGui::NewLine();
    ubershaderSwitch("Ubershaders Only", context.workloadQueue->ubershadersOnly);
    ubershaderSwitch("Ubershaders Visible", context.workloadQueue->ubershadersVisible);
    ImGui::NewLine();
    ImGui::TextUnformatted(graphicsAPIText(inspector.graphicsAPI));

    const drenn::RenderDevice &device = *context.device;
    const drenn::RenderDeviceCapabilities &caps = device.getCapabilities();
    ImGui::Text("Display Refresh Rate (OS): %d\n", context.window != nullptr ? int(context.window->getRefreshRate()) : 0);
    // The swap chain's rate is asked for only when the device reports display timing; the window's
    // rate above does not depend on that.
    if (caps.displayTiming && context.swapChain != nullptr) {
        ImGui::Text("Display Refresh Rate (RHI): %d\n", int(context.swapChain->getRefreshRate()));
    }
    const drenn::RenderDeviceDescription &description = device.getDescription();
    ImGui::Text("Vendor ID: 0x%08x", description.vendorId);
    // The cast matches the %llx format on platforms where a 64-bit integer is a plain unsigned
    // long.
    ImGui::Text("Driver Version: 0x%016llx", (unsigned long long)description.driverVersion);
    // The capabilities are cast to int for %d, so a flag prints as 0 or 1.
    ImGui::Text("Raytracing: %d", int(caps.raytracing));
    ImGui::Text("Raytracing State Update: %d", int(caps.raytracingStateUpdate));
    ImGui::Text("Sample Locations: %d", int(caps.sampleLocations));
    ImGui::Text("Descriptor Indexing: %d", int(caps.descriptorIndexing));
    ImGui::Text("Scalar Block Layout: %d", int(caps.scalarBlockLayout));
    ImGui::Text("Sampler Mirror Clamp To Edge: %d", int(caps.samplerMirrorClampToEdge));
    ImGui::Text("Present Wait: %d", int(caps.presentWait));
    ImGui::Text("Display Timing: %d", int(caps.displayTiming));
    ImGui::Text("Prefer HDR: %d", int(caps.preferHDR));
}

} // namespace Tolvo
