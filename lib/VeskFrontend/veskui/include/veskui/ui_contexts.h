#pragma once
// The shown UI contexts, in the order they were shown (the last one is the topmost), and the
// quit confirmation. Any thread; each call takes the UI lock, closing the caller's open context
// first and reopening it afterwards where it shows or hides one.
#include "veskui/ui_context.h"

namespace Rml {
class ElementDocument;
}

namespace veskui {

// Showing a shown context reports it and lists it twice.
void show_context(ContextId id);
// Removes every entry of the context; hiding the topmost mouse-capturing context gives the
// focus to the next one's remembered element or its autofocus element.
void hide_context(ContextId id);
void hide_all_contexts();
// Leaves every shown context on the screen, without input, until a presented frame shows a
// picture the game drew, and hides them all in that frame: a started game takes the screen from
// the launcher without a black window in between.
void hide_all_contexts_at_game_picture();
bool is_context_shown(ContextId id);
// Some shown context captures input (or the mouse).
bool is_context_taking_input();
bool is_context_capturing_mouse();

// A new, hidden "body" document in the UI's RmlUi context "main"; null before the UI starts.
Rml::ElementDocument* create_document_body();

// Asks "Are you sure you want to quit?"; confirming calls vesk::quit.
void open_quit_game_prompt();

} // namespace veskui
