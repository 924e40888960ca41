/*
 * Starts a game straight from the command line when --game names a registered game with a valid
 * ROM. The arguments are collected first and judged afterwards, so --game and --game-mode work in
 * either order. A refused choice is reported on stderr and returns before start_game(). ROM
 * validity comes from the registry, so find_valid_roms() has to run earlier.
 */
#include "vesk/game_arguments.h"

#include "vesk/current_game.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

namespace {

// The registered game that mods and the command line call name.
std::optional<std::string> game_with_valid_rom(const std::string& name) {
    // The name given is the game's mod_game_id; the result is its game_id, which start_game() and
    // the ROM check use.
    const GameEntry* game = find_game_by_mod_game_id(name);
    if (game == nullptr) return std::nullopt;
    if (!is_rom_valid(game->game_id)) {
        std::fprintf(stderr, "Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n", name.c_str());
        return std::nullopt;
    }
    return game->game_id;
}

} // namespace

void handle_game_arguments(int argc, char** argv) {
    std::optional<std::string> game_name;
    std::optional<std::string> mode_name;
    bool mode_without_name = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--game") {
            if (i + 1 < argc) {
                // The next argument is taken as the name whatever it looks like, and skipped by
                // the loop. If --game is repeated, the last name counts.
                game_name = argv[++i];
            } else {
                std::fprintf(stderr, "No argument was specified for the game. Possible options are:\n");
                print_game_list();
            }
        } else if (arg == "--game-mode") {
            if (i + 1 < argc) {
                mode_name = argv[++i];
            } else {
                // Only noted here, because the possible modes can be listed only once the game is
                // known.
                mode_without_name = true;
            }
        }
    }

    if (!game_name) {
        if (mode_without_name) {
            std::fprintf(stderr, "No argument was specified for the game mode. The game must be specified first to show the options.\n");
        }
        return;
    }
    const std::optional<std::string> game_id = game_with_valid_rom(*game_name);
    if (!game_id) {
        std::fprintf(stderr, "Game \"%s\" is not available. Possible options are:\n", game_name->c_str());
        print_game_list();
        return;
    }

    // Stays empty when no mode was asked for, and the game then starts without one.
    std::string game_mode;
    if (mode_name || mode_without_name) {
        // Mods are looked up by the name from the command line, not by the game_id resolved above.
        const std::vector<mods::ModSummary> summaries = mods::get_mod_details_for_game(*game_name);
        if (!mode_name) {
            std::fprintf(stderr, "No argument was specified for the game mode. Possible options are:\n");
            print_game_mode_list(summaries);
            return;
        }
        for (const mods::ModSummary& summary : summaries) {
            // A mod that is not a custom game mode is passed over even if its id matches.
            if (summary.mod_id != *mode_name || !summary.custom_gamemode) continue;
            if (mods::is_mod_enabled(summary.mod_id) || mods::is_mod_auto_enabled(summary.mod_id)) {
                game_mode = summary.mod_id;
            } else {
                std::fprintf(stderr, "Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n", mode_name->c_str());
            }
            break;
        }
        // A disabled mode arrives here too, so its message is followed by this one and the list.
        if (game_mode.empty()) {
            std::fprintf(stderr, "Game mode \"%s\" is not available. Possible options are:\n", mode_name->c_str());
            print_game_mode_list(summaries);
            return;
        }
    }
    start_game(*game_id, game_mode);
}

} // namespace vesk
