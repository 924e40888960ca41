/*
 * Runs the controls page, which shows either a grid of player cards or the binding rows of one
 * profile. Requests for a redraw only raise a counter; process_event compares it on Update and
 * rebuilds header, body and footer when it has moved. Pressing a binding cell starts an input
 * scan, whose end is noticed by polling in the same handler, after which the rows are read again.
 * The selected player, edited profile and keyboard switch are shared by the callbacks, so each
 * callback sets them before it asks for a redraw or refreshes the rows.
 */
#include "veskui/config_page_controls.h"

#include "veskui/assign_players_modal.h"
#include "veskui/binding_button.h"
#include "veskui/button.h"
#include "veskui/config/config_modal.h"
#include "veskui/container.h"
#include "veskui/label.h"
#include "veskui/player_card.h"
#include "veskui/tabbed_modal.h"
#include "veskui/toggle.h"
#include "veskinput/binding_scan.h"
#include "veskinput/controllers.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"

#include <mutex>

namespace veskui {
namespace {

// The page the input layer refreshes; published, cleared and used under one lock.
std::mutex live_page_mutex;
ConfigPageControls* live_page = nullptr;

using veskinput::GameInput;
using veskinput::InputDevice;

Element* create_div(Element* parent, bool can_set_text = false, const std::string& tag = "div") {
    return get_current_context().create_element(parent, 0, tag, can_set_text);
}

} // namespace

ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent)
    : ConfigPage(id, parent, event_mask(EventType::Update)) {
    {
        // The inner scope releases the lock before any widget is built, so
        // request_update_of_live_page doesn't wait for the rendering below.
        std::lock_guard lock(live_page_mutex);
        live_page = this;
    }
    refresh_mode();
    set_as_navigation_container(NavigationType::Vertical);
    render_header();
    render_body();
    render_footer();
    queue_update();
}

ConfigPageControls::~ConfigPageControls() {
    std::lock_guard lock(live_page_mutex);
    // A newer page may have published itself before this one is destroyed; without the test, its
    // pointer would be wiped.
    if (live_page == this) live_page = nullptr;
}

// Touches no widgets, so a button callback can ask for a rebuild that would remove the button
// itself, and the rebuild happens later in process_event. Several requests between two Updates
// lead to one rebuild.
void ConfigPageControls::request_update() { update_count.fetch_add(1); }

void ConfigPageControls::request_update_of_live_page() {
    // The lock is held through the call, which makes the page's destructor wait until the request
    // is done.
    std::lock_guard lock(live_page_mutex);
    if (live_page != nullptr) live_page->request_update();
}

// Resets the view to the mode's starting point: single player goes straight to editing with one
// slot, multiplayer starts with editing off and a slot for each possible player. The render
// methods read these values, so this has to run before them.
void ConfigPageControls::refresh_mode() {
    multiplayer = !veskinput::is_single_player_mode();
    player_slot_count = multiplayer ? veskinput::get_max_players() : 1;
    editing_profile = !multiplayer;
}

// In single player the switch alone decides. In multiplayer the switch counts only if the selected
// player shares the keyboard; otherwise the player's assigned device is used, which can be None.
InputDevice ConfigPageControls::get_edited_device() const {
    if (!multiplayer) return show_keyboard ? InputDevice::Keyboard : InputDevice::Controller;
    if (show_keyboard && veskinput::is_keyboard_shared_with_player(static_cast<unsigned>(selected_player))) {
        return InputDevice::Keyboard;
    }
    return veskinput::get_player_device(selected_player, false);
}

void ConfigPageControls::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    // scan_started makes this run once per scan. The refresh is needed even if the binding came
    // out the same, because update_bindings also takes the recording mark off the cells.
    if (scan_started && !veskinput::is_scanning_input()) {
        scan_started = false;
        update_control_mappings();
        if (scanned_menu_input) config::get_modal().update_prompt_row();
    }
    // The count is read once, before rendering. If it reads 3 and a request raises it to 4 during
    // the rebuild, the next Update still sees a difference and renders again.
    const int count = update_count.load();
    if (count != last_seen_update_count) {
        last_seen_update_count = count;
        // Only a real change of mode resets the state. Calling refresh_mode on every request would
        // throw a multiplayer user out of the profile being edited, since it clears
        // editing_profile.
        if (multiplayer != !veskinput::is_single_player_mode()) {
            refresh_mode();
            selected_player = 0;
        }
        render_header();
        render_body();
        render_footer();
    }
    queue_update();
}

