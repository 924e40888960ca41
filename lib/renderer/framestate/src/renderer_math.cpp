/*
 * Supplies the arithmetic for matrices that are read from fixed point, split into parts, blended
 * and rebuilt. Vectors are rows, so translation sits in row 3, perspective in column 3, and a * b
 * applies a first. decomposeMatrix splits a matrix, interpolateDecomposed blends two sets of
 * parts, and composeMatrix multiplies them back together; the three have to agree on order and
 * signs. Other functions read distances and angles from projections, separate view from
 * projection, or edit single fixed-point elements. Nothing is kept between calls.
 */
#include "tolvo/renderer_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tolvo {

namespace {

constexpr float epsilon = 1.1920929e-7f;

float dot3(const float4 &a, const float4 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float dot4(const float4 &a, const float4 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

float4 cross3(const float4 &a, const float4 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float4 scaled3(const float4 &a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w};
}

// a - s * b in x, y, z.
float4 subtractScaled3(const float4 &a, const float4 &b, float s) {
    return {a.x - s * b.x, a.y - s * b.y, a.z - s * b.z, a.w};
}

float length3(const float4 &a) {
    return std::sqrt(dot3(a, a));
}

float &lane(float4 &v, int i) {
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

float lane(const float4 &v, int i) {
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

float4 lerp3(const float4 &a, const float4 &b, float t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), b.w};
}

float4 lerp4(const float4 &a, const float4 &b, float t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), lerp(a.w, b.w, t)};
}

float determinant(const float4x4 &a) {
    const float *m = &a.m[0][0];
    const float c0 = m[5] * (m[10] * m[15] - m[11] * m[14]) - m[6] * (m[9] * m[15] - m[11] * m[13]) + m[7] * (m[9] * m[14] - m[10] * m[13]);
    const float c1 = m[4] * (m[10] * m[15] - m[11] * m[14]) - m[6] * (m[8] * m[15] - m[11] * m[12]) + m[7] * (m[8] * m[14] - m[10] * m[12]);
    const float c2 = m[4] * (m[9] * m[15] - m[11] * m[13]) - m[5] * (m[8] * m[15] - m[11] * m[12]) + m[7] * (m[8] * m[13] - m[9] * m[12]);
    const float c3 = m[4] * (m[9] * m[14] - m[10] * m[13]) - m[5] * (m[8] * m[14] - m[10] * m[12]) + m[6] * (m[8] * m[13] - m[9] * m[12]);
    return m[0] * c0 - m[1] * c1 + m[2] * c2 - m[3] * c3;
}

// acos through a polynomial on |x|, as the interpolation of rotations defines it.
float polynomialAcos(float x) {
    // The polynomial takes 0 to 1, and a negative x uses acos(-x) = pi - acos(x). The max keeps
    // the square root defined when rounding pushes |x| just above 1.
    const float a = std::fabs(x);
    const float p = (((((-0.0043601324f * a + 0.019467467f) * a - 0.045130268f) * a + 0.08797309f) * a - 0.21453293f) * a +
                     1.5707964f) *
                    std::sqrt(std::max(0.0f, 1.0f - a));
    return x < 0.0f ? std::numbers::pi_v<float> - p : p;
}

// sin through a polynomial after reducing the angle to [-pi/2, pi/2].
float polynomialSin(float x) {
    constexpr float pi = std::numbers::pi_v<float>;
    // The remainder lies between -pi and pi, and the branches fold its outer quarters inward with
    // sin(pi - x) = sin(x). An angle of 4 becomes -2.2832, then -0.8584, with the same sine of
    // about -0.7568.
    x = std::remainder(x, 2.0f * pi);
    if (x > 0.5f * pi) {
        x = pi - x;
    } else if (x < -0.5f * pi) {
        x = -pi - x;
    }
    const float x2 = x * x;
    return x * (1.0f + x2 * (-0.16665578f + x2 * (0.008310938f - 0.00018447748f * x2)));
}

} // namespace

float4x4 float4x4::identity() {
    float4x4 r;
    for (int i = 0; i < 4; i++) {
        r.m[i][i] = 1.0f;
    }
    return r;
}

float4x4 operator*(const float4x4 &a, const float4x4 &b) {
    float4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                sum += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = sum;
        }
    }
    return r;
}

DecomposedTransform::DecomposedTransform(const float4x4 &m) {
    bool isFlipped = false;
    // decomposeMatrix returns false before it writes any part, so a failed transform keeps its
    // default parts and has valid at 0.
    valid = Math::decomposeMatrix(m, *this, isFlipped) ? 1 : 0;
}

