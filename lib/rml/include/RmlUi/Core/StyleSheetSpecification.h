#pragma once
// The table of every property and shorthand the style sheets know, and the value parsers.
// Exists between Rml::Initialise and Rml::Shutdown.

#include "PropertyDefinition.h"
#include "PropertyDictionary.h"
#include "PropertyIdSet.h"

namespace Rml {

class StyleSheetSpecification {
 public:
  // The parser registered under `name` ("number", "length", "length_percent",
  // "number_length_percent", "angle", "keyword", "string", "color", "transform"), or null.
  static PropertyParser* GetParser(const String& name);
  // Registers `parser` under `name`; an existing name is replaced, and every property that uses
  // it parses through the new one from then on. The caller keeps ownership.
  static bool RegisterParser(const String& name, PropertyParser* parser);

  static const PropertyDefinition* GetProperty(PropertyId id);
  static const PropertyDefinition* GetProperty(const String& name);
  static PropertyId GetPropertyId(const String& name);
  static const String& GetPropertyName(PropertyId id);
  static ShorthandId GetShorthandId(const String& name);
  // Every property a shorthand sets, through nested shorthands too.
  static PropertyIdSet GetShorthandUnderlyingProperties(ShorthandId id);
  static const PropertyIdSet& GetRegisteredInheritedProperties();

  // Parses "name: value" into one or more properties (shorthands expand); false when invalid.
  static bool ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& property_name,
                                       const String& property_value);
  static bool ParsePropertyDeclaration(PropertyDictionary& dictionary, PropertyId id, const String& property_value);

  // Used by Rml::Initialise and Rml::Shutdown.
  static void Initialise();
  static void Shutdown();
};

}  // namespace Rml
