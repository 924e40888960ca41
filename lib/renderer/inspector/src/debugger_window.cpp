/*
 * Draws the inspector's main window from one frame's workload and, in the same pass, writes
 * highlight colours into its draw calls. The frame statistics run early and store a mode colour in
 * the calls; headers drawn later overwrite it for what the mouse is over. A picked warning stores
 * a selection and raises applySelection, which the pair, projection and call headers further down
 * obey by opening or closing. Pairs nest projections, projections nest calls, and an open call
 * hands over to drawCallPanel.
 */
#include "tolvo/debugger.h"

#include "debugger_widgets.h"
#include "tolvo/debugger_text.h"
#include "tolvo/debugger_views.h"
#include "tolvo/workload.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace Tolvo {

namespace {

bool isHovered(const std::optional<PickedDrawCall> &hovered, uint32_t i, uint32_t j, uint32_t k) {
    return hovered.has_value() && *hovered == PickedDrawCall{i, j, k};
}

void highlightProjection(Projection &projection) {
    for (uint32_t k = 0; k < projection.drawCallCount; k++) {
        highlightDrawCall(projection.drawCalls[k]);
    }
}

// The group's indices are checked against the current counts, so a group pointing past the pairs
// or projections colours nothing. The call range is cut to what the projection holds: with index
// 5, count 4 and 7 calls, calls 5 and 6 are coloured.
void highlightGroup(Workload &workload, const DrawCallGroup &group) {
    if (group.pairIndex >= workload.framebufferPairCount) return;
    FramebufferPair &pair = workload.framebufferPairs[group.pairIndex];
    if (group.projectionIndex >= pair.projectionCount) return;
    Projection &projection = pair.projections[group.projectionIndex];
    // Summed in 64 bits so that a large index plus count cannot wrap round to an end below the
    // start.
    const uint64_t end = std::min<uint64_t>(uint64_t(group.drawCallIndex) + group.drawCallCount, projection.drawCallCount);
    for (uint64_t k = group.drawCallIndex; k < end; k++) {
        highlightDrawCall(projection.drawCalls[k]);
    }
}

void framebufferOperation(const FramebufferOperation &op) {
    switch (op.kind) {
    case FramebufferOperation::CopyRAMImage:
        ImGui::Text("WriteChanges");
        ImGui::Text("Address: 0x%08X", op.address);
        ImGui::Text("Tile ID: %llu", (unsigned long long)op.storageId);
        break;
    case FramebufferOperation::MakeTileCopy:
        ImGui::Text("CreateTileCopy");
        ImGui::Text("Address (Operation): 0x%08X", op.address);
        ImGui::Text("Tile ID: %llu", (unsigned long long)op.tileCopyId);
        ImGui::Text("Address (Tile): 0x%08X", op.key.address);
        ImGui::Text("Left: %u", op.key.left);
        ImGui::Text("Top: %u", op.key.top);
        ImGui::Text("Right: %u", op.key.right);
        ImGui::Text("Bottom: %u", op.key.bottom);
        textWithName("Pixel Size:", pixelSizeName(op.key.siz));
        textWithName("Pixel Format:", imageFormatName(op.key.fmt));
        break;
    case FramebufferOperation::Reinterpret:
        ImGui::Text("ReinterpretTile");
        ImGui::Text("Source Tile ID: %llu", (unsigned long long)op.srcTileCopyId);
        textWithName("Source Pixel Size:", pixelSizeName(op.srcSiz));
        textWithName("Source Pixel Format:", imageFormatName(op.srcFmt));
        ImGui::Text("Destination Tile ID: %llu", (unsigned long long)op.dstTileCopyId);
        textWithName("Destination Pixel Size:", pixelSizeName(op.dstSiz));
        textWithName("Destination Pixel Format:", imageFormatName(op.dstFmt));
        ImGui::Text("UL Scale S: %d", int(op.scaleXEnabled));
        ImGui::Text("UL Scale T: %d", int(op.scaleYEnabled));
        ImGui::Text("Texel Shift: %u %u", uint32_t(op.texelShift[0]), uint32_t(op.texelShift[1]));
        ImGui::Text("Texel Mask: 0x%X 0x%X", uint32_t(op.texelMask[0]), uint32_t(op.texelMask[1]));
        ImGui::Text("TLUT Hash: 0x%016llx", (unsigned long long)op.tlutHash);
        break;
    default: ImGui::Text("Unknown"); break;
    }
}

// An empty list leaves no node at all, because it is tested before TreeNode. TreePop runs on the
// open path alone, as ImGui pushes a tree level only when TreeNode returns true.
void framebufferOperations(const std::vector<FramebufferOperation> &operations, const char *label) {
    if (operations.empty() || !ImGui::TreeNode(label)) return;
    ImGui::Indent();
    for (size_t n = 0; n < operations.size(); n++) {
        const std::string name = "Operation #" + std::to_string(n);
        if (ImGui::TreeNode(name.c_str())) {
            ImGui::Indent();
            ImGui::SameLine();
            framebufferOperation(operations[n]);
            ImGui::Unindent();
            ImGui::TreePop();
        }
    }
    ImGui::Unindent();
    ImGui::TreePop();
}

// Scales to quarter units, with halves rounded away from zero: 10.3 becomes 41.2 and then 41.
int32_t roundQuarter(float value) { return int32_t(std::round(4.0f * value)); }

// t indexes several parallel lists of the workload, and each lookup checks the length of its own
// list. A missing entry shows a default-constructed viewport or matrix, zero clip ratios or no
// group line instead of being read out of range.
void transformBlock(const Workload &workload, uint32_t t) {
    const RSPViewport viewport = t < workload.rspViewports.size() ? workload.rspViewports[t] : RSPViewport();
    int16_t r[4] = {};
    // The ratios lie flat, four to a transform: t = 2 needs at least 12 entries and takes numbers
    // 8 to 11.
    if (4 * size_t(t) + 4 <= workload.viewportClipRatios.size()) {
        std::copy_n(&workload.viewportClipRatios[4 * size_t(t)], 4, r);
    }
    const float *s = viewport.scale, *o = viewport.translate;
    // An edge is translate minus ratio times scale. With translate 160, scale 160 and ratios 1 and
    // -1 the x edges are 0 and 320, which are kept in quarter units as 0 and 1280.
    const int32_t x0 = roundQuarter(o[0] - r[0] * s[0]), y0 = roundQuarter(o[1] - r[1] * s[1]);
    const int32_t x1 = roundQuarter(o[0] - r[2] * s[0]), y1 = roundQuarter(o[1] - r[3] * s[1]);
    ImGui::Separator();
    ImGui::Text("Viewport Scale: %f %f %f", s[0], s[1], s[2]);
    ImGui::Text("Viewport Translate: %f %f %f", o[0], o[1], o[2]);
    ImGui::Text("Viewport Clip Ratios: %d %d %d %d", r[0], r[1], r[2], r[3]);
    // A negative scale or swapped ratios can put the edges in reverse order, so the smaller ones
    // are printed first.
    ImGui::Text("Viewport Rect: %d %d %d %d", std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    ImGui::Separator();
    ImGui::Text("%s", "Matrix group:");
    ImGui::Indent();
    // viewProjTransformGroups holds positions in transformGroups, so both the list and the stored
    // position are checked before the second lookup.
    if (t < workload.viewProjTransformGroups.size() && workload.viewProjTransformGroups[t] < workload.transformGroups.size()) {
        groupLine(workload.transformGroups[workload.viewProjTransformGroups[t]]);
    }
    ImGui::Unindent();
    const auto matrixAt = [t](const std::vector<float4x4> &list) { return t < list.size() ? list[t] : float4x4(); };
    matrixBlock("View (estimate):", matrixAt(workload.viewTransforms));
    ImGui::Separator();
    matrixBlock("Projection (estimate):", matrixAt(workload.projTransforms));
    ImGui::Separator();
    matrixBlock("Merged projection (RSP):", matrixAt(workload.viewProjTransforms));
    ImGui::Separator();
    ImGui::Separator();
}

// The pause button and the view controls.
void renderControls(Debugger &d, const Workload &workload) {
    const bool pausePressed = ImGui::Button(d.paused ? "Resume (F4)" : "Pause (F4)");
    // A click and F4 in the same pass toggle once, since both feed one condition. The true
    // argument also accepts key repeats, so holding F4 goes on toggling.
    if (pausePressed || ImGui::IsKeyPressed(ImGuiKey_F4, true)) {
        d.paused = !d.paused;
    }
    const DebuggerViewBounds bounds = viewBounds(workload);
    ImGui::SliderInt("View Framebuffer", &d.viewFramebuffer, -1, bounds.lastFramebuffer, "%d");
    // The slider changes the value only when it is moved. A choice left from a frame with more
    // pairs is therefore pulled back to the current last index here.
    d.viewFramebuffer = std::min(d.viewFramebuffer, bounds.lastFramebuffer);
    ImGui::SameLine();
    // At -1 no pair matches in renderFrameStats and the depth choice has no effect there, so the
    // box is greyed out.
    ImGui::BeginDisabled(d.viewFramebuffer < 0);
    ImGui::Checkbox("View Depth Buffer", &d.viewDepthBuffer);
    ImGui::EndDisabled();
    ImGui::SliderInt("View Draw Call", &d.viewDrawCall, -1, bounds.lastDrawCall, "%d");
    d.viewDrawCall = std::min(d.viewDrawCall, bounds.lastDrawCall);
    ImGui::SliderFloat("Interpolation Weight", &d.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &d.viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &d.viewNativeSamplers);
    ImGui::Separator();
}

// Colours every draw call not hovered by its mode and shows the frame's statistics.
void renderFrameStats(Debugger &d, Workload &workload) {
    uint32_t drawCalls = 0, triangles = 0, synchronizations = 0;
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        FramebufferPair &pair = workload.framebufferPairs[i];
        // The address is set when the loop passes the chosen pair; with -1 nothing matches and
        // viewedImageAddress keeps its former value.
        if (int32_t(i) == d.viewFramebuffer) {
            d.viewedImageAddress = d.viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        }
        // The last pair counts whether or not it asks for a synchronization, the others only when
        // syncRequired is set: of four pairs with the second alone flagged, two are counted.
        if (i + 1 == workload.framebufferPairCount || pair.syncRequired != 0) {
            synchronizations++;
        }
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection &projection = pair.projections[j];
            drawCalls += projection.drawCallCount;
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall &drawCall = projection.drawCalls[k];
                triangles += drawCall.triangleCount;
                // The hovered call is skipped so that the colour already stored in it stays. The
                // other calls are rewritten in each pass, so a highlight left by a header does not
                // linger.
                if (!isHovered(d.hoveredCall, i, j, k)) {
                    storeHighlightColor(drawCall, drawCallModeColor(workload, projection, drawCall, d.viewNativeSamplers, d.viewTransformGroups));
                }
            }
        }
    }
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", drawCalls);
    ImGui::Text("Triangles: %u", triangles);
    ImGui::Text("Framebuffer Pairs: %u", workload.framebufferPairCount);
    ImGui::Text("RDRAM Synchronizations: %u", synchronizations);
    ImGui::Separator();
}

