#pragma once

// The inspector inside the running renderer: the test cartridge's frames through the application's
// threads on lavapipe, developer mode on, the inspector opened as F1 opens it. With a host window
// size set, the renderer draws into a window of that size at the screen's top left corner.

#include "tolvo/application_window.h"
#include "tolvo/inspector.h"
#include "tolvo/present_queue.h"
#include "tolvo/state.h"
#include "tolvo/workload_queue.h"

#include "../application/application_host_fixture.h"
#include "inspector_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>

class InspectorInApplication : public ApplicationHostFixture {
protected:
    void SetUp() override {
        ApplicationHostFixture::SetUp();
        if (HasFatalFailure()) return;
        loadCartridge();
        if (hostWindowWidth > 0) {
            hostWindow = std::make_unique<Tolvo::ApplicationWindow>();
            ASSERT_TRUE(hostWindow->create("host", nullptr));
            SDL_SetWindowPosition(hostWindow->sdlWindow, 0, 0);
            SDL_SetWindowSize(hostWindow->sdlWindow, hostWindowWidth, hostWindowHeight);
            host.window = hostWindow->window;
        }
        app = makeApplication();
        app->userConfig.developerMode = true;
        testing::internal::CaptureStdout();
        const Tolvo::Application::SetupResult result = app->setup(1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, Tolvo::Application::SetupResult::Success);
        startCartridge(*app);
        app->handleHotkey(0);
        ASSERT_TRUE(withInspector([] {}));
    }
    void TearDown() override {
        if (app != nullptr) app->end();
        app.reset();
        hostWindow.reset();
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
    // What the inspector's last frame drew.
    tolvo_test::DrawnText lastDrawn() {
        tolvo_test::DrawnText drawn;
        withInspector([&] { drawn = tolvo_test::drawnText(ImGui::GetDrawData()); });
        return drawn;
    }
    std::string lastText() { return lastDrawn().text; }

    int hostWindowWidth = 0;
    int hostWindowHeight = 0;
    std::unique_ptr<Tolvo::ApplicationWindow> hostWindow;
    std::unique_ptr<Tolvo::Application> app;
    int frameNumber = 0;
};