namespace Math {

float4x4 translationMatrix(const float3 &t) {
    float4x4 r = float4x4::identity();
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}

static float3x3 identity3x3() {
    return {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};
}

float3x3 rotationMatrixY(float angle) {
    float3x3 r = identity3x3();
    r.rows[0].x = std::cos(angle);
    r.rows[0].z = std::sin(angle);
    r.rows[2].x = -std::sin(angle);
    r.rows[2].z = std::cos(angle);
    return r;
}

float3x3 rotationMatrixX(float angle) {
    float3x3 r = identity3x3();
    r.rows[1].y = std::cos(angle);
    r.rows[1].z = -std::sin(angle);
    r.rows[2].y = std::sin(angle);
    r.rows[2].z = std::cos(angle);
    return r;
}

float3x3 extractFloat3x3(const float4x4 &m) {
    float3x3 r;
    for (int i = 0; i < 3; i++) {
        r.rows[i] = {m.m[i][0], m.m[i][1], m.m[i][2], 0.0f};
    }
    return r;
}

float3x3 normalizeEachRow3(const float3x3 &m) {
    float3x3 r;
    for (int i = 0; i < 3; i++) {
        const float length = length3(m.rows[i]);
        r.rows[i] = {m.rows[i].x / length, m.rows[i].y / length, m.rows[i].z / length, m.rows[i].w / length};
    }
    return r;
}

float diagonalSum3x3(const float3x3 &m) {
    return m.rows[0].x + m.rows[1].y + m.rows[2].z;
}

float matrixDifference(const float4x4 &a, const float4x4 &b) {
    float sum = 0.0f;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            sum += std::fabs(a.m[i][j] - b.m[i][j]);
        }
    }
    return sum;
}

float4x4 lerpMatrix(const float4x4 &a, const float4x4 &b, float t) {
    float4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = lerp(a.m[i][j], b.m[i][j], t);
        }
    }
    return r;
}

float4x4 lerpDecomposedComponents(const float4x4 &previous, const float4x4 &current, bool rows, bool translation,
                                  bool w, float t) {
    // Starting from current means that a group whose flag is off keeps its current values. rows
    // governs x, y and z of rows 0 to 2, translation those of row 3, and w the whole last column.
    float4x4 r = current;
    for (int i = 0; i < 4; i++) {
        if (i < 3 ? rows : translation) {
            for (int j = 0; j < 3; j++) {
                r.m[i][j] = lerp(previous.m[i][j], current.m[i][j], t);
            }
        }
        if (w) {
            r.m[i][3] = lerp(previous.m[i][3], current.m[i][3], t);
        }
    }
    return r;
}

float projectionNearDistance(const float4x4 &m) {
    // Finds the distance where clip z equals -w. With near 10 and far 100, m[2][2] is -1.2222,
    // m[2][3] is -1, m[3][2] is -22.222 and m[3][3] is 0, so -22.222 / -2.2222 gives 10. As the
    // first argument of max, the floor is also the result for a NaN quotient.
    return std::max(1e-5f, (m.m[3][2] + m.m[3][3]) / (m.m[2][2] + m.m[2][3]));
}

float projectionFarDistance(const float4x4 &m) {
    return std::max(1e-4f, (m.m[3][2] - m.m[3][3]) / (m.m[2][2] - m.m[2][3]));
}

float projectionFOV(const float4x4 &m) {
    // Full vertical angle in radians: m[2][3] = -1 and m[1][1] = 1 give 2 * atan(1), a quarter
    // turn. An orthographic matrix has m[2][3] = 0 and gets the floor.
    return std::max(0.01f, 2.0f * std::atan(-m.m[2][3] / m.m[1][1]));
}

float nextRandom(uint32_t &state) {
    // Relies on unsigned wraparound. The low 24 bits fit a float exactly, so the result stays
    // below 1; state 0 becomes 1013904223 and returns about 0.4334. The caller keeps the state,
    // and equal states repeat the sequence.
    state = state * 1664525u + 1013904223u;
    return float(state & 0xFFFFFFu) * 0x1p-24f;
}

float2 barycentricCoordinates(const float3 &q, const float3 &p0, const float3 &p1, const float3 &p2) {
    // Uses x and y only, and returns the weights of p1 and p2; p0 has the rest. For (0,0), (4,0),
    // (0,4) and q = (1,2), the doubled areas 4 and 8 over 16 give 0.25 and 0.5. Dividing by whole
    // cancels the winding, and the triangle must not be degenerate.
    const auto area = [](const float3 &a, const float3 &b, const float3 &c) {
        return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    };
    const float whole = area(p0, p1, p2);
    return {area(q, p2, p0) / whole, area(q, p0, p1) / whole};
}

