// The free camera's drag on its matrices.

#include "tolvo/debug_camera_drag.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Tolvo::float4x4;

// The drag changes a matrix and its inverse together, so their product must stay the identity
// within rounding. A drag that updated just one of them would fail here.
void expectInverse(const float4x4 &a, const float4x4 &b) {
    const float4x4 product = a * b;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-4f) << i << "," << j;
        }
    }
}

TEST(CameraDrag, PansMovesAndTurns) {
    struct Case {
        const char *name;
        Tolvo::CameraDragInput input;
        float translation[3];
    };
    // Near 1 and far 1000: a fifth of 999 per whole display.
    const Case cases[] = {
        {"pan across the width", {1.0f, 0.0f, false, false}, {199.8f, 0.0f, 0.0f}},
        {"pan down half the height", {0.0f, 0.5f, false, false}, {0.0f, -99.9f, 0.0f}},
        {"ctrl moves along the view axis", {0.25f, 0.25f, true, false}, {0.0f, 0.0f, 99.9f}},
        {"ctrl wins over alt", {0.25f, 0.25f, true, true}, {0.0f, 0.0f, 99.9f}},
        {"alt turns in place", {0.3f, 0.1f, false, true}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        float4x4 view = float4x4::identity(), inverseView = float4x4::identity();
        // A whole display width moves 999 / 5 = 199.8 units. With ctrl both drag directions add
        // up: 0.25 + 0.25 is half a display, or 99.9.
        Tolvo::dragCamera(view, inverseView, 1.0f, 1000.0f, c.input);
        for (int i = 0; i < 3; i++) {
            // Row 3 holds the translation.
            EXPECT_NEAR(view.m[3][i], c.translation[i], 1e-3f) << c.name << " " << i;
        }
        expectInverse(view, inverseView);
    }
}

TEST(CameraDrag, AWholeWidthTurnsFiveRadiansAboutTheVerticalAxis) {
    float4x4 view = float4x4::identity(), inverseView = float4x4::identity();
    inverseView.m[3][0] = 10.0f; // the camera stands at x 10
    // The two matrices have to be inverse to each other before the drag, or the closing check
    // would mean nothing.
    view.m[3][0] = -10.0f;
    Tolvo::dragCamera(view, inverseView, 1.0f, 1000.0f, {1.0f, 0.0f, false, true});
    EXPECT_NEAR(inverseView.m[0][0], std::cos(5.0f), 1e-5f);
    EXPECT_NEAR(inverseView.m[0][2], std::sin(5.0f), 1e-5f);
    EXPECT_NEAR(inverseView.m[1][1], 1.0f, 1e-6f);
    // Turning in place keeps the camera's position exactly. The translation in the view matrix
    // does change, because it depends on the rotation, and the inverse check covers that.
    EXPECT_EQ(inverseView.m[3][0], 10.0f) << "the position row stays";
    expectInverse(view, inverseView);
}

} // namespace
