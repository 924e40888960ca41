/*
 * Turns style sheet text into an indexed list of rules and works out which properties apply to an
 * element. ParseText cuts the text into blocks, parses their declarations and selectors, and adds
 * one rule per selector through AddRule, which also files it in a lookup bucket.
 * GetElementDefinition gathers candidates from the buckets that fit the element, tests them in
 * full, sorts the matches into cascade order and merges their properties. Results are cached by
 * the list of matched rules, so elements matching the same rules share one definition.
 */
#include <RmlUi/Core/StyleSheet.h>

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheetSpecification.h>

#include "Selector.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace Rml {

struct StyleSheet::Impl {
  // One selector with its declarations. Rules made from the same selector list, such as "a, b",
  // point to one shared dictionary.
  struct Rule {
    Selector selector;
    SharedPtr<const PropertyDictionary> properties;
  };
  // The buckets and the cache keys store positions in this vector, so rules may be appended but
  // not reordered or removed.
  Vector<Rule> rules;  // in source order

  // Rules by the most selective test of their last compound.
  UnorderedMap<NameId, Vector<int>> by_id, by_class, by_tag;
  // Rules whose last compound has no id, class or tag, for example one with just an attribute
  // test. They are candidates for every element.
  Vector<int> universal;

  // Names tested left of a selector's last compound: changing them can restyle descendants.
  std::unordered_set<uint64_t> ancestor_names[4];
  bool structural = false;  // some selector tests :first-child or :last-child

  // Guards the cache alone. Rules and buckets are read without a lock, so no rule may be added
  // while another thread is matching.
  mutable std::mutex cache_mutex;
  struct KeyHash {
    size_t operator()(const Vector<int>& key) const {
      size_t h = key.size();
      for (int v : key) h = h * 1000003u ^ size_t(v);
      return h;
    }
  };
  mutable std::unordered_map<Vector<int>, SharedPtr<const ElementDefinition>, KeyHash> cache;

  // Files the rule in exactly one bucket, trying id, then first class, then tag. "div.item.big"
  // goes under "item" alone, which is enough because a matching element must carry that class. The
  // selector needs at least one part, as back() is taken unchecked.
  void Index(int rule_index) {
    const CompoundSelector& last = rules[size_t(rule_index)].selector.parts.back();
    if (last.id)
      by_id[last.id].push_back(rule_index);
    else if (!last.classes.empty())
      by_class[last.classes.front()].push_back(rule_index);
    else if (last.tag)
      by_tag[last.tag].push_back(rule_index);
    else
      universal.push_back(rule_index);
    const auto& parts = rules[size_t(rule_index)].selector.parts;
    for (size_t i = 0; i + 1 < parts.size(); ++i) NoteAncestor(parts[i]);
    for (const CompoundSelector& part : parts) NoteStructural(part);
    // A :not() or structural test on the last compound still looks only at the element itself.
  }

  // Recurses into negations, so :not(:first-child) sets the flag as well.
  void NoteStructural(const CompoundSelector& c) {
    if (c.first_child || c.last_child) structural = true;
    for (const CompoundSelector& n : c.negations) NoteStructural(n);
  }

  void NoteAncestor(const CompoundSelector& c) {
    for (NameId cls : c.classes) ancestor_names[0].insert(cls);
    // Walks the set bits from lowest to highest and stores each as its own mask: 0b0110 inserts
    // 0b0010, then 0b0100.
    for (uint64_t bits = c.pseudo_classes; bits; bits &= bits - 1) ancestor_names[1].insert(bits & (~bits + 1));
    for (const AttributeTest& a : c.attributes) ancestor_names[2].insert(a.name);
    if (c.id) ancestor_names[3].insert(c.id);
    for (const CompoundSelector& n : c.negations) NoteAncestor(n);
  }

  void AddRule(Rule rule) {
    rules.push_back(std::move(rule));
    Index(static_cast<int>(rules.size()) - 1);
  }
};

