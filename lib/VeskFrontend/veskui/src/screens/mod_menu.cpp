/*
 * Runs the mod list screen: it shows the current game's mods, lets the user select, toggle,
 * reorder and configure them, and offers install, refresh and open-folder buttons. The menu keeps
 * its own copy of the mod list, and entry i on screen stands for item i of that copy, with
 * selected_index pointing into both. Changes are written to the mod system first, then the copy or
 * the display is brought up to date from it. Requests from outside reach the newest menu through a
 * locked pointer; they set flags and queue an update, and the work happens in process_event. Once
 * the game has started, installing and rescanning are locked.
 */
#include "veskui/mod_menu.h"

#include "veskui/app_folder.h"
#include "veskui/button.h"
#include "veskui/config/config_modal.h"
#include "veskui/config_page.h"
#include "veskui/config_page_options_menu.h"
#include "veskui/container.h"
#include "veskui/dropped_files.h"
#include "veskui/game_mod_id.h"
#include "veskui/label.h"
#include "veskui/mod_details_panel.h"
#include "veskui/mod_entries.h"
#include "veskui/modal.h"
#include "veskui/renderer/texture_pack_actions.h"
#include "veskui/theme.h"
#include "veskui/ui_lifecycle.h"

#include "vesk/current_game.h"
#include "vesk/mod_facade.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace veskui {

namespace {

// Height of one list entry: the 120 dp picture plus 4 dp of padding above and below. An open gap
// therefore takes the same room as the entry it stands for.
constexpr float open_slot_height = 128.0f;

int theme_index(ThemeColor color) { return static_cast<int>(color); }

// The newest mod menu: published, cleared and used under this lock. Callers take the settings
// window's context first, then this lock.
std::mutex current_menu_mutex;
ModMenu* current_menu = nullptr;
// A rescan asked for while no menu existed (files were installed before the Mods tab built its
// menu): the next menu's first list comes from a rescan.
bool rescan_for_next_menu = false;

// Created by the first mod menu; lives as long as the UI, and is forgotten with it.
Modal* mod_config_modal = nullptr;

bool game_started() { return vesk::is_game_started(); }

// Throws before the element exists: a half-built element would stay among its parent's children.
ResourceId checked_menu_id(ResourceId id) {
    if (get_game_mod_id().empty()) {
        throw std::runtime_error("ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    }
    return id;
}

bool is_on(const std::string& mod_id) {
    return vesk::mods::is_mod_enabled(mod_id) || vesk::mods::is_mod_auto_enabled(mod_id);
}

// Runs f with the settings window's context open on this thread, which must have none open.
template <typename F>
void with_settings_context(F f) {
    const ContextId context = config::get_modal_context();
    // The context is closed again only if this call opened it, so one that was already open is
    // left as it was found.
    const bool opened = context.open_if_not_open();
    f();
    if (opened) context.close();
}

} // namespace

Modal* get_mod_config_modal() { return mod_config_modal; }

// Drops the pointer without destroying anything. The next menu finds it null and creates a new
// modal.
void forget_mod_config_modal() { mod_config_modal = nullptr; }

ModMenu::ModMenu(ResourceId id, Element* parent) : Element(checked_menu_id(id), parent, 0, "div", false) {
    game_mod_id = get_game_mod_id();
    bool rescan_first = false;
    {
        // Publishing the menu and collecting the waiting rescan under one lock means a request
        // from another thread either leaves its flag for this menu or finds the menu itself.
        std::lock_guard lock(current_menu_mutex);
        current_menu = this;
        rescan_first = std::exchange(rescan_for_next_menu, false);
    }

    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_with_basis(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);

    const ContextId context = get_current_context();
    body = create_element<Container>(context, this, FlexDirection::Row, JustifyContent::FlexStart, 0);
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_flex_with_basis(1, 1, 100, Unit::Percent);
    body->set_width(100, Unit::Percent);
    body->set_height(100, Unit::Percent);

    list_column = create_element<Container>(context, body, FlexDirection::Column, JustifyContent::Center, 0);
    list_column->set_as_navigation_container(NavigationType::Vertical);
    list_column->set_as_primary_focus(true);
    list_column->set_display(Display::Block);
    list_column->set_flex_basis(100, Unit::Percent);
    list_column->set_align_items(AlignItems::Center);
    list_column->set_height(100, Unit::Percent);
    list_column->set_background_color_theme(theme_index(ThemeColor::BGShadow));
    list_column->set_border_bottom_left_radius(16, Unit::Dp);
    list = create_element<ScrollContainer>(context, list_column, ScrollDirection::Vertical);

    details_panel = create_element<ModDetailsPanel>(context, body);
    details_panel->set_mod_toggled_callback([this](bool checked) { mod_toggled(checked); });
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });

