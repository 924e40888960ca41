#include "tolvo/renderer_math.h"

#include <cmath>

namespace Tolvo {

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

namespace Math {

float4x4 fixedMatrixToFloat(const uint32_t *words) {
    float4x4 r;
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
    const uint32_t fraction = uint16_t(int32_t(e * 65536.0f));
    e = float(int32_t((uint32_t(uint16_t(integer)) << 16) | fraction)) / 65536.0f;
    return e;
}

float setMatrixFraction(float4x4 &matrix, int row, int column, uint16_t fraction) {
    float &e = matrix.m[row][column];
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
    return std::fabs(m.m[3][3]) >= 1e-6f && std::fabs(1.0f - m.m[3][3]) >= 1e-6f;
}

void decomposeViewProjection(const float4x4 &M, float4x4 &V, float4x4 &P) {
    V = float4x4::identity();
    P = float4x4::identity();
    P.m[2][3] = -1.0f;
    P.m[3][3] = 0.0f;
    for (int i = 0; i < 4; i++) {
        V.m[i][2] = -M.m[i][3];
    }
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
            if (std::isnan(V.m[i][j]) || std::isnan(P.m[i][j])) {
                V = float4x4::identity();
                P = M;
                return;
            }
        }
    }
}

float4x4 inverse(const float4x4 &a) {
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
