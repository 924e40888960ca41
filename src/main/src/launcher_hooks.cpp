/*
 * Connects the launcher to the first registered game: one hook adds its menu options, the other
 * starts it straight away when a boot was requested before the launcher runs.
 */
#include "veskiled/launcher_hooks.h"

#include "veskiled/game_list.h"

#include "vesk/current_game.h"
#include "vesk/game_registry.h"
#include "veskui/launcher.h"
#include "veskui/ui_contexts.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> boot_requested{false};
std::atomic<bool> boot_handled{false};

} // namespace

void set_boot_requested(bool boot) { boot_requested.store(boot); }

void on_launcher_init(veskui::LauncherMenu* launcher) {
    if (!game_entries().empty()) veskui::add_default_game_options(launcher, game_entries().front());
}

void on_launcher_update(veskui::LauncherMenu*) {
    // The flag is exchanged after the request test, so updates without a request leave it unset. A
    // failed attempt uses it up too, which keeps the message from repeating.
    if (!boot_requested.load() || boot_handled.exchange(true)) return;
    if (!game_entries().empty() && vesk::is_rom_valid(game_entries().front().game_id)) {
        vesk::start_game(game_entries().front().game_id, "");
        veskui::hide_all_contexts();
    } else {
        std::fprintf(stderr, "--boot: no valid stored ROM, staying in the launcher\n");
    }
}
