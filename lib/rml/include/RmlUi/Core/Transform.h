/*
 * Holds a transform as plain data; no matrix is computed here. Translations and rotations store
 * numbers with units, scales store bare factors. TransformPrimitive wraps one such struct behind a
 * type tag, and Transform keeps the wrapped ones in the order they were added. Readers have to
 * check the tag before they touch the union.
 */
#pragma once
// A transform property value: an ordered list of 2D primitives (translate, scale, rotate).

#include "Types.h"
#include "Unit.h"

namespace Rml {

// Equality compares number and unit without converting, so 16 PX and 1 EM differ even where both
// resolve to the same length.
struct NumericValue {
  float number = 0;
  Unit unit = Unit::UNKNOWN;
  bool operator==(const NumericValue&) const = default;
};

namespace Transforms {
struct TranslateX { NumericValue values[1]; TranslateX(float x, Unit unit = Unit::PX) : values{{x, unit}} {} };
struct TranslateY { NumericValue values[1]; TranslateY(float y, Unit unit = Unit::PX) : values{{y, unit}} {} };
struct Translate2D {
  NumericValue values[2];
  Translate2D(float x, float y, Unit unit = Unit::PX) : values{{x, unit}, {y, unit}} {}
  // Allows a different unit on each axis, such as 50 PERCENT across and 10 PX down.
  Translate2D(NumericValue x, NumericValue y) : values{x, y} {}
};
struct ScaleX { float values[1]; ScaleX(float x) : values{x} {} };
struct ScaleY { float values[1]; ScaleY(float y) : values{y} {} };
struct Scale2D {
  float values[2];
  Scale2D(float xy) : values{xy, xy} {}
  Scale2D(float x, float y) : values{x, y} {}
};
struct Rotate2D { NumericValue values[1]; Rotate2D(float angle, Unit unit = Unit::DEG) : values{{angle, unit}} {} };
}  // namespace Transforms

struct TransformPrimitive {
  enum Type { TRANSLATEX, TRANSLATEY, TRANSLATE2D, SCALEX, SCALEY, SCALE2D, ROTATE2D };

  // Each constructor sets the tag together with its union member, which keeps the two in step.
  TransformPrimitive(Transforms::TranslateX p) : type(TRANSLATEX), translate_x(p) {}
  TransformPrimitive(Transforms::TranslateY p) : type(TRANSLATEY), translate_y(p) {}
  TransformPrimitive(Transforms::Translate2D p) : type(TRANSLATE2D), translate_2d(p) {}
  TransformPrimitive(Transforms::ScaleX p) : type(SCALEX), scale_x(p) {}
  TransformPrimitive(Transforms::ScaleY p) : type(SCALEY), scale_y(p) {}
  TransformPrimitive(Transforms::Scale2D p) : type(SCALE2D), scale_2d(p) {}
  TransformPrimitive(Transforms::Rotate2D p) : type(ROTATE2D), rotate_2d(p) {}

  Type type;
  // Only the member named by type is active. All members are trivially copyable and destructible,
  // so the implicit copy and destructor work; a member holding a string would break that.
  union {
    Transforms::TranslateX translate_x;
    Transforms::TranslateY translate_y;
    Transforms::Translate2D translate_2d;
    Transforms::ScaleX scale_x;
    Transforms::ScaleY scale_y;
    Transforms::Scale2D scale_2d;
    Transforms::Rotate2D rotate_2d;
  };
};

class Transform {
 public:
  Transform() = default;
  explicit Transform(Vector<TransformPrimitive> primitives) : primitives_(std::move(primitives)) {}
  static TransformPtr MakeProperty(Vector<TransformPrimitive> primitives) {
    return std::make_shared<Transform>(std::move(primitives));
  }

  void AddPrimitive(const TransformPrimitive& p) { primitives_.push_back(p); }
  void ClearPrimitives() { primitives_.clear(); }
  int GetNumPrimitives() const { return static_cast<int>(primitives_.size()); }
  // The index has to lie between 0 and GetNumPrimitives() - 1.
  const TransformPrimitive& GetPrimitive(int i) const { return primitives_[i]; }
  const Vector<TransformPrimitive>& GetPrimitives() const { return primitives_; }

 private:
  Vector<TransformPrimitive> primitives_;
};

}  // namespace Rml
