/*
 * Shows the picked draw calls in a popup and turns a click on one into the debugger's selection.
 * pickDrawCalls stores the list and opens the popup; drawCallPopup then draws it frame by frame
 * and drops the list once the popup is closed.
 */
#include "tolvo/debugger.h"

#include "debugger_widgets.h"
#include "tolvo/draw_call_picking.h"
#include "tolvo/workload.h"

#include <imgui.h>

namespace Tolvo {

namespace {

constexpr const char *PopupId = "##popupCallindices";

} // namespace

void Debugger::pickDrawCalls(Debugger &debugger, const Workload &workload, float x, float y) {
    std::vector<PickedDrawCall> picked = Tolvo::pickDrawCalls(workload, x, y);
    if (picked.empty()) {
        return;
    }
    debugger.pickedCalls = std::move(picked);
    // Dear ImGui hashes the name with the current ID stack, so this call and BeginPopup must run
    // at the same stack level.
    ImGui::OpenPopup(PopupId);
}

bool Debugger::drawCallPopup(Debugger &debugger, Workload &workload) {
    debugger.hoveredCall.reset();
    if (!ImGui::BeginPopup(PopupId)) {
        debugger.pickedCalls.clear();
        return debugger.applySelection;
    }
    for (const PickedDrawCall &entry : debugger.pickedCalls) {
        // The list is kept across frames, so an entry may point past what the workload passed in
        // now holds.
        if (!holdsDrawCall(workload, entry)) {
            continue;
        }
        const bool clicked = ImGui::Selectable(pickedCallLabel(workload, entry).c_str(), false, ImGuiSelectableFlags_None);
        if (ImGui::IsItemHovered()) {
            highlightDrawCall(workload.framebufferPairs[entry.pairIndex].projections[entry.projectionIndex].drawCalls[entry.callIndex]);
            debugger.hoveredCall = entry;
        }
        if (clicked) {
            debugger.selectedPair = entry.pairIndex;
            debugger.selectedProjection = entry.projectionIndex;
            debugger.selectedCall = entry.callIndex;
            debugger.selectedLoadOperation = -1;
            debugger.selectedTextureTile = -1;
            debugger.applySelection = true;
            ImGui::CloseCurrentPopup();
            break;
        }
    }
    ImGui::EndPopup();
    return debugger.applySelection;
}

} // namespace Tolvo
