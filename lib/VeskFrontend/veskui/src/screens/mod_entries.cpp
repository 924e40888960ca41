/*
 * Supplies the pieces of the draggable mod list: a view that draws one mod, a button that wraps
 * the view and handles input, and a spacer whose height opens and closes gaps between entries. The
 * button turns focus, hover and drag events into style changes on its view and into callbacks
 * carrying its index, so the list's owner does the selecting and reordering. The focus pulse and
 * the spacer movement both run by queueing another update from within an update, and they end when
 * a pass doesn't queue one.
 */
#include "veskui/mod_entries.h"

#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

#include "vesk/mod_facade.h"
#include "zentil/clock.h"

#include <algorithm>
#include <cmath>

namespace veskui {

namespace {

// Id for the four style objects, which are plain members of the view and are not created through a
// context.
constexpr ResourceId unregistered{0xFFFFFFFF};
constexpr uint32_t view_events = event_mask(EventType::Update);
constexpr uint32_t button_events = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                   event_mask(EventType::Hover) | event_mask(EventType::Drag);
constexpr uint32_t spacer_events = 0;
// A spacer moves at most this many dp per second.
constexpr float spacer_speed = 1000.0f;
// Heights closer than this many dp count as equal, which is what lets the animation finish.
constexpr float spacer_snap = 0.01f;

int theme_index(ThemeColor color) { return static_cast<int>(color); }

} // namespace

// Image bytes are queued under this same string, so both uses must build it here. A mod id of
// "abc" gives "?/mods/abc/thumb".
std::string mod_thumbnail_source(const vesk::mods::ModSummary& mod) { return "?/mods/" + mod.mod_id + "/thumb"; }

// ---- ModEntryView -----------------------------------------------------------------------------

ModEntryView::ModEntryView(ResourceId id, Element* parent)
    : Element(id, parent, view_events, "div", false), checked_style(unregistered), hover_style(unregistered),
      checked_hover_style(unregistered), focus_style(unregistered) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(4, Unit::Dp);
    // Must come before the left width: it sets all four sides, and in the other order it would
    // wipe out the 2 dp left edge.
    set_border_width(0, Unit::Dp);
    set_border_left_width(2, Unit::Dp);
    set_border_color_theme(theme_index(ThemeColor::WhiteA5));
    set_background_color_theme(theme_index(ThemeColor::WhiteA5));
    set_cursor(Cursor::Pointer);
    set_color_theme(theme_index(ThemeColor::Text));

    checked_style.set_border_color_theme(theme_index(ThemeColor::BorderSolid));
    checked_style.set_color_theme(theme_index(ThemeColor::White));
    checked_style.set_background_color_theme(theme_index(ThemeColor::WhiteA20));
    hover_style.set_border_color_theme(theme_index(ThemeColor::BorderHard));
    checked_hover_style.set_border_color_theme(theme_index(ThemeColor::Text));
    focus_style.set_border_color_theme(theme_index(ThemeColor::SecondaryA80));
    // The element is handed pointers to its own members, so the styles have to live as long as the
    // view does.
    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    add_style_for_states(&checked_hover_style, {"checked", "hover"});
    add_style(&focus_style, "focus");

    const ContextId context = get_current_context();
    thumbnail = create_element<Image>(context, this, "");
    thumbnail->set_width(120, Unit::Dp);
    thumbnail->set_height(120, Unit::Dp);
    // The minimum size keeps the picture at 120 dp when long text competes for the width of the
    // row.
    thumbnail->set_min_width(120, Unit::Dp);
    thumbnail->set_min_height(120, Unit::Dp);
    thumbnail->set_background_color_theme(theme_index(ThemeColor::BGOverlay));

    text_column = context.create_element(this, 0, "div", false);
    text_column->set_width_auto();
    text_column->set_margin_left(16, Unit::Dp);
    text_column->set_padding_top(8, Unit::Dp);
    text_column->set_padding_bottom(8, Unit::Dp);
    // Matches the picture's height. Longer descriptions are cut off by the hidden overflow, so
    // text can't make one entry taller than the others.
    text_column->set_max_height(120, Unit::Dp);
    text_column->set_overflow_y(Overflow::Hidden);
    name_label = create_element<Label>(context, text_column, LabelStyle::Large);
    description_label = create_element<Label>(context, text_column, LabelStyle::Normal);
    description_label->set_margin_top(4, Unit::Dp);
    description_label->set_color_theme(theme_index(ThemeColor::TextDim));
}

ModEntryView::~ModEntryView() = default;

