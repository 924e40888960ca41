#pragma once
// The mod game id of the game the launcher works for: the game-mode menu and the mod menu ask
// for that game's mods. Empty at start.
#include <string>

namespace veskui {

void update_game_mod_id(const std::string& mod_game_id);
std::string get_game_mod_id();

} // namespace veskui
