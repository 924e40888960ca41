#pragma once
// UI contexts: the shown ones take input and are updated once per UI frame.
#include <functional>

namespace Rml {
class ElementDocument;
}

namespace veskui {

// True when a shown UI context takes input.
bool is_context_taking_input();
// Asks "Are you sure you want to quit?"; confirming calls vesk::quit.
void open_quit_game_prompt();

// A new, hidden "body" document in the UI's RmlUi context "main"; null before that exists.
Rml::ElementDocument* create_document_body();

// Shows a context whose document update refreshes once per UI frame.
void show_context(std::function<void()> update);
// Hides every shown context and empties the shown list.
void hide_all_contexts();
// One UI frame: updates every shown context. The renderer calls it once per presented frame.
void update_shown_contexts();

} // namespace veskui
