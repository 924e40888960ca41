#pragma once
// UI contexts as far as input needs them.

namespace veskui {

// True when a shown UI context takes input.
bool is_context_taking_input();
// Asks "Are you sure you want to quit?"; confirming calls vesk::quit.
void open_quit_game_prompt();

} // namespace veskui