    // Stands in for the body when there are no mods; create_mod_list shows one of the two and
    // hides the other.
    empty_message = create_element<Container>(context, this, FlexDirection::Column, JustifyContent::SpaceBetween, 0);
    empty_message->set_flex_with_basis(1, 1, 100, Unit::Percent);
    empty_message->set_align_items(AlignItems::Center);  // the text in the middle, not at the left
    empty_message->set_display(Display::None);
    // With space-between, the empty boxes before and after the label take the two ends and leave
    // the label in the centre.
    context.create_element(empty_message, 0, "div", false);
    create_element<Label>(context, empty_message, "You have no mods. Go get some!", LabelStyle::Huge);
    context.create_element(empty_message, 0, "div", false);

    footer = create_element<Container>(context, this, FlexDirection::Row, JustifyContent::FlexStart, 0);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_width(100, Unit::Percent);
    footer->set_align_items(AlignItems::Center);
    footer->set_background_color_theme(theme_index(ThemeColor::BGShadow));
    footer->set_border_top_width(theme::border_width, Unit::Dp);
    footer->set_border_top_color_theme(theme_index(ThemeColor::BorderSoft));
    footer->set_padding(20, Unit::Dp);
    footer->set_gap(20, Unit::Dp);
    footer->set_border_bottom_left_radius(16, Unit::Dp);
    footer->set_border_bottom_right_radius(16, Unit::Dp);

    install_button = create_element<Button>(context, footer, "Install Mods", ButtonStyle::Primary, 72);
    install_button->add_pressed_callback([this] { open_install_dialog(); });
    // An empty box that takes up the spare width and pushes the buttons after it to the far end of
    // the footer.
    Element* push = context.create_element(footer, 0, "div", false);
    push->set_flex_grow(1);
    push->set_flex_shrink(0);
    refresh_button = create_element<IconButton>(context, footer, "icons/Reset.svg", ButtonStyle::Secondary, 72);
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    open_folder_button = create_element<Button>(context, footer, "Open Mods Folder", ButtonStyle::Elevated, 72);
    open_folder_button->add_pressed_callback(
        [] { open_folder_in_file_manager(vesk::mods::get_mods_directory(), "Mods Folder"); });

    // A second view that follows the pointer during a drag while the real entry is hidden.
    // Absolute positioning keeps it out of the column layout, so showing it moves nothing else.
    drag_ghost = create_element<ModEntryView>(context, this);
    drag_ghost->set_display(Display::None);
    drag_ghost->set_position(Position::Absolute);
    drag_ghost->set_style_enabled("checked", true);

    // All menus share this one modal, so it is created only when none exists yet.
    if (mod_config_modal == nullptr) {
        const ScopedContext none;
        mod_config_modal = Modal::create_modal(ModalType::Default);
    }
    // Comes last because it fills the list, the details panel and the empty message, which must
    // all exist by now.
    refresh_mods(rescan_first);
    if (game_started()) lock_while_game_runs();
}

ModMenu::~ModMenu() {
    std::lock_guard lock(current_menu_mutex);
    // A newer menu may have been published before this one is destroyed, and its pointer must be
    // left alone.
    if (current_menu == this) current_menu = nullptr;
}

void refresh_mod_menu(bool rescan) {
    {
        // Checked before the settings context is touched, so with no menu the request is only
        // remembered. The lock is released again at the end of this block because the context has
        // to be taken first.
        std::lock_guard lock(current_menu_mutex);
        if (current_menu == nullptr) {
            if (rescan) rescan_for_next_menu = true;
            return;
        }
    }
    with_settings_context([rescan] {
        std::lock_guard lock(current_menu_mutex);
        // The menu may have been destroyed between the two locks, so the check is repeated, and a
        // rescan is again saved for the next menu.
        if (current_menu == nullptr) {
            if (rescan) rescan_for_next_menu = true;
            return;
        }
        current_menu->rebuild_pending = true;
        current_menu->rescan_pending = rescan;
        // Nothing is rebuilt on the calling thread's behalf here; the menu does it when it handles
        // this update.
        current_menu->queue_update();
    });
}

