// The inspector's frame times and multisampling edit in the running renderer.

#include "tolvo/raster_shader_cache.h"
#include "tolvo/shared_render_state.h"

#include "inspector_application_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using Tolvo::Application;
using tolvo_test::InspectorHarness;

std::string millisecondsText(double milliseconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%fms", milliseconds);
    return text;
}

// The "Renderer (CPU)" and "Renderer (GPU)" lines are the workload thread's recording and GPU
// times of its frames, read while that thread keeps writing them.
TEST_F(InspectorInApplication, TheRenderTabShowsTheWorkloadThreadsFrameTimes) {
    frames(1);
    EXPECT_FALSE(app->inspectorOpened) << "the first frame takes the opened flag";
    withInspector([] { ImGui::ActivateItemByID(InspectorHarness::tabId("Render")); });
    frames(8);
    settle();
    const Tolvo::WorkloadQueue &queue = *app->workloadQueue;
    const double recording = queue.recordTimer.average();
    const double gpu = queue.gpuTimer.average();
    const double workload = queue.workloadTimer.average();
    EXPECT_GT(recording, 0.0);
    EXPECT_GT(gpu, 0.0);
    // A frame's recording is part of its workload.
    EXPECT_LE(recording, workload);
    // The thread is idle until this frame's full sync has drawn the inspector's window.
    frames(1);
    const std::string text = lastText();
    for (const auto &[label, value] : {std::pair{"Average Renderer (CPU): ", recording}, std::pair{"Average Renderer (GPU): ", gpu},
                                       std::pair{"Average Workload: ", workload}}) {
        EXPECT_NE(text.find(label + millisecondsText(value)), std::string::npos) << label << value << " in\n" << text;
    }
    EXPECT_EQ(text.find("Renderer (CPU): 0.000000ms"), std::string::npos) << text;
    EXPECT_EQ(text.find("Renderer (GPU): 0.000000ms"), std::string::npos) << text;
}

// Lavapipe has no sample locations, so the "Antialiasing" combo is disabled; a hook at the start
// of an inspector frame edits the setting as the combo would on a device with them. The window
// hands the change to the application, which keeps single sampling here and leaves its shaders
// and targets alone.
TEST_F(InspectorInApplication, AnMSAAChangeReachesTheApplicationWhichKeepsOneSampleWithoutSampleLocations) {
    ASSERT_FALSE(app->device->getCapabilities().sampleLocations);
    frames(3);
    settle();
    // Builds the first frames asked for end (or are dropped) first: one ending later would count.
    app->rasterShaderCache->waitForAll();
    const uint32_t shadersBefore = app->rasterShaderCache->shaderCount();
    struct Edit {
        Application *app;
        bool done = false;
    } edit{app.get()};
    ImGuiID hookId = 0;
    withInspector([&] {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_NewFramePost;
        hook.UserData = &edit;
        hook.Callback = [](ImGuiContext *, ImGuiContextHook *self) {
            Edit &e = *static_cast<Edit *>(self->UserData);
            if (e.done) return;
            e.app->userConfig.antialiasing = Tolvo::UserConfiguration::Antialiasing::MSAA4X;
            e.done = true;
        };
        hookId = ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
    });
    frames(1);
    withInspector([&] { ImGui::RemoveContextHook(ImGui::GetCurrentContext(), hookId); });
    ASSERT_TRUE(edit.done);
    const uint64_t workloadsBefore = app->state->workloadCount;
    frames(3);
    settle();
    EXPECT_EQ(app->multisampling.sampleCount, 1u);
    {
        std::lock_guard lock(app->sharedState->targetMutex);
        EXPECT_EQ(app->sharedState->renderTargetManager.sampleCount(), 1u);
    }
    EXPECT_EQ(app->rasterShaderCache->shaderCount(), shadersBefore);
    // Frames go on.
    EXPECT_EQ(app->workloadQueue->processedWorkloadId, workloadsBefore + 3);
}

} // namespace
