/*
 * Lays out a page as a column of header, body and footer, with the two bars hidden at first.
 * show_header and show_footer reveal a bar and return it, so the caller can fill its left and
 * right groups. The body is split into two equal columns, left and right. The rounded bottom
 * corners belong to whatever is lowest, so showing or hiding the footer also changes the page's
 * own radii.
 */
#include "veskui/config_page.h"

#include "veskui/container.h"
#include "veskui/theme.h"

namespace veskui {

// ---- ConfigHeaderFooter -----------------------------------------------------------------------

ConfigHeaderFooter::ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header)
    : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    // Pushes the left and right groups to opposite ends of the bar; their automatic widths leave
    // the free space between them.
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_as_navigation_container(NavigationType::Horizontal);
    set_padding(20, Unit::Dp);
    set_background_color_theme(static_cast<int>(ThemeColor::BGShadow));
    // The border goes on the edge that faces the body: the bottom of a header, the top of a
    // footer. A footer also rounds its lower corners to follow the page.
    if (is_header) {
        set_border_bottom_width(theme::border_width, Unit::Dp);
        set_border_bottom_color_theme(static_cast<int>(ThemeColor::BorderSoft));
    } else {
        set_border_top_width(theme::border_width, Unit::Dp);
        set_border_top_color_theme(static_cast<int>(ThemeColor::BorderSoft));
        set_border_bottom_left_radius(theme::border_radius_large, Unit::Dp);
        set_border_bottom_right_radius(theme::border_radius_large, Unit::Dp);
    }
    const ContextId context = get_current_context();
    left = create_element<Container>(context, this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    right = create_element<Container>(context, this, FlexDirection::Row, JustifyContent::FlexEnd, 0u);
    for (Container* group : {left, right}) {
        group->set_align_items(AlignItems::Center);
        group->set_width_auto();
        group->set_height_auto();
        group->set_flex_basis_auto();
        group->set_gap(8, Unit::Dp);
        group->set_as_navigation_container(NavigationType::Horizontal);
    }
}

ConfigHeaderFooter::~ConfigHeaderFooter() = default;

// ---- ConfigBody -------------------------------------------------------------------------------

ConfigBody::ConfigBody(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    // The body grows and shrinks to take the height the visible bars leave.
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis_auto();
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    const ContextId context = get_current_context();
    left = context.create_element(this, 0, "div", false);
    right = context.create_element(this, 0, "div", false);
    for (Element* column : {left, right}) {
        column->set_flex_grow(1);
        column->set_flex_shrink(1);
        // Both columns ask for the full width and shrink equally, so each ends up with half. In an
        // 800 dp body the two requests add up to 1600, and each gives up 400.
        column->set_flex_basis(100, Unit::Percent);
        column->set_width_auto();
        column->set_height_auto();
        column->set_padding(16, Unit::Dp);
    }
}

ConfigBody::~ConfigBody() = default;

// ---- ConfigPage -------------------------------------------------------------------------------

ConfigPage::ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis(100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    const ContextId context = get_current_context();
    // The column shows its children in the order they are created, so header, body and footer must
    // be made in this order.
    header = create_element<ConfigHeaderFooter>(context, this, true);
    header->set_display(Display::None);
    body = create_element<ConfigBody>(context, this);
    // With the footer hidden the page itself is the lowest part and carries the rounding.
    set_border_bottom_left_radius(theme::border_radius_large, Unit::Dp);
    set_border_bottom_right_radius(theme::border_radius_large, Unit::Dp);
    footer = create_element<ConfigHeaderFooter>(context, this, false);
    footer->set_display(Display::None);
}

ConfigPage::~ConfigPage() = default;

// Returns the same bar on each call, so whatever was added to it earlier is still there.
ConfigHeaderFooter* ConfigPage::show_header() {
    header->set_display(Display::Flex);
    return header;
}

void ConfigPage::hide_header() { header->set_display(Display::None); }

ConfigHeaderFooter* ConfigPage::show_footer() {
    footer->set_display(Display::Flex);
    // The footer has rounded corners of its own, so the page gives up its radii while the footer
    // is shown.
    set_border_bottom_left_radius(0, Unit::Dp);
    set_border_bottom_right_radius(0, Unit::Dp);
    return footer;
}

// Undoes show_footer, giving the rounding back to the page; the footer keeps its contents.
void ConfigPage::hide_footer() {
    footer->set_display(Display::None);
    set_border_bottom_left_radius(theme::border_radius_large, Unit::Dp);
    set_border_bottom_right_radius(theme::border_radius_large, Unit::Dp);
}

} // namespace veskui
