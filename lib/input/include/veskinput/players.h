#pragma once
// Players and their assignment. Without assigned players the system is in single-player
// mode; an assignment lets each player claim a controller or the keyboard in turn.
#include "veskinput/game_input.h"

#include <cstdint>

union SDL_Event;
struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace veskinput {

struct PlayerSlot {
    SDL_GameController* controller = nullptr; // null for the keyboard player and an empty slot
    uint8_t is_keyboard = 0;
    int64_t last_active = 0; // nanoseconds since program start
};

uint64_t get_num_players();
uint64_t get_max_players();
bool is_single_player_mode();
void set_single_player_mode(bool forced);
void set_player_count_limits(uint64_t required, uint64_t maximum);
// The player must be below 128. The reference is to the list itself; readers on other
// threads use get_player_slot_copy.
PlayerSlot& get_player_slot(int player, bool in_progress);
// A copy taken under the configuration lock; an empty slot for a player at or beyond 128.
PlayerSlot get_player_slot_copy(int player, bool in_progress);
bool is_player_valid(int player, bool in_progress);
bool has_required_players();
InputDevice get_player_device(int player, bool in_progress);

bool is_assigning_players();
void start_player_assignment();
void cancel_player_assignment();
void finish_player_assignment();
void add_keyboard_player();
bool assignment_has_required_players();
bool assignment_needs_players();
bool is_capturing_input();
bool is_next_player_to_assign(int player);
bool assignment_has_keyboard_player();
int64_t get_time_since_player_active(int player);
// Claims players from controller buttons and keys; called for every dispatched event.
void handle_player_assignment_event(const SDL_Event& event);

} // namespace veskinput
