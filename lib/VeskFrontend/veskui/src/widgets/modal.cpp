/*
 * Builds a full-screen modal: an overlay, a centred box with a header and a body, and a row of
 * input prompts along the bottom edge. Opening and closing drive both the element's own display
 * and the visibility of its context. Actions registered with set_menu_action_callback sit in one
 * map with two readers: process_event looks up the callback to run, and update_prompt_row draws
 * the labels with the current bindings. Update events compare the input source with the one last
 * drawn and rebuild the row when it differs.
 */
#include "veskui/modal.h"

#include "veskui/config_page.h"
#include "veskui/document.h"
#include "veskui/label.h"
#include "veskui/menu_actions.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"

#include "veskinput/players.h"
#include "veskinput/profiles.h"

#include <array>

namespace veskui {
namespace {

using veskinput::InputDevice;
using veskinput::InputField;
using veskinput::InputType;

// The prompt row's order.
constexpr std::array<MenuAction, 6> prompt_order = {MenuAction::Accept, MenuAction::Back,    MenuAction::Toggle,
                                                    MenuAction::TabLeft, MenuAction::TabRight, MenuAction::Apply};

void fill_parent(Style& style) {
    style.set_position(Position::Absolute);
    style.set_top(0, Unit::Dp);
    style.set_right(0, Unit::Dp);
    style.set_bottom(0, Unit::Dp);
    style.set_left(0, Unit::Dp);
}

// Plain integers, so that the source last drawn can be kept in the modal and compared field by
// field. A profile below 0 means there are no bindings to show.
struct PromptSource {
    int32_t device;
    int32_t profile;
};

// The device and profile whose bindings the prompts show.
PromptSource prompt_source() {
    // Outside single player the prompts follow player 0 alone: without a device the result is None
    // with profile -1, which leaves the prompt row empty. In single player they follow the
    // controller while it is active and the keyboard otherwise, so the result can change between
    // two calls.
    if (!veskinput::is_single_player_mode()) {
        const InputDevice device = veskinput::get_player_device(0, false);
        if (device == InputDevice::None) {
            return {static_cast<int32_t>(InputDevice::None), -1};
        }
        return {static_cast<int32_t>(device), veskinput::get_player_input_profile(0, device)};
    }
    if (get_cont_active()) {
        return {static_cast<int32_t>(InputDevice::Controller), veskinput::get_sp_controller_profile()};
    }
    return {static_cast<int32_t>(InputDevice::Keyboard), veskinput::get_sp_keyboard_profile()};
}

} // namespace

// ---- ModalOverlay -----------------------------------------------------------------------------

ModalOverlay::ModalOverlay(ResourceId id, Element* modal)
    : Element(id, modal,
              event_mask(EventType::Click) | event_mask(EventType::Focus) | event_mask(EventType::Hover) |
                  event_mask(EventType::Enable),
              "div", false),
      modal(modal) {
    set_display(Display::Block);
    fill_parent(*this);
    set_background_color_theme(static_cast<int>(ThemeColor::BGOverlay));
}

ModalOverlay::~ModalOverlay() = default;

// ---- Modal ------------------------------------------------------------------------------------

Modal::Modal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Element(id, parent, event_mask(EventType::MenuAction), "div", false), context(context), type(type) {
    set_display(Display::None);
    fill_parent(*this);

    // The children are created in the context that is open now, so the caller must have one open.
    // The context member serves show_modal and hide_modal.
    const ContextId open = get_current_context();
    overlay = create_element<ModalOverlay>(open, this);
    Element* centring = open.create_element(overlay, 0, "div", false);
    centring->set_display(Display::Flex);
    fill_parent(*centring);
    // This padding keeps a band of 64 dp free below the box, the same height that
    // update_prompt_row gives the row it anchors to the bottom.
    centring->set_padding(64, Unit::Dp);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    content = open.create_element(centring, 0, "div", false);
    content->set_display(Display::Flex);
    content->set_position(Position::Relative);
    content->set_flex_grow(1);
    content->set_flex_shrink(1);
    content->set_flex_basis(100, Unit::Percent);
    content->set_flex_direction(FlexDirection::Column);
    content->set_width(100, Unit::Percent);
    content->set_max_width(1920, Unit::Dp);
    content->set_height(100, Unit::Percent);
    content->set_margin_auto();
    content->set_border_width(theme::border_width, Unit::Dp);
    content->set_border_radius(theme::border_radius_large, Unit::Dp);
    content->set_border_color_theme(static_cast<int>(ThemeColor::Border));
    content->set_background_color_theme(static_cast<int>(ThemeColor::ModalOverlay));
    content->set_as_navigation_container(NavigationType::Vertical);
    content->set_nav_wrapping(true);

    header = create_element<ConfigHeaderFooter>(open, content, true);
    // A body whose content is taller than the box (a long list) shrinks alone.
    header->set_flex_shrink(0);
    header->set_padding_top(0, Unit::Dp);
    header->set_padding_bottom(0, Unit::Dp);
    header->set_padding_left(8, Unit::Dp);
    header->set_padding_right(8, Unit::Dp);
    header->set_border_top_left_radius(theme::border_radius_large, Unit::Dp);
    header->set_border_top_right_radius(theme::border_radius_large, Unit::Dp);

    body = open.create_element(content, 0, "div", false);
    body->set_display(Display::Flex);
    body->set_position(Position::Relative);
    body->set_flex_grow(1);
    body->set_flex_shrink(1);
    body->set_flex_basis_auto();
    body->set_flex_direction(FlexDirection::Row);
    body->set_width(100, Unit::Percent);

    // Has to come after the overlay exists, because registering an action builds the prompt row as
    // a child of it. A later registration for Toggle replaces this entry, and with it this way to
    // close the modal.
    set_menu_action_callback(MenuAction::Toggle, [this] { close(); }, "Close");
}

Modal::~Modal() = default;

Modal* Modal::create_modal(ModalType type) { return create_modal_in_new_context<Modal>(type); }

void Modal::show_modal() {
    if (!is_context_shown(context)) {
        show_context(context);
    }
    is_open = true;
    set_display(Display::Block);
}

void Modal::hide_modal() {
    if (is_context_shown(context)) {
        set_display(Display::None);
        hide_context(context);
    }
    // The flag is cleared first and the callback comes last, so a callback that opens the modal
    // again is not undone here. It runs even if the context was already hidden.
    is_open = false;
    if (on_close) {
        on_close();
    }
}

void Modal::open() { show_modal(); }

bool Modal::close() {
    hide_modal();
    return true;
}

// Replaces an earlier entry for the same action, then redraws the row at once. The callback must
// be callable, since process_event invokes it without a test. An empty label keeps the action
// working but gives it no prompt.
void Modal::set_menu_action_callback(MenuAction action, std::function<void()> callback, std::string label) {
    menu_actions[static_cast<uint32_t>(action)] = MenuActionEntry{std::move(callback), std::move(label)};
    update_prompt_row();
}

void Modal::set_on_close_callback(std::function<void()> callback) { on_close = std::move(callback); }

void Modal::update_prompt_row() {
    const ContextId open = get_current_context();
    // The row is created once and afterwards only emptied, so its position and styles are kept
    // between rebuilds.
    if (prompt_row != nullptr) {
        prompt_row->clear_children();
    } else {
        prompt_row = open.create_element(overlay, 0, "div", false);
        prompt_row->set_position(Position::Absolute);
        prompt_row->set_bottom(0, Unit::Dp);
        prompt_row->set_margin_left_auto();
        prompt_row->set_margin_right_auto();
        prompt_row->set_padding_left(64, Unit::Dp);
        prompt_row->set_padding_right(64, Unit::Dp);
        prompt_row->set_width(100, Unit::Percent);
        // 2048 is the box's maximum width of 1920 plus the padding of 64 on either side.
        prompt_row->set_max_width(2048, Unit::Dp);
        prompt_row->set_height(64, Unit::Dp);
        prompt_row->set_display(Display::Flex);
        prompt_row->set_justify_content(JustifyContent::FlexStart);
        prompt_row->set_align_items(AlignItems::Center);
        prompt_row->set_gap(32, Unit::Dp);
    }
    const PromptSource source = prompt_source();
    // Recorded before the early return below: otherwise a missing device could look like a change
    // on every Update, and the row would be rebuilt each time.
    prompt_device = source.device;
    prompt_profile = source.profile;
    // Without a device, or with a device but no profile, there are no bindings to show.
    if (source.device == static_cast<int32_t>(InputDevice::None) || source.profile < 0) {
        return;
    }
    for (MenuAction action : prompt_order) {
        const auto found = menu_actions.find(static_cast<uint32_t>(action));
        if (found == menu_actions.end() || found->second.label.empty()) {
            continue;
        }
        const veskinput::GameInput input = lookup_menu_action_input(action);
        if (input == veskinput::GameInput::COUNT) {
            continue;
        }
        std::vector<InputField> bindings;
        // An action shows up to two bindings. An empty slot is dropped, and so is a keyboard key
        // for which is_menu_prompt_code is true. With such a key in slot 0 and nothing in slot 1,
        // the action gets no entry at all.
        for (int slot = 0; slot < 2; ++slot) {
            const InputField& field = veskinput::get_input_binding(source.profile, input, slot);
            const bool hidden_key = field.input_type == InputType::Keyboard && is_menu_prompt_code(field.input_id);
            if (field.input_type != InputType::None && !hidden_key) {
                bindings.push_back(field);
            }
        }
        if (bindings.empty()) {
            continue;
        }
        Element* entry = open.create_element(prompt_row, 0, "span", false);
        entry->set_display(Display::Flex);
        entry->set_flex_direction(FlexDirection::Row);
        entry->set_align_items(AlignItems::Center);
        entry->set_gap(4, Unit::Dp);
        entry->set_color_theme(static_cast<int>(ThemeColor::TextA80));
        create_element<Label>(open, entry, found->second.label + ":", 5);
        for (const InputField& field : bindings) {
            Label* glyph = create_element<Label>(open, entry, veskinput::get_input_field_glyph(field), 5);
            glyph->set_font_family("promptfont");
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

void Modal::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction: {
        const auto found = menu_actions.find(static_cast<uint32_t>(std::get<EventMenuAction>(event.payload).action));
        if (found != menu_actions.end()) {
            // A copy: the callback may register actions.
            const std::function<void()> callback = found->second.callback;
            callback();
        }
        break;
    }
    case EventType::Update:
        // A closed modal is not redrawn here. If the device changes meanwhile, the recorded source
        // stays old, so the first Update after opening sees the difference.
        if (is_open) {
            const PromptSource source = prompt_source();
            if (source.device != prompt_device || source.profile != prompt_profile) {
                update_prompt_row();
            }
        }
        // Queued even while closed, so that the check goes on running.
        queue_update();
        break;
    default:
        break;
    }
}

} // namespace veskui
