/*
 * Handles the developer keys F1 to F4 and feeds SDL events to the inspector. The window's event
 * filter asks usesWindowFilters before it is installed, then hands events to sdlEventFilter, where
 * true means the event is consumed. The inspector gets the first look, and key presses it declines
 * go on to handleHotkey. That method opens or closes the inspector under inspectorMutex, or flips
 * an atomic flag that needs no lock.
 */
#include "tolvo/application.h"

#include "tolvo/file_dialog.h"
#include "tolvo/inspector.h"
#include "tolvo/present_queue.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload_queue.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>

namespace Tolvo {

namespace {

enum Hotkey : uint32_t { ToggleInspector = 0, WorkloadToggle = 1, PresentToggle = 2, ReplacementToggle = 3 };

// One atomic flip, whoever else reads or flips the flag meanwhile.
void flip(std::atomic<bool> &flag) {
    bool value = flag.load();
    // A failed exchange reloads value with the current state, so the next attempt negates what is
    // really there.
    while (!flag.compare_exchange_weak(value, !value)) {
    }
}

} // namespace

bool Application::usesWindowFilters() { return userConfig.developerMode; }

bool Application::sdlEventFilter(SDL_Event *event) {
    // The inspector's first claim, withheld while a file dialog has the input.
    if (userConfig.developerMode && presentQueue != nullptr && state != nullptr && !FileDialog::isOpen.load()) {
        // Held only for this block. handleHotkey locks the same mutex for F1, so keeping it until
        // then would lock it twice on one thread.
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr && presentQueue->inspector->handleSdlEvent(*event)) {
            return true;
        }
    }
    if (event->type != SDL_KEYDOWN) {
        return false;
    }
    // Scancodes name physical keys, so the keyboard layout does not matter. These four are
    // consumed even when there is nothing to toggle.
    switch (event->key.keysym.scancode) {
    case SDL_SCANCODE_F1: handleHotkey(ToggleInspector); return true;
    case SDL_SCANCODE_F2: handleHotkey(WorkloadToggle); return true;
    case SDL_SCANCODE_F3: handleHotkey(PresentToggle); return true;
    case SDL_SCANCODE_F4: handleHotkey(ReplacementToggle); return true;
    default: return false;
    }
}

void Application::handleHotkey(uint32_t hotkey) {
    switch (hotkey) {
    case ToggleInspector: {
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
            return;
        }
        if (presentQueue == nullptr) {
            return;
        }
        // Covers the whole toggle, so that sdlEventFilter never uses an inspector that is being
        // shut down or is only partly set up.
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr) {
            presentQueue->inspector->shutdown();
            presentQueue->inspector.reset();
            return;
        }
        presentQueue->inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), int32_t(chosenAPI),
                                                              appWindow != nullptr ? appWindow->sdlWindow : nullptr);
        // With no data folder imguiPath has no usable value, so the inspector keeps its default.
        if (!paths.isEmpty()) {
            presentQueue->inspector->setIniFilename(paths.imguiPath);
        }
        // Closing the inspector above leaves both flags set.
        inspectorCreated = true;
        inspectorOpened = true;
        return;
    }
    // Before the set-up and after the end there is nothing to flip.
    case WorkloadToggle:
        if (workloadQueue != nullptr) flip(workloadQueue->debugToggle);
        return;
    case PresentToggle:
        if (presentQueue != nullptr) flip(presentQueue->presentFromRdram);
        return;
    case ReplacementToggle:
        if (textureCache != nullptr) flip(textureCache->textureMap.replacementsEnabled);
        return;
    default: return;
    }
}

} // namespace Tolvo
