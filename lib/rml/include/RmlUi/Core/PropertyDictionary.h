#pragma once
// A set of properties keyed by id, kept in ascending id order.

#include "ID.h"
#include "Property.h"

namespace Rml {

class PropertyDictionary {
 public:
  using Entry = std::pair<PropertyId, Property>;

  void SetProperty(PropertyId id, const Property& property);
  void RemoveProperty(PropertyId id);
  const Property* GetProperty(PropertyId id) const;
  int GetNumProperties() const { return static_cast<int>(entries_.size()); }
  const std::vector<Entry>& GetProperties() const { return entries_; }
  void Clear() { entries_.clear(); }

  // Copies every property of `other` over this one; a non-negative specificity replaces theirs.
  void Import(const PropertyDictionary& other, int specificity = -1);
  void SetSourceOfAllProperties(const SharedPtr<const PropertySource>& source);

 private:
  std::vector<Entry> entries_;
};

}  // namespace Rml
