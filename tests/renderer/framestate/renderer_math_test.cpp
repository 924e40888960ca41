/*
 * Checks the matrix, quaternion, random number and fixed-point helpers in Tolvo::Math against
 * values worked out by hand or rebuilt by the inverse operation. Matrices follow the row-vector
 * convention: the leftmost factor of a product applies first and translation sits in row 3. Two
 * builders, scaleMatrix and rotationMatrix, supply the inputs, and expectNear compares whole
 * matrices element by element. The decomposition tests take a matrix apart, put it together again
 * and compare, while the interpolation tests set the parts directly and need no matrix.
 */
#include "tolvo/renderer_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace Tolvo;

// A zero factor makes the matrix singular and a negative one makes it a mirror; the tests below
// use both on purpose.
float4x4 scaleMatrix(float x, float y, float z) {
    float4x4 m = float4x4::identity();
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// Row-vector rotation about an arbitrary unit axis.
float4x4 rotationMatrix(float ax, float ay, float az, float angle) {
    // The axis may have any length except zero, which would divide by zero here. Callers with
    // random axes have to keep one component away from zero.
    const float length = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= length;
    ay /= length;
    az /= length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    float4x4 m = float4x4::identity();
    // Column-vector form transposed.
    m.m[0][0] = t * ax * ax + c;
    // For the z axis, row 0 becomes (c, s, 0), so a row vector along +x turns towards +y for a
    // positive angle. Swapping the signs of these pairs would turn the other way.
    m.m[1][0] = t * ax * ay - s * az;
    m.m[2][0] = t * ax * az + s * ay;
    m.m[0][1] = t * ax * ay + s * az;
    m.m[1][1] = t * ay * ay + c;
    m.m[2][1] = t * ay * az - s * ax;
    m.m[0][2] = t * ax * az - s * ay;
    m.m[1][2] = t * ay * az + s * ax;
    m.m[2][2] = t * az * az + c;
    return m;
}

void expectNear(const float4x4 &actual, const float4x4 &expected, float tolerance, const char *what) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << what << " m[" << i << "][" << j << "]";
        }
    }
}

