#pragma once

// Row-vector 4x4 matrices of the renderer (a point p is transformed as p x M; A x B applies A
// first) and the matrix helpers the display-list interpreter uses.

#include <cstdint>

namespace Tolvo {

struct float4x4 {
    float m[4][4] = {};

    static float4x4 identity();
    bool operator==(const float4x4 &) const = default;
};

float4x4 operator*(const float4x4 &a, const float4x4 &b);

namespace Math {

// Game matrix: sixteen signed 16-bit integer halves, then sixteen fraction halves, two halves
// per host-order word with the earlier column in the upper half.
float4x4 fixedMatrixToFloat(const uint32_t *words);
// Replace one half of an element's 16.16 value; return the new element.
float setMatrixInteger(float4x4 &matrix, int row, int column, int16_t integer);
float setMatrixFraction(float4x4 &matrix, int row, int column, uint16_t fraction);
// Column 3 of rows 0-2 is 0 and m33 is 1.
bool isOrthographicProjection(const float4x4 &m);
bool isIdentity(const float4x4 &m);
// m33 differs from both 0 and 1 by at least 1e-6.
bool needsDecomposition(const float4x4 &m);
// Splits a projection the game multiplied its camera into; view = identity and projection = the
// input when the split is not a number.
void decomposeViewProjection(const float4x4 &combined, float4x4 &view, float4x4 &projection);
// General inverse through the determinant; no check for a singular matrix.
float4x4 inverse(const float4x4 &m);

} // namespace Math
} // namespace Tolvo
