/*
 * Shows a dialog in which players are matched to controllers, with one card per player slot. The
 * input layer owns the assignment itself; this modal starts, cancels or finishes it and polls its
 * state on every update while open. init_assign_players_modal has to run once before opening or
 * closing has an effect, as both work through the published modal and its context. Opening sets
 * the open flag and queues the first update, each update queues the next, and closing clears the
 * flag, which ends the loop.
 */
#include "veskui/assign_players_modal.h"

#include "veskui/button.h"
#include "veskui/container.h"
#include "veskui/document.h"
#include "veskui/label.h"
#include "veskui/player_card.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"
#include "veskinput/players.h"

#include <atomic>
#include <mutex>

namespace veskui {

namespace {

// Published by the modal's constructor and cleared by its destructor; the input layer closes the
// modal from the main thread.
std::mutex modal_mutex;
// Null before the modal is built and after it is destroyed; the functions that open and close it
// test this pointer, not the context.
AssignPlayersModal* modal = nullptr;
ContextId modal_context = ContextId::null();

int theme_index(ThemeColor color) { return static_cast<int>(color); }

Element* create_div(Element* parent) { return get_current_context().create_element(parent, 0, "div", false); }

// Absolute with no inset on any side, so the element covers its whole parent.
void fill(Element* element) {
    element->set_position(Position::Absolute);
    element->set_inset(0, Unit::Dp);
}

Container* button_group(Element* parent, JustifyContent justify) {
    Container* group = create_element<Container>(get_current_context(), parent, FlexDirection::Row, justify, 0);
    group->set_align_items(AlignItems::Center);
    group->set_width_auto();
    group->set_height_auto();
    group->set_flex_basis_auto();
    group->set_gap(12, Unit::Dp);
    return group;
}

std::pair<AssignPlayersModal*, ContextId> published() {
    // Both values are read under one lock, and callers then work on the copies without holding it.
    std::lock_guard lock(modal_mutex);
    return {modal, modal_context};
}

} // namespace

AssignPlayersModal::AssignPlayersModal(ResourceId id, Document* parent)
    : Element(id, parent, event_mask(EventType::MenuAction) | event_mask(EventType::Update), "div", false) {
    {
        // The lock is held only to publish the pointer, not while the elements are built.
        std::lock_guard lock(modal_mutex);
        modal = this;
    }
    const ContextId ui = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color_theme(theme_index(ThemeColor::Transparent));
    // The modal starts hidden; open_assign_players_modal switches it to Block.
    set_display(Display::None);
    set_as_navigation_container(NavigationType::Auto);

    // Created before the centring element, so the panel is drawn on top of it.
    Element* backdrop = create_div(this);
    backdrop->set_background_color_theme(theme_index(ThemeColor::BGOverlay));
    fill(backdrop);

    Element* centring = create_div(this);
    centring->set_display(Display::Flex);
    fill(centring);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* panel = create_div(centring);
    panel->set_display(Display::Flex);
    panel->set_position(Position::Relative);
    panel->set_flex_with_basis(1, 1, 100, Unit::Percent);
    panel->set_flex_direction(FlexDirection::Column);
    panel->set_width(100, Unit::Percent);
    panel->set_gap(20, Unit::Dp);
    panel->set_max_width(700, Unit::Dp);
    panel->set_height_auto();
    panel->set_margin_auto();
    panel->set_border_width(theme::border_width, Unit::Dp);
    panel->set_border_radius(theme::border_radius_large, Unit::Dp);
    panel->set_border_color_theme(theme_index(ThemeColor::Border));
    panel->set_background_color_theme(theme_index(ThemeColor::ModalOverlay));

    // An invisible, zero-sized button that can still take focus. While an assignment lacks players
    // it holds the focus, so no visible button has it and a press meant to join cannot activate
    // one.
    input_catcher = ui.create_element(panel, 0, "button", false);
    input_catcher->set_position(Position::Absolute);
    input_catcher->set_width(0, Unit::Dp);
    input_catcher->set_height(0, Unit::Dp);
    input_catcher->set_opacity(0);
    input_catcher->enable_focus();

    Element* title = create_div(panel);
    title->set_display(Display::Block);
    title->set_width(100, Unit::Percent);
    title->set_height_auto();
    title->set_padding_top(16, Unit::Dp);
    title->set_padding_left(20, Unit::Dp);
    title->set_padding_right(20, Unit::Dp);
    create_element<Label>(ui, title, "Assign Players", 2);

    cards_area = create_div(panel);
    cards_area->set_width(100, Unit::Percent);
    cards_area->set_padding_left(20, Unit::Dp);
    cards_area->set_padding_right(20, Unit::Dp);
    cards_area->set_padding_top(0, Unit::Dp);
    cards_area->set_padding_bottom(0, Unit::Dp);

    Element* bar = create_div(panel);
    bar->set_display(Display::Flex);
    bar->set_position(Position::Relative);
    bar->set_flex_direction(FlexDirection::Row);
    bar->set_as_navigation_container(NavigationType::Horizontal);
    bar->set_align_items(AlignItems::Center);
    bar->set_justify_content(JustifyContent::SpaceBetween);
    bar->set_width(100, Unit::Percent);
    bar->set_height_auto();
    bar->set_padding_top(0, Unit::Dp);
    bar->set_padding_bottom(20, Unit::Dp);
    bar->set_padding_left(20, Unit::Dp);
    bar->set_padding_right(20, Unit::Dp);
    Container* left = button_group(bar, JustifyContent::FlexStart);
    Container* right = button_group(bar, JustifyContent::FlexEnd);

    keep_players = create_element<Button>(ui, left, "Keep players", ButtonStyle::Elevated, 72);
    keep_players->add_pressed_callback([] { veskinput::cancel_player_assignment(); });
    // All three buttons start disabled; update_buttons and the Update event enable them according
    // to the assignment's state.
    keep_players->set_enabled(false);
    retry = create_element<Button>(ui, right, "Retry", ButtonStyle::Warning, 72);
    retry->set_enabled(false);
    retry->add_pressed_callback([this] {
        // Focus moves to the catcher first, because update_buttons disables this very button once
        // the assignment has started.
        set_input_catcher_active(true);
        veskinput::start_player_assignment();
        update_buttons();
    });
    confirm = create_element<Button>(ui, right, "Confirm", ButtonStyle::Primary, 72);
    confirm->set_enabled(false);
    confirm->add_pressed_callback([] { veskinput::finish_player_assignment(); });
}

AssignPlayersModal::~AssignPlayersModal() {
    std::lock_guard lock(modal_mutex);
    // Clears the pointer only if it still names this modal, so destroying an old one does not
    // unpublish a newer one.
    if (modal == this) modal = nullptr;
}

// Rebuilds every card from the current number of slots. Both the elements and the pointers to them
// are dropped first, since those pointers refer to the cleared children.
void AssignPlayersModal::create_player_cards() {
    cards_area->clear_children();
    cards.clear();
    const int n = static_cast<int>(veskinput::get_max_players());
    // Thirteen slots is the first count that needs a fourth row of four; from there the area is
    // limited to 528 dp, scrolls, and gets borders above and below.
    const bool many = n >= 13;
    if (!many) {
        cards_area->set_max_height(1080, Unit::Dp);
        cards_area->set_overflow_y(Overflow::Auto);
        cards_area->set_padding_top(0, Unit::Dp);
        cards_area->set_padding_bottom(0, Unit::Dp);
        cards_area->set_border_top_width(0, Unit::Dp);
        cards_area->set_border_bottom_width(0, Unit::Dp);
        cards_area->set_border_color_theme(theme_index(ThemeColor::Transparent));
    } else {
        cards_area->set_overflow_y(Overflow::Auto);
        cards_area->set_max_height(528, Unit::Dp);
        cards_area->set_padding_top(20, Unit::Dp);
        cards_area->set_padding_bottom(20, Unit::Dp);
        cards_area->set_border_top_width(theme::border_width, Unit::Dp);
        cards_area->set_border_bottom_width(theme::border_width, Unit::Dp);
        cards_area->set_border_color_theme(theme_index(ThemeColor::Border));
    }
    const ContextId ui = get_current_context();
    Element* row = nullptr;
    for (int i = 0; i < n; ++i) {
        // A new row starts at every fourth card: with 6 slots, cards 0 to 3 share the first row
        // and cards 4 and 5 the second.
        if (i % 4 == 0) {
            row = create_div(cards_area);
            row->set_display(Display::Flex);
            row->set_flex_direction(FlexDirection::Row);
            row->set_justify_content(JustifyContent::SpaceBetween);
            row->set_align_items(AlignItems::Center);
            row->set_width(100, Unit::Percent);
            row->set_gap(12, Unit::Dp);
            row->set_as_navigation_container(NavigationType::Horizontal);
        }
        PlayerCard* card = create_element<PlayerCard>(ui, row, i, true);
        if (many) {
            card->set_margin_top(-20, Unit::Dp);
            card->set_padding_top(20, Unit::Dp);
            card->set_padding_bottom(20, Unit::Dp);
        } else if (i + 4 < n) {
            card->set_padding_bottom(20, Unit::Dp);
        }
        cards.push_back(card);
    }
    // Fills up a short last row so its cards line up with those above: 6 slots leave 2 in that
    // row, so 2 spacers are added. A single row has nothing to line up with and gets none.
    if (n > 4 && n % 4 != 0) {
        for (int spacer = 0; spacer < 4 - n % 4; ++spacer) create_div(row)->set_width(128, Unit::Dp);
    }
}

void AssignPlayersModal::update_buttons() {
    // During an assignment Confirm takes the place of Keep players, and Retry stays disabled until
    // the Update event finds enough players.
    if (veskinput::is_assigning_players()) {
        keep_players->set_display(Display::None);
        keep_players->set_enabled(false);
        retry->set_enabled(false);
        retry->set_text("Retry");
        confirm->set_display(Display::Flex);
        return;
    }
    // Outside an assignment the current players can be kept only if the required ones are present.
    // Focus goes to Keep players in that case and otherwise to the retry button, which is always
    // enabled here.
    const bool keep = veskinput::has_required_players();
    keep_players->set_display(Display::Flex);
    keep_players->set_enabled(keep);
    retry->set_enabled(true);
    retry->set_text("Reassign");
    (keep ? static_cast<Element*>(keep_players) : retry)->focus();
    confirm->set_display(Display::None);
}

// Gives the catcher focus or retires it. Calling it repeatedly with the same value is harmless,
// which matters because every update does so.
void AssignPlayersModal::set_input_catcher_active(bool active) {
    if (active) {
        if (!input_catcher->is_enabled()) {
            input_catcher->set_enabled(true);
            input_catcher->set_focus(1);
        }
        input_catcher->focus();
    } else if (input_catcher->is_enabled() && get_current_context().get_focused_element() != input_catcher) {
        input_catcher->set_enabled(false);
        input_catcher->set_focus(0);
    }
}

void AssignPlayersModal::process_event(const Event& event) {
    // While closed, events are dropped, and so a pending Update does not queue another.
    if (!open.load()) return;
    switch (event.type) {
    case EventType::MenuAction:
        // Menu actions are ignored while the assignment still lacks players.
        if (veskinput::assignment_needs_players()) break;
        if (std::get<EventMenuAction>(event.payload).action == MenuAction::Back) {
            // Back takes two steps: the first moves focus to Keep players, and a second one there
            // cancels the assignment.
            if (get_current_context().get_focused_element() == keep_players) {
                veskinput::cancel_player_assignment();
            } else {
                keep_players->focus();
            }
        }
        break;
    case EventType::Update: {
        const uint64_t slots = veskinput::get_max_players();
        // The number of slots can change while the modal is open, so a mismatch rebuilds the cards
        // before they are updated.
        if (cards.empty() || cards.size() != slots) create_player_cards();
        for (size_t i = 0; i < slots && i < cards.size(); ++i) cards[i]->update_assignment_state();
        if (veskinput::is_assigning_players()) {
            const bool ready = veskinput::assignment_has_required_players();
            // Once enough players have joined, the catcher lets go of the focus and both Confirm
            // and Retry become usable.
            set_input_catcher_active(!ready);
            confirm->set_enabled(ready);
            retry->set_enabled(ready);
        } else {
            set_input_catcher_active(false);
        }
        // The assignment changes outside the UI, so the modal keeps polling for as long as it is
        // open.
        queue_update();
        break;
    }
    default: break;
    }
}

void init_assign_players_modal() {
    const ContextId context = create_context();
    context.open();
    create_element<AssignPlayersModal>(context, context.get_root_element());
    context.close();
    // The lock is taken only after the modal is created, because its constructor locks the same
    // mutex and a std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(modal_mutex);
    modal_context = context;
}

void open_assign_players_modal() {
    const auto [target, context] = published();
    if (target == nullptr) return;
    const ScopedContext none;
    // The context is shown before it is entered below; the two scopes end in reverse order on
    // return.
    if (!is_context_shown(context)) show_context(context);
    const ScopedContext in_modal(context);
    // Must be set before the update is queued, or process_event would drop that update and polling
    // would never begin.
    target->open.store(true);
    target->set_display(Display::Block);
    target->create_player_cards();
    target->update_buttons();
    target->queue_update();
}

void close_assign_players_modal() {
    const auto [target, context] = published();
    if (target == nullptr) return;
    // If the context is already hidden there is nothing to hide, and only the flag below is
    // cleared.
    if (is_context_shown(context)) {
        const ScopedContext none;
        {
            const ScopedContext in_modal(context);
            target->set_display(Display::None);
        }
        hide_context(context);
    }
    target->open.store(false);
}

// Null until the modal has been built and again once it is destroyed, so callers have to check.
AssignPlayersModal* get_assign_players_modal() { return published().first; }

ContextId get_assign_players_modal_context() { return published().second; }

} // namespace veskui