// Header widgets are created once and then shown or hidden, unlike the body and footer, which are
// emptied and rebuilt. The kept pointers tell whether a widget exists yet.
void ConfigPageControls::render_header() {
    if (veskinput::get_max_players() < 2 && !multiplayer) {
        hide_header();
        return;
    }
    ConfigHeaderFooter* bar = show_header();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    const ContextId ui = get_current_context();
    // refresh_mode sets editing_profile in single player too, so the test on multiplayer is what
    // keeps that mode on the assign button instead of the way back.
    if (!editing_profile || !multiplayer) {
        if (editing_label != nullptr) editing_label->set_display(Display::None);
        if (assign_players_button == nullptr) {
            assign_players_button = create_element<Button>(ui, bar->right, "Assign players", ButtonStyle::Primary, 72);
            assign_players_button->set_as_primary_focus(true);
            assign_players_button->add_pressed_callback([] {
                if (!veskinput::has_required_players()) veskinput::start_player_assignment();
                open_assign_players_modal();
            });
        }
        if (go_back_button != nullptr) go_back_button->set_display(Display::None);
        assign_players_button->set_display(Display::Flex);
        return;
    }
    const std::string text = "Editing: " + veskinput::get_input_profile_name(edited_profile);
    if (editing_label != nullptr) {
        if (text != editing_text) editing_label->set_text(text);
    } else {
        editing_label = create_element<Label>(ui, bar->left, text, LabelStyle::Large);
    }
    editing_text = text;
    editing_label->set_display(Display::Block);
    if (go_back_button == nullptr) {
        go_back_button = create_element<Button>(ui, bar->right, "Go back", ButtonStyle::Elevated, 72);
        go_back_button->set_as_primary_focus(true);
        go_back_button->add_pressed_callback([this] {
            editing_profile = false;
            // Read and cleared by render_body_players on the next rebuild, which returns focus to
            // the card the user came from.
            focus_selected_card = true;
            request_update();
        });
    }
    go_back_button->set_display(Display::Flex);
    if (assign_players_button != nullptr) assign_players_button->set_display(Display::None);
}

void ConfigPageControls::render_body() {
    if (in_player_view()) {
        body->right->set_display(Display::None);
        render_body_players();
        return;
    }
    body->right->set_display(Display::Flex);
    body->set_as_navigation_container(NavigationType::Horizontal);
    // Runs before the right side is cleared, so the old description element still exists if
    // focusing a cell during the rebuild triggers its hover callback.
    render_control_mappings();
    body->right->clear_children();
    description = create_div(body->right, true, "p");
    description->set_text("");
}

void ConfigPageControls::render_footer() {
    if (in_player_view()) {
        hide_footer();
        return;
    }
    ConfigHeaderFooter* bar = show_footer();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    const ContextId ui = get_current_context();
    bar->left->clear_children();
    // clear_children has just removed the old toggle, and a new one is made only where there is a
    // keyboard to switch to.
    device_toggle = nullptr;
    if (!multiplayer || veskinput::is_keyboard_shared_with_player(static_cast<unsigned>(selected_player))) {
        device_toggle = create_element<IconToggle>(ui, bar->left, "icons/Cont.svg", "icons/Keyboard.svg", ToggleSize::Large);
        device_toggle->set_checked(show_keyboard);
        device_toggle->add_checked_callback([this](bool checked) {
            show_keyboard = checked;
            if (multiplayer) {
                // show_keyboard must already be updated, because get_edited_device reads it. The
                // redraw then puts the new profile's name in the header. Single player needs
                // neither step: update_control_mappings picks its profile from the switch.
                edited_profile = veskinput::get_player_input_profile(selected_player, get_edited_device());
                request_update();
            }
            update_control_mappings();
        });
    }
    bar->right->clear_children();
    Button* reset = create_element<Button>(ui, bar->right, "Reset to defaults", ButtonStyle::Warning, 72);
    reset->add_pressed_callback([this] {
        veskinput::reset_profile_to_defaults(edited_profile, get_edited_device());
        update_control_mappings();
    });
}

