// Which components of a transform blend between two game frames, and the blended matrices.

#include "tolvo/transform_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Tolvo::float4;
using Tolvo::float4x4;
using Tolvo::TransformInterpolation;

// The offset sits in the fourth row, so points are row vectors and the left factor of a product
// acts first.
float4x4 translation(float x, float y, float z) {
    float4x4 m = float4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

float4x4 rotationZ(float angle) {
    float4x4 m = float4x4::identity();
    m.m[0][0] = std::cos(angle);
    m.m[0][1] = std::sin(angle);
    m.m[1][0] = -std::sin(angle);
    m.m[1][1] = std::cos(angle);
    return m;
}

// Multiplies row i of the upper 3 x 3 part by its factor, which scales along the axes before the
// matrix's own rotation. The translation row is left alone.
float4x4 scaled(float4x4 m, float x, float y, float z) {
    const float s[3] = {x, y, z};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            m.m[i][j] *= s[i];
        }
    }
    return m;
}

// Length of a row's first three elements. It is 1 for a pure rotation, so a shorter row reveals
// shrinking between two frames.
float rowLength(const float4x4 &m, int row) {
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

void expectNear(const float4x4 &a, const float4x4 &b, float tolerance = 1e-4f) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
        }
    }
}

// previousDelta is the move one frame earlier and move is the current one. Mode 0 turns blending
// off, 1 forces it on, and 2 decides by comparing the two moves.
struct TranslationCase {
    const char *name;
    float4 previousDelta;
    float4 move;
    uint8_t mode;
    bool blends;
};

TEST(TransformInterpolation, TranslationTest) {
    // Neighbouring cases bracket a limit. From standing still, 4e-6 blends and 1e-5 does not.
    // Growth from 0.5 to 6 is twelvefold and stops blending, while 0.1 to 4 is fortyfold and still
    // blends, so growth matters only together with the length reached.
    const TranslationCase cases[] = {
        {"tiny first move after standing still", {}, {4e-6f, 0, 0, 0}, 2, true},
        {"first move after standing still", {}, {1e-5f, 0, 0, 0}, 2, false},
        {"steady long move", {20, 0, 0, 0}, {20, 0, 0, 0}, 2, true},
        {"steady short move", {2, 0, 0, 0}, {2, 0, 0, 0}, 2, true},
        {"move doubles", {3, 0, 0, 0}, {6, 0, 0, 0}, 2, true},
        {"grows twelvefold and at least 5 long", {0.5f, 0, 0, 0}, {6, 0, 0, 0}, 2, false},
        {"grows fortyfold but stays below 5", {0.1f, 0, 0, 0}, {4, 0, 0, 0}, 2, true},
        {"reversal", {3, 0, 0, 0}, {-3, 0, 0, 0}, 2, false},
        {"turns by a right angle", {3, 0, 0, 0}, {0, 3, 0, 0}, 2, false},
        {"always on", {3, 0, 0, 0}, {100, 0, 0, 0}, 1, true},
        {"off", {3, 0, 0, 0}, {1, 0, 0, 0}, 0, false},
    };
    for (const TranslationCase &c : cases) {
        SCOPED_TRACE(c.name);
        TransformInterpolation r;
        r.previousDelta = c.previousDelta;
        // Starting away from the origin makes the test fail if the current position were used in
        // place of the difference.
        const float4x4 previous = translation(1, 2, 3);
        const float4x4 current = translation(1 + c.move.x, 2 + c.move.y, 3 + c.move.z);
        r.checkTranslation(previous, current, c.mode);
        EXPECT_EQ(r.interpolateTranslation, c.blends ? 1 : 0);
        // Automatic mode stores the new move for the next frame's comparison even when it refuses
        // to blend. The other modes clear the stored move, so the 3 set up in those cases must be
        // gone.
        if (c.mode == 2) {
            EXPECT_NEAR(r.previousDelta.x, c.move.x, 1e-5f);
            EXPECT_NEAR(r.previousDelta.y, c.move.y, 1e-5f);
        } else {
            EXPECT_EQ(r.previousDelta, float4{});
        }
    }
}

TEST(TransformInterpolation, AutomaticRotationMeasuresTheAngleAndBlendsEverything) {
    TransformInterpolation r;
    const float4x4 a = scaled(rotationZ(0.5f), 2, 3, 4);
    // The last three arguments are the modes for rotation, scale and skew. Equal matrices must
    // measure an angle of exactly 0 despite their unequal scales.
    r.decompose(a, a, 2, 2, 0);
    EXPECT_EQ(r.rotationAngle, 0.0f);
    EXPECT_EQ(r.interpolateRotation, 1);
    EXPECT_EQ(r.interpolateScale, 1);
    EXPECT_EQ(r.interpolateSkew, 0);

    r.decompose(rotationZ(0.2f), rotationZ(0.7f), 2, 0, 1);
    EXPECT_NEAR(r.rotationAngle, 0.5f, 1e-4f);
    EXPECT_EQ(r.interpolateScale, 0);
    EXPECT_EQ(r.interpolateSkew, 1);

    // The record is reused, so the 0.5 measured above must be cleared when rotation is forced on.
    // Scale in mode 2 blended alongside automatic rotation in the first call, but with rotation in
    // mode 1 both scale and skew in mode 2 come out as 0.
    r.decompose(rotationZ(0.2f), rotationZ(0.7f), 1, 2, 2);
    EXPECT_EQ(r.rotationAngle, 0.0f);
    EXPECT_EQ(r.interpolateRotation, 1);
    EXPECT_EQ(r.interpolateScale, 0);
    EXPECT_EQ(r.interpolateSkew, 0);
}

