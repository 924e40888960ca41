/*
 * Draws one frame of the editor window, then publishes what its controls changed. The ImGui frame
 * runs under the present queue's inspector mutex; once that is released, changed configurations
 * are copied into the shared render state. A right click takes the opposite path: the mouse
 * position is mapped back through the viewport holding the game image to a point in the VI view,
 * which goes to the pick callback. Callbacks in the context may be empty and are tested before
 * use, while the present queue and user configuration must be set.
 */
#include "tolvo/inspector_window.h"

#include "inspector_tabs.h"
#include "tolvo/configuration.h"
#include "tolvo/debugger.h"
#include "tolvo/inspector.h"
#include "tolvo/present_queue.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/vi_renderer.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>

namespace Tolvo {

// Turns the mouse position into an offset of -1 to 1 from the viewport's centre, then into view
// pixels. With equal scales, a 640x480 viewport at 0,0 and a 320x240 view, mouse 480,120 gives nx
// 0.5 and ny -0.5, so the point is 240,60. Nothing is clamped: a mouse outside the image gives a
// point outside the view. The viewport size and scaleY must not be zero.
PickPoint pickPointInVIImage(const drenn::RenderViewport &viewport, float scaleX, float scaleY, uint32_t viewWidth,
                             uint32_t viewHeight, float mouseX, float mouseY) {
    const float halfWidth = viewport.width / 2.0f;
    const float halfHeight = viewport.height / 2.0f;
    const float nx = (mouseX - (viewport.x + halfWidth)) / halfWidth * (scaleX / scaleY);
    const float ny = (mouseY - (viewport.y + halfHeight)) / halfHeight;
    return {(nx + 1.0f) * float(viewWidth) / 2.0f, (ny + 1.0f) * float(viewHeight) / 2.0f};
}

namespace {

// The game image's place in the swap chain, as the present thread draws it.
bool gameViewport(const InspectorWindowContext &context, float scaleX, float scaleY, bool removeBlackBorders,
                  drenn::RenderViewport &viewport) {
    // On false the viewport is left unwritten, so the caller must return before reading it.
    if (context.swapChain == nullptr || context.vi == nullptr) return false;
    float width = 320.0f, height = 240.0f;
    if (removeBlackBorders) {
        const VI::Rectangle view = context.vi->viewRectangle();
        width = float(view.width);
        height = float(view.height);
    }
    // The lower bound of 1 keeps a zero or negative multiplier out of the divisions. A width of
    // 320 at scaleX 4 with a multiplier of 2 becomes 640.
    const float downsample = float(std::max(context.userConfig->downsampleMultiplier, 1));
    width = width * scaleX / downsample;
    height = height * scaleY / downsample;
    const uint32_t swapWidth = context.swapChain->getWidth(), swapHeight = context.swapChain->getHeight();
    // Written as a negated "greater than" so that a NaN size is refused too.
    if (!(width > 0.0f && height > 0.0f) || swapWidth == 0 || swapHeight == 0) return false;
    viewport = placeVIImage(width, height, swapWidth, swapHeight).viewport;
    return true;
}

// Runs with the inspector mutex held, so the lock order is inspector mutex first, shared state
// mutex second. The scales are copied out and the second lock dropped before the callback runs.
// Without a shared state, scale 1 and removed borders are assumed.
void pickUnderMouse(InspectorWindowContext &context) {
    float scaleX = 1.0f, scaleY = 1.0f;
    bool removeBlackBorders = true;
    if (context.sharedState != nullptr) {
        std::lock_guard lock(context.sharedState->mutex);
        scaleX = context.sharedState->resolutionScale[0];
        scaleY = context.sharedState->resolutionScale[1];
        removeBlackBorders = context.sharedState->enhancementConfig.removeBlackBorders;
    }
    drenn::RenderViewport viewport;
    if (!gameViewport(context, scaleX, scaleY, removeBlackBorders, viewport)) return;
    const VI::Rectangle view = context.vi->viewRectangle();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const PickPoint point = pickPointInVIImage(viewport, scaleX, scaleY, view.width, view.height, mouse.x, mouse.y);
    context.pickDrawCalls(point.x, point.y);
}

// Room right of the controls for the widest label.
float labelColumnWidth() { return ImGui::CalcTextSize(WidestControlLabel).x + ImGui::GetStyle().ItemInnerSpacing.x; }

// Where the window opens when no saved layout places it: inside the display, with controls 24
// text lines wide beside their labels.
void placeGameEditorOnFirstUse() {
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (!(display.x > 0.0f && display.y > 0.0f)) return;
    // An eighth of the shorter side, at most 60: a 1280x720 display gets 60, a 320x240 one gets
    // 30.
    const float margin = std::min(60.0f, std::min(display.x, display.y) / 8.0f);
    const float width = labelColumnWidth() + ImGui::GetFontSize() * 24.0f + style.WindowPadding.x * 2.0f + style.ScrollbarSize;
    ImGui::SetNextWindowPos(ImVec2(margin, margin), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(std::min(width, display.x - 2.0f * margin), display.y - 2.0f * margin), ImGuiCond_FirstUseEver);
}

} // namespace

void renderInspectorFrame(InspectorWindowContext &context) {
    InspectorChanges changes;
    uint32_t sampleCountBefore = 0;
    {
        // The lock spans newFrame to endFrame, so the inspector pointer stays valid against a
        // thread that replaces it under the same mutex. The scope closes before
        // updateMultisampling, which therefore runs without it.
        std::unique_lock lock(context.presentQueue->inspectorMutex);
        Inspector *inspector = context.presentQueue->inspector.get();
        if (inspector == nullptr) {
            return;
        }
        sampleCountBefore = context.userConfig->msaaSampleCount();
        inspector->newFrame();
        // Reading and clearing in one step makes an opening count once. It must come before
        // freeCamera, so that the callback already sees the camera switched off.
        if (context.inspectorOpened != nullptr && context.inspectorOpened->exchange(false)) {
            if (context.debuggerCamera != nullptr) context.debuggerCamera->enabled = false;
        }
        if (context.freeCamera) context.freeCamera();
        // A click that ImGui wants for one of its own windows does not pick in the game image.
        if (context.pickDrawCalls && ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && !ImGui::GetIO().WantCaptureMouse) {
            pickUnderMouse(context);
        }
        const bool showDebugger = context.drawCallPopup && context.drawCallPopup();

        placeGameEditorOnFirstUse();
        if (ImGui::Begin("Game editor")) {
            // A negative width makes each control stop that far from the right edge, which leaves
            // the label its room.
            ImGui::PushItemWidth(-labelColumnWidth());
            if (ImGui::BeginTabBar("##tabs")) {
                if (ImGui::BeginTabItem("Configuration")) {
                    drawConfigurationTab(context, *inspector, changes);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Textures")) {
                    drawTexturesTab(context);
                    ImGui::EndTabItem();
                }
                // The tab is forced only in a frame where the popup asks for it, so the user can
                // leave it again afterwards.
                if (ImGui::BeginTabItem("Debugger", nullptr, showDebugger ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None)) {
                    if (context.debuggerWindow) context.debuggerWindow();
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Render")) {
                    drawRenderTab(context, *inspector);
                    ImGui::EndTabItem();
                }
                ImGui::EndTabBar();
            }
            ImGui::PopItemWidth();
        }
        // End is due even when Begin returned false, unlike the tab bar and tab items, whose End
        // calls follow only a true result.
        ImGui::End();
        inspector->endFrame();
    }

    // Comparing the count with the one taken before the controls ran catches a change without
    // needing a flag for it.
    if (context.userConfig->msaaSampleCount() != sampleCountBefore && context.updateMultisampling) {
        context.updateMultisampling();
    }
    if (changes.userChanged) {
        if (context.saveConfigurationRequested != nullptr) *context.saveConfigurationRequested = true;
        // Validation comes before the copy, so the shared state receives the validated values.
        context.userConfig->validate();
        if (context.sharedState != nullptr) storeUserConfig(*context.sharedState, *context.userConfig, changes.resolutionChanged);
    }
    if (context.sharedState != nullptr && (changes.enhancementChanged || changes.emulatorChanged)) {
        if (changes.enhancementChanged) {
            // Copying under the lock keeps a reader that holds the same mutex from seeing a
            // half-written configuration.
            std::lock_guard lock(context.sharedState->mutex);
            context.sharedState->enhancementConfig = *context.enhancementConfig;
        }
        if (changes.emulatorChanged) {
            std::lock_guard lock(context.sharedState->mutex);
            context.sharedState->emulatorConfig = *context.emulatorConfig;
        }
    }
}

} // namespace Tolvo