bool decomposeMatrix(const float4x4 &input, DecomposedTransform &parts, bool &flipped) {
    float4x4 m = input;
    // The matrix is scaled so that m[3][3] becomes 1, which needs a divisor that is not near zero.
    if (std::fabs(m.m[3][3]) < epsilon) {
        return false;
    }
    const float w = m.m[3][3];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            m.m[i][j] /= w;
        }
    }
    float4x4 q = m;
    q.m[0][3] = q.m[1][3] = q.m[2][3] = 0.0f;
    q.m[3][3] = 1.0f;
    if (std::fabs(determinant(q)) < epsilon) {
        return false;
    }

    if (std::fabs(m.m[0][3]) < epsilon && std::fabs(m.m[1][3]) < epsilon && std::fabs(m.m[2][3]) < epsilon) {
        parts.perspective = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        // p x transpose(inverse(Q)): lane j is the dot of p with row j of the inverse.
        const float4x4 inv = inverse(q);
        const float p[4] = {m.m[0][3], m.m[1][3], m.m[2][3], m.m[3][3]};
        for (int j = 0; j < 4; j++) {
            lane(parts.perspective, j) = p[0] * inv.m[j][0] + p[1] * inv.m[j][1] + p[2] * inv.m[j][2] + p[3] * inv.m[j][3];
        }
    }

    parts.translation = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};

    float4 r[3];
    for (int i = 0; i < 3; i++) {
        r[i] = {m.m[i][0], m.m[i][1], m.m[i][2], 0.0f};
    }
    float4 &scale = parts.scale;
    float4 &skew = parts.skew;
    // Each row loses its share along the earlier axes; the rest gives its scale and a unit axis.
    // The shares are the skews, divided by the row's scale because composeMatrix multiplies scale
    // in after skew. Rows (2,0,0) and (3,4,0) give a raw skew.z of 3, scale.y 4 and a final skew.z
    // of 0.75, and 4 * (0.75, 1, 0) is the second row again.
    scale = {length3(r[0]), 0.0f, 0.0f, 0.0f};
    r[0] = scaled3(r[0], 1.0f / scale.x);
    skew.z = dot3(r[0], r[1]);
    r[1] = subtractScaled3(r[1], r[0], skew.z);
    scale.y = length3(r[1]);
    r[1] = scaled3(r[1], 1.0f / scale.y);
    skew.z /= scale.y;
    skew.y = dot3(r[0], r[2]);
    r[2] = subtractScaled3(r[2], r[0], skew.y);
    skew.x = dot3(r[1], r[2]);
    r[2] = subtractScaled3(r[2], r[1], skew.x);
    scale.z = length3(r[2]);
    r[2] = scaled3(r[2], 1.0f / scale.z);
    skew.y /= scale.z;
    skew.x /= scale.z;

    // A negative triple product means mirrored axes, which a quaternion cannot express. Negating
    // all axes and all scales leaves their products unchanged and makes the axes a proper
    // rotation.
    flipped = dot3(r[0], cross3(r[1], r[2])) < 0.0f;
    parts.flipped = flipped ? 1 : 0;
    if (flipped) {
        scale = {-scale.x, -scale.y, -scale.z, scale.w};
        for (float4 &row : r) {
            row = scaled3(row, -1.0f);
        }
    }

    float4 &rotation = parts.rotation;
    const float trace = r[0].x + r[1].y + r[2].z;
    // s is twice the component taken from the root, and the others are divided by it. A positive
    // trace keeps w well above zero: the identity has trace 3, so s = 2 and w = 1.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        rotation.w = 0.5f * s;
        s = 0.5f / s;
        rotation.x = s * (r[1].z - r[2].y);
        rotation.y = s * (r[2].x - r[0].z);
        rotation.z = s * (r[0].y - r[1].x);
    } else {
        const float d[3][3] = {{r[0].x, r[0].y, r[0].z}, {r[1].x, r[1].y, r[1].z}, {r[2].x, r[2].y, r[2].z}};
        // Here w may be near zero, so the largest diagonal element picks another component as
        // divisor. A half turn about z has the diagonal -1, -1, 1, so i = 2, s = 2 and z = 1.
        int i = 0;
        if (d[1][1] > d[0][0]) {
            i = 1;
        }
        if (d[2][2] > d[i][i]) {
            i = 2;
        }
        static constexpr int next[3] = {1, 2, 0};
        const int j = next[i];
        const int k = next[j];
        float q[3];
        float s = std::sqrt(d[i][i] - d[j][j] - d[k][k] + 1.0f);
        q[i] = 0.5f * s;
        s = 0.5f / s;
        q[j] = s * (d[i][j] + d[j][i]);
        q[k] = s * (d[i][k] + d[k][i]);
        rotation = {q[0], q[1], q[2], s * (d[j][k] - d[k][j])};
    }
    return true;
}

