/*
 * Gives the containers, vectors, colours and element pointers the names that other headers build
 * on. Element, Variant and the other classes are only declared, so headers can mention them
 * without their definitions. Ownership shows in the type: ElementPtr and OwnedElementList own
 * their elements, while ElementList merely refers to them.
 */
#pragma once
// Basic value types shared by the whole toolkit.

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;
using byte = unsigned char;

template <typename T> using UniquePtr = std::unique_ptr<T>;
template <typename T> using SharedPtr = std::shared_ptr<T>;
template <typename T> using Vector = std::vector<T>;
template <typename K, typename V> using UnorderedMap = std::unordered_map<K, V>;
// The same type as UnorderedMap, so a function cannot be overloaded on the two.
template <typename K, typename V> using SmallUnorderedMap = std::unordered_map<K, V>;

template <typename T> struct Vector2 {
  T x{}, y{};
  constexpr Vector2() = default;
  constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
  // Explicit, so that a lone number never turns into a vector with two equal components unasked.
  constexpr explicit Vector2(T v) : x(v), y(v) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
  // With integers the division truncates: {7, 3} / 2 gives {3, 1}.
  constexpr Vector2 operator/(T s) const { return {x / s, y / s}; }
  constexpr Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  constexpr Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  constexpr bool operator==(const Vector2&) const = default;
};
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// Straight (not premultiplied) 8-bit colour.
struct Colourb {
  // A default colour is opaque black, not transparent.
  byte red = 0, green = 0, blue = 0, alpha = 255;
  constexpr Colourb() = default;
  constexpr Colourb(byte r, byte g, byte b, byte a = 255) : red(r), green(g), blue(b), alpha(a) {}
  constexpr bool operator==(const Colourb&) const = default;
};

// A Unicode code point.
enum class Character : char32_t { Null = 0, Replacement = 0xFFFD };

class Element;
class ElementDocument;
class ElementInstancer;
class Context;
class Event;
class EventListener;
class Transform;
class Variant;
struct Property;

using TransformPtr = SharedPtr<Transform>;

// Destroys an element through the instancer that made it (plain delete when none did).
struct ElementReleaser {
  // Defined out of line because Element is incomplete here and cannot be deleted from this header.
  void operator()(Element* element) const;
};
using ElementPtr = std::unique_ptr<Element, ElementReleaser>;
using OwnedElementList = std::vector<ElementPtr>;
using ElementList = std::vector<Element*>;

using Dictionary = std::map<String, Variant, std::less<>>;
using XMLAttributes = Dictionary;
using ElementAttributes = Dictionary;

}  // namespace Rml