void ConfigPageControls::render_body_players() {
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_max_height(100, Unit::Percent);
    Element* column = body->left;
    column->clear_children();
    // These lists hold plain pointers to elements that clear_children has just removed, so they
    // are emptied together with the column.
    player_cards.clear();
    section_wrappers.clear();
    rows.clear();
    column->set_display(Display::Block);
    column->set_padding_top(0, Unit::Dp);
    column->set_padding_bottom(0, Unit::Dp);
    column->set_padding_right(64, Unit::Dp);
    column->set_padding_left(64, Unit::Dp);
    column->set_as_navigation_container(NavigationType::VerticalGrid);
    column->set_position(Position::Relative);
    column->set_height_auto();
    column->set_max_height(100, Unit::Percent);
    column->set_overflow_y(Overflow::Auto);

    const ContextId ui = get_current_context();
    const uint64_t slots = player_slot_count;
    Element* row = nullptr;
    for (uint64_t first = 0; first < slots; first += 4) {
        row = create_div(column);
        row->set_as_navigation_container(NavigationType::HorizontalGrid);
        row->set_display(Display::Flex);
        row->set_flex_direction(FlexDirection::Row);
        row->set_justify_content(JustifyContent::Center);
        row->set_align_items(AlignItems::Center);
        row->set_width(100, Unit::Percent);
        row->set_height_auto();
        row->set_gap(64, Unit::Dp);
        row->set_margin_bottom(-64, Unit::Dp);
        for (uint64_t d = first; d < first + 4; ++d) {
            if (d >= slots) {
                // Up to four slots make one row, which ends early so that its cards stay centred.
                // With more, the last row is filled with blanks as wide as 256 Dp to keep four
                // columns: 6 slots give cards 0 to 3, then cards 4 and 5 followed by two blanks.
                if (slots < 5) break;
                create_div(row)->set_width(256, Unit::Dp);
                continue;
            }
            PlayerCard* card = create_element<PlayerCard>(ui, row, static_cast<int>(d), false);
            card->profile_chosen = [](int player, int profile) {
                const InputDevice device = veskinput::get_player_device(player, false);
                // A choice made for a player without a device is dropped, as a profile is stored
                // per player and device.
                if (device != InputDevice::None) veskinput::set_player_input_profile(player, profile, device);
            };
            card->edit_profile = [this](int player) {
                selected_player = player;
                // Editing starts on the player's assigned device, so get_edited_device agrees with
                // the device used below to look up the profile.
                show_keyboard = false;
                const InputDevice device = veskinput::get_player_device(player, false);
                if (device == InputDevice::None) return;
                edited_profile = veskinput::get_player_input_profile(player, device);
                editing_profile = true;
                focus_first_binding = true;
                request_update();
            };
            if (d == 0) card->set_as_primary_focus(true);
            player_cards.push_back(card);
        }
    }
    // row is the last one made, which needs no overlap with a following row; it stays null when
    // there are no slots.
    if (row != nullptr) row->set_margin_bottom(0, Unit::Dp);
    if (focus_selected_card) {
        focus_selected_card = false;
        if (selected_player >= 0 && static_cast<size_t>(selected_player) < player_cards.size()) {
            PlayerCard* card = player_cards[static_cast<size_t>(selected_player)];
            card->request_focus();
            card->queue_update();
        }
    }
}

// Builds the rows without their bindings, then lets update_control_mappings fill them in. Later
// changes to a binding go through that method alone and keep the widgets.
void ConfigPageControls::render_control_mappings() {
    Element* column = body->left;
    column->clear_children();
    player_cards.clear();
    column->set_display(Display::Block);
    column->set_padding(0, Unit::Dp);
    column->set_as_navigation_container(NavigationType::Vertical);
    column->set_position(Position::Relative);
    column->set_height(100, Unit::Percent);
    column->set_max_height(100, Unit::Percent);
    column->set_overflow_y(Overflow::Auto);

    Element* scroller = create_div(column);
    scroller->set_display(Display::Block);
    scroller->set_width(100, Unit::Percent);
    scroller->set_max_height(100, Unit::Percent);
    scroller->set_overflow_y(Overflow::Scroll);
    scroller->set_as_navigation_container(NavigationType::VerticalGrid);
    scroller->set_padding_left(8, Unit::Dp);
    scroller->set_padding_right(8, Unit::Dp);

    rows.clear();
    init_game_input_contexts();
    if (!multiplayer) {
        edited_profile = show_keyboard ? veskinput::get_sp_keyboard_profile() : veskinput::get_sp_controller_profile();
    }
    section_wrappers.clear();
    const ContextId ui = get_current_context();
    for (const GameInputSection* section : {&game_section, &menu_section}) {
        if (section->contexts.empty()) continue;
        auto* wrapper = create_element<GameInputRowsWrapper>(ui, scroller, section->name, section == &menu_section);
        section_wrappers.push_back(wrapper);
        for (const GameInputContext& context : section->contexts) {
            // Captures the input by value and looks its context up when hovered, because the
            // context vectors are cleared and refilled on each rebuild.
            auto hover = [this, input = context.input] {
                if (description == nullptr) return;
                const GameInputContext* found = find_game_input_context(input);
                description->set_text(found != nullptr ? found->description : std::string());
            };
            auto bind = [this](GameInput input, int slot) {
                // Only starts the scan; the result is picked up in process_event. Player and
                // device are read at the press, so they follow the current switch.
                veskinput::start_scanning_input(selected_player, input, slot, get_edited_device());
                scan_started = true;
                scanned_menu_input = veskinput::is_menu_input(input);
            };
            auto clear_or_reset = [this](GameInput input, bool reset) {
                if (reset) {
                    veskinput::reset_input_bindings(edited_profile, get_edited_device(), input);
                } else {
                    veskinput::clear_input_bindings(edited_profile, input);
                }
                update_control_mappings();
            };
            GameInputRow* row = create_element<GameInputRow>(ui, wrapper, context, hover, bind, clear_or_reset);
            row->set_as_navigation_container(NavigationType::HorizontalGrid);
            rows.push_back(row);
        }
    }
    update_control_mappings();
    // The flag stays set when there are no rows, leaving the request for a later rebuild.
    if (focus_first_binding && !rows.empty()) {
        rows.front()->get_cell(0)->focus();
        focus_first_binding = false;
    }
}