float4x4 composeMatrix(const DecomposedTransform &parts) {
    // M = scale x skew x rotation x translation x perspective; built from the right.
    float4x4 m = float4x4::identity();
    for (int i = 0; i < 4; i++) {
        m.m[i][3] = lane(parts.perspective, i);
    }
    m = translationMatrix({parts.translation.x, parts.translation.y, parts.translation.z}) * m;

    const float4 &q = parts.rotation;
    // The signs mirror those used to extract the quaternion in decomposeMatrix, so both have to
    // change together. The formula expects unit length.
    float4x4 rotation = float4x4::identity();
    rotation.m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    rotation.m[0][1] = 2.0f * (q.x * q.y + q.z * q.w);
    rotation.m[0][2] = 2.0f * (q.x * q.z - q.y * q.w);
    rotation.m[1][0] = 2.0f * (q.x * q.y - q.z * q.w);
    rotation.m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    rotation.m[1][2] = 2.0f * (q.y * q.z + q.x * q.w);
    rotation.m[2][0] = 2.0f * (q.x * q.z + q.y * q.w);
    rotation.m[2][1] = 2.0f * (q.y * q.z - q.x * q.w);
    rotation.m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    m = rotation * m;

    // Order matters: skew.x adds row 1 to row 2 while row 1 is still unskewed, and skew.z changes
    // row 1 last. The other way round, row 2 would pick up an extra part of row 0.
    const float skewTerms[3] = {parts.skew.x, parts.skew.y, parts.skew.z};
    static constexpr int skewRow[3] = {2, 2, 1};
    static constexpr int skewColumn[3] = {1, 0, 0};
    for (int i = 0; i < 3; i++) {
        if (skewTerms[i] != 0.0f) {
            float4x4 skew = float4x4::identity();
            skew.m[skewRow[i]][skewColumn[i]] = skewTerms[i];
            m = skew * m;
        }
    }

    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++) {
            m.m[i][j] *= lane(parts.scale, i);
        }
    }
    return m;
}

DecomposedTransform interpolateDecomposed(const DecomposedTransform &a, const DecomposedTransform &b, float t,
                                          bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                          bool slerp) {
    // Starts as a copy of b, so a part whose flag is off takes b's value at once.
    DecomposedTransform r = b;
    if (translation) {
        r.translation = lerp3(a.translation, b.translation, t);
    }
    if (scale) {
        r.scale = lerp3(a.scale, b.scale, t);
    }
    if (skew) {
        r.skew = lerp3(a.skew, b.skew, t);
    }
    if (perspective) {
        r.perspective = lerp4(a.perspective, b.perspective, t);
    }
    if (rotation) {
        float4 target = b.rotation;
        float dot = dot4(a.rotation, target);
        // q and -q are the same rotation, so a target on the far side is negated to take the
        // shorter way. The inverted test sends a zero or NaN dot through here too.
        if (!(dot > 0.0f)) {
            target = {-target.x, -target.y, -target.z, -target.w};
            dot = -dot;
        }
        float factor = t;
        if (slerp) {
            const float theta = polynomialAcos(std::clamp(dot, -1.0f, 1.0f));
            const float sinTheta = polynomialSin(theta);
            // Equal rotations give theta 0 and a zero sine, so t is used as it is instead of
            // dividing by zero.
            factor = sinTheta == 0.0f ? t : polynomialSin(t * theta) / sinTheta;
        }
        float4 q = lerp4(a.rotation, target, factor);
        const float length = std::sqrt(dot4(q, q));
        r.rotation = {q.x / length, q.y / length, q.z / length, q.w / length};
    }
    r.flipped = 0;
    r.valid = 1;
    return r;
}

