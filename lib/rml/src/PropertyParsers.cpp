/*
 * Turns the text of a style value into a typed Property: a value plus the unit that says how to
 * read it. Numbers pass through ParseNumberAndUnit, which cuts the suffix off, and UnitFromSuffix,
 * which names it; the caller then decides which units it takes and what a bare number means. The
 * parsers write to the property after the whole text is accepted, so a false return leaves it as
 * it was. Surrounding whitespace and letter case do not matter, except that string values keep
 * their case.
 */
#include "PropertyParsers.h"

#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/Transform.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Rml {

// The number must start the text, since std::from_chars skips no whitespace. On a false return
// `number` may already be overwritten, as with "inf".
bool ParseNumberAndUnit(const String& text, float& number, String& unit) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars takes a minus sign but no plus, so "+5px" needs the plus skipped first.
  if (begin != end && *begin == '+') ++begin;
  auto result = std::from_chars(begin, end, number);
  // A number too large for a float comes back as an error code, while "inf" and "nan" parse
  // without error and need the isfinite test.
  if (result.ec != std::errc() || !std::isfinite(number)) return false;
  // The rest is not checked here. "2em" gives 2 and "em", because an e without digits after it is
  // no exponent; "12 px" gives " px", which UnitFromSuffix does not know.
  unit.assign(result.ptr, end);
  return true;
}

Unit UnitFromSuffix(const String& suffix) {
  static const std::pair<const char*, Unit> table[] = {
      {"", Unit::NUMBER}, {"px", Unit::PX},   {"dp", Unit::DP},   {"%", Unit::PERCENT}, {"em", Unit::EM},
      {"rem", Unit::REM}, {"deg", Unit::DEG}, {"rad", Unit::RAD},
  };
  for (const auto& [name, unit] : table)
    if (StringUtilities::StringCompareCaseInsensitive(suffix, name)) return unit;
  return Unit::UNKNOWN;
}

bool PropertyParserNumber::ParseValue(Property& property, const String& value, const ParameterMap&) const {
  float number = 0;
  String suffix;
  if (!ParseNumberAndUnit(StringUtilities::StripWhitespace(value), number, suffix)) return false;
  Unit unit = UnitFromSuffix(suffix);
  if (unit == Unit::NUMBER) {
    // `unitless_` wins when it is set. Otherwise zero alone can pass: with `zero_unit_` PX, "0"
    // becomes 0px and "5" is refused. With the default `zero_unit_`, UNKNOWN, a bare zero is
    // refused too. The result is not checked against `units_`.
    unit = unitless_ != Unit::UNKNOWN ? unitless_ : number == 0 ? zero_unit_ : Unit::UNKNOWN;
    if (unit == Unit::UNKNOWN) return false;
  } else if (!Any(unit & units_)) {
    // Units combine as bit flags, so one mask can admit several of them.
    return false;
  }
  property.value = number;
  property.unit = unit;
  return true;
}

bool PropertyParserKeyword::ParseValue(Property& property, const String& value, const ParameterMap& parameters) const {
  // The text is lower-cased before the lookup, so a parameter registered with capitals is not
  // found.
  auto it = parameters.find(StringUtilities::ToLower(StringUtilities::StripWhitespace(value)));
  if (it == parameters.end()) return false;
  property.value = it->second;
  property.unit = Unit::KEYWORD;
  return true;
}

bool PropertyParserString::ParseValue(Property& property, const String& value, const ParameterMap&) const {
  String text = StringUtilities::StripWhitespace(value);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  // Quotes of different kinds stay, and so do spaces inside the quotes, as stripping came first.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  property.value = std::move(text);
  property.unit = Unit::STRING;
  return true;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Clamping comes before the cast because converting a float outside the range of a byte is
// undefined. The fraction is cut off, not rounded.
byte clamp_channel(float v) { return static_cast<byte>(std::clamp(v, 0.f, 255.f)); }

// "50%" is 50 * 2.55 = 127.5 and becomes 127; "300" becomes 255. Alpha takes the same path, so a
// bare alpha runs from 0 to 255, and "0.5" becomes 0.
bool parse_channel(const String& part, byte& out) {
  float number = 0;
  String suffix;
  if (!ParseNumberAndUnit(part, number, suffix)) return false;
  if (suffix == "%")
    out = clamp_channel(number * 2.55f);
  else if (suffix.empty())
    out = clamp_channel(number);
  else
    return false;
  return true;
}

}  // namespace

