/*
 * Runs one shared dialog, which serves as a confirmation, a one-button message or a notification
 * without buttons. build_prompt_document creates its elements; the open functions then refill the
 * same labels and buttons through open_form and show the context. Pressing a button takes its
 * stored action out of the shared state, hides the dialog and runs the action. Locks are taken in
 * a fixed order: the UI mutex, then the prompt lock, then a context's own lock. Opening a prompt
 * over one that is still shown replaces it and runs the old cancel action.
 */
#include "veskui/prompt.h"

#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/label.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"

#include "../core/ui_state.h"

#include <mutex>

namespace veskui {

namespace {

// One instance holds the state, guarded by its own lock. The pointers stay null until
// build_prompt_document has run, and a null context is the sign that it has not.
struct PromptState {
    ContextId context = ContextId::null();
    Label* title_label = nullptr;
    Label* text_label = nullptr;
    Element* button_row = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
    PromptAction confirm_action;
    PromptAction cancel_action;
    bool has_cancel_button = false;  // false for a notification
    std::mutex lock;
};

PromptState prompt;

// Runs inside the button's event, with the prompt context open. The prompt lock comes before
// a context's own lock, so the context is closed while the action is taken out.
void prompt_pressed(PromptAction PromptState::*slot) {
    PromptAction action;
    {
        const ScopedContext none;
        std::lock_guard lock(prompt.lock);
        action = std::move(prompt.*slot);
        // Cleared explicitly instead of relying on what the move leaves behind, so that a second
        // press finds nothing to run.
        prompt.*slot = nullptr;
    }
    // Hidden first, so that an action may open the next prompt.
    hide_context(prompt.context);
    if (action) action();
}

void prompt_confirm_pressed() { prompt_pressed(&PromptState::confirm_action); }
void prompt_cancel_pressed() { prompt_pressed(&PromptState::cancel_action); }

Element* create_div(ContextId context, Element* parent) { return context.create_element(parent, 0, "div", false); }

void fill_layer(Element* element) {
    element->set_position(Position::Absolute);
    element->set_top(0, Unit::Dp);
    element->set_right(0, Unit::Dp);
    element->set_bottom(0, Unit::Dp);
    element->set_left(0, Unit::Dp);
}

enum class PromptForm { Confirmation, Information, Notification };

// The shared steps of the three open operations; `fill` sets the texts, buttons and actions
// with the prompt context open, and returns the button to focus. Callers may have a context
// open (a button's or a tab's callback): it is closed before the prompt lock is taken, so the
// prompt lock always comes before any context's lock.
template <typename Fill>
void open_form(const std::string& title, const std::string& text, Fill fill) {
    std::lock_guard ui_lock(ui_mutex());
    PromptAction replaced_cancel;
    bool already_shown = false;
    bool built = false;
    {
        const ScopedContext none;
        std::lock_guard prompt_lock(prompt.lock);
        // Before the UI has built the prompt there is nothing to show it in.
        built = prompt.context != ContextId::null();
        if (built) {
            // The old cancel action is taken out before fill stores the new one over it, and is
            // run only after the prompt lock is released: that lock is not recursive, and the
            // action may open a prompt itself.
            replaced_cancel = std::move(prompt.cancel_action);
            prompt.cancel_action = nullptr;
            Button* focused = nullptr;
            {
                const ScopedContext in_prompt(prompt.context);
                prompt.title_label->set_text(title);
                prompt.text_label->set_text(text);
                focused = fill();
            }
            prompt.context.set_autofocus_element(focused);
            already_shown = is_context_shown(prompt.context);
        }
    }
    // Before the build the request is dropped: nothing is shown and neither action runs.
    if (!built) return;
    // A cancel action can be left over from a prompt that was confirmed, since a confirm press
    // empties only its own slot. That prompt is no longer shown, so the leftover is discarded here
    // without being run. It runs only when its prompt is being replaced on screen.
    if (already_shown) {
        if (replaced_cancel) replaced_cancel();
    } else {
        show_context(prompt.context);
    }
}

} // namespace

void build_prompt_document() {
    const ContextId context = create_context();
    // Opening the context takes the UI lock, which comes before the prompt lock.
    std::lock_guard ui_lock(ui_mutex());
    std::lock_guard lock(prompt.lock);
    context.open();
    // Set under the prompt lock, which is held until all elements exist, so open_form can't see a
    // context whose labels and buttons are still missing.
    prompt.context = context;

    Element* overlay = create_div(context, context.get_root_element());
    overlay->set_display(Display::Flex);
    overlay->set_flex_direction(FlexDirection::Column);
    overlay->set_background_color_theme(static_cast<int>(ThemeColor::Transparent));

    // The backdrop comes first and the centring layer second, both stretched over the same area,
    // so the card is drawn above the backdrop.
    Element* backdrop = create_div(context, overlay);
    backdrop->set_background_color_theme(static_cast<int>(ThemeColor::BGOverlay));
    fill_layer(backdrop);

    Element* centring = create_div(context, overlay);
    centring->set_display(Display::Flex);
    fill_layer(centring);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* card = create_div(context, centring);
    card->set_display(Display::Flex);
    card->set_position(Position::Relative);
    card->set_flex(1, 1);
    card->set_flex_basis(100, Unit::Percent);
    card->set_flex_direction(FlexDirection::Column);
    card->set_width(100, Unit::Percent);
    card->set_max_width(700, Unit::Dp);
    card->set_height_auto();
    card->set_margin_auto();
    card->set_border_width(theme::border_width, Unit::Dp);
    card->set_border_radius(theme::border_radius_large, Unit::Dp);
    card->set_border_color_theme(static_cast<int>(ThemeColor::WhiteA20));
    card->set_background_color_theme(static_cast<int>(ThemeColor::ModalOverlay));

    prompt.title_label = create_element<Label>(context, card, LabelStyle::Huge);
    prompt.title_label->set_margin(24, Unit::Dp);
    prompt.text_label = create_element<Label>(context, card, LabelStyle::Normal);
    prompt.text_label->set_margin(24, Unit::Dp);
    prompt.text_label->set_margin_top(0, Unit::Dp);

    Element* row = create_div(context, card);
    row->set_display(Display::Flex);
    row->set_flex_direction(FlexDirection::Row);
    row->set_as_navigation_container(NavigationType::Horizontal);
    row->set_justify_content(JustifyContent::SpaceBetween);
    row->set_align_items(AlignItems::Center);
    row->set_padding(24, Unit::Dp);
    row->set_border_top_width(theme::border_width, Unit::Dp);
    row->set_border_top_color_theme(static_cast<int>(ThemeColor::BorderSoft));
    prompt.button_row = row;

    prompt.confirm_button = create_element<Button>(context, row, std::string(), ButtonStyle::Success);
    prompt.confirm_button->set_min_width(185, Unit::Dp);
    prompt.confirm_button->add_pressed_callback(prompt_confirm_pressed);
    prompt.cancel_button = create_element<Button>(context, row, std::string(), ButtonStyle::Danger);
    prompt.cancel_button->set_min_width(185, Unit::Dp);
    prompt.cancel_button->add_pressed_callback(prompt_cancel_pressed);
    context.close();
}

void open_prompt(const std::string& title, const std::string& text, const std::string& confirm_text,
                 const std::string& cancel_text, PromptAction confirm_action, PromptAction cancel_action,
                 ButtonStyle confirm_style, ButtonStyle cancel_style, bool focus_cancel) {
    open_form(title, text, [&] {
        // The display of all three has to be set on each opening, because the elements are shared
        // and the previous form may have hidden them.
        prompt.button_row->set_display(Display::Flex);
        prompt.confirm_button->set_display(Display::Flex);
        prompt.cancel_button->set_display(Display::Flex);
        prompt.confirm_button->set_text(confirm_text);
        prompt.cancel_button->set_text(cancel_text);
        // The swap leaves the previous confirm action in dropped, which is destroyed at the end of
        // the lambda without being run.
        PromptAction dropped = std::move(confirm_action);
        std::swap(prompt.confirm_action, dropped);
        prompt.cancel_action = std::move(cancel_action);
        prompt.confirm_button->set_style(confirm_style);
        prompt.cancel_button->set_style(cancel_style);
        prompt.has_cancel_button = true;
        return focus_cancel ? prompt.cancel_button : prompt.confirm_button;
    });
}

void open_info_prompt(const std::string& title, const std::string& text, const std::string& button_text,
                      PromptAction action, ButtonStyle button_style) {
    open_form(title, text, [&] {
        prompt.button_row->set_display(Display::Flex);
        prompt.cancel_button->set_display(Display::Flex);
        // The single button is the cancel button, so the action sits in the cancel slot. Besides a
        // press, press_prompt_cancel and a prompt that replaces this one on screen therefore run
        // it too.
        prompt.confirm_button->set_display(Display::None);
        prompt.cancel_button->set_text(button_text);
        prompt.confirm_action = nullptr;
        prompt.cancel_action = std::move(action);
        prompt.cancel_button->set_style(button_style);
        prompt.has_cancel_button = true;
        return prompt.cancel_button;
    });
}

void open_notification(const std::string& title, const std::string& text) {
    open_form(title, text, [&] {
        prompt.button_row->set_display(Display::None);
        prompt.confirm_button->set_display(Display::None);
        prompt.cancel_button->set_display(Display::None);
        prompt.confirm_action = nullptr;
        prompt.cancel_action = nullptr;
        // With this flag false, press_prompt_cancel returns false and leaves the notification on
        // screen.
        prompt.has_cancel_button = false;
        return prompt.confirm_button;
    });
}

void close_prompt() {
    std::lock_guard ui_lock(ui_mutex());
    std::lock_guard prompt_lock(prompt.lock);
    if (!is_context_shown(prompt.context)) return;
    if (prompt.cancel_action) prompt.cancel_action();
    hide_context(prompt.context);
}

// Checks under both locks but presses after releasing them, because prompt_pressed takes the
// prompt lock again and a std::mutex must not be locked twice by one thread. Returns false when
// there is nothing to cancel: no prompt built, none shown, or a notification.
bool press_prompt_cancel() {
    {
        std::lock_guard ui_lock(ui_mutex());
        std::lock_guard prompt_lock(prompt.lock);
        if (prompt.context == ContextId::null() || !prompt.has_cancel_button || !is_context_shown(prompt.context)) {
            return false;
        }
    }
    prompt_cancel_pressed();
    return true;
}

// Copies the pointers under the lock; before build_prompt_document they are all null.
PromptElements get_prompt_elements() {
    std::lock_guard lock(prompt.lock);
    return {prompt.context, prompt.title_label, prompt.text_label, prompt.button_row, prompt.confirm_button,
            prompt.cancel_button};
}

} // namespace veskui
