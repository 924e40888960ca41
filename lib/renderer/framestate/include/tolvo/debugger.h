#pragma once

// The renderer debugger's state, one per frame state: pausing, the framebuffer and draw call the
// frame is cut at, the free camera, picking and the selection shown in its tree. The frame state
// copies the view fields and the camera into every workload; the window code (Dear ImGui) that
// draws and edits it lives with the inspector.

#include "tolvo/renderer_math.h"
#include "tolvo/replacement_database.h"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Tolvo {

class FramebufferManager;
class TextureCache;
struct DrawCallKey;
struct VI;
struct Workload;

// The free camera. Matrices are row-vector matrices; inverseView stays the inverse of view.
struct DebuggerCamera {
    bool enabled = false;
    // The perspective projection the camera replaces; the debugger always takes the first.
    uint32_t targetIndex = 0;
    float4x4 view = float4x4::identity();
    float4x4 inverseView;
    float4x4 projection;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    // Vertical, in radians.
    float fieldOfView = 0.75f;
};

// A draw call of a workload: its pair, the projection within it and the call within that.
struct PickedDrawCall {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;

    auto operator<=>(const PickedDrawCall &) const = default;
};

// The cursor of the previous inspector frame, in display pixels.
struct CursorPosition {
    int32_t x = 0;
    int32_t y = 0;
};

class Debugger {
public:
    // What every texture replacement panel call gets: the cache and the three refusal popups.
    struct TextureReplacementPanelContext {
        TextureCache *textureCache = nullptr;
        const char *replaceDirectoryOnlyPopup = "Replace directory only";
        const char *replaceOutdatedPopup = "Replace outdated";
        const char *replaceErrorPopup = "Replace error";
    };

    // Draws the debugger into the current window and applies its controls. createMod is cleared,
    // and set with the key filled when a draw call is to become a preset.
    void renderWindow(const VI &vi, Workload &workload, const FramebufferManager &framebufferManager, TextureCache &textureCache,
                      DrawCallKey &drawCallKey, bool &createMod);
    // Everything recorded for one draw call, under its open "Call #" header.
    void drawCallPanel(const Workload &workload, uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex,
                       const FramebufferManager &framebufferManager, TextureCache &textureCache, DrawCallKey &drawCallKey,
                       bool &createMod);

    // The middle-button drag of the free camera; previousCursor follows the cursor every call.
    static void freeCamera(CursorPosition &previousCursor, DebuggerCamera &camera, CursorPosition cursor, CursorPosition displaySize);
    // Starts the camera from a projection's view and projection estimates.
    void initCameraFromProjection(const Workload &workload, uint32_t pairIndex, uint32_t projectionIndex);
    // Collects the draw calls under (x, y) of the frame, nearest first, and opens the popup when
    // there are any.
    static void pickDrawCalls(Debugger &debugger, const Workload &workload, float x, float y);
    // The pick popup; true while a chosen draw call waits to be shown.
    static bool drawCallPopup(Debugger &debugger, Workload &workload);

    // "Framebuffers #2"; "Perspective #0" (types 1 to 4 by name, others "Unknown").
    static std::string framebufferPairLabel(uint32_t index);
    static std::string projectionLabel(const Workload &workload, uint32_t pairIndex, uint32_t projectionIndex);

    // Shows the hash with its "Replace" and "Copy hash" buttons, the popups, and the newest
    // loaded pack's entry for the hash with its shift and operation. shift is that of a
    // replacement made here.
    static void textureReplacementPanel(const TextureReplacementPanelContext &context, uint64_t hash, ReplacementShift shift);

    // combine is the set-combine command's high word (w0) then its low word (w1); cycle 0 or 1.
    // out becomes "(A(a) - B(b)) * C(c) + D(d)" with each input's name and raw field value.
    static void colorCombinerFormula(const uint32_t (&combine)[2], std::string &out, uint32_t cycle);
    static void alphaCombinerFormula(const uint32_t (&combine)[2], std::string &out, uint32_t cycle);
    // The colour input's name by name index, "C_UNKNOWN" past the table.
    static void colorCombinerInputName(std::string &out, uint32_t nameIndex);

    // Workload-wide indices opened when a selection is applied; -1 none.
    int32_t selectedLoadOperation = -1;
    int32_t selectedTextureTile = -1;
    uint32_t selectedPair = 0;
    uint32_t selectedProjection = 0;
    uint32_t selectedCall = 0;
    // The popup entry hovered in the current frame; its call keeps the highlight.
    std::optional<PickedDrawCall> hoveredCall;
    // The next window pass opens the selected entries, scrolls to them and clears it.
    bool applySelection = false;
    // Under the cursor at the last right click, nearest first.
    std::vector<PickedDrawCall> pickedCalls;
    // The game's picture is frozen; the newest frame is shown again at every screen update.
    bool paused = false;
    bool viewDepthBuffer = false;
    // The last pair drawn and the pair shown; -1 draws all and presents normally.
    int32_t viewFramebuffer = -1;
    // The shown pair's colour image, or its depth image with viewDepthBuffer.
    uint32_t viewedImageAddress = 0;
    // The last draw call drawn, counted over the frame's pairs; -1 for all.
    int32_t viewDrawCall = -1;
    // The newest frame's weight when a paused frame is drawn again.
    float interpolationWeight = 1.0f;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    // Wins over viewTransformGroups.
    bool viewNativeSamplers = false;
};

// The file's path relative to the pack folder, both made canonical as far as they exist; empty
// when the file is not inside the folder.
std::string replacementPathInPack(const std::string &file, const std::filesystem::path &packFolder);

} // namespace Tolvo
