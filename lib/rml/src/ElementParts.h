#pragma once
// The parts an element builds for itself (a select's shown value, arrow and list; scroll bars
// with their track, bar and arrows): children outside the DOM, told apart by tag.

#include <RmlUi/Core/Element.h>

#include <string_view>

namespace Rml {

// The part of `owner` with this tag; null when it has none.
Element* FindPart(const Element* owner, std::string_view tag);
// True when `element` is one of its parent's parts.
bool IsPart(const Element* element);
// The element that `element` acts for: itself, or the owner of the outermost part holding it (the
// select for its shown value or its options, the scrolling element for its scroll bar).
Element* GetPartOwner(Element* element);

}  // namespace Rml
