#pragma once
// Where keyboard and controller focus goes next: document order over an RmlUi tree, wrapping
// at the end. An element qualifies when it is visible itself, its focus is not none and its
// tab-index is auto; a focus of none also hides its whole subtree.

namespace Rml {
class Element;
}

namespace veskui {

// The first qualifying element of the subtree in document order (forward) or reverse order.
Rml::Element* search_focus_subtree(Rml::Element* element, bool forward);
// The next (or previous) qualifying element after current, wrapping around the document.
Rml::Element* get_next_focusable_element(Rml::Element* current, bool forward);
// The first element in forward focus order with the "autofocus" attribute, or the first
// qualifying one when none has it; null when nothing qualifies.
Rml::Element* find_autofocus_element(Rml::Element* document);

} // namespace veskui
