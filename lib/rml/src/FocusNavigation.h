#pragma once
// Where the focus goes next: Tab order, nav-* targets and the autofocus element.

#include <RmlUi/Core/Types.h>

namespace Rml {

enum class NavDirection { Up, Right, Down, Left };

// A tab stop: shown (with its ancestors), "tab-index: auto", not "focus: none", not disabled.
bool IsTabStop(Element* element);
// The next tab stop after `from` in document order (before it when not `forward`), wrapping
// around; an element with "focus: none" hides its subtree. Null when there is none.
Element* FindNextTabElement(Element* from, bool forward);
// The first tab stop of `document` with the "autofocus" attribute.
Element* FindAutofocusElement(ElementDocument* document);
// The target of `from`'s nav-* property in `direction`: none, "#id", or for auto the nearest tab
// stop whose box lies in that direction.
Element* FindNavigationTarget(Element* from, NavDirection direction);

}  // namespace Rml
