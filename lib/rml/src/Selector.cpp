/*
 * Parses a selector into compounds joined by combinators, computes its specificity and matches it
 * against elements. The parsing functions share the text and a position, which they move past what
 * they read, and a failure in one rejects the whole selector. Matching runs from right to left:
 * the last compound is tested on the element itself, the others on its ancestors. Tags and classes
 * are interned while parsing, so matching compares ids instead of text.
 */
#include "Selector.h"

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/StringUtilities.h>

#include <algorithm>

namespace Rml {
namespace {

// "." and ":" are not name characters because they begin the next part: reading "div.card" stops
// after "div".
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

String read_name(const String& text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && is_name_char(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// Counts ids, then classes, attributes and pseudo-classes, then tags.
void add_specificity(const CompoundSelector& c, int& ids, int& classes, int& tags) {
  ids += c.id ? 1 : 0;
  classes += static_cast<int>(c.classes.size() + c.attributes.size()) + std::popcount(c.pseudo_classes) +
             (c.first_child ? 1 : 0) + (c.last_child ? 1 : 0);
  tags += c.tag ? 1 : 0;
  // A negation counts by its contents, so ":not(.a)" weighs as much as ".a".
  for (const CompoundSelector& n : c.negations) add_specificity(n, ids, classes, tags);
}

bool parse_compound(const String& text, size_t& pos, CompoundSelector& out);

bool parse_pseudo(const String& text, size_t& pos, CompoundSelector& out) {
  // The caller has consumed one colon, so another one means the "::" form.
  const bool element = pos < text.size() && text[pos] == ':';
  if (element) ++pos;
  const String name = StringUtilities::ToLower(read_name(text, pos));
  if (name.empty()) return false;
  if (element || name == "before" || name == "after") {
    // Pseudo-elements parse successfully but are marked to match nothing, so the selector is not
    // reported as malformed.
    out.never = true;
    return true;
  }
  if (name == "not") {
    if (pos >= text.size() || text[pos] != '(') return false;
    // The first ")" ends the argument, so a :not inside a :not is refused.
    const size_t close = text.find(')', pos);
    if (close == String::npos) return false;
    const String inner = StringUtilities::StripWhitespace(text.substr(pos + 1, close - pos - 1));
    size_t inner_pos = 0;
    CompoundSelector negation;
    // The argument must be one compound, read to its end; ":not(a b)" fails because "b" is left
    // over.
    if (!parse_compound(inner, inner_pos, negation) || inner_pos != inner.size()) return false;
    out.negations.push_back(std::move(negation));
    pos = close + 1;
    return true;
  }
  if (name == "first-child") {
    out.first_child = true;
  } else if (name == "last-child") {
    out.last_child = true;
  } else {
    out.pseudo_classes |= PseudoClassBit(name);
  }
  return true;
}

// Starts just after the "[". "[type]" tests for presence alone, while "[type=text]" also compares
// the value; quotes around the value are optional.
bool parse_attribute(const String& text, size_t& pos, CompoundSelector& out) {
  const size_t close = text.find(']', pos);
  if (close == String::npos) return false;
  const String inner = text.substr(pos, close - pos);
  pos = close + 1;
  AttributeTest test;
  const size_t equals = inner.find('=');
  // Without "=", `equals` is npos and substr takes the whole text as the name.
  const String name = StringUtilities::StripWhitespace(inner.substr(0, equals));
  if (name.empty()) return false;
  test.name = InternName(name);
  test.name_text = name;
  if (equals != String::npos) {
    String value = StringUtilities::StripWhitespace(inner.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    test.has_value = true;
    test.value = std::move(value);
  }
  out.attributes.push_back(std::move(test));
  return true;
}

bool parse_compound(const String& text, size_t& pos, CompoundSelector& out) {
  const size_t start = pos;
  // "*" leaves `tag` at 0, which matches all tags.
  if (pos < text.size() && text[pos] == '*') {
    ++pos;
  } else if (pos < text.size() && is_name_char(text[pos])) {
    // Tags are lower-cased, as the markup reader does with its own; classes and ids keep their
    // case.
    out.tag = InternName(StringUtilities::ToLower(read_name(text, pos)));
  }
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '.') {
      ++pos;
      const String name = read_name(text, pos);
      if (name.empty()) return false;
      out.classes.push_back(InternName(name));
    } else if (c == '#') {
      ++pos;
      const String name = read_name(text, pos);
      if (name.empty()) return false;
      out.id = InternName(name);
      out.id_text = name;
    } else if (c == ':') {
      ++pos;
      if (!parse_pseudo(text, pos, out)) return false;
    } else if (c == '[') {
      ++pos;
      if (!parse_attribute(text, pos, out)) return false;
    } else {
      break;
    }
  }
  // False when nothing was read, as for a selector that begins with ">". This also ensures that
  // the loop in ParseSelector moves forward.
  return pos != start;
}

}  // namespace

bool ParseSelector(const String& source, Selector& selector) {
  const String text = StringUtilities::StripWhitespace(source);
  // Cleared first, so after a failure `selector` holds the parts read so far and a specificity of
  // 0.
  selector = {};
  size_t pos = 0;
  auto combinator = CompoundSelector::Combinator::Descendant;
  while (pos < text.size()) {
    CompoundSelector compound;
    // A combinator is stored on the compound to its right: in "a > b" it is b that holds Child.
    compound.combinator = combinator;
    if (!parse_compound(text, pos, compound)) return false;
    selector.parts.push_back(std::move(compound));
    bool space = false;
    while (pos < text.size() && StringUtilities::IsWhitespace(text[pos])) {
      ++pos;
      space = true;
    }
    combinator = CompoundSelector::Combinator::Descendant;
    if (pos < text.size() && text[pos] == '>') {
      combinator = CompoundSelector::Combinator::Child;
      ++pos;
      while (pos < text.size() && StringUtilities::IsWhitespace(text[pos])) ++pos;
    } else if (!space && pos < text.size()) {
      // A compound must be followed by a space, ">" or the end; "a+b" stops here at the "+".
      return false;
    }
    if (combinator == CompoundSelector::Combinator::Child && pos == text.size()) return false;
  }
  if (selector.parts.empty()) return false;
  int ids = 0, classes = 0, tags = 0;
  for (const CompoundSelector& c : selector.parts) add_specificity(c, ids, classes, tags);
  // Ids outweigh classes and classes outweigh tags while each count stays below 1000.
  // "div.card:hover" has two in the class group and one tag, giving 2001.
  selector.specificity = ids * 1000000 + classes * 1000 + tags;
  return true;
}

class SelectorMatcher {
 public:
  // The first or last DOM child of e's parent that is an element (text is skipped).
  static const Element* EdgeChild(const Element* e, bool first) {
    const Element* parent = e->parent_;
    if (!parent) return nullptr;
    const int n = parent->GetNumChildren();
    for (int k = 0; k < n; ++k) {
      // Counts from the front or from the back. The index stays below GetNumChildren, so entries
      // of `children_` past that count are not considered.
      const Element* child = parent->children_[size_t(first ? k : n - 1 - k)].get();
      if (!child->text_node_) return child;
    }
    return nullptr;
  }