// Turning the free camera on starts it from each pair's first perspective projection.
void renderCameraToggle(Debugger &d, const Workload &workload) {
    // Checkbox returns true only in the pass where it was clicked, and the second test drops the
    // click that turns the camera off, so the camera is not initialised again while it stays on.
    if (ImGui::Checkbox("Free Camera Enabled", &d.camera.enabled) && d.camera.enabled) {
        for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
            const FramebufferPair &pair = workload.framebufferPairs[i];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                if (pair.projections[j].type == 1) {
                    d.initCameraFromProjection(workload, i, j);
                    // This leaves the inner loop alone; the search goes on with the next pair,
                    // which may initialise the camera again.
                    break;
                }
            }
        }
    }
}

// A warning selected selects the draw call it names.
void renderWarnings(Debugger &d, const Workload &workload) {
    if (workload.messages.empty() || !ImGui::CollapsingHeader("Warnings")) {
        return;
    }
    ImGui::Indent();
    for (size_t n = 0; n < workload.messages.size(); n++) {
        ImGui::PushID(int(n));
        if (ImGui::Selectable(workload.messages[n].text.c_str())) {
            // A message that yields no target leaves the former selection as it is. Otherwise the
            // five fields change together with applySelection, and because the pairs are drawn
            // after the warnings, their headers react in this same pass.
            if (const std::optional<DrawCallSelection> target = warningSelection(workload, workload.messages[n])) {
                d.selectedPair = target->pair;
                d.selectedProjection = target->projection;
                d.selectedCall = target->call;
                d.selectedLoadOperation = target->loadOperation;
                d.selectedTextureTile = target->textureTile;
                d.applySelection = true;
            }
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

// Hovering the outer header highlights the calls of the whole list, hovering one command just its
// own. Hover is tested before the early return, so a closed header highlights too.
void renderS2DCommands(Workload &workload, TextureCache &textureCache) {
    if (workload.drawCallGroups.empty()) {
        return;
    }
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    if (ImGui::IsItemHovered()) {
        for (const DrawCallGroup &group : workload.drawCallGroups) highlightGroup(workload, group);
    }
    if (!open) {
        return;
    }
    ImGui::Indent();
    Debugger::TextureReplacementPanelContext panel;
    panel.textureCache = &textureCache;
    for (size_t g = 0; g < workload.drawCallGroups.size(); g++) {
        const DrawCallGroup &group = workload.drawCallGroups[g];
        ImGui::PushID(int(g));
        const std::string label = "Command #" + std::to_string(g);
        const bool groupOpen = ImGui::CollapsingHeader(label.c_str());
        if (ImGui::IsItemHovered()) highlightGroup(workload, group);
        if (groupOpen) Debugger::textureReplacementPanel(panel, group.key, ReplacementShift::Auto);
        ImGui::PopID();
    }
    ImGui::Unindent();
}

// The RSP's fog, light, look-at and vertex-modification records of the frame.
void renderRSPRecords(const Workload &workload) {
    if (!workload.rspFogs.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t n = 0; n < workload.rspFogs.size(); n++) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", n, workload.rspFogs[n].mul, workload.rspFogs[n].offset);
        }
        ImGui::Unindent();
    }
    if (!workload.rspLights.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t n = 0; n < workload.rspLights.size(); n++) {
            const RSPLight &l = workload.rspLights[n];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", n, l.posDir[0], l.posDir[1], l.posDir[2],
                        l.col[0], l.col[1], l.col[2], l.colc[0], l.colc[1], l.colc[2], l.kc, l.kl, l.kq);
        }
        ImGui::Unindent();
    }
    if (!workload.rspLookAts.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t n = 0; n < workload.rspLookAts.size(); n++) {
            const RSPLookAt &l = workload.rspLookAts[n];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", n, l.x[0], l.x[1], l.x[2], l.y[0], l.y[1], l.y[2]);
        }
        ImGui::Unindent();
    }
    if (!workload.srcModifyPos.empty() && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        for (const ModifyPosition &modify : workload.srcModifyPos) {
            // The lowest bit of index tells Z from XY and the rest is the printed number: index 7
            // gives Modify Z #3, index 6 gives Modify XY #3.
            ImGui::Text("%s", (modify.index & 1) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", modify.index >> 1, modify.value);
        }
        ImGui::Unindent();
    }
}

