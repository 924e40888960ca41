/*
 * Gathers what an inspector frame needs from the state, its setup record and the application into
 * one context, then runs the frame. The context is rebuilt on every call and points at the live
 * objects, so edits in the tabs land directly in the application's configurations. Its callbacks
 * lead back into the debugger with the workload being shown. What is missing is passed on as a
 * null pointer or an empty callback.
 */
#include "tolvo/state.h"

#include "tolvo/application.h"
#include "tolvo/inspector_window.h"
#include "tolvo/present_queue.h"
#include "tolvo/workload_queue.h"

#include <imgui.h>

namespace Tolvo {

// The picking, popup and debugger callbacks hold the workload by reference, so it must stay alive
// and in place until this call returns.
void State::renderInspectorWindow(Workload &shown) {
    // The window edits the application's configurations; without one there is nothing to show.
    Application *application = setupRecord.application;
    // Both pointers are dereferenced below without another test.
    if (application == nullptr || setupRecord.presentQueue == nullptr) {
        return;
    }
    InspectorWindowContext context;
    context.presentQueue = setupRecord.presentQueue;
    context.userConfig = &application->userConfig;
    context.emulatorConfig = &application->emulatorConfig;
    context.enhancementConfig = &application->enhancementConfig;
    context.sharedState = setupRecord.sharedState;
    context.device = setupRecord.device;
    context.swapChain = setupRecord.swapChain;
    context.shaderLibrary = application->shaderLibrary.get();
    context.rasterShaderCache = setupRecord.rasterShaderCache;
    context.textureCache = setupRecord.textureCache;
    context.workloadQueue = setupRecord.workloadQueue;
    context.window = setupRecord.window;
    // The frame calls this after releasing the inspector mutex, and only if the sample count
    // changed.
    context.updateMultisampling = [application] { application->updateMultisampling(); };
    auto &frameTimes = context.frameTimes;
    // The enum value is the slot, and the Render tab labels its rows by the same number. A new
    // timer needs an enum entry, a row there and an assignment here.
    frameTimes[size_t(FrameTimeLine::Present)] = &setupRecord.presentQueue->presentTimer;
    // Without a queue these four slots are not assigned.
    if (setupRecord.workloadQueue != nullptr) {
        frameTimes[size_t(FrameTimeLine::RendererCPU)] = &setupRecord.workloadQueue->recordTimer;
        frameTimes[size_t(FrameTimeLine::RendererGPU)] = &setupRecord.workloadQueue->gpuTimer;
        frameTimes[size_t(FrameTimeLine::Matching)] = &setupRecord.workloadQueue->matchingTimer;
        frameTimes[size_t(FrameTimeLine::Workload)] = &setupRecord.workloadQueue->workloadTimer;
    }
    frameTimes[size_t(FrameTimeLine::DisplayListAPI)] = setupRecord.displayListTimer;
    frameTimes[size_t(FrameTimeLine::DisplayListCPU)] = &displayListTimer;
    frameTimes[size_t(FrameTimeLine::UpdateScreenAPI)] = setupRecord.screenUpdateTimer;
    frameTimes[size_t(FrameTimeLine::UpdateScreenVIChanged)] = &viChangedTimer;
    frameTimes[size_t(FrameTimeLine::UpdateScreenCPU)] = &updateScreenTimer;
    context.textureDumpFolder = &textureDumpDirectory;
    context.dumpedTextureHashes = &textureDumper.dumpedHashes;
    // The frame only raises this flag when a user setting changed; it does not save anything
    // itself.
    context.saveConfigurationRequested = &saveConfigurationRequested;
    context.inspectorOpened = &application->inspectorOpened;
    context.debuggerCamera = &debugger.camera;
    context.vi = &lastVI;
    // Called after the ImGui frame has begun, so the mouse position and display size are current.
    // The previous cursor is a member because it has to last from one frame to the next.
    context.freeCamera = [this] {
        if (!debugger.camera.enabled) return;
        const ImGuiIO &io = ImGui::GetIO();
        Debugger::freeCamera(previousCursor, debugger.camera, {int32_t(io.MousePos.x), int32_t(io.MousePos.y)},
                             {int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)});
    };
    context.pickDrawCalls = [this, &shown](float x, float y) { Debugger::pickDrawCalls(debugger, shown, x, y); };
    context.drawCallPopup = [this, &shown] { return Debugger::drawCallPopup(debugger, shown); };
    // The debugger window takes the texture cache by reference, so without one the callback stays
    // empty and the Debugger tab has no content.
    if (setupRecord.textureCache != nullptr) {
        context.debuggerWindow = [this, &shown] {
            // Both are filled in by renderWindow, and the key is used only when createMod comes
            // back true.
            DrawCallKey key;
            bool createMod = false;
            debugger.renderWindow(lastVI, shown, framebufferManager, *setupRecord.textureCache, key, createMod);
            if (createMod) {
                drawCallLibraryEditor.open(key);
                // ImGui looks the window up by title, so these two calls act only on an editor
                // window that it already knows; for an unknown title they do nothing.
                ImGui::SetWindowCollapsed(drawCallLibraryEditor.title, false);
                ImGui::SetWindowFocus(drawCallLibraryEditor.title);
            }
        };
    }
    // Runs to its end before returning, which is what keeps the captured references valid.
    renderInspectorFrame(context);
}

} // namespace Tolvo
