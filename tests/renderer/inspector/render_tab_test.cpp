/*
 * Checks the "Render" tab in two ways: through the text of a frame and through the stored state of
 * its "Frametimes" plot. The fixture fills two timers with known values, hands their addresses to
 * the inspector's context and then selects the tab, so the tests start with data already on
 * display. Widgets and plot lines are found by ImGui ids, hashed from a label and the id of the
 * parent.
 */
#include "inspector_harness.h"

#include "tolvo/plot.h"
#include "tolvo/profiling_timer.h"

#include <gtest/gtest.h>

namespace {

using tolvo_test::InspectorHarness;
using Tolvo::FrameTimeLine;

bool shows(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class RenderTab : public ::testing::Test {
protected:
    void SetUp() override {
        // Present averages 10 ms, which is 1000 / 10 = 100 FPS. Workload averages (60 * 2 + 60 *
        // 6) / 120 = 4 ms, or 250 FPS; its two halves differ, so showing just the latest value
        // would give 6.
        for (int i = 0; i < 120; i++) present.logValue(10.0);
        for (int i = 0; i < 120; i++) workload.logValue(i < 60 ? 2.0 : 6.0);
        harness.context.frameTimes[size_t(FrameTimeLine::Present)] = &present;
        harness.context.frameTimes[size_t(FrameTimeLine::Workload)] = &workload;
        harness.selectTab("Render");
    }

    static ImGuiID plotId() { return ImHashStr("Frametimes", 0, InspectorHarness::tabId("Render")); }
    // Throws if the plot has not been drawn yet, since at() does not create an entry.
    const ImPlot::ImPlotPlot &plot() const { return ImPlot::GetCurrentContext()->plots.at(plotId()); }

    // Declared before the harness, so they are destroyed after it; its context keeps pointers to
    // both.
    Tolvo::ProfilingTimer present{120};
    Tolvo::ProfilingTimer workload{120};
    InspectorHarness harness;
};

TEST_F(RenderTab, TheFrametimesPlotHasItsTenLinesAndTheLegendHidesThem) {
    harness.frame();
    const char *labels[] = {"Present", "Renderer (CPU)", "Renderer (GPU)", "Matching", "Workload", "Display List (API)",
                            "Display List (CPU)", "Update Screen (API)", "Update Screen (VI Changed)", "Update Screen (CPU)"};
    // An ASSERT, because the loop and the fixed indices 0 and 7 below rely on this size.
    ASSERT_EQ(plot().itemOrder.size(), std::size(labels));
    for (size_t i = 0; i < std::size(labels); i++) {
        const ImPlot::ImPlotItem &item = plot().items.at(plot().itemOrder[i]);
        EXPECT_EQ(item.label, labels[i]);
        // Only "Update Screen (API)" starts hidden.
        EXPECT_EQ(item.hidden, i == 7) << labels[i];
    }
    EXPECT_EQ(plot().yLabel, "ms");

    const ImGuiID presentItem = plot().itemOrder[0];
    // The clickable legend entry has its own id, seeded with the id of the line it controls.
    const ImGuiID legendEntry = ImHashStr("##legend", 0, presentItem);
    harness.activate(legendEntry);
    EXPECT_TRUE(plot().items.at(presentItem).hidden);
    harness.activate(legendEntry);
    EXPECT_FALSE(plot().items.at(presentItem).hidden);
    // The hidden line stays as the developer left it.
    const ImGuiID apiItem = plot().itemOrder[7];
    harness.activate(ImHashStr("##legend", 0, apiItem));
    // One more frame, to show that the initial hidden state is not applied again.
    harness.frame();
    EXPECT_FALSE(plot().items.at(apiItem).hidden);
}

TEST_F(RenderTab, AveragesPoolLinesAndDeviceFactsAreShownInTheirForms) {
    // This is 3.5 MB, and the tab shows 4 MB: the limit is rounded, not cut off.
    harness.cache.cache.setReplacementPoolLimit(3 * 1048576 + 524288);
    harness.device().capabilities.sampleLocations = true;
    harness.device().capabilities.preferHDR = true;
    // Short values make the zero padding visible: eight digits for the vendor, sixteen for the
    // driver.
    harness.device().description.vendorId = 0x10DE;
    harness.device().description.driverVersion = 0xABC;
    const std::string text = harness.frame();
    // A newline at the end pins the whole value; entries without one match just the beginning of
    // it. Lines without a timer average 0 ms, and the division then prints inf.
    for (const char *line : {"Average Present (OS): 10.000000ms (100.0 FPS)\n", "Average Workload: 4.000000ms (250.0 FPS)\n",
                             "Average Renderer (GPU): 0.000000ms (inf FPS)\n", "Texture Pool Used: 0.0 MB\n",
                             "Texture Pool Cached: 0.0 MB\n", "Texture Pool Limit: 4 MB\n", "Average Texture Stream: 0.000000ms\n",
                             "Specialized Shaders: 0", "Graphics API: Vulkan", "Display Refresh Rate (OS): 0\n",
                             "Vendor ID: 0x000010de", "Driver Version: 0x0000000000000abc", "Sample Locations: 1",
                             "Raytracing: 0", "Prefer HDR: 1", "Display Timing: 0"}) {
        EXPECT_TRUE(shows(text, line)) << line << " in\n" << text;
    }
    // The swap chain's rate only with display timing.
    EXPECT_FALSE(shows(text, "Display Refresh Rate (RHI)"));
    harness.device().capabilities.displayTiming = true;
    EXPECT_TRUE(shows(harness.frame(), "Display Refresh Rate (RHI): 144\n"));
}

TEST_F(RenderTab, UbershaderSwitchesAreStoredBackEveryFrame) {
    harness.activate(InspectorHarness::controlId("Render", "Ubershaders Only"));
    EXPECT_TRUE(harness.workloadQueue.ubershadersOnly);
    EXPECT_FALSE(harness.workloadQueue.ubershadersVisible);
    // Changed from outside between frames. The tab has to read the queue's values before storing
    // them back, or the next frame would overwrite this with false.
    harness.workloadQueue.ubershadersVisible = true;
    harness.frame();
    EXPECT_TRUE(harness.workloadQueue.ubershadersVisible);
    harness.activate(InspectorHarness::controlId("Render", "Ubershaders Only"));
    EXPECT_FALSE(harness.workloadQueue.ubershadersOnly);
}

TEST(RenderTabAPI, TheGraphicsAPILineNamesTheInspectorsAPI) {
    // The last number belongs to no known API and has to end in "Unknown".
    const std::pair<int32_t, const char *> cases[] = {
        {0, "Graphics API: D3D12"}, {1, "Graphics API: Vulkan"}, {2, "Graphics API: Metal"}, {7, "Graphics API: Unknown"}};
    for (const auto &[api, line] : cases) {
        InspectorHarness harness(api);
        harness.selectTab("Render");
        EXPECT_TRUE(shows(harness.frame(), line)) << line;
    }
}

} // namespace
