#pragma once

// The debugger's hold on the frame: pausing, the framebuffer it shows and its free camera.

#include "tolvo/renderer_math.h"

#include <cstdint>

namespace Tolvo {

// What every workload carries of the free camera.
struct DebuggerCameraSnapshot {
    bool freeCamera = false;
    // The projection transform the free camera replaces.
    uint32_t projectionIndex = 0;
    float4x4 view = float4x4::identity();
    float4x4 projection = float4x4::identity();
    float4x4 viewProjection = float4x4::identity();
};

struct DebuggerCamera {
    // Toggled by "Pause (F4)" / "Resume (F4)".
    bool paused = false;
    // "View Framebuffer": -1 for none.
    int32_t viewFramebufferIndex = -1;
    uint32_t viewFramebufferAddress = 0;
    DebuggerCameraSnapshot camera;
};

} // namespace Tolvo
