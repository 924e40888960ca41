#pragma once
// How one property is parsed, its default and whether it is inherited.

#include "ID.h"
#include "PropertyParser.h"

namespace Rml {

class PropertyDefinition {
 public:
  PropertyDefinition(PropertyId id, String default_value, bool inherited, bool forces_layout);

  // Parsers are tried in the order added. Parameters are "name, name=value, ...": a name
  // without a value gets its position in the list.
  PropertyDefinition& AddParser(const String& parser_name, const String& parameters = "");

  bool ParseValue(Property& property, const String& value) const;
  // The text of a property value (keywords by name).
  bool GetValue(String& value, const Property& property) const;

  PropertyId GetId() const { return id_; }
  bool IsInherited() const { return inherited_; }
  bool IsLayoutForced() const { return forces_layout_; }
  const Property& GetDefaultValue() const { return default_value_; }

 private:
  struct ParserEntry {
    int parser_index;
    ParameterMap parameters;
  };
  PropertyId id_;
  String default_text_;
  Property default_value_;
  bool inherited_;
  bool forces_layout_;
  Vector<ParserEntry> parsers_;
};

}  // namespace Rml
