/*
 * Holds properties in a sequence sorted by id with one entry per id, so insertion, removal and
 * lookup share one binary search. That search may stop at the next larger id or at the end, so its
 * callers check both before using the entry.
 */
#include <RmlUi/Core/PropertyDictionary.h>

#include <algorithm>

namespace Rml {
namespace {
auto lower(auto& entries, PropertyId id) {
  return std::lower_bound(entries.begin(), entries.end(), id,
                          [](const PropertyDictionary::Entry& e, PropertyId key) { return e.first < key; });
}
}  // namespace

// Replaces an existing entry without comparing specificity, so the last write wins.
void PropertyDictionary::SetProperty(PropertyId id, const Property& property) {
  auto it = lower(entries_, id);
  if (it != entries_.end() && it->first == id)
    it->second = property;
  else
    entries_.insert(it, Entry{id, property});
}

void PropertyDictionary::RemoveProperty(PropertyId id) {
  auto it = lower(entries_, id);
  if (it != entries_.end() && it->first == id) entries_.erase(it);
}

const Property* PropertyDictionary::GetProperty(PropertyId id) const {
  auto it = lower(entries_, id);
  return it != entries_.end() && it->first == id ? &it->second : nullptr;
}

void PropertyDictionary::Import(const PropertyDictionary& other, int specificity) {
  for (const Entry& e : other.entries_) {
    Property p = e.second;
    // A negative argument keeps each property's own specificity; zero or more overrides it in the
    // copy, leaving `other` unchanged.
    if (specificity >= 0) p.specificity = specificity;
    SetProperty(e.first, p);
  }
}

void PropertyDictionary::SetSourceOfAllProperties(const SharedPtr<const PropertySource>& source) {
  for (Entry& e : entries_) e.second.source = source;
}

}  // namespace Rml