// Each pass recolours the focus border and asks for the next one, so the pulse runs while "focus"
// is enabled. Enabling the style isn't enough to start it: the caller must also call queue_update.
void ModEntryView::process_event(const Event& event) {
    if (event.type != EventType::Update || !is_style_enabled("focus")) return;
    focus_style.set_color(get_pulse_color(750));
    apply_styles();
    queue_update();
}

// Can be called again on a live view to make it show a different mod, which is how the menu
// relabels entries after a reorder.
void ModEntryView::show_mod(const vesk::mods::ModSummary& mod) {
    name_label->set_text(mod.display_name);
    description_label->set_text(mod.short_description);
    thumbnail->set_src(mod_thumbnail_source(mod));
    // A mod counts as on whether the user enabled it or it was enabled automatically; others are
    // drawn at half opacity.
    const bool on = vesk::mods::is_mod_enabled(mod.mod_id) || vesk::mods::is_mod_auto_enabled(mod.mod_id);
    set_opacity(on ? 1.0f : 0.5f);
}

// ---- ModEntryButton ---------------------------------------------------------------------------

ModEntryButton::ModEntryButton(ResourceId id, Element* parent, uint32_t index)
    : Element(id, parent, button_events, "div", false), index(index) {
    set_drag(Drag::Drag);
    enable_focus();
    view = create_element<ModEntryView>(get_current_context(), this);
}

ModEntryButton::~ModEntryButton() = default;

void ModEntryButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        if (selected_callback) selected_callback(index);
        view->set_style_enabled("focus", active);
        // Starts the pulse when focus arrives. After focus is lost, the queued pass finds the
        // style off and stops.
        view->queue_update();
        if (active) scroll_into_view(false);
        break;
    }
    case EventType::Hover:
        view->set_style_enabled("hover", std::get<EventHover>(event.payload).active);
        break;
    case EventType::Drag:
        // The index is the position given at construction and doesn't change, even when the view
        // is relabelled.
        if (drag_callback) drag_callback(index, std::get<EventDrag>(event.payload));
        break;
    default:
        break;
    }
}

// ---- ModEntrySpacer ---------------------------------------------------------------------------

ModEntrySpacer::ModEntrySpacer(ResourceId id, Element* parent) : Element(id, parent, spacer_events, "div", false) {
    // The border keeps its width while invisible, so highlighting changes only colours and moves
    // nothing.
    set_border_width(theme::border_width, Unit::Dp);
    set_border_color_theme(theme_index(ThemeColor::Transparent));
}

ModEntrySpacer::~ModEntrySpacer() = default;

void ModEntrySpacer::set_target_height(float height) {
    target_height = height;
    // Restarts the clock, so the first step covers the time since this call and not the whole idle
    // period before it, which would make the spacer jump.
    last_step_time = static_cast<uint64_t>(zentil::time_since_start());
    if (std::fabs(target_height - current_height) < spacer_snap) {
        current_height = target_height;
        set_height(current_height, Unit::Dp);
    } else {
        queue_update();
    }
}

// Skips the animation. Setting the target as well matters: an update still queued then finds no
// distance left and settles at once.
void ModEntrySpacer::set_height_now(float height) {
    current_height = height;
    target_height = height;
    set_height(height, Unit::Dp);
}

void ModEntrySpacer::set_highlighted(bool on) {
    if (on) {
        set_border_color_theme(theme_index(ThemeColor::PrimaryL));
        set_background_color_theme(theme_index(ThemeColor::PrimaryL), 63);
    } else {
        set_border_color_theme(theme_index(ThemeColor::Transparent));
        set_background_color_theme(theme_index(ThemeColor::Transparent));
    }
}

void ModEntrySpacer::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    const uint64_t now = static_cast<uint64_t>(zentil::time_since_start());
    // The clock counts nanoseconds. The comparison protects the unsigned subtraction, which would
    // wrap to a huge step if the time were not later than the last one.
    const double dt = now > last_step_time ? static_cast<double>(now - last_step_time) / 1e9 : 0.0;
    last_step_time = now;
    const float limit = static_cast<float>(spacer_speed * dt);
    // Moves towards the target by no more than the limit in either direction, so it can't
    // overshoot. A 16 ms frame allows 16 dp, so a 128 dp gap opens in about 8 frames.
    current_height += std::clamp(target_height - current_height, -limit, limit);
    set_height(current_height, Unit::Dp);
    if (std::fabs(target_height - current_height) < spacer_snap) {
        // Lands on the exact target, so small rounding errors don't build up over many drags, and
        // queues no further update.
        current_height = target_height;
        set_height(target_height, Unit::Dp);
    } else {
        queue_update();
    }
}

} // namespace veskui
