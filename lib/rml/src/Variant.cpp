/*
 * Converts the value a variant holds into the type the caller asks for, by visiting the held
 * alternative. Numbers, booleans and strings convert among one another, while vectors, colours,
 * transforms and pointers are handed out only as their own type. When a conversion returns false,
 * the caller's output keeps its previous value.
 */
#include <RmlUi/Core/Variant.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace Rml {
namespace {

// Shared by the numeric overloads. A held number is cast, so 2.9 becomes 2 for an int. A held
// string is parsed from its leading number and the rest is ignored: "12px" gives 12.
template <typename Out> bool arithmetic_into(const auto& value, Out& out) {
  using T = std::decay_t<decltype(value)>;
  if constexpr (std::is_arithmetic_v<T>) {
    out = static_cast<Out>(value);
    return true;
  } else if constexpr (std::is_same_v<T, String>) {
    const char* begin = value.data();
    const char* end = begin + value.size();
    while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
    if constexpr (std::is_floating_point_v<Out>) {
      char* parsed_end = nullptr;
      const String copy(begin, end);
      const double parsed = std::strtod(copy.c_str(), &parsed_end);
      // Nothing was consumed, so the string does not start with a number.
      if (parsed_end == copy.c_str()) return false;
      out = static_cast<Out>(parsed);
      return true;
    } else {
      // from_chars takes no leading plus sign, so it is skipped here.
      if (begin != end && *begin == '+') ++begin;
      Out parsed{};
      auto result = std::from_chars(begin, end, parsed);
      // Fails without digits and when the number does not fit the target type. A minus sign also
      // fails for unsigned targets.
      if (result.ec != std::errc()) return false;
      out = parsed;
      return true;
    }
  } else {
    return false;
  }
}

}  // namespace

bool Variant::GetInto(bool& out) const {
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_arithmetic_v<T>) {
          out = v != T{};
          return true;
        } else if constexpr (std::is_same_v<T, String>) {
          // Strings must match exactly: " true" with a leading space, "TRUE" or "2" are refused.
          if (v == "true" || v == "1") { out = true; return true; }
          if (v == "false" || v == "0") { out = false; return true; }
          return false;
        } else {
          return false;
        }
      },
      value_);
}

bool Variant::GetInto(int& out) const { return std::visit([&](const auto& v) { return arithmetic_into(v, out); }, value_); }
bool Variant::GetInto(int64_t& out) const { return std::visit([&](const auto& v) { return arithmetic_into(v, out); }, value_); }
bool Variant::GetInto(unsigned int& out) const { return std::visit([&](const auto& v) { return arithmetic_into(v, out); }, value_); }
bool Variant::GetInto(float& out) const { return std::visit([&](const auto& v) { return arithmetic_into(v, out); }, value_); }
bool Variant::GetInto(double& out) const { return std::visit([&](const auto& v) { return arithmetic_into(v, out); }, value_); }

bool Variant::GetInto(String& out) const {
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, String>) {
          // This branch and the bool one come before the integral test because bool is an integral
          // type and would otherwise print as "1" or "0".
          out = v;
        } else if constexpr (std::is_same_v<T, bool>) {
          out = v ? "true" : "false";
        } else if constexpr (std::is_integral_v<T>) {
          out = std::to_string(v);
        } else if constexpr (std::is_floating_point_v<T>) {
          char buffer[32];
          // Writes the shortest text that reads back as the same value, such as "0.1" for 0.1f. No
          // terminator is written, hence the explicit end pointer below.
          auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
          out.assign(buffer, result.ptr);
        } else {
          return false;
        }
        return true;
      },
      value_);
}

bool Variant::GetInto(Vector2f& out) const {
  if (auto* v = std::get_if<Vector2f>(&value_)) { out = *v; return true; }
  return false;
}
bool Variant::GetInto(Colourb& out) const {
  if (auto* v = std::get_if<Colourb>(&value_)) { out = *v; return true; }
  return false;
}
bool Variant::GetInto(TransformPtr& out) const {
  if (auto* v = std::get_if<TransformPtr>(&value_)) { out = *v; return true; }
  return false;
}
bool Variant::GetInto(void*& out) const {
  if (auto* v = std::get_if<void*>(&value_)) { out = *v; return true; }
  return false;
}

}  // namespace Rml
