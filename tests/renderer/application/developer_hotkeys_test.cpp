/*
 * Feeds key events straight into the application's event filter and checks which switch flips,
 * with true meaning the event was taken. An open inspector is offered the event first and takes it
 * while ImGui wants the keyboard, unless a file dialog is open; after that F1 opens or closes the
 * inspector and F2 to F4 flip atomic flags. Developer mode is chosen before setup, and without it
 * no filter is installed. The debugger's pause changes while the inspector is drawn, so it needs a
 * rendered frame after the key.
 */
#include "tolvo/application.h"

#include "tolvo/file_dialog.h"
#include "tolvo/inspector.h"
#include "tolvo/present_queue.h"
#include "tolvo/state.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload_queue.h"

#include "application_host_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace {

using Tolvo::Application;

SDL_Event keyDown(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}

// The renderer set up on lavapipe in a window of its own on a private X server, with or
// without developer mode; its queue threads are not running.
class DeveloperHotkeys : public ApplicationHostFixture {
protected:
    // isOpen outlives the test, so it is cleared by hand. The application goes before the count is
    // read, so messages from its destruction are included, and before the base class tears down.
    void TearDown() override {
        Tolvo::FileDialog::isOpen = false;
        if (app != nullptr) app->end();
        app.reset();
        EXPECT_EQ(validationMessages(), 0);
        ApplicationHostFixture::TearDown();
    }
    void setUp(bool developerMode) {
        app = makeApplication();
        app->userConfig.developerMode = developerMode;
        testing::internal::CaptureStdout();
        const Application::SetupResult result = app->setup(1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, Application::SetupResult::Success);
    }
    bool press(SDL_Scancode scancode) {
        SDL_Event event = keyDown(scancode);
        return app->sdlEventFilter(&event);
    }
    bool inspectorOpen() {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        return app->presentQueue->inspector != nullptr;
    }

    std::unique_ptr<Application> app;
};

TEST_F(DeveloperHotkeys, WithoutDeveloperModeNoFilterIsInstalledAndTheInspectorStaysClosed) {
    setUp(false);
    EXPECT_FALSE(app->usesWindowFilters());
    SDL_EventFilter before = nullptr;
    void *beforeData = nullptr;
    SDL_GetEventFilter(&before, &beforeData);
    app->appWindow->installSdlEventFilter();
    SDL_EventFilter after = nullptr;
    void *afterData = nullptr;
    SDL_GetEventFilter(&after, &afterData);
    // Compared with the filter found earlier rather than with null, as something else may already
    // have installed one.
    EXPECT_EQ(after, before);
    EXPECT_EQ(afterData, beforeData);

    testing::internal::CaptureStdout();
    // Called directly, past the filter: the refusal must hold here too.
    app->handleHotkey(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_FALSE(inspectorOpen());
    EXPECT_FALSE(app->inspectorCreated);
}

TEST_F(DeveloperHotkeys, FunctionKeysToggleTheInspectorAndFlipTheDebugSwitches) {
    setUp(true);
    EXPECT_TRUE(app->usesWindowFilters());
    ASSERT_FALSE(app->paths.isEmpty());

    EXPECT_TRUE(press(SDL_SCANCODE_F1));
    EXPECT_TRUE(inspectorOpen());
    EXPECT_TRUE(app->inspectorCreated);
    EXPECT_TRUE(press(SDL_SCANCODE_F1));
    EXPECT_FALSE(inspectorOpen());
    EXPECT_TRUE(app->inspectorCreated) << "it was created once";

    struct Case {
        SDL_Scancode key;
        // A reference to the live switch, so that loads after a press see the change.
        std::atomic<bool> &flag;
        bool initial;
    };
    const Case cases[] = {
        {SDL_SCANCODE_F2, app->workloadQueue->debugToggle, false},
        {SDL_SCANCODE_F3, app->presentQueue->presentFromRdram, false},
        {SDL_SCANCODE_F4, app->textureCache->textureMap.replacementsEnabled, true},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.flag.load(), c.initial) << c.key;
        EXPECT_TRUE(press(c.key)) << c.key;
        EXPECT_EQ(c.flag.load(), !c.initial) << c.key;
        EXPECT_TRUE(press(c.key)) << c.key;
        EXPECT_EQ(c.flag.load(), c.initial) << c.key;
    }
    // Other keys and other events go on to the rest of the program.
    EXPECT_FALSE(press(SDL_SCANCODE_F5));
    EXPECT_FALSE(press(SDL_SCANCODE_A));
    // A release follows a press; if it acted too, it would undo the toggle.
    SDL_Event up = keyDown(SDL_SCANCODE_F3);
    up.type = SDL_KEYUP;
    EXPECT_FALSE(app->sdlEventFilter(&up));
    EXPECT_FALSE(app->presentQueue->presentFromRdram.load());
}

