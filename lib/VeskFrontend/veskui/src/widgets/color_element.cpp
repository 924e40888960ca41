/*
 * Adds a "vesk-color" tag to RmlUi whose attribute names pick a theme colour for its text. After
 * register_color_element, RmlUi creates the elements through the instancer, and each attribute
 * change is looked up in the table.
 */
#include "veskui/color_element.h"

#include "veskui/element.h"
#include "veskui/theme.h"

#include <RmlUi/Core/ElementInstancer.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/StyleTypes.h>

#include <string_view>

namespace veskui {
namespace {

struct AttributeColor {
    std::string_view attribute;
    ThemeColor color;
};

constexpr AttributeColor attribute_colors[] = {
    {"primary", ThemeColor::Primary}, {"secondary", ThemeColor::Secondary}, {"warning", ThemeColor::Warning},
    {"danger", ThemeColor::Danger},   {"success", ThemeColor::Success},
};

// The factory keeps only a pointer to the instancer, so it has static storage and outlives every
// element made with it.
Rml::ElementInstancerGeneric<ElementColor> color_instancer;

} // namespace

ElementColor::ElementColor(const Rml::String& tag) : Rml::Element(tag) {
    SetProperty(Rml::PropertyId::Display, Rml::Property(Rml::Style::Display::Inline, Rml::Unit::KEYWORD));
}

ElementColor::~ElementColor() = default;

void ElementColor::OnAttributeChange(const Rml::ElementAttributes& changed_attributes) {
    Rml::Element::OnAttributeChange(changed_attributes);
    for (const auto& [name, value] : changed_attributes) {
        for (const AttributeColor& entry : attribute_colors) {
            // Only the name counts; the attribute's value is not read. With several colour
            // attributes in one change, the last one visited wins.
            if (name == entry.attribute) {
                // A short-lived wrapper around this element, used just to reach set_color_theme.
                veskui::Element wrapper(ResourceId{0}, this);
                wrapper.set_color_theme(static_cast<int>(entry.color), -1);
            }
        }
    }
}

void register_color_element() { Rml::Factory::RegisterElementInstancer("vesk-color", &color_instancer); }

} // namespace veskui
