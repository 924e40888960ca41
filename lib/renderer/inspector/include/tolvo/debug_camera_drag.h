#pragma once

// The free camera's middle-button drag, as matrix updates apart from the input it comes from.

#include "tolvo/renderer_math.h"

namespace Tolvo {

struct CameraDragInput {
    // The cursor's move since the last frame as fractions of the display size.
    float dx = 0.0f;
    float dy = 0.0f;
    // Left Ctrl moves along the view axis (and wins over Alt); left Alt turns; neither pans.
    bool ctrl = false;
    bool alt = false;
};

// Updates view and its inverse; speed is a fifth of the near-to-far distance, and a drag across the
// whole display turns by 5 radians. No singularity test is made.
void dragCamera(float4x4 &view, float4x4 &inverseView, float nearPlane, float farPlane, const CameraDragInput &input);

} // namespace Tolvo
