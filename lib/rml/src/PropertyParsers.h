#pragma once
// The built-in value parsers.

#include <RmlUi/Core/PropertyParser.h>

namespace Rml {

// A number with a unit from `units`; a number without unit gets `unitless`
// (UNKNOWN refuses it, except zero, which becomes `zero_unit`).
class PropertyParserNumber final : public PropertyParser {
 public:
  PropertyParserNumber(Unit units, Unit unitless, Unit zero_unit = Unit::UNKNOWN)
      : units_(units), unitless_(unitless), zero_unit_(zero_unit) {}
  bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;

 private:
  Unit units_, unitless_, zero_unit_;
};

class PropertyParserKeyword final : public PropertyParser {
 public:
  bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

// Text, with one pair of surrounding quotes removed.
class PropertyParserString final : public PropertyParser {
 public:
  bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

// #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(r, g, b), rgba(r, g, b, a) with channels 0-255 or
// percentages, and the basic colour names.
class PropertyParserColour final : public PropertyParser {
 public:
  bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

// "none" or a list of translate, translateX/Y, scale, scaleX/Y and rotate functions.
class PropertyParserTransform final : public PropertyParser {
 public:
  bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

// Reads a number and its unit text; false when `text` does not start with a number.
bool ParseNumberAndUnit(const String& text, float& number, String& unit);
// The unit of a unit suffix ("px", "%", ...); UNKNOWN for anything else, NUMBER for "".
Unit UnitFromSuffix(const String& suffix);

}  // namespace Rml