StyleSheet::StyleSheet() : impl_(std::make_unique<Impl>()) {}
StyleSheet::~StyleSheet() = default;
// The copy gets its own mutex and an empty cache. Its rules are copied and indexed afresh, but
// still share the property dictionaries.
StyleSheet::StyleSheet(const StyleSheet& other) : impl_(std::make_unique<Impl>()) { Merge(other); }

int StyleSheet::GetNumRules() const { return static_cast<int>(impl_->rules.size()); }

void StyleSheet::Merge(const StyleSheet& other) {
  // Appended rules come after the existing ones, which places them later in the cascade at equal
  // specificity.
  for (const Impl::Rule& rule : other.impl_->rules) impl_->AddRule(rule);
  std::lock_guard lock(impl_->cache_mutex);
  impl_->cache.clear();
}

bool StyleSheet::HasStructuralSelectors() const { return impl_->structural; }

// The kind picks the set: 0 for classes, 1 for pudo-class bits, 2 for attributes, 3 for ids. With
// kind 1, name must be a single-bit mask, since that is how NoteAncestor stores them.
bool StyleSheet::AffectsDescendants(int kind, uint64_t name) const {
  return kind >= 0 && kind < 4 && impl_->ancestor_names[kind].count(name) != 0;
}

namespace {

// Removes comments, keeping line breaks so line numbers stay right.
String strip_comments(const String& text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      // A comment without an end runs to the end of the text.
      const size_t stop = end == String::npos ? text.size() : end + 2;
      for (size_t j = i; j < stop; ++j)
        if (text[j] == '\n') out += '\n';
      i = stop - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

int count_lines(const String& text, size_t begin, size_t end) {
  return static_cast<int>(std::count(text.begin() + long(begin), text.begin() + long(end), '\n'));
}

// Finds the '}' closing the block opened at `open`, skipping nested blocks and quoted text.
size_t find_block_end(const String& text, size_t open) {
  // Scanning starts on the opening brace itself, which raises the depth to 1; the brace that
  // brings it back to 0 is the match.
  int depth = 0;
  char quote = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return String::npos;
}

bool parse_declarations(const String& body, PropertyDictionary& properties, const String& source, int line) {
  bool ok = true;
  StringList declarations;
  // Semicolons inside quotes or parentheses stay within their declaration, and a trailing one adds
  // no empty entry.
  StringUtilities::ExpandString(declarations, body, ';');
  for (const String& declaration : declarations) {
    // Splitting at the first colon leaves later ones in the value.
    const size_t colon = declaration.find(':');
    if (colon == String::npos) {
      Log::Message(Log::LT_WARNING, "%s:%d: declaration without value: '%s'", source.c_str(), line, declaration.c_str());
      ok = false;
      // A bad declaration is logged and skipped while the rest of the block still applies; the
      // false result just reports it.
      continue;
    }
    const String name = StringUtilities::ToLower(StringUtilities::StripWhitespace(declaration.substr(0, colon)));
    String value = StringUtilities::StripWhitespace(declaration.substr(colon + 1));
    if (const size_t important = value.find("!important"); important != String::npos)
      value = StringUtilities::StripWhitespace(value.substr(0, important));
    if (!StyleSheetSpecification::ParsePropertyDeclaration(properties, name, value)) {
      Log::Message(Log::LT_WARNING, "%s:%d: invalid property '%s: %s'", source.c_str(), line, name.c_str(), value.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool StyleSheet::ParseText(const String& source_text, const String& source_url, int begin_line_number) {
  const String text = strip_comments(source_text);
  bool ok = true;
  size_t pos = 0;
  int line = begin_line_number;
  while (true) {
    const size_t open = text.find('{', pos);
    if (open == String::npos) {
      // White space after the last block is fine; anything else is reported.
      if (!StringUtilities::StripWhitespace(text.substr(pos)).empty()) {
        Log::Message(Log::LT_WARNING, "%s:%d: text after the last rule", source_url.c_str(), line);
        ok = false;
      }
      break;
    }
    const size_t close = find_block_end(text, open);
    if (close == String::npos) {
      Log::Message(Log::LT_WARNING, "%s:%d: block without end", source_url.c_str(), line);
      ok = false;
      break;
    }
    const String prelude = StringUtilities::StripWhitespace(text.substr(pos, open - pos));
    line += count_lines(text, pos, open);
    const int rule_line = line;
    line += count_lines(text, open, close);
    // Position and line must move on before the at-rule check below, or continue would meet the
    // same block again.
    pos = close + 1;
    if (!prelude.empty() && prelude[0] == '@') continue;  // at-rules (media, keyframes) are not supported

    auto properties = std::make_shared<PropertyDictionary>();
    if (!parse_declarations(text.substr(open + 1, close - open - 1), *properties, source_url, rule_line)) ok = false;
    // Must happen before the dictionary is shared, because rules hold it as const.
    properties->SetSourceOfAllProperties(std::make_shared<PropertySource>(PropertySource{source_url, rule_line, prelude}));

    StringList selectors;
    StringUtilities::ExpandString(selectors, prelude, ',');
    for (const String& text_selector : selectors) {
      Impl::Rule rule;
      if (!ParseSelector(text_selector, rule.selector)) {
        Log::Message(Log::LT_WARNING, "%s:%d: invalid selector '%s'", source_url.c_str(), rule_line, text_selector.c_str());
        ok = false;
        // One bad selector drops out alone; the others in the list still become rules.
        continue;
      }
      rule.properties = properties;
      impl_->AddRule(std::move(rule));
    }
  }
  std::lock_guard lock(impl_->cache_mutex);
  impl_->cache.clear();
  return ok;
}

SharedPtr<const ElementDefinition> StyleSheet::GetElementDefinition(const Element* element) const {
  const Impl& impl = *impl_;
  // Reused between calls: restyling a large tree matches thousands of elements in a row.
  thread_local Vector<int> candidates, matched;
  candidates.clear();
  matched.clear();
  auto collect = [&](const UnorderedMap<NameId, Vector<int>>& map, NameId key) {
    // A zero key stands for no name and selects nothing.
    if (!key || map.empty()) return;
    auto it = map.find(key);
    if (it != map.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  };
  if (!element->id_.empty()) collect(impl.by_id, FindName(element->id_));
  for (NameId cls : element->class_names_) collect(impl.by_class, cls);
  collect(impl.by_tag, element->tag_name_);
  candidates.insert(candidates.end(), impl.universal.begin(), impl.universal.end());

  // Candidates arrive bucket by bucket, say 5, 2, 7, 0. Sorting restores source order, 0, 2, 5, 7,
  // and puts any duplicates side by side for unique to remove.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (int index : candidates)
    if (MatchesSelector(impl.rules[size_t(index)].selector, element)) matched.push_back(index);
  // Without a match the result is null rather than an empty definition.
  if (matched.empty()) return nullptr;
  // Cascade order: lower specificity first, then source order.
  std::stable_sort(matched.begin(), matched.end(), [&](int a, int b) {
    return impl.rules[size_t(a)].selector.specificity < impl.rules[size_t(b)].selector.specificity;
  });

  // Matching is finished by now, so the lock covers just the lookup and the building of a new
  // definition.
  std::lock_guard lock(impl.cache_mutex);
  // The key is the matched list in cascade order, so equal sets of rules give equal keys.
  auto it = impl.cache.find(matched);
  if (it != impl.cache.end()) return it->second;
  auto definition = std::make_shared<ElementDefinition>();
  for (int index : matched) {
    const Impl::Rule& rule = impl.rules[size_t(index)];
    definition->properties_.Import(*rule.properties, rule.selector.specificity);
  }
  // The key is copied, which leaves the thread-local vector free for reuse.
  impl.cache.emplace(matched, definition);
  return definition;
}

}  // namespace Rml
