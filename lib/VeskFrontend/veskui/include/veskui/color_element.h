#pragma once
// The "vesk-color" element: inline text in the theme colour named by one of its attributes
// (primary, secondary, warning, danger, success).
#include <RmlUi/Core/Element.h>

namespace veskui {

class ElementColor : public Rml::Element {
public:
    explicit ElementColor(const Rml::String& tag);
    ~ElementColor() override;

protected:
    void OnAttributeChange(const Rml::ElementAttributes& changed_attributes) override;
};

// Makes RmlUi build "vesk-color" tags as ElementColor; after Rml::Initialise.
void register_color_element();

} // namespace veskui
