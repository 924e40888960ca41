/*
 * Implements a horizontal row of tabs of which at most one is active. A click on a Tab goes
 * through its callback to TabSet::set_active_tab, which updates the state of all tabs and then
 * tells the listener. Disabling a tab also hides it and, if it was active, passes the selection to
 * the next enabled one. Focus, hover and the pulsing colour are handled inside each Tab from its
 * own events.
 */
#include "veskui/tab_set.h"

#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

namespace veskui {
namespace {

// Given to the four style members, which the Tab holds itself and does not create through the
// context.
constexpr ResourceId unregistered{0xFFFFFFFF};

int index_of(ThemeColor color) { return static_cast<int>(color); }

} // namespace

// ---- Tab --------------------------------------------------------------------------------------

Tab::Tab(ResourceId id, Element* parent, int index, std::string_view text, std::function<void(int)> on_selected)
    : Element(id, parent,
              event_mask(EventType::Click) | event_mask(EventType::Focus) | event_mask(EventType::Hover) |
                  event_mask(EventType::Enable),
              "button", false),
      hover_style(unregistered), checked_style(unregistered), focus_style(unregistered),
      disabled_style(unregistered), index(index), on_selected(std::move(on_selected)) {
    set_enabled(true);
    set_focus(1);
    set_display(Display::Block);
    // Makes the tab the reference box for the absolutely positioned indicator created below.
    set_position(Position::Relative);
    set_margin(0, Unit::Dp);
    set_padding_top(20, Unit::Dp);
    set_padding_bottom(20, Unit::Dp);
    set_padding_left(24, Unit::Dp);
    set_padding_right(24, Unit::Dp);
    set_tab_index_auto();
    set_cursor(Cursor::Pointer);
    set_color_theme(index_of(ThemeColor::TextInactive));
    set_background_color_theme(index_of(ThemeColor::Transparent));
    set_opacity(1);

    hover_style.set_color_theme(index_of(ThemeColor::WhiteA80));
    checked_style.set_color_theme(index_of(ThemeColor::White));
    focus_style.set_color_theme(index_of(ThemeColor::WhiteA80));
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_color_theme(index_of(ThemeColor::TextDim));
    disabled_style.set_opacity(0.5f);
    // The styles are registered by address and have to live as long as the element, which they do
    // as its members. process_event switches hover, focus and disabled, while TabSet switches
    // checked.
    add_style_for_states(&hover_style, {"hover"});
    add_style_for_states(&checked_style, {"checked"});
    add_style_for_states(&focus_style, {"focus"});
    add_style_for_states(&disabled_style, {"disabled"});

    const ContextId context = get_current_context();
    label = create_element<Label>(context, this, std::string(text), 2);
    // A thin line along the bottom edge. It starts out transparent and is shown by colour alone,
    // so it stays in place for set_indicator to recolour.
    indicator = context.create_element(this, 0, "div", false);
    indicator->set_display(Display::Block);
    indicator->set_position(Position::Absolute);
    indicator->set_height(2, Unit::Dp);
    indicator->set_bottom(2, Unit::Dp);
    indicator->set_left(0, Unit::Dp);
    indicator->set_right(0, Unit::Dp);
    indicator->set_background_color_theme(index_of(ThemeColor::Transparent));
}

Tab::~Tab() = default;

void Tab::set_indicator(bool shown) {
    indicator->set_background_color_theme(index_of(shown ? ThemeColor::BorderSolid : ThemeColor::Transparent));
}

void Tab::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // The tab changes nothing about itself here; TabSet decides whether the selection moves.
        on_selected(index);
        break;
    case EventType::Focus: {
        const bool focused = std::get<EventFocus>(event.payload).active;
        set_style_enabled("focus", focused);
        // Starts the pulse. The Update case queues the next update itself for as long as the focus
        // style is on, so losing focus ends the chain.
        if (focused) {
            queue_update();
        }
        break;
    }
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.payload).active);
        break;
    case EventType::Enable: {
        const bool now_enabled = std::get<EventEnable>(event.payload).active;
        set_style_enabled("disabled", !now_enabled);
        indicator->set_background_color_theme(
            index_of(now_enabled ? ThemeColor::BorderSolid : ThemeColor::Transparent));
        break;
    }
    case EventType::Update:
        if (is_style_enabled("focus")) {
            // The focused tab's text and (when active) its underline pulse every frame.
            const Color pulse = get_pulse_color(750);
            focus_style.set_color(pulse);
            if (active) {
                indicator->set_background_color(pulse);
            } else {
                indicator->set_background_color_theme(index_of(ThemeColor::Transparent));
            }
            // The colour was changed inside a style that is already registered, so the styles are
            // applied again to make it visible.
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// ---- TabSet -----------------------------------------------------------------------------------

TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0, Unit::Dp);
    set_as_navigation_container(NavigationType::Horizontal);
}

