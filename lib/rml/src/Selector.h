#pragma once
// Parsed selectors and their matching against elements.

#include <RmlUi/Core/Types.h>

#include "NameTable.h"

namespace Rml {

struct AttributeTest {
  NameId name = 0;
  String name_text;
  bool has_value = false;
  String value;
};

// One compound selector, such as "div.card:hover".
struct CompoundSelector {
  enum class Combinator : uint8_t { Descendant, Child };
  Combinator combinator = Combinator::Descendant;  // relation to the compound on its left
  NameId tag = 0;  // 0: any
  NameId id = 0;
  String id_text;  // matched against element ids as text: ids no selector names stay out of the name table
  Vector<NameId> classes;
  uint64_t pseudo_classes = 0;
  Vector<AttributeTest> attributes;
  Vector<CompoundSelector> negations;  // :not(...)
  bool first_child = false, last_child = false;
  bool never = false;  // a pseudo-element (::before, ::after): matches nothing
};

struct Selector {
  Vector<CompoundSelector> parts;  // left to right
  int specificity = 0;
};

// Parses one selector of a group ("a b.c > d:hover"); false when malformed.
bool ParseSelector(const String& text, Selector& selector);
bool MatchesSelector(const Selector& selector, const Element* element);

}  // namespace Rml
