#pragma once
// The games the runtime hosts, the application folder every stored file hangs off, and the set
// of games whose stored ROM is valid.
#include "vesk/config_path.h"
#include "vesk/game_entry.h"
#include "vesk/mods.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vesk {

// Registers a game before the runtime starts; an id already present keeps its first entry.
// An empty display name is fatal.
bool register_game(const GameEntry& entry);
// The registered entry of a game id, or null.
const GameEntry* find_game(const std::string& game_id);
// The first registered entry (in registry order) with that mod game id, or null.
const GameEntry* find_game_by_mod_game_id(const std::string& mod_game_id);
// The entry registered first, or null when no game is registered.
const GameEntry* first_registered_game();
// Forgets every registered game and valid ROM, as before the first registration; for tests,
// which register games anew in each case. No other thread may look games up meanwhile.
void forget_registered_games();

// Checks every registered game's stored ROM (check_stored_rom) and records the valid ones.
// Run once at start-up, before any game thread exists.
void find_valid_roms();
bool is_rom_valid(const std::string& game_id);

// Lists the registered games to standard error as the --game option names them.
void print_game_list();
// Lists the custom game modes among the summaries to standard error.
void print_game_mode_list(const std::vector<mods::ModSummary>& summaries);

} // namespace vesk
