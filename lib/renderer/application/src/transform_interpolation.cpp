/*
 * Decides which parts of a transform may be blended between two game frames and computes the
 * matrix for a given weight. The check and decompose methods set the flags from a mode per
 * component, and pushDecomposition keeps the last two decomposed matrices. interpolateTransform
 * blends those two if both are usable, and otherwise blends the components of the plain matrices.
 */
#include "tolvo/transform_interpolation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tolvo {

namespace {

float length3(const float4 &v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// 3x3 inverse by cofactors and the reciprocal of the determinant.
float3x3 inverse3x3(const float3x3 &a) {
    const float m[3][3] = {{a.rows[0].x, a.rows[0].y, a.rows[0].z},
                           {a.rows[1].x, a.rows[1].y, a.rows[1].z},
                           {a.rows[2].x, a.rows[2].y, a.rows[2].z}};
    float c[3][3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // Taking the indices in cyclic order builds the cofactor's sign into the difference,
            // so no alternating sign is needed. For i = 0, j = 1 this is m[1][2] * m[2][0] -
            // m[1][0] * m[2][2].
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    }
    // The matrix must be invertible; a determinant of zero makes the result infinite or NaN.
    const float inv = 1.0f / (m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2]);
    float3x3 r;
    for (int i = 0; i < 3; i++) {
        // Transposed cofactors.
        r.rows[i] = {c[0][i] * inv, c[1][i] * inv, c[2][i] * inv, 0.0f};
    }
    return r;
}

float3x3 multiply3x3(const float3x3 &a, const float3x3 &b) {
    float3x3 r;
    for (int i = 0; i < 3; i++) {
        const float4 &row = a.rows[i];
        r.rows[i] = {row.x * b.rows[0].x + row.y * b.rows[1].x + row.z * b.rows[2].x,
                     row.x * b.rows[0].y + row.y * b.rows[1].y + row.z * b.rows[2].y,
                     row.x * b.rows[0].z + row.y * b.rows[1].z + row.z * b.rows[2].z, 0.0f};
    }
    return r;
}

// Hamilton product with w as the real part. The order of the operands matters.
float4 quaternionProduct(const float4 &a, const float4 &b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

float dot4(const float4 &a, const float4 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Of q and its half-turns about x, y and z, the rotation closest to target (a later candidate
// wins only when strictly closer); the half-turn's two other scale lanes change sign.
void alignReflection(DecomposedTransform &q, const float4 &target) {
    const float s = std::sin(0.5f * std::numbers::pi_v<float>);
    const float c = std::cos(0.5f * std::numbers::pi_v<float>);
    const float4 halfTurns[3] = {{s, 0.0f, 0.0f, c}, {0.0f, s, 0.0f, c}, {0.0f, 0.0f, s, c}};
    float4 best = q.rotation;
    // A quaternion and its negative are the same rotation, hence the absolute value.
    float bestDot = std::fabs(dot4(best, target));
    int bestAxis = -1;
    for (int axis = 0; axis < 3; axis++) {
        const float4 candidate = quaternionProduct(q.rotation, halfTurns[axis]);
        const float d = std::fabs(dot4(candidate, target));
        if (d > bestDot) {
            best = candidate;
            bestDot = d;
            bestAxis = axis;
        }
    }
    q.rotation = best;
    // A half-turn about x negates the y and z axes, so negating those two scales cancels it and
    // the transform as a whole stays the same.
    if (bestAxis == 0) {
        q.scale.y = -q.scale.y;
        q.scale.z = -q.scale.z;
    } else if (bestAxis == 1) {
        q.scale.x = -q.scale.x;
        q.scale.z = -q.scale.z;
    } else if (bestAxis == 2) {
        q.scale.x = -q.scale.x;
        q.scale.y = -q.scale.y;
    }
}

} // namespace

TransformInterpolation::TransformInterpolation() = default;

void TransformInterpolation::checkTranslation(const float4x4 &previous, const float4x4 &current, uint8_t mode) {
    if (mode != 2) {
        interpolateTranslation = mode == 1 ? 1 : 0;
        previousDelta = {};
        return;
    }
    const float4 d = {current.m[3][0] - previous.m[3][0], current.m[3][1] - previous.m[3][1],
                      current.m[3][2] - previous.m[3][2], current.m[3][3] - previous.m[3][3]};
    const float dLength = length3(d);
    const float pLength = std::max(length3(previousDelta), 1e-6f);
    const float dScale = std::max(dLength, 1e-6f);
    const float cosine = std::max((previousDelta.x * d.x + previousDelta.y * d.y + previousDelta.z * d.z) / (pLength * dScale), 1e-6f);
    const float stretched = dLength / cosine;
    interpolateTranslation = (stretched < 5.0f || stretched / pLength < 10.0f) ? 1 : 0;
    previousDelta = d;
}

void TransformInterpolation::decompose(const float4x4 &previous, const float4x4 &current, uint8_t rotationMode,
                                       uint8_t scaleMode, uint8_t skewMode) {
    interpolateScale = scaleMode == 1 ? 1 : 0;
    interpolateSkew = skewMode == 1 ? 1 : 0;
    if (rotationMode == 2) {
        const float3x3 a = Math::normalizeEachRow3(Math::extractFloat3x3(previous));
        const float3x3 b = Math::normalizeEachRow3(Math::extractFloat3x3(current));
        // The rotation that leads from the previous orientation to the current one. Its diagonal
        // sums to 1 + 2 cos(angle), so a sum of 1 gives a cosine of 0 and an angle of 90 degrees.
        const float3x3 r = multiply3x3(inverse3x3(a), b);
        // Rounding can put the cosine of equal rotations just past 1.
        rotationAngle = std::acos(std::clamp((Math::diagonalSum3x3(r) - 1.0f) * 0.5f, -1.0f, 1.0f));
        interpolateRotation = 1;
        // Mode 2 for scale and skew takes effect only together with rotation mode 2; otherwise it
        // leaves them off.
        if (scaleMode == 2) {
            interpolateScale = 1;
        }
        if (skewMode == 2) {
            interpolateSkew = 1;
        }
    } else {
        interpolateRotation = rotationMode == 1 ? 1 : 0;
        rotationAngle = 0.0f;
    }
}

void TransformInterpolation::setPerspectiveMode(const float4x4 &, const float4x4 &, uint8_t mode) {
    interpolatePerspective = mode == 1 ? 1 : 0;
}

void TransformInterpolation::pushDecomposition(const float4x4 &current, uint8_t flag) {
    // The two entries take turns: the older one is overwritten and becomes the newest. decomposed
    // describes just this push, which is why interpolateTransform also checks that both entries
    // are valid.
    const uint8_t i = currentDecomposition ^ 1;
    decompositions[i] = flag != 0 ? DecomposedTransform(current) : DecomposedTransform();
    currentDecomposition = i;
    decomposed = flag != 0 ? 1 : 0;
}

float4x4 interpolateTransform(const TransformInterpolation &r, float weight, const float4x4 &previous,
                              const float4x4 &current, bool spherical) {
    const DecomposedTransform &older = r.decompositions[r.currentDecomposition ^ 1];
    const DecomposedTransform &newest = r.decompositions[r.currentDecomposition];
    if (r.decomposed == 1 && older.valid && newest.valid) {
        // A copy, since alignReflection changes it and the stored decomposition must stay as it
        // was for other weights.
        DecomposedTransform q = older;
        // If just one of the two was flipped, their rotations can lie far apart although the
        // matrices are close, so the older one is brought to its nearest equivalent before
        // blending.
        if (q.flipped != newest.flipped) {
            alignReflection(q, newest.rotation);
        }
        const DecomposedTransform blended =
            Math::interpolateDecomposed(q, newest, weight, r.interpolateTranslation, r.interpolateRotation, r.interpolateScale,
                                        r.interpolateSkew, r.interpolatePerspective, spherical);
        return Math::composeMatrix(blended);
    }
    return Math::lerpDecomposedComponents(previous, current, r.interpolateRotation, r.interpolateTranslation,
                                          r.interpolatePerspective, weight);
}

} // namespace Tolvo
