/*
 * Feeds the debugger's free camera, either from mouse drags or from a projection of the captured
 * workload. Dragging changes the view and its inverse together, while initialising from a
 * projection copies its matrices, derives near, far and field of view from them and enables the
 * camera.
 */
#include "tolvo/debugger.h"

#include "tolvo/debug_camera_drag.h"
#include "tolvo/workload.h"

#include <imgui.h>

namespace Tolvo {

void Debugger::freeCamera(CursorPosition &previousCursor, DebuggerCamera &camera, CursorPosition cursor, CursorPosition displaySize) {
    const bool middle = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    if (camera.enabled && !ImGui::GetIO().WantCaptureMouse && middle) {
        CameraDragInput input;
        input.dx = float(cursor.x - previousCursor.x) / float(displaySize.x);
        // Movement is a fraction of the display, so drags feel alike at any size: 192 pixels on a
        // 1920 wide display give 0.1.
        input.dy = float(cursor.y - previousCursor.y) / float(displaySize.y);
        input.ctrl = ImGui::IsKeyDown(ImGuiKey_LeftCtrl);
        input.alt = ImGui::IsKeyDown(ImGuiKey_LeftAlt);
        dragCamera(camera.view, camera.inverseView, camera.nearPlane, camera.farPlane, input);
    }
    // Updated even when no drag is active, so that the next drag starts from the latest position
    // and does not jump.
    previousCursor = cursor;
}

void Debugger::initCameraFromProjection(const Workload &workload, uint32_t pairIndex, uint32_t projectionIndex) {
    if (pairIndex >= workload.framebufferPairCount || projectionIndex >= workload.framebufferPairs[pairIndex].projectionCount) {
        return;
    }
    // One index serves both transform lists and is checked against each. The camera is written
    // after the last check, so a bad index leaves it unchanged.
    const uint32_t t = workload.framebufferPairs[pairIndex].projections[projectionIndex].transformIndex;
    if (t >= workload.viewTransforms.size() || t >= workload.projTransforms.size()) {
        return;
    }
    camera.enabled = true;
    camera.targetIndex = 0;
    camera.view = workload.viewTransforms[t];
    camera.inverseView = Math::inverse(camera.view);
    camera.projection = workload.projTransforms[t];
    camera.nearPlane = Math::projectionNearDistance(camera.projection);
    camera.farPlane = Math::projectionFarDistance(camera.projection);
    camera.fieldOfView = Math::projectionFOV(camera.projection);
}

} // namespace Tolvo
