/*
 * Builds one player's tile in one of two forms, picked at construction: a large settings card with
 * a profile picker and an edit button, or a small assignment tile that shows whether the slot is
 * filled, next in turn or waiting. The settings form sets its icon in the constructor and hands
 * choices and presses to the profile_chosen and edit_profile callbacks. The assignment form keeps
 * its icon hidden until update_assignment_state runs, and that call has to be repeated for the
 * spinner and the activity pulse to move. Both forms share update_icon.
 */
#include "veskui/player_card.h"

#include "veskui/button.h"
#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pill_button.h"
#include "veskui/select.h"
#include "veskui/theme.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"
#include "zentil/clock.h"

#include <string>

namespace veskui {
namespace {

int theme_index(ThemeColor color) { return static_cast<int>(color); }

// The order is the player's own profile, then the get_sp_ profile for the device, then the custom
// ones. Each value is the profile index as decimal text, which the select's change callback parses
// back. With own index 5, the next 1 and customs 8 and 9, the values are "5", "1", "8", "9".
std::vector<SelectOption> profile_choices(int player) {
    // Anything other than Controller counts as Keyboard here, so the list is built for one of
    // these two kinds.
    const bool controller = veskinput::get_player_device(player, false) == veskinput::InputDevice::Controller;
    const veskinput::InputDevice device = controller ? veskinput::InputDevice::Controller : veskinput::InputDevice::Keyboard;
    std::vector<int> indices;
    const int own = controller
                        ? veskinput::get_controller_profile(veskinput::get_player_slot_copy(player, false).controller)
                        : veskinput::get_or_create_mp_keyboard_profile(player);
    // A negative index stands for no profile of the player's own and is left out, so no entry
    // carries a negative value.
    if (own >= 0) indices.push_back(own);
    indices.push_back(controller ? veskinput::get_sp_controller_profile() : veskinput::get_sp_keyboard_profile());
    for (const int custom : veskinput::get_custom_input_profiles(device)) indices.push_back(custom);
    std::vector<SelectOption> choices;
    for (const int index : indices) {
        choices.push_back(SelectOption{.text = veskinput::get_input_profile_name(index), .value = std::to_string(index)});
    }
    return choices;
}

} // namespace

PlayerCard::PlayerCard(ResourceId id, Element* parent, int player, bool assignment_mode)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Update), "div", false),
      player(player), assignment_mode(assignment_mode) {
    // Sizes are in dp and the icon is half as wide as its box: 64 in 128 for assignment, 128 in
    // 256 for settings.
    const float w = assignment_mode ? 128.0f : 256.0f;
    const float i = assignment_mode ? 64.0f : 128.0f;
    const ContextId ui = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(w, Unit::Dp);
    set_height_auto();
    set_gap(8, Unit::Dp);
    if (!assignment_mode) {
        set_as_navigation_container(NavigationType::VerticalGrid);
        set_padding_top(64, Unit::Dp);
        set_padding_bottom(64, Unit::Dp);
        // Players are counted from zero in code and from one on screen, so player 0 reads "Player
        // 1".
        create_element<Label>(ui, this, "Player " + std::to_string(player + 1), LabelStyle::Normal);
    }

    icon_box = ui.create_element(this, 0, "div", false);
    icon_box->set_display(Display::Flex);
    // Relative position makes this box the reference for the absolutely placed number label and
    // keyboard pill, which sit in its corners.
    icon_box->set_position(Position::Relative);
    icon_box->set_flex_direction(FlexDirection::Column);
    icon_box->set_align_items(AlignItems::Center);
    icon_box->set_justify_content(JustifyContent::Center);
    icon_box->set_width(w, Unit::Dp);
    icon_box->set_height(w, Unit::Dp);
    icon_box->set_border_color_theme(theme_index(ThemeColor::BorderSoft));
    icon_box->set_border_width(theme::border_width, Unit::Dp);
    icon_box->set_border_radius(theme::border_radius_small, Unit::Dp);
    icon_box->set_background_color_theme(theme_index(ThemeColor::Transparent));
    if (assignment_mode) {
        Label* number = create_element<Label>(ui, icon_box, "P" + std::to_string(player + 1), LabelStyle::Small);
        number->set_position(Position::Absolute);
        number->set_top(8, Unit::Dp);
        number->set_left(8, Unit::Dp);
        number->set_color_theme(theme_index(ThemeColor::TextDim));
    }

    icon = create_element<Svg>(ui, icon_box, "icons/RecordBorder.svg");
    icon->set_width(i, Unit::Dp);
    icon->set_height(i, Unit::Dp);
    icon->set_image_color_theme(theme_index(ThemeColor::TextDim));
    // Hidden until update_icon has decided what the slot holds.
    icon->set_display(Display::None);
    // Assignment tiles stop here, so profile_select and edit_profile_button are not created for
    // them and later code has to check before using them.
    if (assignment_mode) return;

    update_icon();
    Label* profile_label = create_element<Label>(ui, this, "Profile", LabelStyle::Normal);
    profile_label->set_margin_top(8, Unit::Dp);

    // The same two-way reduction as in profile_choices, so the selected index is looked up for the
    // device kind the list was built for.
    const veskinput::InputDevice device = veskinput::get_player_device(player, false) == veskinput::InputDevice::Controller
                                              ? veskinput::InputDevice::Controller
                                              : veskinput::InputDevice::Keyboard;
    const bool valid = veskinput::is_player_valid(player, false);
    profile_select = create_element<Select>(ui, this, profile_choices(player),
                                            std::to_string(veskinput::get_player_input_profile(player, device)));
    profile_select->set_width(100, Unit::Percent);
    profile_select->set_enabled(valid);
    // The lambda captures this, not the constructor's parameter of the same name, hence
    // this->player. std::stoi throws on text that is not a number, so option values must stay
    // decimal indices.
    profile_select->add_change_callback([this](SelectOption& option, int32_t) {
        if (profile_chosen) profile_chosen(this->player, std::stoi(option.value));
    });

    edit_profile_button = create_element<Button>(ui, this, "Edit Profile", ButtonStyle::Secondary, 48);
    edit_profile_button->set_width(100, Unit::Percent);
    edit_profile_button->set_enabled(valid);
    edit_profile_button->add_pressed_callback([this] {
        if (edit_profile) edit_profile(this->player);
    });
}

