#pragma once

namespace vesk {

// "--game <mod game id>" and "--game-mode <mod id>" on the command line: starts the named game
// (with its game mode) when its ROM is valid; otherwise explains on standard error what can
// be chosen.
void handle_game_arguments(int argc, char** argv);

} // namespace vesk