TabSet::~TabSet() = default;

int TabSet::add_tab(std::string_view label) {
    const int index = static_cast<int>(tabs.size());
    // The callback captures this set, so it must not be called after the set is gone.
    Tab* tab = create_element<Tab>(get_current_context(), this, index, label,
                                   [this](int selected) { set_active_tab(selected, true); });
    tabs.push_back(tab);
    const bool first = active_tab < 0;
    // The first tab of an empty set becomes active by itself, and the selection callback is not
    // called for it.
    if (first) {
        active_tab = 0;
    }
    tab->active = first;
    tab->set_as_primary_focus(first);
    tab->set_style_enabled("checked", first);
    tab->set_indicator(first);
    return static_cast<int>(tabs.size()) - 1;
}

void TabSet::set_tab_selected_callback(std::function<void(int)> callback) { on_tab_selected = std::move(callback); }

void TabSet::set_active_tab(int index, bool notify) {
    // Selecting the active tab again does nothing, so the callback does not repeat. A negative
    // index is let through: it matches no tab, so all are deactivated and the callback receives
    // -1. set_tab_enabled needs this when no enabled tab is left.
    if (index >= static_cast<int>(tabs.size()) || index == active_tab) {
        return;
    }
    active_tab = index;
    for (size_t i = 0; i < tabs.size(); ++i) {
        const bool is_active = static_cast<int>(i) == index;
        tabs[i]->active = is_active;
        tabs[i]->set_as_primary_focus(is_active);
        tabs[i]->set_style_enabled("checked", is_active);
        tabs[i]->set_indicator(is_active);
    }
    // Called last, when all tabs already agree with active_tab, so the callback may query or
    // change the selection.
    if (notify && on_tab_selected) {
        on_tab_selected(active_tab);
    }
}

void TabSet::focus_active_tab() {
    if (active_tab >= 0 && active_tab < static_cast<int>(tabs.size())) {
        tabs[static_cast<size_t>(active_tab)]->focus();
    }
}

// Walks from the start in the given direction, wraps at both ends and returns the first enabled
// tab, or -1. With three tabs, from 2 and step 1, it tries 0, then 1, and then 2 itself.
int TabSet::find_enabled_tab(int from, int step) const {
    const int count = static_cast<int>(tabs.size());
    if (count == 0) {
        return -1;
    }
    // At most one round: a start outside the tabs (-1 when none is active) never comes back.
    int i = from;
    for (int visited = 0; visited < count; ++visited) {
        i += step;
        if (i < 0) {
            i = count - 1;
        } else if (i >= count) {
            i = 0;
        }
        // The wrap above has brought i into range for steps of 1 or -1, so a match proves that
        // from is a valid index too.
        if (i == from) {
            return tabs[static_cast<size_t>(from)]->enabled ? from : -1;
        }
        if (tabs[static_cast<size_t>(i)]->enabled) {
            return i;
        }
    }
    return -1;
}

void TabSet::set_tab_enabled(int index, bool enabled) {
    if (index < 0 || index >= static_cast<int>(tabs.size())) {
        return;
    }
    Tab* tab = tabs[static_cast<size_t>(index)];
    // Has to be set before the search below, which reads this flag and would otherwise accept the
    // tab being disabled.
    tab->enabled = enabled;
    tab->set_enabled(enabled);
    tab->set_focus(enabled ? 1 : 0);
    // Enabling does not touch the selection: if no tab was active, none is until one is chosen.
    if (enabled) {
        tab->set_display(Display::Block);
    } else {
        tab->set_display(Display::None);
        tab->set_as_primary_focus(false);
        // Disabling an inactive tab leaves the selection alone. With tabs 0 to 2 enabled and 2
        // active, disabling 2 selects 0 and notifies the listener so that it can follow.
        if (index == active_tab) {
            set_active_tab(find_enabled_tab(index, 1), true);
        }
    }
}

} // namespace veskui
