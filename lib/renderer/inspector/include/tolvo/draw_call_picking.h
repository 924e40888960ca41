#pragma once

// Which draw calls of a shown workload cover a point of the frame, nearest first.

#include "tolvo/debugger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tolvo {

struct Workload;

struct DrawCallHit {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
    // Smaller is nearer.
    float depth = 0.0f;
};

// (x, y) in the frame's pixel coordinates. Rectangles (edges included) count as nearer the later
// they are drawn, with depth 1 - counter / draw-call count; triangles take the depth at the point
// of the first triangle of the call that covers it, within 0 to 1. Each call appears once.
std::vector<PickedDrawCall> pickDrawCalls(const Workload &workload, float x, float y);

// The workload still holds the call (the frame may have changed since the pick).
bool holdsDrawCall(const Workload &workload, const PickedDrawCall &call);
// The popup's "Framebuffers #2 - Perspective #0 - Call #15" of a call the workload holds.
std::string pickedCallLabel(const Workload &workload, const PickedDrawCall &call);

} // namespace Tolvo