// Makes the menu check its locks again, for example after the game has started, without rebuilding
// the list or losing the selection.
void update_mod_menu() {
    {
        std::lock_guard lock(current_menu_mutex);
        if (current_menu == nullptr) return;
    }
    with_settings_context([] {
        std::lock_guard lock(current_menu_mutex);
        if (current_menu != nullptr) current_menu->queue_update();
    });
}

// Safe to repeat, since it only disables. Nothing in this menu enables the two buttons again.
void ModMenu::lock_while_game_runs() {
    install_button->set_enabled(false);
    refresh_button->set_enabled(false);
}

void ModMenu::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    // The rebuild comes before the selection is used below, because it replaces mods and resets
    // selected_index.
    if (rebuild_pending) {
        rebuild_pending = false;
        refresh_mods(rescan_pending);
    }
    const bool started = game_started();
    if (started) lock_while_game_runs();
    if (selected_index >= 0) {
        const vesk::mods::ModSummary& mod = mods[static_cast<size_t>(selected_index)];
        // Repeats the conditions of mod_selected, since they can change while a mod stays
        // selected. A mod that can't be toggled at runtime has a working toggle until the game
        // starts and loses it here.
        if (vesk::mods::is_mod_auto_enabled(mod.mod_id) || vesk::mods::is_mod_blocked(mod.mod_id, mod.version) ||
            (!mod.runtime_toggleable && started)) {
            details_panel->disable_toggle();
        }
    }
}

void ModMenu::refresh_mods(bool rescan) {
    // Old pictures are released before new bytes are queued under the same names. The set itself
    // is kept, so create_mod_list can recognise a mod that used to have a picture.
    for (const std::string& source : thumbnail_sources) release_image(source);
    // While the game runs the scan is skipped, but the list below is still read again and rebuilt.
    if (rescan && !game_started()) {
        // The open configuration page would be left on the configuration the scan replaces.
        if (mod_config_modal != nullptr && mod_config_modal->get_is_open()) {
            const ScopedContext in_modal(mod_config_modal->context);
            mod_config_modal->close();
            mod_config_modal->body->clear_children();
        }
        vesk::mods::scan_mods();
    }
    mods = vesk::mods::get_mod_details_for_game(game_mod_id);
    create_mod_list();
}

void ModMenu::create_mod_list() {
    // Reset before the entries go: mod_selected would otherwise use the old index to unmark an
    // entry that no longer exists.
    selected_index = -1;
    list->clear_children();
    // clear_children has removed the elements these pointers refer to, so both vectors must be
    // emptied before they are filled again.
    entry_buttons.clear();
    spacers.clear();
    const ContextId context = get_current_context();
    for (size_t i = 0; i < mods.size(); ++i) {
        const vesk::mods::ModSummary& mod = mods[i];
        const std::vector<uint8_t>& bytes = vesk::mods::get_mod_thumbnail(mod.mod_id);
        const std::string source = mod_thumbnail_source(mod);
        if (!bytes.empty()) {
            // Queued before show_mod sets this name as the picture's source further down.
            queue_image_from_bytes_file(source, bytes);
            thumbnail_sources.insert(source);
        } else if (thumbnail_sources.contains(source)) {
            // The mod was replaced by one without a picture: the old one must not load again.
            queue_image_from_bytes_file(source, bytes);
        }
        // Spacer i sits directly above entry i; the drag code depends on this numbering.
        spacers.push_back(create_element<ModEntrySpacer>(context, list));
        ModEntryButton* entry = create_element<ModEntryButton>(context, list, static_cast<uint32_t>(i));
        entry->set_selected_callback([this](uint32_t index) { mod_selected(static_cast<int>(index)); });
        entry->set_drag_callback([this](uint32_t index, EventDrag drag) { mod_dragged(index, drag); });
        entry->get_view()->show_mod(mod);
        entry_buttons.push_back(entry);
    }
    // Two more follow the last entry: spacer n is the gap for dropping at the end, and spacer n +
    // 1 is extra room at the bottom during a drag. Three mods give five spacers, 0 to 4.
    spacers.push_back(create_element<ModEntrySpacer>(context, list));
    spacers.push_back(create_element<ModEntrySpacer>(context, list));
    // Only sized here; the positions are measured at the start of each drag, when the layout is
    // known.
    entry_offsets.resize(mods.size());
    if (mods.empty()) {
        body->set_display(Display::None);
        empty_message->set_display(Display::Flex);
    } else {
        body->set_display(Display::Flex);
        empty_message->set_display(Display::None);
        mod_selected(0);
    }
}

