#pragma once
// A 4x4 float matrix stored column by column (element [c * 4 + r]), as the render back ends take it.

#include <cmath>

#include "Types.h"

namespace Rml {

class Matrix4f {
 public:
  // The identity.
  constexpr Matrix4f() : m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

  static constexpr Matrix4f Identity() { return Matrix4f(); }
  static Matrix4f FromColumnMajor(const float* values) {
    Matrix4f m;
    for (int i = 0; i < 16; ++i) m.m_[i] = values[i];
    return m;
  }
  // Maps x in [left, right] to [-1, 1], y in [bottom, top] to [-1, 1] and z in [near, far] to [-1, 1].
  static Matrix4f ProjectOrtho(float left, float right, float bottom, float top, float z_near, float z_far) {
    Matrix4f m;
    m.m_[0] = 2.f / (right - left);
    m.m_[5] = 2.f / (top - bottom);
    m.m_[10] = -2.f / (z_far - z_near);
    m.m_[12] = -(right + left) / (right - left);
    m.m_[13] = -(top + bottom) / (top - bottom);
    m.m_[14] = -(z_far + z_near) / (z_far - z_near);
    return m;
  }
  static Matrix4f Translate(float x, float y, float z = 0.f) {
    Matrix4f m;
    m.m_[12] = x;
    m.m_[13] = y;
    m.m_[14] = z;
    return m;
  }
  static Matrix4f Scale(float x, float y, float z = 1.f) {
    Matrix4f m;
    m.m_[0] = x;
    m.m_[5] = y;
    m.m_[10] = z;
    return m;
  }
  // About the z axis, in radians; positive turns x towards y (clockwise on a y-down screen).
  static Matrix4f RotateZ(float radians) {
    Matrix4f m;
    const float c = std::cos(radians), s = std::sin(radians);
    m.m_[0] = c;
    m.m_[1] = s;
    m.m_[4] = -s;
    m.m_[5] = c;
    return m;
  }

  float operator()(int row, int column) const { return m_[column * 4 + row]; }
  float& operator()(int row, int column) { return m_[column * 4 + row]; }
  const float* data() const { return m_; }

  Matrix4f operator*(const Matrix4f& o) const {
    Matrix4f r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        float sum = 0.f;
        for (int k = 0; k < 4; ++k) sum += m_[k * 4 + row] * o.m_[c * 4 + k];
        r.m_[c * 4 + row] = sum;
      }
    return r;
  }
  // The point (x, y, 0, 1) transformed, divided by w.
  Vector2f TransformPoint(Vector2f p) const {
    const float x = m_[0] * p.x + m_[4] * p.y + m_[12];
    const float y = m_[1] * p.x + m_[5] * p.y + m_[13];
    const float w = m_[3] * p.x + m_[7] * p.y + m_[15];
    return w != 0.f ? Vector2f(x / w, y / w) : Vector2f(x, y);
  }
  bool operator==(const Matrix4f& o) const {
    for (int i = 0; i < 16; ++i)
      if (m_[i] != o.m_[i]) return false;
    return true;
  }

 private:
  float m_[16];
};

}  // namespace Rml
