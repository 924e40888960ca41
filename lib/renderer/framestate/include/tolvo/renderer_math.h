#pragma once

// Row-vector 4x4 matrices of the renderer (a point p is transformed as p x M; A x B applies A
// first, the translation lives in row 3) and the math helpers of the renderer's threads.

#include <cstdint>

namespace Tolvo {

struct float2 {
    float x = 0.0f, y = 0.0f;
    bool operator==(const float2 &) const = default;
};

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool operator==(const float3 &) const = default;
};

struct float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    bool operator==(const float4 &) const = default;
};

// A 3x3 matrix as three rows of four lanes; the fourth lane carries no value.
struct float3x3 {
    float4 rows[3] = {};
    bool operator==(const float3x3 &) const = default;
};

struct float4x4 {
    float m[4][4] = {};

    static float4x4 identity();
    bool operator==(const float4x4 &) const = default;
};

float4x4 operator*(const float4x4 &a, const float4x4 &b);

// A matrix split into the parts that interpolate well.
struct DecomposedTransform {
    float4 rotation = {0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
    float4 scale = {1.0f, 1.0f, 1.0f, 0.0f};
    float4 skew;  // x: yz shear, y: xz shear, z: xy shear
    float4 translation;
    float4 perspective = {0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t flipped = 0;  // the basis had negative orientation
    uint8_t valid = 0;

    DecomposedTransform() = default;
    // Decomposes m; valid tells whether that succeeded.
    explicit DecomposedTransform(const float4x4 &m);
};

namespace Math {

// Splits a projection the game multiplied its camera into; view = identity and projection = the
// input when the split is not a number.
void decomposeViewProjection(const float4x4 &combined, float4x4 &view, float4x4 &projection);
float4x4 translationMatrix(const float3 &t);
float3x3 rotationMatrixY(float angle);
float3x3 rotationMatrixX(float angle);
float3x3 extractFloat3x3(const float4x4 &m);
float3x3 normalizeEachRow3(const float3x3 &m);
float diagonalSum3x3(const float3x3 &m);
// Sum of the absolute differences of all sixteen elements.
float matrixDifference(const float4x4 &a, const float4x4 &b);
// Column 3 of rows 0-2 is 0 and m33 is 1.
bool isOrthographicProjection(const float4x4 &m);
bool isIdentity(const float4x4 &m);
// m33 differs from both 0 and 1 by at least 1e-6.
bool needsDecomposition(const float4x4 &m);
float4x4 lerpMatrix(const float4x4 &a, const float4x4 &b, float t);
// Rows 0-2 (x, y, z) under rows, row 3 (x, y, z) under translation, every w lane under w; the
// rest is current's.
float4x4 lerpDecomposedComponents(const float4x4 &previous, const float4x4 &current, bool rows, bool translation,
                                  bool w, float t);
float projectionNearDistance(const float4x4 &m);
float projectionFarDistance(const float4x4 &m);
float projectionFOV(const float4x4 &m);
// Linear-congruential generator; returns the low 24 bits of the new state as a fraction of 1.
float nextRandom(uint32_t &state);
// (u, v): u weighs p1, v weighs p2 and 1 - u - v weighs p0.
float2 barycentricCoordinates(const float3 &q, const float3 &p0, const float3 &p1, const float3 &p2);
bool decomposeMatrix(const float4x4 &m, DecomposedTransform &parts, bool &flipped);
float4x4 composeMatrix(const DecomposedTransform &parts);
DecomposedTransform interpolateDecomposed(const DecomposedTransform &previous, const DecomposedTransform &current,
                                          float t, bool translation, bool rotation, bool scale, bool skew,
                                          bool perspective, bool slerp);
// Game matrix: sixteen signed 16-bit integer halves, then sixteen fraction halves, two halves
// per host-order word with the earlier column in the upper half.
float4x4 fixedMatrixToFloat(const uint32_t *words);
// Replace one half of an element's 16.16 value; return the new element.
float setMatrixInteger(float4x4 &matrix, int row, int column, int16_t integer);
float setMatrixFraction(float4x4 &matrix, int row, int column, uint16_t fraction);
// General inverse through the determinant; no check for a singular matrix.
float4x4 inverse(const float4x4 &m);

} // namespace Math
} // namespace Tolvo