void ModMenu::mod_selected(int index) {
    // The old entry is unmarked while selected_index still names it. Selecting the same entry
    // again is harmless: it is unmarked, then marked once more.
    if (selected_index >= 0) {
        ModEntryButton* old = entry_buttons[static_cast<size_t>(selected_index)];
        old->get_view()->set_style_enabled("checked", false);
        old->set_as_primary_focus(false);
    }
    selected_index = index;
    // A negative index just clears the selection; the details panel keeps its last contents.
    if (index < 0) return;
    const vesk::mods::ModSummary& mod = mods[static_cast<size_t>(index)];
    const bool has_options = !vesk::mods::get_mod_config_schema(mod.mod_id).options.empty();
    const bool checked = is_on(mod.mod_id);
    const bool required = vesk::mods::is_mod_auto_enabled(mod.mod_id);
    const bool flagged = vesk::mods::is_mod_blocked(mod.mod_id, mod.version);
    const int reason = vesk::mods::get_mod_status_reason(mod.mod_id);
    const bool show_reason = required || flagged;
    // A required or blocked mod can't be toggled at all. Otherwise the toggle works before the
    // game starts, and afterwards only for mods that support runtime toggling.
    const bool toggle_enabled = !show_reason && (mod.runtime_toggleable || !game_started());
    details_panel->set_mod_details(mod, mod_thumbnail_source(mod), checked, toggle_enabled, show_reason, has_options,
                                   reason);
    ModEntryButton* entry = entry_buttons[static_cast<size_t>(index)];
    entry->get_view()->set_style_enabled("checked", true);
    // Primary focus moves along with the selection, having been taken from the old entry above.
    entry->set_as_primary_focus(true);
}

void ModMenu::set_entry_opacities() {
    for (size_t i = 0; i < entry_buttons.size(); ++i) {
        entry_buttons[i]->get_view()->set_opacity(is_on(mods[i].mod_id) ? 1.0f : 0.5f);
    }
}

void ModMenu::mod_toggled(bool checked) {
    if (selected_index < 0) return;
    vesk::mods::enable_mod(mods[static_cast<size_t>(selected_index)].mod_id, checked);
    // Every entry is refreshed, not just this one, because enabling a mod can automatically enable
    // others that it requires.
    set_entry_opacities();
}

