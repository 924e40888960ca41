#pragma once
// Turns the text of a property value into a Property.

#include "Property.h"

namespace Rml {

// Keyword (or other parameter) name to value, as given to AddParser.
using ParameterMap = UnorderedMap<String, int>;

class PropertyParser {
 public:
  virtual ~PropertyParser() = default;
  // True when `value` is valid for this parser; `property` then holds the value and its unit.
  virtual bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const = 0;
};

}  // namespace Rml
