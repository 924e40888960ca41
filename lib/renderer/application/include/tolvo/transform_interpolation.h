#pragma once

// What one transform may blend between the previous and the newest game frame, and the blended
// matrix at any weight. Component modes: 0 off, 1 on, 2 automatic.

#include "tolvo/renderer_math.h"

#include <cstdint>

namespace Tolvo {

struct TransformInterpolation {
    DecomposedTransform decompositions[2];
    float4 previousDelta;
    float rotationAngle = 0.0f;
    uint8_t currentDecomposition = 0;
    uint8_t interpolateTranslation = 0;
    uint8_t interpolateRotation = 0;
    uint8_t interpolateScale = 0;
    uint8_t interpolateSkew = 0;
    uint8_t interpolatePerspective = 0;
    uint8_t decomposed = 1;
    uint32_t previousIndex = 0;
    uint8_t matched = 0;

    TransformInterpolation();
    // Automatic mode blends a move that continues the previous one (see the source for the test).
    void checkTranslation(const float4x4 &previous, const float4x4 &current, uint8_t mode);
    void decompose(const float4x4 &previous, const float4x4 &current, uint8_t rotationMode, uint8_t scaleMode,
                   uint8_t skewMode);
    void setPerspectiveMode(const float4x4 &previous, const float4x4 &current, uint8_t mode);
    void pushDecomposition(const float4x4 &current, uint8_t flag);
};

float4x4 interpolateTransform(const TransformInterpolation &record, float weight, const float4x4 &previous,
                              const float4x4 &current, bool spherical);

} // namespace Tolvo