void ModMenu::mod_dragged(uint32_t entry_index, EventDrag drag) {
    const size_t n = entry_buttons.size();
    if (entry_index >= n) return;
    // The gap a dragged entry would take at position k of the list as it was.
    const auto slot = [&](uint32_t k) { return spacers[entry_index < k ? k + 1 : k]; };
    // The slot lookup skips the spacer below the hidden entry. When entry 1 of 4 is dragged,
    // positions 0, 1, 2 and 3 map to spacers 0, 1, 3 and 4: landing at position 2 means coming
    // after entry 2, whose lower gap is spacer 3.
    switch (drag.phase) {
    case DragPhase::Start: {
        const float menu_top = get_absolute_top();
        // Measured before the entry is hidden, since hiding it shifts the ones below. The whole
        // drag compares against these original positions.
        for (size_t i = 0; i < n; ++i) entry_offsets[i] = entry_buttons[i]->get_offset_top();
        ModEntryButton* entry = entry_buttons[entry_index];
        const float width = entry->get_client_width();
        const float height = entry->get_client_height();
        const float top = entry->get_absolute_top();
        entry->set_display(Display::None);
        entry->get_view()->set_style_enabled("focus", false);
        entry->get_view()->queue_update();
        drag_ghost->set_display(Display::Flex);
        drag_ghost->show_mod(mods[entry_index]);
        drag_ghost->set_left(0, Unit::Px);
        // The ghost is placed relative to the menu, so the menu's own top is subtracted: an entry
        // at 300 px in a menu at 100 px puts it at 200 px.
        drag_ghost->set_top(top - menu_top, Unit::Px);
        drag_ghost->set_width(width, Unit::Px);
        drag_ghost->set_height(height, Unit::Px);
        drag_start_y = drag.y;
        drag_entry_top = top;
        drop_index = entry_index;
        // Opens at once, not gradually, so the gap replaces the hidden entry and the list doesn't
        // jump.
        spacers[entry_index]->set_height_now(open_slot_height);
        spacers[entry_index]->set_highlighted(true);
        // Adds room below the last slot, so the list can still scroll there while the gaps change
        // size.
        spacers[n + 1]->set_height_now(open_slot_height);
        break;
    }
    case DragPhase::Move: {
        const float menu_top = get_absolute_top();
        const float scroll = list->get_scroll_top();
        const float dy = drag.y - drag_start_y;
        drag_ghost->set_left(0, Unit::Px);
        drag_ghost->set_top(drag_entry_top + dy - menu_top, Unit::Px);
        // Converts the ghost's top into list coordinates, which include the scrolled distance.
        // With scroll 50, entry top 300, a drag of 40 and menu top 100, this is 290.
        const float pos = scroll + drag_entry_top + dy - menu_top;
        uint32_t k = 0;
        // The comparison is false when the distance is infinite or not a number; k then stays 0.
        if (!entry_offsets.empty() && std::fabs(pos - entry_offsets[0]) < std::numeric_limits<float>::max()) {
            // Offsets grow down the list, so the distance shrinks up to the nearest entry and
            // grows after it. With offsets 0, 128 and 256 and a position of 150, the distances are
            // 150, 22 and 106, and the walk stops with k = 1.
            float best = std::fabs(pos - entry_offsets[0]);
            // The first entry that is not strictly nearer ends the walk: a tie keeps the earlier.
            for (uint32_t j = 1; j < n && std::fabs(pos - entry_offsets[j]) < best; ++j) {
                k = j;
                best = std::fabs(pos - entry_offsets[j]);
            }
        }
        // Leaves a gap that is already opening alone; setting its target on each move would keep
        // restarting its step clock.
        if (k == drop_index) break;
        // The old gap closes while the new one opens at the same speed, so the list's total height
        // stays about the same. Both calls need the old drop_index, which is replaced only after
        // them.
        slot(drop_index)->set_target_height(0);
        slot(drop_index)->set_highlighted(false);
        drop_index = k;
        slot(k)->set_target_height(open_slot_height);
        slot(k)->scroll_into_view(true);
        slot(k)->set_highlighted(true);
        break;
    }
    case DragPhase::End: {
        ModEntryButton* entry = entry_buttons[entry_index];
        entry->set_display(Display::Block);
        // The button stays where it is in the list and will soon show another mod, so its selected
        // look is removed first.
        entry->get_view()->set_style_enabled("checked", false);
        entry->set_as_primary_focus(false);
        slot(drop_index)->set_height_now(0);
        slot(drop_index)->set_highlighted(false);
        drag_ghost->set_display(Display::None);
        // Has to run before mods is read again, because entry_index refers to the old order.
        vesk::mods::set_mod_index(game_mod_id, mods[entry_index].mod_id, drop_index);
        mods = vesk::mods::get_mod_details_for_game(game_mod_id);
        // A scan elsewhere may have changed the count; relabel only what both lists hold.
        const size_t shown = std::min(n, mods.size());
        // The buttons are not moved; they get new contents. Dragging A to the end of A, B, C
        // leaves the same three buttons showing B, C, A.
        for (size_t i = 0; i < shown; ++i) entry_buttons[i]->get_view()->show_mod(mods[i]);
        // An index past the shown entries is dropped before mod_selected runs, since that would
        // look up the old entry with it.
        if (selected_index >= static_cast<int>(shown)) selected_index = -1;
        if (drop_index < shown) mod_selected(static_cast<int>(drop_index));
        if (drop_index + 1 < n) {
            entry_buttons[drop_index]->scroll_into_view(true);
        } else {
            // For a drop in the last place, the extra spacer is scrolled to instead, which brings
            // the very bottom of the list into view. It is closed only afterwards.
            spacers[n + 1]->scroll_into_view(true);
        }
        spacers[n + 1]->set_height_now(0);
        break;
    }
    }
}

