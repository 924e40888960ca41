/*
 * Turns strings into integer ids and back through one process-wide table. An id is a position in a
 * deque that only grows, so it stays valid for the life of the process. Lookups share the lock,
 * while adding a name takes it exclusively.
 */
#include "NameTable.h"

#include <deque>
#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace Rml {
namespace {

struct Table {
  std::shared_mutex mutex;
  // A deque, because map keys view these strings and NameText returns references to them; growth
  // at the end moves no element.
  std::deque<String> names{String()};
  UnorderedMap<std::string_view, NameId> ids{{std::string_view(), 0}};
  UnorderedMap<std::string_view, int> pseudo_bits;
  std::deque<String> pseudo_names;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

NameId FindName(std::string_view name) {
  Table& t = table();
  std::shared_lock lock(t.mutex);
  auto it = t.ids.find(name);
  return it == t.ids.end() ? 0 : it->second;
}

NameId InternName(std::string_view name) {
  if (NameId id = FindName(name)) return id;
  if (name.empty()) return 0;
  Table& t = table();
  std::unique_lock lock(t.mutex);
  // Another thread may have added the name between the shared lookup and this lock.
  auto it = t.ids.find(name);
  if (it != t.ids.end()) return it->second;
  const NameId id = static_cast<NameId>(t.names.size());
  t.names.emplace_back(name);
  t.ids.emplace(t.names.back(), id);
  return id;
}

const String& NameText(NameId id) {
  Table& t = table();
  std::shared_lock lock(t.mutex);
  return id < t.names.size() ? t.names[id] : t.names[0];
}

uint64_t PseudoClassBit(std::string_view name) {
  Table& t = table();
  {
    std::shared_lock lock(t.mutex);
    auto it = t.pseudo_bits.find(name);
    if (it != t.pseudo_bits.end()) return uint64_t(1) << it->second;
  }
  std::unique_lock lock(t.mutex);
  auto it = t.pseudo_bits.find(name);
  if (it != t.pseudo_bits.end()) return uint64_t(1) << it->second;
  // With 70 names stored, 70 is capped to 63, which keeps the shift within 64 bits.
  const int bit = std::min<int>(static_cast<int>(t.pseudo_names.size()), 63);
  t.pseudo_names.emplace_back(name);
  t.pseudo_bits.emplace(t.pseudo_names.back(), bit);
  return uint64_t(1) << bit;
}

}  // namespace Rml
