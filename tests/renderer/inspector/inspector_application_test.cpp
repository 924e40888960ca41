// The inspector inside the running renderer: the test cartridge's frames through the application's
// threads on lavapipe, developer mode on, the inspector opened as F1 opens it.

#include "tolvo/inspector.h"
#include "tolvo/present_queue.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/state.h"
#include "tolvo/workload_queue.h"

#include "../application/application_host_fixture.h"
#include "inspector_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using Tolvo::Application;
using tolvo_test::InspectorHarness;

class InspectorInApplication : public ApplicationHostFixture {
protected:
    void SetUp() override {
        ApplicationHostFixture::SetUp();
        loadCartridge();
        app = makeApplication();
        app->userConfig.developerMode = true;
        testing::internal::CaptureStdout();
        const Application::SetupResult result = app->setup(1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, Application::SetupResult::Success);
        startCartridge(*app);
        app->handleHotkey(0);
        ASSERT_TRUE(withInspector([] {}));
    }
    void TearDown() override {
        if (app != nullptr) app->end();
        app.reset();
        EXPECT_EQ(validationMessages(), 0);
        ApplicationHostFixture::TearDown();
    }
    // Runs work on the inspector's Dear ImGui context, between its frames; false without one.
    bool withInspector(const std::function<void()> &work) {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        if (app->presentQueue->inspector == nullptr) return false;
        work();
        return true;
    }
    void frames(int count) {
        for (int i = 0; i < count; i++) runCartridgeFrame(*app, ++frameNumber);
    }
    // Every published workload drawn and every present shown; both threads between frames.
    void settle() {
        app->workloadQueue->waitForProcessed(app->state->workloadCount);
        app->presentQueue->waitForPresentId(app->state->presentCount);
        app->workloadQueue->waitForIdle();
        app->presentQueue->waitForIdle();
    }
    // The text the inspector's last frame drew.
    std::string lastText() {
        std::string text;
        withInspector([&] { text = tolvo_test::drawnText(ImGui::GetDrawData()).text; });
        return text;
    }
    static std::string millisecondsText(double milliseconds) {
        char text[64];
        std::snprintf(text, sizeof(text), "%fms", milliseconds);
        return text;
    }

    std::unique_ptr<Application> app;
    int frameNumber = 0;
};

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
