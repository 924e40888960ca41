/*
 * Applies one mouse drag to a camera held as a view matrix and its inverse. Ctrl moves along the
 * view depth, Alt turns, and no modifier pans; each path edits one matrix and recomputes the other
 * so the pair stays consistent.
 */
#include "tolvo/debug_camera_drag.h"

#include <array>

namespace Tolvo {

namespace {

using Matrix3 = std::array<std::array<float, 3>, 3>;

Matrix3 toMatrix3(const float3x3 &m) {
    Matrix3 r;
    for (int i = 0; i < 3; i++) {
        r[i] = {m.rows[i].x, m.rows[i].y, m.rows[i].z};
    }
    return r;
}

Matrix3 multiply(const Matrix3 &a, const Matrix3 &b) {
    Matrix3 r = {};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            for (int k = 0; k < 3; k++) {
                r[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return r;
}

} // namespace

void dragCamera(float4x4 &view, float4x4 &inverseView, float nearPlane, float farPlane, const CameraDragInput &input) {
    // Movement scales with the depth range: near 10 and far 1010 give 200, so a drag across half
    // the display pans by 100.
    const float speed = (farPlane - nearPlane) / 5.0f;
    if (input.ctrl) {
        view = view * Math::translationMatrix({0.0f, 0.0f, speed * (input.dx + input.dy)});
        inverseView = Math::inverse(view);
    }
    else if (input.alt) {
        // Turns about the camera's own horizontal axis and the world's vertical one; the
        // camera's position stays.
        Matrix3 upper;
        // Just the upper 3x3 part is taken and written back, which leaves the translation in row 3
        // as it was.
        for (int i = 0; i < 3; i++) {
            upper[i] = {inverseView.m[i][0], inverseView.m[i][1], inverseView.m[i][2]};
        }
        // The side of each product decides the axis: the X rotation on the left acts in camera
        // space, the Y rotation on the right in world space. Swapping them would tilt the horizon.
        const Matrix3 turned = multiply(multiply(toMatrix3(Math::rotationMatrixX(5.0f * input.dy)), upper),
                                        toMatrix3(Math::rotationMatrixY(5.0f * input.dx)));
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                inverseView.m[i][j] = turned[i][j];
            }
        }
        view = Math::inverse(inverseView);
    }
    else {
        view = view * Math::translationMatrix({speed * input.dx, -speed * input.dy, 0.0f});
        inverseView = Math::inverse(view);
    }
}

} // namespace Tolvo
