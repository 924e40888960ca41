#include "veskui/ui_contexts.h"

#include "vesk/current_game.h"

#include <cstdio>

namespace veskui {

// No UI context exists yet, so none takes input.
bool is_context_taking_input() {
    return false;
}

// Without a prompt to show, the close request is taken as confirmed.
void open_quit_game_prompt() {
    std::printf("Are you sure you want to quit? Quitting.\n");
    vesk::quit();
}

} // namespace veskui
