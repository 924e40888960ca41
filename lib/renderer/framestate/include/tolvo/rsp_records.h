#pragma once

// Records the geometry microcode's model appends to the workload; the vertex shaders read them
// under these names and layouts.

#include <cstdint>

namespace Tolvo {

struct RSPViewport {
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float scalePad = 0.0f;
    float translate[3] = {};
    float translatePad = 0.0f;
};
static_assert(sizeof(RSPViewport) == 32);

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};
static_assert(sizeof(RSPFog) == 8);

struct RSPLight {
    float posDir[3] = {};
    uint32_t kc = 0;
    float col[3] = {};
    uint32_t kl = 0;
    float colc[3] = {};
    uint32_t kq = 0;
};
static_assert(sizeof(RSPLight) == 48);

struct RSPLookAt {
    float x[3] = {};
    float xPad = 0.0f;
    float y[3] = {};
    float yPad = 0.0f;
};
static_assert(sizeof(RSPLookAt) == 32);

// Interpolation settings of a run of transforms; the frame interpolation decides what each
// value means, here they are opaque bytes.
struct MatrixGroup {
    uint32_t id = 0xFFFFFFFF;
    uint8_t flag = 1;
    uint8_t position = 2;
    uint8_t rotation = 2;
    uint8_t scale = 2;
    uint8_t skew = 2;
    uint8_t perspective = 2;
    uint8_t vertices = 0;
    uint8_t textureCoordinates = 0;
    uint8_t tile = 2;
    uint8_t lookAt = 2;
    uint8_t order = 1;
    uint8_t aspect = 0;
    uint8_t editable = 0;
    uint8_t padding[3] = {};

    bool operator==(const MatrixGroup &) const = default;
};
static_assert(sizeof(MatrixGroup) == 20);

// A screen-position replacement of one vertex: index << 1 for x and y, index << 1 | 1 for z.
struct ModifyPosition {
    uint32_t index = 0;
    uint32_t value = 0;
};

} // namespace Tolvo
