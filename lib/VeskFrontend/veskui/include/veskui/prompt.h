#pragma once
// The one prompt of the front end: a card with a title, a text and up to two buttons over a
// backdrop, in a context of its own shown over the current screen. Opening a prompt while one is
// shown replaces it in place: the replaced prompt's cancel action runs, its confirm action is
// dropped. A pressed button's action may open the next prompt; the cancel action that close_prompt
// or a replacing prompt runs must not call the prompt operations. Any thread once the prompt is built.
#include "veskui/button.h"
#include "veskui/ui_context.h"

#include <functional>
#include <string>

namespace veskui {

class Label;

using PromptAction = std::function<void()>;

// UI start-up, before any other prompt operation.
void build_prompt_document();
// Confirm and cancel buttons; focus_cancel gives the cancel button the focus.
void open_prompt(const std::string& title, const std::string& text, const std::string& confirm_text,
                 const std::string& cancel_text, PromptAction confirm_action, PromptAction cancel_action,
                 ButtonStyle confirm_style, ButtonStyle cancel_style, bool focus_cancel);
// One button running the action; closing the prompt runs it too.
void open_info_prompt(const std::string& title, const std::string& text, const std::string& button_text,
                      PromptAction action, ButtonStyle button_style);
// No buttons; only close_prompt or another prompt ends it.
void open_notification(const std::string& title, const std::string& text);
// Closes a shown prompt as if cancelled; nothing when hidden.
void close_prompt();
// The toggle-menu key on a shown prompt: presses its cancel button when it has one (true);
// false when no prompt is shown or it is a notification.
bool press_prompt_cancel();

// What tests and the screens look at.
struct PromptElements {
    ContextId context;
    Label* title_label;
    Label* text_label;
    Element* button_row;
    Button* confirm_button;
    Button* cancel_button;
};
PromptElements get_prompt_elements();

} // namespace veskui
