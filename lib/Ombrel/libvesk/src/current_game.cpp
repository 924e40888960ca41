/*
 * Passes the chosen game from the thread that picks it to one that waits for it. start_game()
 * stores the selection and sets the status to Running, which wakes wait_while_idle();
 * selected_game() then gives a consistent copy of game and mode. quit() ends an idle wait
 * directly, while during a running game the exit flag carries the request to return_to_idle().
 */
#include "vesk/current_game.h"

#include "game_status.h"
#include "mod_state.h"
#include "vesk/exit_flag.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace vesk {

namespace {

std::mutex current_game_mutex;
std::optional<std::string> current_game;
std::string current_game_mode;
std::atomic<GameStatus> game_status{GameStatus::Idle};

} // namespace

void start_game(const std::string& game_id, const std::string& game_mode_id) {
    std::lock_guard lock(current_game_mutex);
    current_game_mode = game_mode_id;
    current_game = game_id;
    // Set while the mutex is held, so a woken thread that calls selected_game() blocks until the
    // selection is complete.
    game_status.exchange(GameStatus::Running);
    game_status.notify_all();
    // Lock order: current game, then mods.
    std::lock_guard mods_lock(mods::mod_mutex());
    mods::mod_manager().set_latest_game_mode(game_mode_id);
}

bool is_game_started() { return game_status.load() != GameStatus::Idle; }

std::string get_current_game_id() {
    std::lock_guard lock(current_game_mutex);
    return current_game.value_or(std::string{});
}

void quit() {
    // Must precede the exchange, which fails while a game is Running; return_to_idle() then relies
    // on the flag.
    set_exit_flag();
    GameStatus idle = GameStatus::Idle;
    game_status.compare_exchange_strong(idle, GameStatus::Quit);
    game_status.notify_all();
    std::lock_guard lock(current_game_mutex);
    current_game.reset();
}

GameStatus wait_while_idle() {
    game_status.wait(GameStatus::Idle);
    return game_status.load();
}

std::optional<SelectedGame> selected_game() {
    std::lock_guard lock(current_game_mutex);
    if (!current_game) {
        return std::nullopt;
    }
    return SelectedGame{*current_game, current_game_mode};
}

void return_to_idle() {
    // Stored before the flag is checked, so a concurrent quit() either finds Idle itself or has
    // its flag seen below.
    game_status.store(GameStatus::Idle);
    // A quit that came while the boot ran found the status Running and left it.
    if (is_exit_flag_set()) {
        GameStatus idle = GameStatus::Idle;
        game_status.compare_exchange_strong(idle, GameStatus::Quit);
        game_status.notify_all();
    }
}

} // namespace vesk