  static bool Compound(const CompoundSelector& c, const Element* e) {
    if (c.never) return false;
    if (c.tag && c.tag != e->tag_name_) return false;
    if (c.id && c.id_text != e->id_) return false;
    for (NameId cls : c.classes)
      if (std::find(e->class_names_.begin(), e->class_names_.end(), cls) == e->class_names_.end()) return false;
    // All the bits asked for must be set on the element; further bits do no harm.
    if ((e->pseudo_mask_ & c.pseudo_classes) != c.pseudo_classes) return false;
    for (const AttributeTest& test : c.attributes) {
      auto it = e->attributes_.find(test.name_text);
      if (it == e->attributes_.end()) return false;
      if (test.has_value && it->second.Get<String>() != test.value) return false;
    }
    if (c.first_child && EdgeChild(e, true) != e) return false;
    if (c.last_child && EdgeChild(e, false) != e) return false;
    // The element fails if one of the negations matches it. A negated pseudo-element matches
    // nothing, so ":not(::before)" excludes no element.
    for (const CompoundSelector& n : c.negations)
      if (Compound(n, e)) return false;
    return true;
  }

  // True when part `i` matches `e` and the parts to its left match ancestors of `e` in the
  // required relation.
  static bool From(const Selector& s, size_t i, const Element* e) {
    if (!Compound(s.parts[i], e)) return false;
    if (i == 0) return true;
    if (s.parts[i].combinator == CompoundSelector::Combinator::Child) return e->parent_ && From(s, i - 1, e->parent_);
    // Each ancestor is tried, as the nearest match may fail further left. For "a > b c" with c in
    // b in b in a, the inner b has no a as its parent, but the outer one does.
    for (const Element* p = e->parent_; p; p = p->parent_)
      if (From(s, i - 1, p)) return true;
    return false;
  }
};

bool MatchesSelector(const Selector& selector, const Element* element) {
  // Needs at least one part, which a successful ParseSelector provides; with none, the index would
  // wrap around.
  return SelectorMatcher::From(selector, selector.parts.size() - 1, element);
}

}  // namespace Rml
