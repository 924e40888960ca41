#pragma once
// The root element of a UI context. It wraps the context's RmlUi document, moves the focus
// when an arrow key reaches it unconsumed (following the navigation containers widgets
// declare) and remembers the last focused and the last hovered tab stop.
#include "veskui/element.h"

namespace Rml {
class ElementDocument;
}

namespace veskui {

// One directional search.
struct NavSearch {
    Element* origin;
    int32_t step;        // -1 or +1 along a list
    NavigationType axis; // Horizontal or Vertical
    NavDirection direction;
};

class Document : public Element {
public:
    Document(ResourceId id, Rml::ElementDocument* document);
    ~Document() override;

    bool handle_navigation_key(Rml::Event& event) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Document"; }

    void mark_focus_changed();
    // Remembers `element` when it is a tab stop.
    void set_hovered_element(Element* element);
    void forget_element(Element* element);

    Element* last_focused = nullptr;
    Element* last_hovered = nullptr;
    bool focus_changed = false;

private:
    Element* find_neighbor(const NavSearch& search, Element* from, int32_t cross);
    Element* find_spatial_neighbor(const NavSearch& search, Element* from, const std::vector<Element*>& list);
    Element* descend(const NavSearch& search, Element* target);
    static Element* find_nearest(Element* origin, const std::vector<Element*>& list);
};

} // namespace veskui
