#pragma once
// The game the front end selected and the state of its start.
#include <cstdint>
#include <string>

namespace vesk {

enum class GameStatus : uint32_t {
    Idle = 0,
    Running = 1,
    Quit = 2,
};

// Records the game and game mode to boot and marks the game as running.
void start_game(const std::string& game_id, const std::string& game_mode_id);
bool is_game_started();
// The selected game; a game must have been started.
std::string get_current_game_id();
// The one way out: sets the exit flag, ends an idle runtime (Idle becomes Quit; a running game
// stays Running) and forgets the selected game.
void quit();

} // namespace vesk
