#pragma once
// The game start thread's side of the selected game.
#include "vesk/current_game.h"

#include <optional>
#include <string>

namespace vesk {

struct SelectedGame {
    std::string game_id;
    std::string game_mode_id;
};

// Waits while the status is Idle; returns the status that ended the wait.
GameStatus wait_while_idle();
// The game and game mode to boot; none once vesk::quit has cleared them.
std::optional<SelectedGame> selected_game();
// After a failed boot: the next start_game is awaited, unless the program is quitting.
void return_to_idle();

} // namespace vesk
