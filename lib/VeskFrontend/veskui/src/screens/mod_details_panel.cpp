/*
 * Lays out one mod's details as three stacked bands: a header with picture, name and version, a
 * scrolling body with authors and description, and a bottom row with the enable toggle and the
 * Configure button. The constructor builds the widgets once, and set_mod_details refills them for
 * each newly selected mod. The panel makes no decisions about mods: the owner works out the flags
 * and passes them in. User actions travel the other way, through two callbacks that the owner
 * installs after construction.
 */
#include "veskui/mod_details_panel.h"

#include "veskui/button.h"
#include "veskui/container.h"
#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/theme.h"
#include "veskui/toggle.h"

#include "vesk/mod_facade.h"

namespace veskui {

namespace {

int theme_index(ThemeColor color) { return static_cast<int>(color); }

} // namespace

ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    // The mod list beside this panel has a basis of 100 percent, so 200 here asks for twice the
    // list's share of the row.
    set_flex_with_basis(1, 1, 200, Unit::Percent);
    set_height(100, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color_theme(theme_index(ThemeColor::BGOverlay));

    const ContextId context = get_current_context();
    header = create_element<Container>(context, this, FlexDirection::Row, JustifyContent::FlexStart, 0);
    // Neither the header nor the button row grows or shrinks, so both keep the height of their
    // content and a long description scrolls in the body between them.
    header->set_flex(0, 0);
    header->set_flex_basis_auto();
    header->set_padding(16, Unit::Dp);
    header->set_gap(16, Unit::Dp);
    header->set_background_color_theme(theme_index(ThemeColor::BGShadow));
    header->set_border_bottom_width(theme::border_width, Unit::Dp);
    header->set_border_bottom_color_theme(theme_index(ThemeColor::BorderSoft));

    thumbnail_column = create_element<Container>(context, header, FlexDirection::Column, JustifyContent::SpaceEvenly, 0);
    thumbnail_column->set_flex(0, 0);
    thumbnail_column->set_flex_basis_auto();
    thumbnail = create_element<Image>(context, thumbnail_column, "");
    thumbnail->set_width(100, Unit::Dp);
    thumbnail->set_height(100, Unit::Dp);
    thumbnail->set_background_color_theme(theme_index(ThemeColor::BGOverlay));

    title_column = create_element<Container>(context, header, FlexDirection::Column, JustifyContent::SpaceEvenly, 0);
    title_column->set_flex_with_basis(1, 1, 100, Unit::Percent);
    title_column->set_text_align(TextAlign::Left);
    name_label = create_element<Label>(context, title_column, LabelStyle::Huge);
    version_label = create_element<Label>(context, title_column, LabelStyle::Large);

    body = create_element<ScrollContainer>(context, this, ScrollDirection::Vertical);
    body->set_text_align(TextAlign::Left);
    body->set_padding(16, Unit::Dp);
    authors_label = create_element<Label>(context, body, LabelStyle::Large);
    authors_label->set_margin_bottom(16, Unit::Dp);
    description_label = create_element<Label>(context, body, LabelStyle::Large);

    button_row = create_element<Container>(context, this, FlexDirection::Row, JustifyContent::SpaceBetween, 0);
    button_row->set_as_navigation_container(NavigationType::Horizontal);
    button_row->set_flex(0, 0);
    button_row->set_flex_basis_auto();
    button_row->set_padding(16, Unit::Dp);
    button_row->set_border_top_width(theme::border_width, Unit::Dp);
    button_row->set_border_top_color_theme(theme_index(ThemeColor::BorderSoft));
    button_row->set_background_color_theme(theme_index(ThemeColor::BGShadow));

    toggle_row = create_element<Container>(context, button_row, FlexDirection::Row, JustifyContent::FlexStart, 0);
    toggle_row->set_align_items(AlignItems::Center);
    toggle_row->set_gap(16, Unit::Dp);
    toggle = create_element<Toggle>(context, toggle_row, ToggleSize::Large);
    // The stored function is looked up when the toggle changes, not now, so the owner can install
    // or replace it later. While it is unset, a change goes nowhere.
    toggle->add_checked_callback([this](bool checked) {
        if (toggled_callback) toggled_callback(checked);
    });
    // Starts with no text; set_mod_details decides whether it is shown and what it says.
    reason_label = create_element<Label>(context, toggle_row, "", LabelStyle::Small);
    reason_label->set_color_theme(theme_index(ThemeColor::Primary));

    configure_button = create_element<Button>(context, button_row, "Configure", ButtonStyle::Secondary, 72);
    configure_button->add_pressed_callback([this] {
        if (configure_pressed_callback) configure_pressed_callback();
    });
}

ModDetailsPanel::~ModDetailsPanel() = default;

// The flags are independent. A mod that another one requires arrives with checked true and
// toggle_enabled false: it shows as on, but the user can't switch it off here.
void ModDetailsPanel::set_mod_details(const vesk::mods::ModSummary& mod, const std::string& thumbnail_source,
                                      bool checked, bool toggle_enabled, bool show_reason, bool has_options,
                                      int reason) {
    thumbnail->set_src(thumbnail_source);
    name_label->set_text(mod.display_name);
    version_label->set_text(mod.version.to_string());
    // Two authors A and B give "Authors: A, B"; an empty list leaves just "Authors:".
    std::string authors = "Authors:";
    for (size_t i = 0; i < mod.authors.size(); ++i) {
        authors += i == 0 ? " " : ", ";
        authors += mod.authors[i];
    }
    authors_label->set_text(authors);
    description_label->set_text(mod.description);
    toggle->set_checked(checked);
    toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(has_options);
    // Display::None also takes the label out of the layout. Its old text stays in place unseen,
    // which is why the text is set only when the label is shown.
    reason_label->set_display(show_reason ? Display::Block : Display::None);
    if (show_reason) {
        // Reason 0 means there is no status text to look up, so the label falls back to the
        // sentence about a dependent mod.
        reason_label->set_text(reason != 0 ? vesk::mods::get_mod_status_reason_text(reason)
                                           : "A currently enabled mod requires this mod");
    }
}

// Works one way: the toggle stays disabled until the next set_mod_details call passes
// toggle_enabled as true.
void ModDetailsPanel::disable_toggle() { toggle->set_enabled(false); }

void ModDetailsPanel::set_mod_toggled_callback(std::function<void(bool)> callback) {
    toggled_callback = std::move(callback);
}

void ModDetailsPanel::set_mod_configure_pressed_callback(std::function<void()> callback) {
    configure_pressed_callback = std::move(callback);
}

} // namespace veskui