void ConfigPageControls::update_control_mappings() {
    // Single player takes its profile from the keyboard switch each time, while multiplayer keeps
    // the one chosen on the card. With no profile being edited there are no rows to fill.
    if (!multiplayer) {
        selected_player = 0;
        edited_profile = show_keyboard ? veskinput::get_sp_keyboard_profile() : veskinput::get_sp_controller_profile();
    } else if (!editing_profile) {
        return;
    }
    const bool keyboard = get_edited_device() == InputDevice::Keyboard;
    for (GameInputRowsWrapper* wrapper : section_wrappers) {
        wrapper->set_margin_top(0, Unit::Dp);
        wrapper->set_margin_bottom(0, Unit::Dp);
        if (wrapper->get_is_menu_section()) {
            wrapper->set_display(keyboard ? Display::None : Display::Block);
            // Stopping here skips nothing, since render_control_mappings adds the menu section
            // last.
            break;
        }
    }
    std::vector<GameInputRowsWrapper*> shown;
    for (GameInputRowsWrapper* wrapper : section_wrappers) {
        if (!(wrapper->get_is_menu_section() && keyboard)) shown.push_back(wrapper);
    }
    // The outer margins go to the first and last visible sections. On a controller with both
    // sections, the game section gets the top 8 and the menu section the bottom 8; on the keyboard
    // the menu is hidden and the game section gets both.
    if (!shown.empty()) {
        shown.front()->set_margin_top(8, Unit::Dp);
        shown.back()->set_margin_bottom(8, Unit::Dp);
    }
    for (GameInputRow* row : rows) {
        const GameInput input = row->get_input();
        row->update_bindings({veskinput::get_input_binding(edited_profile, input, 0),
                              veskinput::get_input_binding(edited_profile, input, 1)});
    }
}

// Sorts the enabled inputs into the two sections in numeric order, which is also the order of the
// rows. Disabled inputs get no context and so no row.
void ConfigPageControls::init_game_input_contexts() {
    game_section.contexts.clear();
    menu_section.contexts.clear();
    for (uint32_t i = 0; i < veskinput::game_input_count; ++i) {
        const auto input = static_cast<GameInput>(i);
        if (veskinput::is_input_disabled(input)) continue;
        GameInputContext context{.name = veskinput::get_game_input_name(input),
                                 .description = veskinput::get_game_input_description(input),
                                 .input = input,
                                 .clearable = veskinput::is_input_clearable(input)};
        (veskinput::is_menu_input(input) ? menu_section : game_section).contexts.push_back(std::move(context));
    }
}

// The pointer leads into a section's vector and lasts only until init_game_input_contexts runs
// again, so use it at once. Null means the input has no context.
const GameInputContext* ConfigPageControls::find_game_input_context(GameInput input) const {
    for (const GameInputSection* section : {&game_section, &menu_section}) {
        for (const GameInputContext& context : section->contexts) {
            if (context.input == input) return &context;
        }
    }
    return nullptr;
}

} // namespace veskui
