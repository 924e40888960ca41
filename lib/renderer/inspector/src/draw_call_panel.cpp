/*
 * Draws the details of one draw call as ImGui text, tree nodes and buttons.
 * Debugger::drawCallPanel looks the call up by its three indices and passes it through a fixed run
 * of sections, from geometry and textures to modes, colours and shader dumps. The draw call holds
 * start positions and counts into the workload's flat lists, and the helpers follow these with
 * bounds checks, stopping or showing default values past the end. The workload is not changed; the
 * mod button fills the caller's key and flag, and the dump buttons write files through a save
 * dialog.
 */
#include "tolvo/debugger.h"

#include "debugger_widgets.h"
#include "tolvo/debugger_text.h"
#include "tolvo/draw_attribute.h"
#include "tolvo/file_dialog.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/raster_shader.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload.h"

#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <mutex>

namespace Tolvo {

namespace {

// Value 1 is mirror and 2 is clamp, so 3 is both bits together. From 4 on there is no table entry
// and the number itself is printed.
std::string addressingName(uint32_t mode) {
    static const char *const Names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return mode < 4 ? Names[mode] : "Unknown (" + std::to_string(int(mode)) + ")";
}

// Past the end it gives T(), which is zero for numbers and for arrays of them, so a short list
// prints zeros. Returning by value lets that fallback outlive the call.
template <typename T>
T valueAt(const std::vector<T> &list, size_t index) {
    return index < list.size() ? list[index] : T();
}

// Text lines of a name chosen by a bit field, each heading followed by the name.
void fieldName(const char *heading, uint32_t word, uint32_t shift, const char *const (&names)[4]) {
    // The mask keeps the index within 0 to 3, and the parameter type accepts only arrays of
    // exactly four names. Word 0x00200000 with shift 20 gives index 2, the third name.
    textWithName(heading, names[(word >> shift) & 3]);
}

// Coordinates are in quarter units, so a raw 130 is followed by 32.50. Block loads pass false,
// because their lrt is shown as DXT instead.
void coordinateLines(const TileDescriptor &tile, bool lowerRightT = true) {
    ImGui::Text("Upper left S %u (%0.2f)", uint32_t(tile.uls), tile.uls * 0.25f);
    ImGui::Text("Upper left T %u (%0.2f)", uint32_t(tile.ult), tile.ult * 0.25f);
    ImGui::Text("Lower right S %u (%0.2f)", uint32_t(tile.lrs), tile.lrs * 0.25f);
    if (lowerRightT) ImGui::Text("Lower right T %u (%0.2f)", uint32_t(tile.lrt), tile.lrt * 0.25f);
}

void tileDescriptorLines(const TileDescriptor &tile) {
    textWithName("Addressing S", addressingName(tile.cms));
    textWithName("Addressing T", addressingName(tile.cmt));
    ImGui::Text("Mask S %u", uint32_t(tile.masks));
    ImGui::Text("Mask T %u", uint32_t(tile.maskt));
    ImGui::Text("Shift S %u", uint32_t(tile.shifts));
    ImGui::Text("Shift T %u", uint32_t(tile.shiftt));
    coordinateLines(tile);
    textWithName("Color format:", imageFormatName(tile.fmt));
    textWithName("Pixel size:", pixelSizeName(tile.siz));
    ImGui::Text("Line %u", uint32_t(tile.line));
    ImGui::Text("TMEM %u", uint32_t(tile.tmem));
    ImGui::Text("Palette %u", uint32_t(tile.palette));
}

// segmented and physical serve as the format strings themselves, so each must hold exactly one
// conversion for a 32-bit unsigned value, such as 0x%08X. The two headings are printed as plain
// text.
void worldMatrixLines(const Workload &workload, uint32_t index, const char *segmented, const char *physical, const char *groupHeading,
                      const char *matrixHeading) {
    ImGui::Text(segmented, valueAt(workload.worldTransformSegmentedAddresses, index));
    ImGui::Text(physical, valueAt(workload.worldTransformPhysicalAddresses, index));
    ImGui::Text("%s", groupHeading);
    ImGui::Indent();
    if (index < workload.worldTransformGroups.size() && workload.worldTransformGroups[index] < workload.transformGroups.size()) {
        groupLine(workload.transformGroups[workload.worldTransformGroups[index]]);
    }
    ImGui::Unindent();
    matrixBlock(matrixHeading, valueAt(workload.worldTransforms, index));
}

// Prints one line per triangle corner, so a vertex shared by several triangles appears several
// times. Three face indices are read per triangle from faceIndicesStart on, and the loop also
// stops at the end of that list.
void vertexContents(const Workload &workload, const DrawCall &drawCall) {
    const uint64_t end = uint64_t(drawCall.faceIndicesStart) + 3 * uint64_t(drawCall.triangleCount);
    for (uint64_t p = drawCall.faceIndicesStart; p < end && p < workload.srcFaceIndices.size(); p++) {
        const uint32_t v = workload.srcFaceIndices[p];
        // Attributes lie flat with a fixed width per vertex: for vertex 5 the position is at 15 to
        // 17, the texture coordinate at 10 and 11 and the colour at 20 to 23.
        const auto lane = [](const std::vector<float> &list, size_t width, uint32_t vertex, size_t i) {
            return valueAt(list, width * vertex + i);
        };
        const auto color = [&](size_t i) { return uint32_t(valueAt(workload.srcCol, 4 * size_t(v) + i)); };
        const std::array<float, 4> transformed = valueAt(workload.transformedPositions, v);
        const std::array<float, 4> screen = valueAt(workload.screenPositions, v);
        ImGui::Text("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u LIGHT %u/%u "
                    "LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                    uint32_t(p), v, lane(workload.srcPos, 3, v, 0), lane(workload.srcPos, 3, v, 1), lane(workload.srcPos, 3, v, 2),
                    lane(workload.srcTc, 2, v, 0), lane(workload.srcTc, 2, v, 1), color(0), color(1), color(2), color(3),
                    uint32_t(valueAt(workload.srcViewProjIndices, v)), uint32_t(valueAt(workload.srcWorldIndices, v)),
                    uint32_t(valueAt(workload.srcFogIndices, v)), uint32_t(valueAt(workload.srcLightIndices, v)),
                    uint32_t(valueAt(workload.srcLightCounts, v)), uint32_t(valueAt(workload.srcLookAtIndices, v)), transformed[0],
                    transformed[1], transformed[2], transformed[3], screen[0], screen[1], screen[2]);
    }
}

// No face indices are involved here: p indexes the rect lists directly, and corner 6 has its
// position at 24 to 27 and its texture coordinate at 12 and 13. The triangle count alone ends the
// loop, so corners past the lists print as zeros.
void triangleContents(const Workload &workload, const DrawCall &drawCall) {
    const uint64_t end = uint64_t(drawCall.rectIndexStart) + 3 * uint64_t(drawCall.triangleCount);
    for (uint64_t p = drawCall.rectIndexStart; p < end; p++) {
        const auto at = [p](const std::vector<float> &list, size_t width, size_t i) { return valueAt(list, width * p + i); };
        ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", uint32_t(p), at(workload.rectPositions, 4, 0),
                    at(workload.rectPositions, 4, 1), at(workload.rectPositions, 4, 2), at(workload.rectPositions, 4, 3),
                    at(workload.rectTexcoords, 2, 0), at(workload.rectTexcoords, 2, 1), at(workload.rectColors, 4, 0),
                    at(workload.rectColors, 4, 1), at(workload.rectColors, 4, 2), at(workload.rectColors, 4, 3));
    }
}

void loadOperationContent(const LoadOperation &op) {
    ImGui::Text("Texture");
    ImGui::Indent();
    ImGui::Text("Address: 0x%08X", op.texture.address);
    textWithName("Color format:", imageFormatName(op.texture.fmt));
    textWithName("Pixel size:", pixelSizeName(op.texture.siz));
    ImGui::Text("Width: %u", uint32_t(op.texture.width));
    ImGui::Unindent();
    ImGui::Text("Tile");
    ImGui::Indent();
    tileDescriptorLines(op.tile);
    ImGui::Unindent();
    ImGui::Text("Operation");
    ImGui::Indent();
    ImGui::Text("Type:");
    ImGui::SameLine();
    // A temporary descriptor carries the operation's own coordinates, which are stored apart from
    // op.tile, so that coordinateLines can print them.
    TileDescriptor given;
    given.uls = op.uls;
    given.ult = op.ult;
    given.lrs = op.lrs;
    given.lrt = op.lrt;
    switch (op.type) {
    case LoadOperation::Type::Tile:
    case LoadOperation::Type::TLUT:
        ImGui::Text("%s", op.type == LoadOperation::Type::Tile ? "Tile" : "TLUT");
        ImGui::Text("Tile #%u", uint32_t(op.tileIndex));
        coordinateLines(given);
        break;
    case LoadOperation::Type::Block:
        ImGui::Text("Block");
        ImGui::Text("Tile #%u", uint32_t(op.tileIndex));
        coordinateLines(given, false);
        // A block load keeps its DXT value in lrt, which is why the lower right T is left out
        // above.
        ImGui::Text("DXT %u", uint32_t(op.lrt));
        break;
    // Ends the line that SameLine kept open after the heading, so that the next text does not land
    // beside it.
    default: ImGui::NewLine(); break;
    }
    ImGui::Unindent();
}

// Writes the bytes to a file chosen in the save dialog; a cancelled dialog or a file that cannot
// be opened leaves nothing.
void saveThroughDialog(const char *description, const char *extension, const std::string &bytes, std::ios::openmode mode) {
    const std::string path = FileDialog::saveFile({FileDialogFilter(description, extension)});
    if (path.empty()) return;
    // u8path takes the string as UTF-8 rather than in the platform's narrow encoding. trunc
    // empties a file that already exists, and mode adds binary or nothing to the fixed flags.
    std::ofstream file(std::filesystem::u8path(path), mode | std::ios::out | std::ios::trunc);
    if (file) file.write(bytes.data(), std::streamsize(bytes.size()));
}

void dumpTMEM(TextureCache &textureCache, uint64_t hash, uint64_t frame) {
    uint32_t index = 0;
    if (!textureCache.findTexture(hash, frame, index)) return;
    std::string bytes;
    {
        Texture *texture = textureCache.getTexture(index);
        if (texture == nullptr) return;
        // The lock covers the copying of the bytes and ends with this block. The save dialog can
        // stay open for as long as the user likes, and holding the mutex meanwhile would stall
        // other threads that need it.
        std::lock_guard lock(textureCache.textureMapMutex);
        bytes.assign(texture->bytesTMEM.begin(), texture->bytesTMEM.end());
    }
    // Binary mode keeps the bytes as they are; text mode would expand newline bytes on Windows.
    saveThroughDialog("BIN Files", "bin", bytes, std::ios::binary);
}

// The role of textureHash depends on usesTileCopy: for a tile copy it is the value findTileCopy
// looks up, otherwise the hash that the replacement panel works on.
void textureTileContent(const Workload &workload, const DrawCall &drawCall, const DrawCallTile &tile,
                        const FramebufferManager &framebufferManager, TextureCache &textureCache) {
    tileDescriptorLines(tile.tile);
    ImGui::Text("Sample Width %u", uint32_t(tile.sampleWidth));
    ImGui::Text("Sample Height %u", uint32_t(tile.sampleHeight));
    if (tile.maxS >= tile.minS && tile.maxT >= tile.minT) {
        ImGui::Text("Min Texcoord: %d %d", tile.minS, tile.minT);
        ImGui::Text("Max Texcoord: %d %d", tile.maxS, tile.maxT);
    }
    if (tile.usesTileCopy != 0) {
        if (const TileCopy *copy = framebufferManager.findTileCopy(tile.textureHash)) {
            // The first argument is the node's fixed ID and the rest its visible label, so the
            // node stays open when the copy's id changes.
            if (ImGui::TreeNode("Tile Copy", "Tile Copy ID %llu", (unsigned long long)copy->id)) {
                ImGui::Indent();
                ImGui::Text("Address %u / 0x%X", copy->address, copy->address);
                ImGui::Text("Left %u", copy->left);
                ImGui::Text("Top %u", copy->top);
                ImGui::Text("Width %u", copy->width);
                ImGui::Text("Height %u", copy->height);
                ImGui::Unindent();
                ImGui::TreePop();
            }
        }
    }
    else {
        const uint32_t filter = (drawCall.otherModeH >> 12) & 3, cycleType = (drawCall.otherModeH >> 20) & 3;
        // Auto needs a filter other than point and a cycle type other than copy. Filter 2 with
        // cycle type 0 gives Auto; filter 0, or filter 2 with cycle type 2, gives None.
        const ReplacementShift shift = filter != 0 && cycleType != 2 ? ReplacementShift::Auto : ReplacementShift::None;
        Debugger::TextureReplacementPanelContext panel;
        panel.textureCache = &textureCache;
        Debugger::textureReplacementPanel(panel, tile.textureHash, shift);
    }
    if (ImGui::Button("Dump TMEM")) {
        dumpTMEM(textureCache, tile.textureHash, workload.frame);
    }
}

// L supplies the fields printed here, in the order of the text rather than of the bits. H is
// needed just for the blender analysis, which takes both words.
void otherModeLow(uint32_t L, uint32_t H) {
    static const char *const AlphaCompare[] = {"Alpha compare: G_AC_NONE", "Alpha compare: G_AC_THRESHOLD", "Alpha compare: UNKNOWN",
                                               "Alpha compare: G_AC_DITHER"};
    static const char *const CoverageDestination[] = {"Coverage destination: CVG_DST_CLAMP", "Coverage destination: CVG_DST_WRAP",
                                                      "Coverage destination: CVG_DST_FULL", "Coverage destination: CVG_DST_SAVE"};
    static const char *const ZMode[] = {"Z mode: ZMODE_OPA", "Z mode: ZMODE_INTER", "Z mode: ZMODE_XLU", "Z mode: ZMODE_DEC"};
    // Two-bit fields index tables of four, so no value can run past them. For L = 0x0A00 the
    // coverage field is 2, CVG_DST_FULL, and the Z mode field is 2, ZMODE_XLU.
    ImGui::Text("%s", AlphaCompare[L & 3]);
    ImGui::Text("%s", CoverageDestination[(L >> 8) & 3]);
    ImGui::Text("Coverage multiply alpha: %d", int((L >> 12) & 1));
    ImGui::Text("Alpha coverage select: %d", int((L >> 13) & 1));
    ImGui::Text("Color on coverage: %d", int((L >> 7) & 1));
    ImGui::Text("Anti-aliasing enabled: %d", int((L >> 3) & 1));
    ImGui::Text("%s", (L & 4) != 0 ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
    ImGui::Text("Z compare: %d", int((L >> 4) & 1));
    ImGui::Text("Z update: %d", int((L >> 5) & 1));
    ImGui::Text("%s", ZMode[(L >> 10) & 3]);
    ImGui::Text("Force blender: %d", int((L >> 14) & 1));
    drawLines(blenderAnalysisLines(analyzeBlender(L, H)));
}

// The tables are ordered by field value, with Unknown filling the gaps, so entries must not be
// dropped or moved. H = 0x00102000 reads as cycle type 1, G_CYC_2CYCLE, and filter 2, G_TF_BILERP.
void otherModeHigh(uint32_t H) {
    static const char *const Cycle[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char *const Filter[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char *const Detail[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char *const Lut[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char *const AlphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char *const RgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    fieldName("Cycle type:", H, 20, Cycle);
    fieldName("Texture filtering:", H, 12, Filter);
    fieldName("Texture detail:", H, 17, Detail);
    fieldName("Texture LUT:", H, 14, Lut);
    fieldName("Alpha Dither:", H, 4, AlphaDither);
    fieldName("RGB Dither:", H, 6, RgbDither);
    ImGui::Text("Combiner key: %s", (H & (1u << 8)) != 0 ? "G_CK_KEY" : "G_CK_NONE");
    ImGui::Text("Texture LOD: %s", (H & (1u << 16)) != 0 ? "G_TL_LOD" : "G_TL_TILE");
    ImGui::Text("Texture perspective: %s", (H & (1u << 19)) != 0 ? "G_TP_PERSP" : "G_TP_NONE");
}

// The draw call's n-th tile, or null past the workload's list.
const DrawCallTile *tileOf(const Workload &workload, const DrawCall &drawCall, uint32_t n) {
    const size_t w = size_t(drawCall.rdpTileIndex) + n;
    return w < workload.drawCallTiles.size() ? &workload.drawCallTiles[w] : nullptr;
}

// Fills the key from the draw call and asks for a preset of it.
void createModButton(const Workload &workload, const DrawCall &drawCall, DrawCallKey &drawCallKey, bool &createMod) {
    if (ImGui::Button("Create draw call mod")) {
        // The key belongs to the caller and may hold hashes from an earlier press, so it is
        // cleared before a call with fewer tiles fills it.
        drawCallKey.tmemHashes.fill(0);
        // At most eight tiles go into the key and later ones are ignored. A missing tile or a zero
        // hash leaves its slot at 0, so slot k still belongs to tile k.
        for (uint32_t k = 0; k < std::min<uint32_t>(drawCall.rdpTileCount, 8); k++) {
            // A tile-copy tile's value is its copy id.
            const DrawCallTile *tile = tileOf(workload, drawCall, k);
            if (tile != nullptr && tile->textureHash != 0) drawCallKey.tmemHashes[k] = tile->textureHash;
        }
        drawCallKey.combineL = drawCall.colorCombiner[0];
        drawCallKey.combineH = drawCall.colorCombiner[1];
        drawCallKey.otherModeL = drawCall.otherModeL;
        drawCallKey.otherModeH = drawCall.otherModeH;
        drawCallKey.geometryMode = drawCall.geometryMode;
        createMod = true;
    }
}

void changedAttributeLines(const DrawCall &drawCall) {
    if (drawCall.changedAttributes != 0) {
        ImGui::Text("Draw Attributes Changed");
        ImGui::Indent();
        // The bit number is the DrawAttribute value itself: changedAttributes = 5 lists attributes
        // 0 and 2. Bits above 27 print no name.
        for (uint32_t bit = 0; bit <= 27; bit++) {
            if ((drawCall.changedAttributes & (1u << bit)) != 0) {
                ImGui::Text("%s", drawAttributeName(DrawAttribute(bit)).c_str());
            }
        }
        ImGui::Unindent();
    }
}

// The rectangle of a rectangle draw, the triangle count, and the vertices with their matrices or
// the triangles.
void geometryLines(const Workload &workload, const Projection &projection, const DrawCall &drawCall) {
    // Calls of a type 3 projection carry rect and the two texture steps. The corners are in
    // quarter units, so ulx 40 is also printed as 10.00.
    if (projection.type == 3) {
        const FixedRect &r = drawCall.rect;
        ImGui::Separator();
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx * 0.25f, r.uly * 0.25f, r.lrx * 0.25f,
                    r.lry * 0.25f);
        ImGui::Text("%s", textureStepLine("Dsdx", drawCall.dsdx).c_str());
        ImGui::Text("%s", textureStepLine("Dtdy", drawCall.dtdy).c_str());
    }
    ImGui::Separator();
    ImGui::Text("Triangle count: %u", drawCall.triangleCount);

    // 3D calls reach their vertices through the face index list, the others read theirs straight
    // from the rect lists, hence the two kinds of content node.
    if (projection.is3D()) {
        ImGui::Text("Face Indices Start: %u", drawCall.faceIndicesStart);
        if (ImGui::TreeNode("Vertex contents")) {
            ImGui::Indent();
            vertexContents(workload, drawCall);
            ImGui::Unindent();
            ImGui::TreePop();
        }
        // The ID stays fixed while the label shows the two matrix numbers. Just the ends of the
        // range are printed, and a call with a single matrix shows it twice.
        if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", uint32_t(drawCall.minWorldTransform),
                            uint32_t(drawCall.maxWorldTransform))) {
            ImGui::Indent();
            worldMatrixLines(workload, drawCall.minWorldTransform, "Min matrix segmented address: 0x%08X", "Min matrix physical address: 0x%08X",
                             "Min matrix group:", "Min matrix:");
            worldMatrixLines(workload, drawCall.maxWorldTransform, "Max matrix segmented address: 0x%08X", "Max matrix physical address: 0x%08X",
                             "Max matrix group:", "Max matrix:");
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::Separator();
    }
    else if (ImGui::TreeNode("Triangle contents")) {
        triangleContents(workload, drawCall);
        ImGui::TreePop();
    }
}

void loadOperationNodes(const Debugger &d, const Workload &workload, const DrawCall &drawCall) {
    for (uint32_t n = 0; n < drawCall.loadOperationCount; n++) {
        const size_t w = size_t(drawCall.loadOperationIndex) + n;
        if (w >= workload.loadOperations.size()) break;
        ImGui::PushID(int(n));
        if (d.applySelection) {
            // The selection holds a position in the workload's list, not the number within the
            // call: with loadOperationIndex 12, node #1 matches 13. The comparison is signed, so a
            // negative selection matches nothing and closes the nodes.
            const bool open = int64_t(w) == d.selectedLoadOperation;
            ImGui::SetNextItemOpen(open, ImGuiCond_Always);
            if (open) ImGui::SetScrollHereY(0.0f);
        }
        if (ImGui::TreeNode("Load operation", "Load operation #%d:", int(n))) {
            ImGui::Indent();
            loadOperationContent(workload.loadOperations[w]);
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

void textureTileNodes(const Debugger &d, const Workload &workload, const DrawCall &drawCall,
                      const FramebufferManager &framebufferManager, TextureCache &textureCache) {
    for (uint32_t n = 0; n < drawCall.rdpTileCount; n++) {
        const DrawCallTile *tile = tileOf(workload, drawCall, n);
        if (tile == nullptr) break;
        const size_t w = size_t(drawCall.rdpTileIndex) + n;
        if (d.applySelection) {
            const bool open = int64_t(w) == d.selectedTextureTile;
            ImGui::SetNextItemOpen(open, ImGuiCond_Always);
            if (open) ImGui::SetScrollHereY(0.0f);
        }
        ImGui::PushID(int(n));
        if (ImGui::TreeNode("Texture tile", "Texture tile #%d:", int(n))) {
            ImGui::Indent();
            textureTileContent(workload, drawCall, *tile, framebufferManager, textureCache);
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// The combiner formulas and the other-mode and geometry-mode fields.
void modeNodes(const DrawCall &drawCall) {
    const uint32_t combine[2] = {drawCall.colorCombiner[0], drawCall.colorCombiner[1]};
    if (ImGui::TreeNode("Combine", "Combine: %u %u", combine[0], combine[1])) {
        ImGui::Indent();
        // Both cycles are printed whatever the cycle type is, so a one-cycle call shows a second
        // formula too.
        for (uint32_t cycle = 0; cycle < 2; cycle++) {
            std::string color, alpha;
            Debugger::colorCombinerFormula(combine, color, cycle);
            Debugger::alphaCombinerFormula(combine, alpha, cycle);
            ImGui::Text("Cycle #%u:", cycle);
            ImGui::Indent();
            ImGui::Text("Color: %s", color.c_str());
            ImGui::Text("Alpha: %s", alpha.c_str());
            ImGui::Unindent();
        }
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", drawCall.otherModeL)) {
        ImGui::Indent();
        otherModeLow(drawCall.otherModeL, drawCall.otherModeH);
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", drawCall.otherModeH)) {
        ImGui::Indent();
        otherModeHigh(drawCall.otherModeH);
        ImGui::Unindent();
        ImGui::TreePop();
    }
    const uint32_t g = drawCall.geometryMode;
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", g)) {
        ImGui::Indent();
        // These flags are read at fixed bit positions, whereas the cull and smooth-shading bits
        // further down are found through masks that the draw call holds.
        ImGui::Text("Lighting: %d", int((g >> 17) & 1));
        ImGui::Text("Point lighting: %d", int((g >> 22) & 1));
        ImGui::Text("Texture gen: %d", int((g >> 18) & 1));
        ImGui::Text("Texture gen linear: %d", int((g >> 19) & 1));
        ImGui::Text("Fog: %d", int((g >> 16) & 1));
        // Printed without a shift, so the number depends on the mask: mode 0x2000 with mask 0x3000
        // shows 8192.
        ImGui::Text("Cull flags: %u", g & drawCall.cullMask);
        ImGui::Text("Shading: %u", (g >> 2) & 1);
        ImGui::Text("Shading smooth: %u", (g & drawCall.shadeSmoothMask) != 0 ? 1u : 0u);
        ImGui::Unindent();
        ImGui::TreePop();
    }
}

// Colours, LOD, depth, keying and scissor of the draw state.
void drawStateLines(const FramebufferPair &pair, const DrawCall &drawCall) {
    const auto color4 = [](const char *format, const float (&c)[4]) { ImGui::Text(format, c[0], c[1], c[2], c[3]); };
    color4("Prim color: %f %f %f %f", drawCall.primColor);
    ImGui::Text("Prim LOD (Frac/Min): %f %f", drawCall.primLOD[0], drawCall.primLOD[1]);
    ImGui::Text("Prim depth (Z/DZ): %f %f", drawCall.primDepth[0], drawCall.primDepth[1]);
    color4("Env color: %f %f %f %f", drawCall.envColor);
    color4("Fog color: %f %f %f %f", drawCall.fogColor);
    // How the raw fill value reads depends on the pixel size of the colour image, and the pair is
    // passed in for this line alone.
    ImGui::Text("%s", fillColorLine(drawCall.fillColor, pair.colorSiz).c_str());
    color4("Blend color: %f %f %f %f", drawCall.blendColor);
    const int32_t *k = drawCall.convertK;
    ImGui::Text("Convert K: %d %d %d %d %d %d", k[0], k[1], k[2], k[3], k[4], k[5]);
    ImGui::Text("Key center: %f %f %f", drawCall.keyCenter[0], drawCall.keyCenter[1], drawCall.keyCenter[2]);
    ImGui::Text("Key scale: %f %f %f", drawCall.keyScale[0], drawCall.keyScale[1], drawCall.keyScale[2]);
    const FixedRect &s = drawCall.scissor;
    ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
    ImGui::Text("Scissor Mode: %u", uint32_t(drawCall.scissorMode));
}

void shaderDumpButtons(const DrawCall &drawCall) {
    // Both buttons are drawn before either result is tested; inside a single || expression, a
    // click on the first would skip drawing the second in that pass.
    const bool dumpPixel = ImGui::Button("Dump Pixel Shader");
    const bool dumpVertex = ImGui::Button("Dump Vertex Shader");
    if (dumpPixel || dumpVertex) {
        // The text is generated on a click and not in each pass. The vertex shader comes first in
        // the result, and the pixel shader wins if both flags are set.
        const auto [vertexText, pixelText] = RasterShader::generateShaderText(drawCall.shaderDesc);
        saveThroughDialog("HLSL", "hlsl", dumpPixel ? pixelText : vertexText, std::ios::openmode());
    }
}

} // namespace

// The three indices are used without a check and must be below the workload's current counts;
// renderProjection passes its loop counters. References into the workload are held throughout, so
// its lists must not change during the call.
void Debugger::drawCallPanel(const Workload &workload, uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex,
                             const FramebufferManager &framebufferManager, TextureCache &textureCache, DrawCallKey &drawCallKey,
                             bool &createMod) {
    const FramebufferPair &pair = workload.framebufferPairs[pairIndex];
    const Projection &projection = pair.projections[projectionIndex];
    const DrawCall &drawCall = projection.drawCalls[callIndex];
    createModButton(workload, drawCall, drawCallKey, createMod);
    changedAttributeLines(drawCall);
    geometryLines(workload, projection, drawCall);
    // This section and the next take the Debugger because they open and scroll to a selected load
    // operation or tile; the other sections do not react to a selection.
    loadOperationNodes(*this, workload, drawCall);
    textureTileNodes(*this, workload, drawCall, framebufferManager, textureCache);
    modeNodes(drawCall);
    drawStateLines(pair, drawCall);
    shaderDumpButtons(drawCall);
}

} // namespace Tolvo
