/*
 * Keeps one bit per possible property id, so membership tests, unions and intersections need no
 * allocation, and walking a set yields ids in ascending order.
 */
#pragma once
// A set of property ids as a bit set.

#include "ID.h"

#include <bitset>

namespace Rml {

class PropertyIdSet {
 public:
  void Insert(PropertyId id) { bits_.set(static_cast<size_t>(id)); }
  void Erase(PropertyId id) { bits_.reset(static_cast<size_t>(id)); }
  bool Contains(PropertyId id) const { return bits_.test(static_cast<size_t>(id)); }
  bool Empty() const { return bits_.none(); }
  void Clear() { bits_.reset(); }
  PropertyIdSet& operator|=(const PropertyIdSet& o) { bits_ |= o.bits_; return *this; }
  PropertyIdSet operator&(const PropertyIdSet& o) const { PropertyIdSet r; r.bits_ = bits_ & o.bits_; return r; }
  bool operator==(const PropertyIdSet&) const = default;

  // Tests each bit as it is reached, so an id that f inserts or erases further up still counts in
  // this walk.
  template <typename F> void ForEach(F&& f) const {
    for (size_t i = 0; i < bits_.size(); ++i)
      if (bits_.test(i)) f(static_cast<PropertyId>(i));
  }

 private:
  // Sized by MaxNumIds; an id of 128 or more makes set, reset and test throw.
  std::bitset<static_cast<size_t>(PropertyId::MaxNumIds)> bits_;
};

}  // namespace Rml