PlayerCard::~PlayerCard() = default;

// A valid player gets the device icon in both forms. An empty slot hides the icon on a settings
// card, while an assignment tile shows the spinner if it is next in turn and the plain border if
// not.
void PlayerCard::update_icon() {
    // A settings card passes false to the player queries even while an assignment is running.
    const bool in_progress = assignment_mode && veskinput::is_assigning_players();
    if (veskinput::is_player_valid(player, in_progress)) {
        const bool keyboard = veskinput::get_player_device(player, in_progress) != veskinput::InputDevice::Controller;
        icon_state = keyboard ? PlayerCardIcon::Keyboard : PlayerCardIcon::Controller;
        icon->set_display(Display::Block);
        icon->set_src(keyboard ? "icons/Keyboard.svg" : "icons/Cont.svg");
    } else if (!assignment_mode) {
        icon_state = PlayerCardIcon::Hidden;
        icon->set_display(Display::None);
    } else {
        const bool next = veskinput::is_next_player_to_assign(player);
        icon_state = next ? PlayerCardIcon::Assigning : PlayerCardIcon::Empty;
        icon->set_display(Display::Block);
        icon->set_src(next ? "icons/RecordSpinner.svg" : "icons/RecordBorder.svg");
    }
}

void PlayerCard::show_add_keyboard_pill() {
    // Called again on each update while the tile is next, so an existing pill is kept.
    if (add_keyboard_pill != nullptr) return;
    add_keyboard_pill = create_element<PillButton>(get_current_context(), icon_box, std::string(),
                                                   "icons/PlusKeyboard.svg", ButtonStyle::Elevated, 32);
    add_keyboard_pill->set_position(Position::Absolute);
    add_keyboard_pill->set_right(4, Unit::Dp);
    add_keyboard_pill->set_bottom(4, Unit::Dp);
    add_keyboard_pill->add_pressed_callback([] { veskinput::add_keyboard_player(); });
}

