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
    // "View Framebuffer": the last pair drawn and the pair shown, -1 for none.
    int32_t viewFramebufferIndex = -1;
    uint32_t viewFramebufferAddress = 0;
    // The last draw call drawn, counted over the frame's pairs; -1 for all.
    int32_t viewDrawCallIndex = -1;
    // The newest frame's weight when a paused frame is drawn again.
    float interpolationWeight = 1.0f;
    DebuggerCameraSnapshot camera;
};

} // namespace Tolvo
