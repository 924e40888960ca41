#pragma once
// One property value with its unit and where it came from.

#include "Unit.h"
#include "Variant.h"

#include <type_traits>

namespace Rml {

class PropertyDefinition;

struct PropertySource {
  String url;
  int line_number = 0;
  String rule_name;
};

struct Property {
  Property() = default;
  template <typename T>
  Property(T value_, Unit unit_, int specificity_ = -1) : unit(unit_), specificity(specificity_) {
    if constexpr (std::is_enum_v<T>)
      value = static_cast<int>(value_);
    else
      value = Variant(std::move(value_));
  }

  // The value in the unit's natural type (float for numbers and lengths, int for keywords).
  template <typename T> T Get() const { return value.Get<T>(); }
  String ToString() const;

  bool operator==(const Property& o) const { return unit == o.unit && value == o.value; }

  Variant value;
  Unit unit = Unit::UNKNOWN;
  int specificity = -1;
  const PropertyDefinition* definition = nullptr;
  int parser_index = -1;
  SharedPtr<const PropertySource> source;
};

}  // namespace Rml