void PlayerCard::update_assignment_state() {
    // Has to come first, because the rotation below depends on the icon_state it sets.
    update_icon();
    const int64_t ms = zentil::time_since_start() / 1'000'000;
    // Half a turn per second: at 500 ms the angle is 0.5 * 360 * 0.5 = 90 degrees. Other states go
    // back to 0, since the same element also shows the device icons and would keep the last angle.
    icon->set_rotation(icon_state == PlayerCardIcon::Assigning ? static_cast<float>(ms) * 0.001f * 360.0f * 0.5f : 0.0f);

    const bool next = veskinput::is_next_player_to_assign(player);
    if (next) {
        if (veskinput::assignment_has_keyboard_player()) show_add_keyboard_pill();
        // Scrolls only on the update where the turn arrives; doing so on each one would keep
        // pulling the view back.
        if (!was_next_to_assign) scroll_into_view(true);
    } else if (add_keyboard_pill != nullptr) {
        icon_box->remove_child(add_keyboard_pill->get_resource_id(), true);
        // Cleared along with the removal, so show_add_keyboard_pill can build a new pill if the
        // turn comes back.
        add_keyboard_pill = nullptr;
    }
    was_next_to_assign = next;

    const bool in_progress = veskinput::is_assigning_players();
    if (veskinput::is_player_valid(player, in_progress)) {
        icon_box->set_background_color_theme(theme_index(ThemeColor::PrimaryA20));
        const float s = static_cast<float>(veskinput::get_time_since_player_active(player) / 1'000'000) / 1000.0f;
        // Pulse over the first quarter second after activity, with g falling from 1 to 0. At s =
        // 0.125, g is 0.5, the scale 1.075 and the opacity argument 200 + 27 = 227. Zero elapsed
        // time gets the resting look.
        if (s > 0.0f && s < 0.25f) {
            const float g = 1.0f - 4.0f * s;
            icon->set_scale_2D(1.0f + 0.15f * g, 1.0f + 0.15f * g);
            icon->set_image_color_theme(theme_index(ThemeColor::Text), 200 + static_cast<int>(55.0f * g));
        } else {
            icon->set_scale_2D(1.0f, 1.0f);
            icon->set_image_color_theme(theme_index(ThemeColor::Text), 200);
        }
    } else if (next) {
        icon->set_scale_2D(1.1f, 1.1f);
        icon_box->set_background_color_theme(theme_index(ThemeColor::PrimaryL), 51);
        icon->set_image_color_theme(theme_index(ThemeColor::PrimaryL));
    } else {
        // Size and colours are set in all three branches, so nothing is left over from a pulse or
        // an earlier turn.
        icon->set_scale_2D(1.0f, 1.0f);
        icon_box->set_background_color_theme(theme_index(ThemeColor::Transparent));
        icon->set_image_color_theme(theme_index(ThemeColor::TextDim));
    }
}

void PlayerCard::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Update:
        // A focus request waits for the next Update event and is cleared first, so it is carried
        // out once.
        if (focus_request) {
            focus_request = false;
            if (edit_profile_button != nullptr) {
                // Set before focus(), because the Focus case reads it to choose the scroll
                // argument and then resets it.
                focused_by_request = true;
                edit_profile_button->focus();
            }
        }
        break;
    case EventType::Focus:
        if (!assignment_mode && std::get<EventFocus>(event.payload).active) {
            scroll_into_view(!focused_by_request);
            focused_by_request = false;
        }
        break;
    default: break;
    }
}

} // namespace veskui