void ModMenu::mod_configure_requested() {
    if (selected_index < 0 || mod_config_modal == nullptr) return;
    const vesk::mods::ModSummary mod = mods[static_cast<size_t>(selected_index)];
    vesk::config::Config* config = vesk::mods::get_mod_config(mod.mod_id);
    if (config == nullptr) return;
    Modal* modal = mod_config_modal;
    // Declared outside the block because it is still needed for focus after the modal's context
    // has been left.
    Button* back = nullptr;
    {
        // The modal has a context of its own, which must be the current one while its header and
        // body are built.
        const ScopedContext in_modal(modal->context);
        // The modal outlives single menus, so the callback looks up the current menu at closing
        // time instead of capturing this one.
        modal->set_on_close_callback([] {
            ModMenu* menu = nullptr;
            {
                std::lock_guard lock(current_menu_mutex);
                menu = current_menu;
            }
            // Menus are made and destroyed on this thread only.
            if (menu != nullptr) menu->configure_closed();
        });

        Element* left = modal->header->left;
        left->set_padding(16, Unit::Dp);
        left->set_padding_left(20, Unit::Dp);
        left->set_gap(24, Unit::Dp);
        left->set_flex_with_basis(1, 1, 100, Unit::Percent);
        // The same modal serves every mod, so the button and title from the last visit are removed
        // first.
        left->clear_children();
        back = create_element<Button>(modal->context, left, "Back", ButtonStyle::Secondary, 48);
        back->add_pressed_callback([modal] { modal->close(); });
        // Back takes two presses from inside the page: the first moves focus to the Back button,
        // and the second, with that button focused, closes the modal.
        modal->set_menu_action_callback(
            MenuAction::Back,
            [modal, back] {
                if (modal->context.get_focused_element() == back) {
                    modal->close();
                } else {
                    back->focus();
                }
            },
            "");
        create_element<Label>(modal->context, left, mod.display_name, 2);

        // The options page is built anew for this mod's configuration, and is given the mutex that
        // guards it.
        modal->body->clear_children();
        create_element<ConfigPageOptionsMenu>(modal->context, modal->body, config, false,
                                              vesk::mods::get_mod_config_mutex());
    }
    modal->context.set_autofocus_element(back);
    modal->open();
    back->focus();
}

void ModMenu::configure_closed() {
    if (selected_index < 0) return;
    const std::string& mod_id = mods[static_cast<size_t>(selected_index)].mod_id;
    vesk::config::Config* config = vesk::mods::get_mod_config(mod_id);
    if (config == nullptr) return;
    std::vector<vesk::config::ConfigOption> options;
    std::vector<vesk::config::ConfigValue> values;
    {
        // Saving and copying happen under the configuration lock. The texture pack calls below
        // work from the copies, after it has been released.
        std::lock_guard lock(vesk::mods::get_mod_config_mutex());
        config->save();
        options = config->get_schema().options;
        // Keeps the two vectors in step: values[i] belongs to options[i].
        for (const vesk::config::ConfigOption& option : options) values.push_back(config->get_option_value(option.id));
    }
    // Returns focus to the button that opened the modal.
    details_panel->configure_button->focus();
    for (size_t i = 0; i < options.size(); ++i) {
        // Stops at the first texture pack option, so later ones have no effect.
        if (apply_texture_pack_option(options[i], values[i])) break;
    }
}

// The result tells whether this is a texture pack option, not whether a pack was switched. It is
// true even when nothing is selected or the value has an unexpected type, and that ends the
// caller's loop.
bool ModMenu::apply_texture_pack_option(const vesk::config::ConfigOption& option,
                                        const vesk::config::ConfigValue& value) {
    if (!renderer::is_texture_pack_option(option, true)) return false;
    if (selected_index < 0) return true;
    const std::string& mod_id = mods[static_cast<size_t>(selected_index)].mod_id;
    if (option.type == vesk::config::ConfigOptionType::Bool) {
        // get_if gives null when the value holds another type, and the pack is then left as it is.
        if (const bool* on = std::get_if<bool>(&value)) {
            *on ? renderer::secondary_enable_texture_pack(mod_id) : renderer::secondary_disable_texture_pack(mod_id);
        }
    } else if (option.type == vesk::config::ConfigOptionType::Enum) {
        // Choice 0 turns the pack off and any other choice turns it on, so 1 and 2 have the same
        // effect here.
        if (const uint32_t* choice = std::get_if<uint32_t>(&value)) {
            *choice != 0 ? renderer::secondary_enable_texture_pack(mod_id)
                         : renderer::secondary_disable_texture_pack(mod_id);
        }
    }
    return true;
}

void ModMenu::open_install_dialog() {
    // The dialog blocks and the install takes a while: neither may hold up the frame that
    // pressed the button, so both run on a thread of their own, one at a time.
    static std::atomic<bool> running{false};
    // exchange sets the flag and returns its old value in one step, so of two quick presses only
    // the first gets past this line.
    if (running.exchange(true)) return;
    // The thread captures nothing from the menu, so it can go on after the menu has been
    // destroyed.
    std::thread([] {
        open_file_dialog_multiple([](bool success, const std::vector<std::filesystem::path>& paths) {
            // A cancelled or failed dialog installs nothing, but the flag is still cleared
            // afterwards so the button works again.
            if (success) drop_files(paths);
        });
        running = false;
    }).detach();
}

} // namespace veskui