// i and j must lie within the current counts, which the callers' loops ensure. pairHovered hands
// down the hover of the enclosing header, so that pointing at an open pair colours the calls of
// its projections.
void renderProjection(Debugger &d, Workload &workload, uint32_t i, uint32_t j, bool pairHovered,
                      const FramebufferManager &framebufferManager, TextureCache &textureCache, DrawCallKey &drawCallKey,
                      bool &createMod) {
    Projection &projection = workload.framebufferPairs[i].projections[j];
    ImGui::PushID(int(j));
    const bool projectionSelected = j == d.selectedProjection && i == d.selectedPair;
    // While a selection is applied the header is forced both ways: the chosen projection opens and
    // the others close. In other passes the user's own state is left alone.
    if (d.applySelection) ImGui::SetNextItemOpen(projectionSelected, ImGuiCond_Always);
    const bool projectionOpen = ImGui::CollapsingHeader(Debugger::projectionLabel(workload, i, j).c_str());
    const bool projectionHovered = pairHovered || ImGui::IsItemHovered();
    if (projectionOpen) {
        ImGui::Indent();
        const FixedRect &s = projection.scissorArea;
        ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
        ImGui::Separator();
        if (projection.is3D()) transformBlock(workload, projection.transformIndex);
        for (uint32_t k = 0; k < projection.drawCallCount; k++) {
            ImGui::PushID(int(k));
            if (d.applySelection) {
                const bool open = k == d.selectedCall && projectionSelected;
                ImGui::SetNextItemOpen(open, ImGuiCond_Always);
                // A ratio of 0 brings the chosen header to the top of the view; without it the
                // call could open out of sight.
                if (open) ImGui::SetScrollHereY(0.0f);
            }
            const std::string callLabel = "Call #" + std::to_string(k);
            const bool callOpen = ImGui::CollapsingHeader(callLabel.c_str());
            // An open projection does not reach the highlightProjection branch below, so its calls
            // take over the projection's hover one by one.
            if (projectionHovered || ImGui::IsItemHovered()) highlightDrawCall(projection.drawCalls[k]);
            if (callOpen) {
                ImGui::Indent();
                d.drawCallPanel(workload, i, j, k, framebufferManager, textureCache, drawCallKey, createMod);
                ImGui::Unindent();
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    else if (projectionHovered) {
        highlightProjection(projection);
    }
    ImGui::PopID();
}

// The pair's images and operations, then its projections.
void renderFramebufferPair(Debugger &d, Workload &workload, uint32_t i, const FramebufferManager &framebufferManager,
                           TextureCache &textureCache, DrawCallKey &drawCallKey, bool &createMod) {
    FramebufferPair &pair = workload.framebufferPairs[i];
    ImGui::PushID(int(i));
    // Projections and calls are drawn only inside an open pair, so a selection has to open the
    // pair first for the nested headers to see applySelection.
    if (d.applySelection) ImGui::SetNextItemOpen(i == d.selectedPair, ImGuiCond_Always);
    const bool pairOpen = ImGui::CollapsingHeader(Debugger::framebufferPairLabel(i).c_str());
    const bool pairHovered = ImGui::IsItemHovered();
    if (pairOpen) {
        ImGui::Indent();
        ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
        ImGui::Text("Display List Counter: %llu", (unsigned long long)pair.displayListCounter);
        textWithName("Flush Reason:", flushReasonText(pair.flushReason));
        ImGui::Separator();
        ImGui::Text("Color:");
        ImGui::Indent();
        ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
        textWithName("Color format:", imageFormatName(pair.colorFormat));
        textWithName("Pixel size:", pixelSizeName(pair.colorSiz));
        ImGui::Text("Width: %u", uint32_t(pair.colorWidth));
        ImGui::Unindent();
        ImGui::Text("Depth:");
        ImGui::Indent();
        ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
        ImGui::Text("Read: %d", int(pair.depthRead));
        ImGui::Text("Write: %d", int(pair.depthWrite));
        ImGui::Unindent();
        const FixedRect &color = pair.drawColorArea, &depth = pair.drawDepthArea;
        ImGui::Text("Draw Color Area: %d %d %d %d", color.ulx, color.uly, color.lrx, color.lry);
        ImGui::Text("Draw Depth Area: %d %d %d %d", depth.ulx, depth.uly, depth.lrx, depth.lry);
        ImGui::Unindent();
        ImGui::Separator();
        ImGui::PushID(0);
        framebufferOperations(pair.startFbOperations, "Framebuffer Operations(Start)");
        ImGui::PopID();
        ImGui::PushID(1);
        framebufferOperations(pair.endFbOperations, "Framebuffer Operations(End)");
        ImGui::PopID();

        ImGui::Indent();
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            renderProjection(d, workload, i, j, pairHovered, framebufferManager, textureCache, drawCallKey, createMod);
        }
        ImGui::Unindent();
    }
    else if (pairHovered) {
        // A closed pair draws no projection headers that could pass the hover on, so its draw
        // calls are coloured from here.
        for (uint32_t j = 0; j < pair.projectionCount; j++) highlightProjection(pair.projections[j]);
    }
    ImGui::PopID();
}

} // namespace

// The workload is written to as well as read, for the highlight colours. On return createMod tells
// whether a mod button was pressed in this pass; drawCallKey is filled in that case and otherwise
// left as it came.
void Debugger::renderWindow(const VI &vi, Workload &workload, const FramebufferManager &framebufferManager, TextureCache &textureCache,
                            DrawCallKey &drawCallKey, bool &createMod) {
    // The panels only raise this flag, so it has to be lowered before they run.
    createMod = false;
    ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None, ImGuiWindowFlags_None);
    renderControls(*this, workload);
    // This has to precede the sections with hoverable headers, since it would overwrite the
    // colours they set.
    renderFrameStats(*this, workload);
    renderCameraToggle(*this, workload);
    if (ImGui::CollapsingHeader("VI")) {
        ImGui::Indent();
        drawLines(viRegisterLines(vi));
        ImGui::Unindent();
    }
    renderWarnings(*this, workload);
    renderS2DCommands(workload, textureCache);
    renderRSPRecords(workload);
    ImGui::Separator();
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        renderFramebufferPair(*this, workload, i, framebufferManager, textureCache, drawCallKey, createMod);
    }
    ImGui::EndChild();
    // Cleared after the last header has used it; left set, it would force the same nodes open in
    // each pass and the user could not fold them.
    applySelection = false;
}

} // namespace Tolvo
