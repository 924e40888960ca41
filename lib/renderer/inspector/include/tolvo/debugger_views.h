#pragma once

// The debugger's view controls and colouring over a shown workload, apart from their widgets.

#include <cstdint>
#include <optional>

namespace Tolvo {

struct DrawCall;
struct Projection;
struct Workload;
struct WorkloadMessage;

// Packed RGBA8 tints of the colouring modes.
struct DebugColors {
    uint32_t groupNone;
    uint32_t noNative;
    uint32_t someNative;
    uint32_t allNative;
    uint32_t noTiles;
    uint32_t highlight;
};
const DebugColors &debugColors();

// The same group gets the same colour in every frame; a call without a group (0xFFFFFFFF) is
// coloured by its minimum world-matrix index.
uint32_t transformGroupColor(uint32_t groupId, uint32_t minWorldIndex);
uint32_t nativeSamplerColor(uint32_t tileCount, uint32_t nativeCount);
// The colouring pass's tint of one draw call; 0 when no mode applies.
uint32_t drawCallModeColor(const Workload &workload, const Projection &projection, const DrawCall &drawCall, bool viewNativeSamplers,
                           bool viewTransformGroups);

// Upper bounds of "View Framebuffer" (the last pair) and "View Draw Call" (the draw-call count);
// both lower bounds are -1.
struct DebuggerViewBounds {
    int32_t lastFramebuffer = -1;
    int32_t lastDrawCall = 0;
};
DebuggerViewBounds viewBounds(const Workload &workload);

struct DrawCallSelection {
    uint32_t pair = 0;
    uint32_t projection = 0;
    uint32_t call = 0;
    int32_t loadOperation = -1;
    int32_t textureTile = -1;

    bool operator==(const DrawCallSelection &) const = default;
};
// The draw call a warning points at: for a load operation or a texture tile, the last draw call
// whose range holds it; nothing when none does or the kind has no target.
std::optional<DrawCallSelection> warningSelection(const Workload &workload, const WorkloadMessage &warning);

} // namespace Tolvo