// Two matched frames: the record as the matching leaves it.
TransformInterpolation matched(const float4x4 &previous, const float4x4 &current, uint8_t decompose) {
    TransformInterpolation r;
    r.pushDecomposition(previous, decompose);
    r.checkTranslation(previous, current, 1);
    r.decompose(previous, current, 1, 1, 1);
    r.setPerspectiveMode(previous, current, 1);
    r.pushDecomposition(current, decompose);
    return r;
}

TEST(TransformInterpolation, WeightsZeroAndOneGiveBothFrames) {
    // The last pair, at 3.0 and -3.0 radians, is about 0.28 apart through the half-turn but 6
    // apart the other way. Whichever way a path turns, its ends must match the input frames.
    const float4x4 shapes[][2] = {
        {translation(1, 2, 3), translation(-4, 5, 6)},
        {scaled(rotationZ(0.3f), 1, 2, 3) * translation(1, 0, 0), scaled(rotationZ(2.0f), 2, 2, 1) * translation(0, 5, 0)},
        {rotationZ(3.0f), rotationZ(-3.0f)},
    };
    for (const auto &shape : shapes) {
        for (uint8_t decompose : {0, 1}) {
            for (bool spherical : {false, true}) {
                const TransformInterpolation r = matched(shape[0], shape[1], decompose);
                expectNear(Tolvo::interpolateTransform(r, 0.0f, shape[0], shape[1], spherical), shape[0]);
                expectNear(Tolvo::interpolateTransform(r, 1.0f, shape[0], shape[1], spherical), shape[1]);
            }
        }
    }
}

TEST(TransformInterpolation, DecomposedPathTurnsWhereTheMatrixPathShrinks) {
    const float4x4 previous = float4x4::identity();
    const float4x4 current = rotationZ(1.5707964f);
    const TransformInterpolation decomposed = matched(previous, current, 1);
    // Halfway through a quarter turn is a 45 degree rotation with full-length rows.
    expectNear(Tolvo::interpolateTransform(decomposed, 0.5f, previous, current, false), rotationZ(0.7853982f));
    const float4x4 spherical = Tolvo::interpolateTransform(decomposed, 0.5f, previous, current, true);
    EXPECT_NEAR(rowLength(spherical, 0), 1.0f, 1e-4f);
    EXPECT_GT(spherical.m[0][1], 0.5f);
    EXPECT_GT(spherical.m[0][0], 0.5f);

    // Without decomposition both slots stay invalid and the rows blend element by element.
    const TransformInterpolation elements = matched(previous, current, 0);
    EXPECT_FALSE(elements.decompositions[0].valid);
    EXPECT_FALSE(elements.decompositions[1].valid);
    // Asking for spherical blending changes nothing without valid decompositions. Row 0 becomes
    // the average of (1, 0, 0) and (0, 1, 0), which is (0.5, 0.5, 0) with length sqrt(0.5), about
    // 0.71.
    const float4x4 lerped = Tolvo::interpolateTransform(elements, 0.5f, previous, current, true);
    EXPECT_NEAR(rowLength(lerped, 0), std::sqrt(0.5f), 1e-4f);
}

TEST(TransformInterpolation, FirstMatchedFrameTakesTheMatrixPath) {
    TransformInterpolation r;
    const float4x4 previous = float4x4::identity();
    const float4x4 current = rotationZ(1.5707964f);
    r.decompose(previous, current, 1, 1, 1);
    // One push alone leaves the record without a decomposition of the previous frame, so the blend
    // falls back to matrix elements although decomposition was requested. This is why matched(),
    // which pushes both frames, is not used here.
    r.pushDecomposition(current, 1);
    const float4x4 lerped = Tolvo::interpolateTransform(r, 0.5f, previous, current, true);
    EXPECT_NEAR(rowLength(lerped, 0), std::sqrt(0.5f), 1e-4f);
}

TEST(TransformInterpolation, ReflectionChangePicksTheCloserHalfTurn) {
    // Mirrored in x, then not: the mirrored decomposition is a half-turn about x with all scales
    // negated; turning it back about x leaves only the x scale to pass through 0.
    const float4x4 previous = scaled(float4x4::identity(), -1, 1, 1);
    const float4x4 current = float4x4::identity();
    // A half-turn about x is diag(1, -1, -1), and scales of (-1, -1, -1) turn it into diag(-1, 1,
    // 1), the mirrored frame. After turning back, the rotation is the identity and the scales are
    // (-1, 1, 1).
    const TransformInterpolation r = matched(previous, current, 1);
    EXPECT_NE(r.decompositions[0].flipped, r.decompositions[1].flipped);
    const float4x4 half = Tolvo::interpolateTransform(r, 0.5f, previous, current, true);
    // Row 0 is halfway between scales of -1 and 1, so it vanishes. The other two rows would shrink
    // as well if the blend had taken a different half-turn.
    EXPECT_NEAR(rowLength(half, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(rowLength(half, 1), 1.0f, 1e-4f);
    EXPECT_NEAR(rowLength(half, 2), 1.0f, 1e-4f);
    // The choice of half-turn may change the path but must leave both end frames as they were.
    expectNear(Tolvo::interpolateTransform(r, 0.0f, previous, current, true), previous);
    expectNear(Tolvo::interpolateTransform(r, 1.0f, previous, current, true), current);
}

} // namespace
