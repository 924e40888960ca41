/*
 * Keeps the registered games and the set of those whose stored ROM passed its check.
 * register_game() fills the table, find_valid_roms() then walks it to fill the set, and the
 * lookups and printed lists read from both. Returned GameEntry pointers lead into the table; later
 * registrations do not move the entries, but forget_registered_games() invalidates the pointers.
 */
#include "vesk/game_registry.h"

#include "mod_state.h"
#include "vesk/mod_facade.h"
#include "vesk/rom_store.h"
#include "zentil/error_handling.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace vesk {

namespace {

std::mutex games_mutex;
// Filled before the runtime starts and never shrunk; lookups take no lock.
std::unordered_map<std::string, GameEntry> games;
// Kept separately because an unordered map does not remember which entry came first.
std::string first_game_id;
std::unordered_set<std::string> valid_roms;

} // namespace

bool register_game(const GameEntry& entry) {
    // A game without a display name ends the process instead of returning false.
    if (entry.display_name.empty()) {
        zentil::error_handling::message_box("Game display name was not set.");
        zentil::error_handling::quick_exit(__FILE__, __LINE__, "register_game", 1);
    }
    {
        // This scope releases the games lock before the mod lock is taken below, so the two are
        // not held together here.
        std::lock_guard lock(games_mutex);
        // emplace() leaves an existing entry alone, so registering the same id twice keeps the
        // first entry. The size is 1 only right after the first insertion, which is when the first
        // id is recorded.
        if (games.emplace(entry.game_id, entry).second && games.size() == 1) first_game_id = entry.game_id;
    }
    if (!entry.mod_game_id.empty()) {
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().add_game_id(entry.mod_game_id);
    }
    return true;
}

const GameEntry* find_game(const std::string& game_id) {
    auto found = games.find(game_id);
    return found == games.end() ? nullptr : &found->second;
}

const GameEntry* first_registered_game() { return games.empty() ? nullptr : find_game(first_game_id); }

void forget_registered_games() {
    std::lock_guard lock(games_mutex);
    games.clear();
    first_game_id.clear();
    valid_roms.clear();
}

// A linear search, since the table is keyed by game_id. If two games share a mod_game_id, the
// map's unspecified order decides which is returned.
const GameEntry* find_game_by_mod_game_id(const std::string& mod_game_id) {
    for (const auto& [game_id, game] : games) {
        if (game.mod_game_id == mod_game_id) return &game;
    }
    return nullptr;
}

// Only adds ids: one that passed stays valid until forget_registered_games(), even if a later
// check of its ROM fails.
void find_valid_roms() {
    for (const auto& [game_id, game] : games) {
        if (check_stored_rom(game)) valid_roms.insert(game_id);
    }
}

bool is_rom_valid(const std::string& game_id) { return valid_roms.contains(game_id); }

void print_game_list() {
    for (const auto& [game_id, game] : games) {
        std::fprintf(stderr, "\"%s\" (%s)%s\n", game.mod_game_id.c_str(), game.display_name.c_str(),
                     is_rom_valid(game_id) ? "" : " (No ROM)");
    }
}

void print_game_mode_list(const std::vector<mods::ModSummary>& summaries) {
    for (const mods::ModSummary& summary : summaries) {
        if (!summary.custom_gamemode) continue;
        // A mode counts as active if it was enabled either way, the same test
        // handle_game_arguments() applies before starting one.
        const bool active = mods::is_mod_enabled(summary.mod_id) || mods::is_mod_auto_enabled(summary.mod_id);
        std::fprintf(stderr, "\"%s\" (%s)%s\n", summary.mod_id.c_str(), summary.display_name.c_str(), active ? "" : " (Disabled)");
    }
}

} // namespace vesk
