/*
 * Keeps the current mod game id behind a mutex; readers get their own copy, so a later update
 * cannot change it under them.
 */
#include "veskui/game_mod_id.h"

#include <mutex>

namespace veskui {

namespace {

std::mutex game_mod_id_mutex;
std::string game_mod_id;

} // namespace

void update_game_mod_id(const std::string& mod_game_id) {
    std::lock_guard lock(game_mod_id_mutex);
    game_mod_id = mod_game_id;
}

std::string get_game_mod_id() {
    std::lock_guard lock(game_mod_id_mutex);
    return game_mod_id;
}

} // namespace veskui
