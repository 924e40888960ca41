#pragma once
// Interned names: tags, ids, classes and attribute names compared as integers when matching
// selectors. Id 0 is the empty name.

#include <RmlUi/Core/Types.h>

#include <string_view>

namespace Rml {

using NameId = uint32_t;

NameId InternName(std::string_view name);
// The id of a name already interned, 0 otherwise (so a lookup never grows the table).
NameId FindName(std::string_view name);

// The text of an interned name.
const String& NameText(NameId id);

// Pseudo-classes are bits of a 64-bit mask; names beyond 64 distinct ones share the last bit.
uint64_t PseudoClassBit(std::string_view name);

}  // namespace Rml