bool PropertyParserColour::ParseValue(Property& property, const String& value_text, const ParameterMap&) const {
  const String value = StringUtilities::StripWhitespace(value_text);
  if (value.empty()) return false;
  Colourb colour;
  if (value[0] == '#') {
    const size_t n = value.size() - 1;
    // These lengths give three or four channels, which also keeps the loop inside `channels`.
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    const size_t width = n <= 4 ? 1 : 2;
    // Alpha starts at 255, so the forms without alpha are opaque.
    byte channels[4] = {0, 0, 0, 255};
    for (size_t c = 0; c < n / width; ++c) {
      int v = 0;
      for (size_t d = 0; d < width; ++d) {
        const int digit = hex_digit(value[1 + c * width + d]);
        if (digit < 0) return false;
        v = v * 16 + digit;
      }
      // A single digit stands for itself doubled: 8 becomes 8 * 17 = 136, which is 0x88, and f
      // becomes 255.
      channels[c] = static_cast<byte>(width == 1 ? v * 17 : v);
    }
    colour = Colourb(channels[0], channels[1], channels[2], channels[3]);
  } else if (StringUtilities::ToLower(value.substr(0, 3)) == "rgb") {
    const size_t open = value.find('(');
    const size_t close = value.rfind(')');
    if (open == String::npos || close == String::npos || close < open) return false;
    StringList parts;
    StringUtilities::ExpandString(parts, value.substr(open + 1, close - open - 1), ',');
    const bool has_alpha = value.size() > 3 && (value[3] == 'a' || value[3] == 'A');
    // The name fixes the count, three for "rgb" and four for "rgba"; this also bounds the index
    // into `channels`.
    if (parts.size() != (has_alpha ? 4u : 3u)) return false;
    byte channels[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < parts.size(); ++i)
      if (!parse_channel(parts[i], channels[i])) return false;
    colour = Colourb(channels[0], channels[1], channels[2], channels[3]);
  } else {
    // Built on first use and then shared. Keys must be lower case to match the lookup;
    // "transparent" is the entry that sets its own alpha.
    static const UnorderedMap<String, Colourb> names = {
        {"black", {0, 0, 0}},         {"silver", {192, 192, 192}}, {"gray", {128, 128, 128}},
        {"grey", {128, 128, 128}},    {"white", {255, 255, 255}},  {"maroon", {128, 0, 0}},
        {"red", {255, 0, 0}},         {"orange", {255, 165, 0}},   {"purple", {128, 0, 128}},
        {"fuchsia", {255, 0, 255}},   {"green", {0, 128, 0}},      {"lime", {0, 255, 0}},
        {"olive", {128, 128, 0}},     {"yellow", {255, 255, 0}},   {"navy", {0, 0, 128}},
        {"blue", {0, 0, 255}},        {"teal", {0, 128, 128}},     {"aqua", {0, 255, 255}},
        {"transparent", {0, 0, 0, 0}}, {"whitesmoke", {245, 245, 245}},
    };
    auto it = names.find(StringUtilities::ToLower(value));
    if (it == names.end()) return false;
    colour = it->second;
  }
  property.value = colour;
  property.unit = Unit::COLOUR;
  return true;
}

namespace {

// Reads one function argument. A bare number takes the unit `unitless` and must then be in
// `allowed` like the rest: with lengths and PX, "10" is 10px and "10deg" is refused. `out` is
// written on success alone.
bool parse_numeric(const String& text, Unit allowed, Unit unitless, NumericValue& out) {
  float number = 0;
  String suffix;
  if (!ParseNumberAndUnit(text, number, suffix)) return false;
  Unit unit = UnitFromSuffix(suffix);
  if (unit == Unit::NUMBER) unit = unitless;
  if (unit == Unit::UNKNOWN || !Any(unit & allowed)) return false;
  out = {number, unit};
  return true;
}

}  // namespace

