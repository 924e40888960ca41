#pragma once
// A compiled set of style rules: selectors indexed by their rightmost id, class or tag, and the
// merged property sets of elements that match the same rules, cached.

#include "PropertyDictionary.h"

namespace Rml {

struct Selector;

// The properties of every rule that matched an element, merged in cascade order.
class ElementDefinition {
 public:
  const PropertyDictionary& GetProperties() const { return properties_; }
  const Property* GetProperty(PropertyId id) const { return properties_.GetProperty(id); }

 private:
  friend class StyleSheet;
  PropertyDictionary properties_;
};

class StyleSheet {
 public:
  StyleSheet();
  ~StyleSheet();
  StyleSheet(const StyleSheet&);
  StyleSheet& operator=(const StyleSheet&) = delete;

  // Adds the rules of `text` after the existing ones; false when parsing failed somewhere (the
  // valid rules are kept).
  bool ParseText(const String& text, const String& source_url, int begin_line_number = 1);
  // Appends the rules of `other`; they follow this sheet's rules in the cascade.
  void Merge(const StyleSheet& other);
  int GetNumRules() const;

  // The definition for `element`, or null when no rule matches.
  SharedPtr<const ElementDefinition> GetElementDefinition(const Element* element) const;
  // Whether a change of a class (kind 0), pseudo-class (1), attribute (2) or id (3) named `name`
  // can change the style of descendants, because a selector tests it left of its last compound.
  bool AffectsDescendants(int kind, uint64_t name) const;
  // Whether adding or removing a child can change its siblings' style.
  bool HasStructuralSelectors() const;

 private:
  struct Impl;
  UniquePtr<Impl> impl_;
};

}  // namespace Rml
