/*
 * Finds the next or previous tab stop in document order by walking the RmlUi tree, wrapping round
 * at the ends of the document. get_next_focusable_element climbs from the current element and
 * searches the siblings it passes, and find_autofocus_element repeats it to go once round the
 * document.
 */
#include "veskui/focus_order.h"

#include <RmlUi/Core.h>

namespace veskui {

namespace {

bool qualifies(Rml::Element* element) {
    const Rml::Style::ComputedValues& values = element->GetComputedValues();
    return element->IsVisible() && values.focus() != Rml::Style::Focus::None &&
           values.tab_index() == Rml::Style::TabIndex::Auto;
}

// The first hit among the children, first to last (forward) or last to first.
Rml::Element* search_children(Rml::Element* parent, bool forward) {
    const int count = parent->GetNumChildren();
    for (int step = 0; step < count; step++) {
        Rml::Element* child = parent->GetChild(forward ? step : count - 1 - step);
        if (Rml::Element* found = search_focus_subtree(child, forward)) return found;
    }
    return nullptr;
}

} // namespace

// Tests the element before its children. Hidden elements and those with focus set to none rule out
// their whole subtree.
Rml::Element* search_focus_subtree(Rml::Element* element, bool forward) {
    if (!element->IsVisible()) return nullptr;
    const Rml::Style::ComputedValues& values = element->GetComputedValues();
    if (values.focus() == Rml::Style::Focus::None) return nullptr;
    if (values.tab_index() == Rml::Style::TabIndex::Auto) return element;
    return search_children(element, forward);
}

Rml::Element* get_next_focusable_element(Rml::Element* current, bool forward) {
    if (current == nullptr) return nullptr;
    // Descendants come after their element in document order, so only a forward search looks
    // inside the current one.
    if (forward) {
        if (Rml::Element* found = search_children(current, true)) return found;
    }
    Rml::Element* document = current->GetOwnerDocument();
    if (document == nullptr) return nullptr;
    if (current != document) {
        Rml::Element* child = current;
        Rml::Element* parent = child->GetParentNode();
        while (child != document && parent != nullptr) {
            const int count = parent->GetNumChildren();
            bool passed = false;
            for (int step = 0; step < count; step++) {
                Rml::Element* sibling = parent->GetChild(forward ? step : count - 1 - step);
                // Siblings count only once the starting child has been passed. With A, B and C and
                // B current, forward tries C and backward tries A.
                if (passed) {
                    if (Rml::Element* found = search_focus_subtree(sibling, forward)) return found;
                } else if (sibling == child) {
                    passed = true;
                }
            }
            child = parent;
            parent = parent->GetParentNode();
        }
        if (qualifies(document)) return document;
    }
    // Nothing was left in this direction, so the search starts again from the other end of the
    // document.
    return search_children(document, forward);
}

Rml::Element* find_autofocus_element(Rml::Element* document) {
    Rml::Element* first = nullptr;
    Rml::Element* current = document;
    while ((current = get_next_focusable_element(current, true)) != nullptr) {
        // Back at the first stop: with X, Y and Z and no autofocus attribute, the walk goes X, Y,
        // Z, X and returns X.
        if (current == first) return first;
        if (first == nullptr) first = current;
        if (current->HasAttribute("autofocus")) return current;
    }
    return nullptr;
}

} // namespace veskui