float4x4 fixedMatrixToFloat(const uint32_t *words) {
    float4x4 r;
    // The 16 words hold the integer halves first and the fraction halves eight words later, two
    // elements per word, the earlier in the high half. Joined as signed 16.16, 0x0001 with 0x8000
    // gives 98304 / 65536 = 1.5, and 0xFFFF with 0x8000 gives -0.5.
    for (int element = 0; element < 16; element++) {
        const int word = element / 2;
        const uint32_t shift = (element & 1) ? 0 : 16;
        const uint32_t integer = (words[word] >> shift) & 0xFFFF;
        const uint32_t fraction = (words[8 + word] >> shift) & 0xFFFF;
        r.m[element / 4][element % 4] = float(int32_t((integer << 16) | fraction)) / 65536.0f;
    }
    return r;
}

float setMatrixInteger(float4x4 &matrix, int row, int column, int16_t integer) {
    float &e = matrix.m[row][column];
    // Keeps the lower 16 bits of the 16.16 form: 1.5 with integer 3 becomes 3.5, and -0.5 with
    // integer 2 becomes 2.5. The element times 65536 has to fit an int32_t.
    const uint32_t fraction = uint16_t(int32_t(e * 65536.0f));
    e = float(int32_t((uint32_t(uint16_t(integer)) << 16) | fraction)) / 65536.0f;
    return e;
}

float setMatrixFraction(float4x4 &matrix, int row, int column, uint16_t fraction) {
    float &e = matrix.m[row][column];
    // Keeps the upper half instead: with fraction 0x4000, 1.5 becomes 1.25 and -0.5 becomes -0.75.
    // Float holds 24 significant bits, so magnitudes from 256 up can lose the lowest fraction
    // bits.
    e = float(int32_t((uint32_t(int32_t(e * 65536.0f)) & 0xFFFF0000u) | fraction)) / 65536.0f;
    return e;
}

bool isOrthographicProjection(const float4x4 &m) {
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

bool isIdentity(const float4x4 &m) {
    return m == float4x4::identity();
}

bool needsDecomposition(const float4x4 &m) {
    // False near 0, where dividing by the element fails, and near 1, where the matrix is already
    // normalized; 2 gives true.
    return std::fabs(m.m[3][3]) >= 1e-6f && std::fabs(1.0f - m.m[3][3]) >= 1e-6f;
}

void decomposeViewProjection(const float4x4 &M, float4x4 &V, float4x4 &P) {
    // Solves M = V * P for a P with -1 at [2][3] and 0 at [3][3], which makes column 3 of M minus
    // column 2 of V. V and P are written before M is fully read, so neither may be the same object
    // as M.
    V = float4x4::identity();
    P = float4x4::identity();
    P.m[2][3] = -1.0f;
    P.m[3][3] = 0.0f;
    for (int i = 0; i < 4; i++) {
        V.m[i][2] = -M.m[i][3];
    }
    // For a true product, rows 0 to 2 agree on P[2][2]; the one with the largest divisor loses the
    // least precision.
    int k = 0;
    for (int i = 1; i < 3; i++) {
        if (std::fabs(M.m[i][3]) > std::fabs(M.m[k][3])) {
            k = i;
        }
    }
    P.m[2][2] = M.m[k][2] / V.m[k][2];
    P.m[3][2] = M.m[3][2] - P.m[2][2] * V.m[3][2];
    const float sx = std::sqrt(M.m[0][0] * M.m[0][0] + M.m[1][0] * M.m[1][0] + M.m[2][0] * M.m[2][0]);
    const float sy = std::sqrt(M.m[0][1] * M.m[0][1] + M.m[1][1] * M.m[1][1] + M.m[2][1] * M.m[2][1]);
    P.m[0][0] = sx;
    P.m[1][1] = sy;
    for (int i = 0; i < 4; i++) {
        V.m[i][0] = M.m[i][0] / sx;
        V.m[i][1] = M.m[i][1] / sy;
    }
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            // A NaN, such as from 0 / 0 above, falls back to V = identity and P = M, whose product
            // is still M.
            if (std::isnan(V.m[i][j]) || std::isnan(P.m[i][j])) {
                V = float4x4::identity();
                P = M;
                return;
            }
        }
    }
}

float4x4 inverse(const float4x4 &a) {
    // Each entry is a cofactor stored in transposed place and divided by the determinant at the
    // end. The matrix must be invertible; decomposeMatrix tests that before calling.
    const float *m = &a.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    float4x4 r;
    for (int i = 0; i < 16; i++) {
        (&r.m[0][0])[i] = inv[i] / det;
    }
    return r;
}

} // namespace Math
} // namespace Tolvo