bool PropertyParserTransform::ParseValue(Property& property, const String& value_text, const ParameterMap&) const {
  const String value = StringUtilities::StripWhitespace(value_text);
  if (StringUtilities::ToLower(value) == "none") {
    // "none" is stored as a null pointer with the TRANSFORM unit, so code that reads the property
    // must expect null.
    property.value = TransformPtr();
    property.unit = Unit::TRANSFORM;
    return true;
  }
  Vector<TransformPrimitive> primitives;
  size_t pos = 0;
  while (pos < value.size()) {
    while (pos < value.size() && StringUtilities::IsWhitespace(value[pos])) ++pos;
    if (pos == value.size()) break;
    // Both searches start at `pos`, past the functions already read. A function whose ")" comes
    // before its "(" is refused.
    const size_t open = value.find('(', pos);
    const size_t close = value.find(')', pos);
    if (open == String::npos || close == String::npos || close < open) return false;
    const String name = StringUtilities::ToLower(StringUtilities::StripWhitespace(value.substr(pos, open - pos)));
    StringList args;
    StringUtilities::ExpandString(args, value.substr(open + 1, close - open - 1), ',');
    pos = close + 1;

    const Unit lengths = Unit::LENGTH_PERCENT;
    NumericValue a, b;
    if (name == "translate" && (args.size() == 1 || args.size() == 2)) {
      if (!parse_numeric(args[0], lengths, Unit::PX, a)) return false;
      // A missing second argument means no vertical move: "translate(10px)" is 10px, 0px. For
      // scale it repeats the first.
      b = {0, Unit::PX};
      if (args.size() == 2 && !parse_numeric(args[1], lengths, Unit::PX, b)) return false;
      primitives.emplace_back(Transforms::Translate2D(a, b));
    } else if (name == "translatex" && args.size() == 1) {
      if (!parse_numeric(args[0], lengths, Unit::PX, a)) return false;
      primitives.emplace_back(Transforms::TranslateX(a.number, a.unit));
    } else if (name == "translatey" && args.size() == 1) {
      if (!parse_numeric(args[0], lengths, Unit::PX, a)) return false;
      primitives.emplace_back(Transforms::TranslateY(a.number, a.unit));
    } else if ((name == "scale" && (args.size() == 1 || args.size() == 2)) ||
               ((name == "scalex" || name == "scaley") && args.size() == 1)) {
      // Scale factors are plain numbers; "50%" fails because NUMBER is the single unit allowed.
      if (!parse_numeric(args[0], Unit::NUMBER, Unit::NUMBER, a)) return false;
      if (name == "scalex") {
        primitives.emplace_back(Transforms::ScaleX(a.number));
      } else if (name == "scaley") {
        primitives.emplace_back(Transforms::ScaleY(a.number));
      } else {
        // "scale(2)" doubles both axes.
        b = a;
        if (args.size() == 2 && !parse_numeric(args[1], Unit::NUMBER, Unit::NUMBER, b)) return false;
        primitives.emplace_back(Transforms::Scale2D(a.number, b.number));
      }
    } else if (name == "rotate" && args.size() == 1) {
      // An angle needs a unit, except for the exact text "0". The comma expression then sets `a`
      // to 0deg and yields true; "0.0" is still refused.
      if (!parse_numeric(args[0], Unit::ANGLE, Unit::UNKNOWN, a) && !(args[0] == "0" && (a = {0, Unit::DEG}, true)))
        return false;
      primitives.emplace_back(Transforms::Rotate2D(a.number, a.unit));
    } else {
      // An unknown name or a wrong number of arguments rejects the whole list, not just this
      // function.
      return false;
    }
  }
  // Reached with an empty list when the value is empty; having no transform must be written as
  // "none".
  if (primitives.empty()) return false;
  property.value = Transform::MakeProperty(std::move(primitives));
  property.unit = Unit::TRANSFORM;
  return true;
}

}  // namespace Rml