TEST(RendererMath, IdentityDecomposesIntoNeutralParts) {
    DecomposedTransform parts;
    // Starts as true, so the check below passes only if the call really writes the flag.
    bool flipped = true;
    ASSERT_TRUE(Math::decomposeMatrix(float4x4::identity(), parts, flipped));
    EXPECT_FALSE(flipped);
    EXPECT_EQ(parts.translation, (float4{0, 0, 0, 0}));
    EXPECT_EQ(parts.skew, (float4{0, 0, 0, 0}));
    // The neutral perspective and the neutral quaternion both have 1 in w. All zeros would be
    // neutral for neither.
    EXPECT_EQ(parts.perspective, (float4{0, 0, 0, 1}));
    EXPECT_EQ(parts.rotation, (float4{0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(parts.scale.x, 1.0f);
    EXPECT_FLOAT_EQ(parts.scale.y, 1.0f);
    EXPECT_FLOAT_EQ(parts.scale.z, 1.0f);
}

TEST(RendererMath, DegenerateMatricesDoNotDecompose) {
    // Two ways to fail: a zero in m[3][3], by which the matrix has to be divided, and a zero y
    // scale, which makes the determinant 0. The function reports this by returning false, the
    // constructor by leaving valid at 0.
    float4x4 noW = float4x4::identity();
    noW.m[3][3] = 0.0f;
    const float4x4 flat = scaleMatrix(1.0f, 0.0f, 1.0f);
    for (const float4x4 &m : {noW, flat}) {
        DecomposedTransform parts;
        bool flipped = false;
        EXPECT_FALSE(Math::decomposeMatrix(m, parts, flipped));
        EXPECT_EQ(DecomposedTransform(m).valid, 0);
    }
}

TEST(RendererMath, MirrorIsFlippedWithEveryScaleNegated) {
    const float4x4 mirror = scaleMatrix(-2.0f, 3.0f, 4.0f);
    DecomposedTransform parts;
    bool flipped = false;
    ASSERT_TRUE(Math::decomposeMatrix(mirror, parts, flipped));
    EXPECT_TRUE(flipped);
    EXPECT_EQ(parts.flipped, 1);
    // The determinant is -2 x 3 x 4 = -24, and a rotation cannot carry that sign, so all three
    // scales are negated. What remains is the rotation diag(1, -1, -1), a half turn about x: -3 x
    // -1 = 3 and -4 x -1 = 4 give the input back.
    EXPECT_FLOAT_EQ(parts.scale.x, -2.0f);
    EXPECT_FLOAT_EQ(parts.scale.y, -3.0f);
    EXPECT_FLOAT_EQ(parts.scale.z, -4.0f);
    expectNear(Math::composeMatrix(parts), mirror, 1e-5f, "mirror");
}

// compose(decompose(M)) gives M back for seeded random translation-rotation-scale matrices, with
// skew and with a perspective column.
TEST(RendererMath, ComposeUndoesDecompose) {
    // The seed is fixed, but several draws are often arguments of one call, whose order of
    // evaluation C++ leaves open. Compilers may therefore see different matrices, and the ranges
    // have to work for any order.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Keeping the scale at 0.25 or more keeps the matrix well away from singular, where
    // decomposition would refuse it.
    std::uniform_real_distribution<float> positive(0.25f, 4.0f);
    enum Shape { TRS, Skewed, Perspective };
    for (Shape shape : {TRS, Skewed, Perspective}) {
        for (int trial = 0; trial < 200; trial++) {
            float4x4 m = scaleMatrix(positive(random), positive(random), positive(random));
            // Skew is used for the Perspective shape too, so that shape exercises all the parts at
            // once. The skew matrix is triangular with ones on the diagonal, so its determinant is
            // 1 and it cannot make the product singular.
            if (shape != TRS) {
                float4x4 skew = float4x4::identity();
                skew.m[1][0] = unit(random);
                skew.m[2][0] = unit(random);
                skew.m[2][1] = unit(random);
                m = m * skew;
            }
            // Adding 2 keeps the z component of the axis at 1 or more, so the axis never has zero
            // length.
            m = m * rotationMatrix(unit(random), unit(random), unit(random) + 2.0f, unit(random) * 3.0f);
            m = m * Math::translationMatrix({unit(random) * 50, unit(random) * 50, unit(random) * 50});
            if (shape == Perspective) {
                float4x4 perspective = float4x4::identity();
                perspective.m[0][3] = unit(random) * 0.1f;
                perspective.m[1][3] = unit(random) * 0.1f;
                // After this product m[3][3] is no longer 1. With no x or y translation and a z
                // translation of 10 it is 10 x -1 + 2 = -8, which is why the comparison further
                // down first divides by it.
                perspective.m[2][3] = -1.0f;
                perspective.m[3][3] = 2.0f;
                m = m * perspective;
            }
            const DecomposedTransform parts(m);
            ASSERT_EQ(parts.valid, 1) << "shape " << shape << " trial " << trial;
            // Largest element after division by m[3][3]. It is at least 1, since m[3][3] itself
            // becomes 1, and it widens the tolerance when a small divisor makes the other elements
            // large.
            float scale = 0.0f;
            for (int i = 0; i < 4; i++) {
                for (int j = 0; j < 4; j++) {
                    scale = std::max(scale, std::fabs(m.m[i][j] / m.m[3][3]));
                }
            }
            // Decomposition discards the overall factor of a homogeneous matrix, so the composed
            // result can only equal the input divided by its m[3][3].
            float4x4 normalised = m;
            for (auto &row : normalised.m) {
                for (float &e : row) {
                    e /= m.m[3][3];
                }
            }
            const float4x4 composed = Math::composeMatrix(parts);
            for (int i = 0; i < 4; i++) {
                for (int j = 0; j < 4; j++) {
                    ASSERT_NEAR(composed.m[i][j], normalised.m[i][j], 2e-4f * scale)
                        << "shape " << shape << " trial " << trial << " m[" << i << "][" << j << "]";
                }
            }
        }
    }
}

TEST(RendererMath, ViewProjectionSplitRebuildsTheCombinedMatrix) {
    // A perspective projection with near 1 and far 100, behind a rotated and moved camera.
    float4x4 projection = {};
    projection.m[0][0] = 1.5f;
    projection.m[1][1] = 2.0f;
    // With near n = 1 and far f = 100 this is -(f + n) / (f - n), and m[3][2] is -2fn / (f - n). A
    // point at z = -1 gets depth -1 and one at z = -100 gets depth 1 after division by w = -z.
    projection.m[2][2] = -101.0f / 99.0f;
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = -200.0f / 99.0f;
    const float4x4 view = rotationMatrix(0.0f, 1.0f, 0.0f, 0.7f) * Math::translationMatrix({3.0f, -2.0f, -10.0f});
    const float4x4 combined = view * projection;
    float4x4 splitView, splitProjection;
    Math::decomposeViewProjection(combined, splitView, splitProjection);
    expectNear(splitView * splitProjection, combined, 1e-4f, "rebuilt");
    // The product alone proves little, because an identity view with the whole matrix as
    // projection would rebuild it too. These elements show that the camera really was separated
    // out.
    EXPECT_NEAR(splitProjection.m[0][0], 1.5f, 1e-5f);
    EXPECT_NEAR(splitProjection.m[1][1], 2.0f, 1e-5f);
    EXPECT_NEAR(Math::projectionNearDistance(splitProjection), 1.0f, 1e-3f);
    EXPECT_NEAR(Math::projectionFarDistance(splitProjection), 100.0f, 0.1f);
    // The field of view follows from m[1][1] as 2 x atan(1 / 2), about 0.93 radians.
    EXPECT_NEAR(Math::projectionFOV(splitProjection), 2.0f * std::atan(0.5f), 1e-5f);
}

TEST(RendererMath, ViewProjectionSplitWithoutPerspectiveColumnFallsBack) {
    float4x4 ortho = scaleMatrix(0.5f, 0.25f, -0.01f);
    ortho.m[3][0] = 0.1f;
    // Now the whole last column is zero, so there is no perspective term to split by. The fallback
    // hands the input back untouched as the projection, hence the exact comparisons.
    ortho.m[3][3] = 0.0f;
    float4x4 view, projection;
    Math::decomposeViewProjection(ortho, view, projection);
    EXPECT_EQ(view, float4x4::identity());
    EXPECT_EQ(projection, ortho);
}

TEST(RendererMath, RotationInterpolationTakesTheShorterArc) {
    // A quarter turn about z, and the same orientation stored as the negated quaternion.
    const float h = std::sqrt(0.5f);
    DecomposedTransform previous, current;
    previous.rotation = {0, 0, 0, 1};
    struct Case {
        const char *name;
        float4 rotation;
        bool slerp;
    };
    // Rows with opposite signs expect the same result. Without the negation, the midpoint towards
    // (0, 0, -h, -h) would normalise to about (0, 0, -0.92, 0.38), the long way round.
    const Case cases[] = {
        {"positive dot, lerp", {0, 0, h, h}, false},
        {"negative dot, lerp", {0, 0, -h, -h}, false},
        {"positive dot, slerp", {0, 0, h, h}, true},
        {"negative dot, slerp", {0, 0, -h, -h}, true},
    };
    // Halfway from the identity to a quarter turn about +z. Without slerp the normalised
    // midpoint is exactly an eighth turn; with it the step factor is sin(theta / 2) / sin(theta)
    // for theta = pi / 4, the angle between the quaternions.
    const float factor = std::sin(std::numbers::pi_v<float> / 8) / std::sin(std::numbers::pi_v<float> / 4);
    // The factor is about 0.541, which gives z = 0.383 and w = 0.841 before normalising and 0.414
    // and 0.910 after. The other branch gives 0.383 and 0.924, far enough apart for the tolerance
    // to tell which one ran.
    const float slerpZ = factor * h, slerpW = 1.0f + factor * (h - 1.0f);
    const float slerpLength = std::sqrt(slerpZ * slerpZ + slerpW * slerpW);
    for (const Case &c : cases) {
        current.rotation = c.rotation;
        const DecomposedTransform half =
            Math::interpolateDecomposed(previous, current, 0.5f, false, true, false, false, false, c.slerp);
        const float z = c.slerp ? slerpZ / slerpLength : std::sin(std::numbers::pi_v<float> / 8);
        const float w = c.slerp ? slerpW / slerpLength : std::cos(std::numbers::pi_v<float> / 8);
        EXPECT_NEAR(half.rotation.z, z, 1e-4f) << c.name;
        EXPECT_NEAR(half.rotation.w, w, 1e-4f) << c.name;
        EXPECT_EQ(half.rotation.x, 0.0f) << c.name;
        EXPECT_EQ(half.valid, 1);
        EXPECT_EQ(half.flipped, 0);
    }
    // A dot product of exactly 0 negates as well: from (0,0,0,1) towards -(1,0,0,0).
    current.rotation = {1, 0, 0, 0};
    const DecomposedTransform orthogonal =
        Math::interpolateDecomposed(previous, current, 0.5f, false, true, false, false, false, false);
    // The midpoint of (0, 0, 0, 1) and (-1, 0, 0, 0) is (-0.5, 0, 0, 0.5), which normalises to -h
    // and h. A comparison that left out zero would give +h.
    EXPECT_NEAR(orthogonal.rotation.x, -h, 1e-6f);
    EXPECT_NEAR(orthogonal.rotation.w, h, 1e-6f);
}

TEST(RendererMath, InterpolationMovesOnlyTheFlaggedParts) {
    DecomposedTransform a, b;
    a.translation = {0, 0, 0, 5};
    b.translation = {10, 20, 30, 7};
    a.scale = {1, 1, 1, 0};
    b.scale = {3, 3, 3, 0};
    a.perspective = {0, 0, 0, 0};
    b.perspective = {4, 4, 4, 4};
    b.flipped = 1;
    // The first flag moves the translation and the fifth the perspective. Parts without a flag
    // come from b whole, such as the scale of 3. Even the translation's w is copied from b: 7,
    // where blending would give 5.5.
    const DecomposedTransform r = Math::interpolateDecomposed(a, b, 0.25f, true, false, false, false, true, false);
    EXPECT_EQ(r.translation, (float4{2.5f, 5.0f, 7.5f, 7.0f}));
    EXPECT_EQ(r.scale, b.scale);
    EXPECT_EQ(r.perspective, (float4{1, 1, 1, 1}));
    EXPECT_EQ(r.flipped, 0);
}

TEST(RendererMath, NextRandomIsTheLinearCongruentialStep) {
    uint32_t state = 0;
    const float first = Math::nextRandom(state);
    // Starting from 0 leaves just the increment. The next state is state x 1664525 + 1013904223
    // modulo 2^32, which unsigned arithmetic gives by wrapping.
    EXPECT_EQ(state, 1013904223u);
    // Only the low 24 bits are used. They fit a float exactly, so the quotient is exact and stays
    // below 1.
    EXPECT_EQ(first, float(1013904223u & 0xFFFFFF) / 16777216.0f);
    const float second = Math::nextRandom(state);
    EXPECT_EQ(state, 1013904223u * 1664525u + 1013904223u);
    EXPECT_GE(second, 0.0f);
    EXPECT_LT(second, 1.0f);
}

TEST(RendererMath, FixedMatrixReadsSixteenSixteenHalvesFromWords) {
    // Row 0: 1.5, -2.25, 0, 0; row 3: 0, 0, 0, 1 (the identity's last element).
    uint32_t words[16] = {};
    // Words 0 to 7 hold the integer halves and words 8 to 15 the fractions, two elements to a word
    // with the first in the upper half. The fraction is added upwards, so -2.25 is stored as -3
    // and 0.75.
    words[0] = (0x0001u << 16) | 0xFFFDu;  // integer halves of m00 (1) and m01 (-3)
    words[8] = (0x8000u << 16) | 0xC000u;  // fraction halves: 0.5 and 0.75
    words[7] = 0x00000001u;                // m33 integer 1 in the lower half
    const float4x4 m = Math::fixedMatrixToFloat(words);
    EXPECT_EQ(m.m[0][0], 1.5f);
    EXPECT_EQ(m.m[0][1], -2.25f);
    EXPECT_EQ(m.m[3][2], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    float4x4 edited = m;
    // Each setter replaces one half and keeps the other: -1 + 0.5 = -0.5, and -3 + 0.25 = -2.75.
    EXPECT_EQ(Math::setMatrixInteger(edited, 0, 0, -1), -0.5f);
    EXPECT_EQ(Math::setMatrixFraction(edited, 0, 1, 0x4000), -2.75f);
}

TEST(RendererMath, SmallHelpers) {
    const float3x3 y = Math::rotationMatrixY(std::numbers::pi_v<float> / 2);
    // The sine signs are the transpose of what rotationMatrix above produces, so the two cannot be
    // mixed in one product without transposing.
    EXPECT_NEAR(y.rows[0].z, 1.0f, 1e-6f);
    EXPECT_NEAR(y.rows[2].x, -1.0f, 1e-6f);
    const float3x3 x = Math::rotationMatrixX(std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(x.rows[1].z, -1.0f, 1e-6f);
    EXPECT_NEAR(x.rows[2].y, 1.0f, 1e-6f);
    const float3x3 normalised = Math::normalizeEachRow3(Math::extractFloat3x3(scaleMatrix(2, 3, 4)));
    EXPECT_FLOAT_EQ(Math::diagonalSum3x3(normalised), 3.0f);
    // The differences on the diagonal are 1, 2 and 3, and they add up to 6; a root of squares
    // would give about 3.74.
    EXPECT_FLOAT_EQ(Math::matrixDifference(scaleMatrix(2, 3, 4), float4x4::identity()), 6.0f);
    const float4x4 half = Math::lerpMatrix(float4x4::identity(), scaleMatrix(3, 3, 3), 0.5f);
    EXPECT_FLOAT_EQ(half.m[1][1], 2.0f);

    float4x4 previous = {}, current = {};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            current.m[i][j] = 4.0f;
        }
    }
    // All of previous is 0 and all of current is 4, so 2 marks an interpolated element and 4 one
    // taken from current. The first flag reaches the upper 3x3 part only, the third only m[3][3].
    const float4x4 rowsOnly = Math::lerpDecomposedComponents(previous, current, true, false, false, 0.5f);
    EXPECT_EQ(rowsOnly.m[0][0], 2.0f);
    EXPECT_EQ(rowsOnly.m[0][3], 4.0f);
    EXPECT_EQ(rowsOnly.m[3][0], 4.0f);
    const float4x4 wOnly = Math::lerpDecomposedComponents(previous, current, false, false, true, 0.5f);
    EXPECT_EQ(wOnly.m[3][3], 2.0f);
    EXPECT_EQ(wOnly.m[3][0], 4.0f);
}

TEST(RendererMath, BarycentricWeightsOfTheCorners) {
    const float3 p0 = {0, 0, 0}, p1 = {4, 0, 0}, p2 = {0, 4, 0};
    struct Case {
        float3 q;
        float2 uv;
    };
    // The pair holds the weights of p1 and p2, and p0 gets the rest. For (1, 1, 0) that is 0.25 x
    // 4 in x and in y, with 0.5 left for p0.
    const Case cases[] = {{p0, {0, 0}}, {p1, {1, 0}}, {p2, {0, 1}}, {{1, 1, 0}, {0.25f, 0.25f}}};
    for (const Case &c : cases) {
        EXPECT_EQ(Math::barycentricCoordinates(c.q, p0, p1, p2), c.uv) << c.q.x << "," << c.q.y;
    }
}

} // namespace