TEST_F(DeveloperHotkeys, AnInspectorThatWantsTheKeyboardTakesKeysUnlessAFileDialogIsOpen) {
    setUp(true);
    ASSERT_TRUE(press(SDL_SCANCODE_F1));
    ASSERT_TRUE(inspectorOpen());
    // As after a frame in which one of its text fields had the focus.
    ImGui::GetIO().WantCaptureKeyboard = true;

    EXPECT_TRUE(press(SDL_SCANCODE_F3));
    EXPECT_FALSE(app->presentQueue->presentFromRdram.load()) << "the inspector took the key";
    EXPECT_TRUE(press(SDL_SCANCODE_F1));
    EXPECT_TRUE(inspectorOpen()) << "F1 went to the inspector too";

    // A file dialog has the input: the inspector is not asked, the hotkeys work.
    Tolvo::FileDialog::isOpen = true;
    // WantCaptureKeyboard is still true, as no frame has run since, so the dialog alone makes the
    // difference.
    EXPECT_TRUE(press(SDL_SCANCODE_F3));
    EXPECT_TRUE(app->presentQueue->presentFromRdram.load());
    EXPECT_TRUE(press(SDL_SCANCODE_F1));
    EXPECT_FALSE(inspectorOpen());
}

// F4 is shared: while the inspector wants the keyboard only the debugger takes it, pausing and
// resuming the picture; otherwise it flips the alternate textures, and the inspector, which sees
// every key, pauses as well while its "Debugger" tab is shown.
TEST_F(DeveloperHotkeys, F4PausesTheDebuggerWhileTheInspectorWantsTheKeyboardElseFlipsTheTextures) {
    setUp(true);
    ASSERT_TRUE(press(SDL_SCANCODE_F1));
    Tolvo::State &state = *app->state;
    Tolvo::Workload &shown = app->workloadQueue->workloads[0];
    std::atomic<bool> &replacements = app->textureCache->textureMap.replacementsEnabled;
    state.renderInspectorWindow(shown);
    // ImGui builds an id by hashing a label with its parent's id as seed, here window, tab bar,
    // tab. Renaming any of the three breaks this lookup.
    const ImGuiID debuggerTab = ImHashStr("Debugger", 0, ImHashStr("##tabs", 0, ImHashStr("Game editor")));
    // Activation takes effect in the next frame and the newly selected tab is shown in the one
    // after, hence two renders.
    ImGui::ActivateItemByID(debuggerTab);
    state.renderInspectorWindow(shown);
    state.renderInspectorWindow(shown);

    SDL_Event up = keyDown(SDL_SCANCODE_F4);
    up.type = SDL_KEYUP;
    for (bool paused : {true, false}) {
        // Set again before the key event because ImGui works the flag out anew in every frame.
        ImGui::GetIO().WantCaptureKeyboard = true;
        EXPECT_TRUE(press(SDL_SCANCODE_F4));
        state.renderInspectorWindow(shown);
        EXPECT_EQ(state.debugger.paused, paused);
        EXPECT_TRUE(replacements.load()) << "the alternate textures are untouched";
        ImGui::GetIO().WantCaptureKeyboard = true;
        // Without the release ImGui would regard the key as still held, and the next F4 would not
        // count as a fresh press.
        app->sdlEventFilter(&up);
        state.renderInspectorWindow(shown);
    }

    ImGui::GetIO().WantCaptureKeyboard = false;
    EXPECT_TRUE(press(SDL_SCANCODE_F4));
    // One key now does both: the textures flip from on to off, and the debugger, left running by
    // the loop, pauses at the next render.
    EXPECT_FALSE(replacements.load());
    state.renderInspectorWindow(shown);
    EXPECT_TRUE(state.debugger.paused);
}

} // namespace
