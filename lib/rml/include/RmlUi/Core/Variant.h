#pragma once
// A value of one of a few types, converted on request.

#include "Types.h"

#include <type_traits>
#include <variant>

namespace Rml {

class Variant {
 public:
  enum Type { NONE, BOOL, INT, INT64, UINT, FLOAT, DOUBLE, STRING, VECTOR2F, COLOURB, TRANSFORMPTR, VOIDPTR };

  Variant() = default;
  Variant(bool v) : value_(v) {}
  // Integers become INT (signed up to 32 bits), UINT (unsigned 32 bits) or INT64.
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Variant(T v) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
      value_ = static_cast<int>(v);
    else if constexpr (sizeof(T) == 4)
      value_ = static_cast<unsigned int>(v);
    else
      value_ = static_cast<int64_t>(v);
  }
  Variant(float v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(const char* v) : value_(String(v)) {}
  Variant(String v) : value_(std::move(v)) {}
  Variant(Vector2f v) : value_(v) {}
  Variant(Colourb v) : value_(v) {}
  Variant(TransformPtr v) : value_(std::move(v)) {}
  Variant(void* v) : value_(v) {}

  Type GetType() const { return static_cast<Type>(value_.index()); }
  void Clear() { value_ = std::monostate{}; }

  // Converts to T; gives `default_value` when the held value cannot become a T.
  template <typename T> T Get(T default_value = T()) const {
    T out = default_value;
    GetInto(out);
    return out;
  }
  bool GetInto(bool& out) const;
  bool GetInto(int& out) const;
  bool GetInto(int64_t& out) const;
  bool GetInto(unsigned int& out) const;
  bool GetInto(float& out) const;
  bool GetInto(double& out) const;
  bool GetInto(String& out) const;
  bool GetInto(Vector2f& out) const;
  bool GetInto(Colourb& out) const;
  bool GetInto(TransformPtr& out) const;
  bool GetInto(void*& out) const;

  // Same type and equal value.
  bool operator==(const Variant& other) const { return value_ == other.value_; }

 private:
  std::variant<std::monostate, bool, int, int64_t, unsigned int, float, double, String, Vector2f, Colourb,
               TransformPtr, void*>
      value_;
};

}  // namespace Rml
