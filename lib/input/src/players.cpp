/*
 * Keeps the list of live players and a second list that is filled while players are being
 * assigned. start_player_assignment empties the second list, handle_player_assignment_event adds a
 * slot for each controller or keyboard that joins, and finish_player_assignment copies the result
 * over the live list and gives the players their profiles. Cancelling leaves the live list as it
 * was. All of it sits in one state object guarded by the recursive input config mutex, which lets
 * these functions call each other and the profile functions while holding it.
 */
#include "veskinput/players.h"

#include "front_end.h"
#include "input_config_lock.h"
#include "input_reset.h"
#include "veskinput/binding_scan.h"
#include "veskinput/controllers.h"
#include "veskinput/event_dispatch.h"
#include "veskinput/profiles.h"
#include "zentil/clock.h"

#include <SDL_events.h>
#include <array>

namespace veskinput {
namespace {

// Slots below count are taken, in the order of joining, so a slot's position is the player number.
struct PlayerList {
    std::array<PlayerSlot, max_players> slots{};
    uint64_t count = 0;
};

struct PlayerState {
    PlayerList live;
    PlayerList in_progress;
    bool single_player_forced = false;
    bool assigning = false;
    // Set when an assignment is finished or cancelled; the next call of
    // handle_player_assignment_event clears it and updates the front end.
    bool refresh_pending = false;
    uint64_t required = 1;
    uint64_t maximum = 4;
};

PlayerState state;

using Lock = std::lock_guard<std::recursive_mutex>;

PlayerList& list_of(bool in_progress) {
    return in_progress ? state.in_progress : state.live;
}

bool has_keyboard_slot(const PlayerList& list) {
    for (const PlayerSlot& slot : list.slots) {
        if (slot.is_keyboard != 0) {
            return true;
        }
    }
    return false;
}

constexpr int scancode_escape = 41;
constexpr int first_arrow_scancode = 79;
constexpr int last_arrow_scancode = 82;

} // namespace

uint64_t get_num_players() {
    Lock lock(input_config_mutex());
    return state.live.count;
}

uint64_t get_max_players() {
    Lock lock(input_config_mutex());
    return state.single_player_forced ? 1 : state.maximum;
}

// Also true before anybody has been assigned, not just when single player is forced.
bool is_single_player_mode() {
    Lock lock(input_config_mutex());
    return state.live.count == 0 || state.single_player_forced;
}

void set_single_player_mode(bool forced) {
    bool release_pending = false;
    {
        Lock lock(input_config_mutex());
        release_pending = !forced && state.single_player_forced;
    }
    // Runs with the lock released and the forced flag still set; the flag drops only once the
    // pending profiles have been assigned.
    if (release_pending) {
        assign_pending_controller_profiles();
    }
    Lock lock(input_config_mutex());
    state.single_player_forced = forced;
}

void set_player_count_limits(uint64_t required, uint64_t maximum) {
    Lock lock(input_config_mutex());
    state.required = required;
    state.maximum = maximum;
}

// Throws for a player outside the array. The reference outlives the lock taken here, so a caller
// sharing the slot with other threads must hold input_config_mutex while using it, or take
// get_player_slot_copy.
PlayerSlot& get_player_slot(int player, bool in_progress) {
    Lock lock(input_config_mutex());
    return list_of(in_progress).slots.at(player);
}

PlayerSlot get_player_slot_copy(int player, bool in_progress) {
    if (player < 0 || player >= max_players) {
        return {};
    }
    Lock lock(input_config_mutex());
    return list_of(in_progress).slots[player];
}

bool is_player_valid(int player, bool in_progress) {
    Lock lock(input_config_mutex());
    return player >= 0 && static_cast<uint64_t>(player) < list_of(in_progress).count && player < max_players;
}

bool has_required_players() {
    Lock lock(input_config_mutex());
    return state.live.count >= state.required;
}

InputDevice get_player_device(int player, bool in_progress) {
    Lock lock(input_config_mutex());
    if (!is_player_valid(player, in_progress)) {
        return InputDevice::None;
    }
    const PlayerSlot& slot = list_of(in_progress).slots[player];
    // A controller wins over the keyboard flag if a slot has both.
    if (slot.controller != nullptr) {
        return InputDevice::Controller;
    }
    return slot.is_keyboard != 0 ? InputDevice::Keyboard : InputDevice::None;
}

bool is_assigning_players() {
    Lock lock(input_config_mutex());
    return state.assigning;
}

void start_player_assignment() {
    Lock lock(input_config_mutex());
    state.assigning = true;
    state.in_progress = {};
}

void cancel_player_assignment() {
    Lock lock(input_config_mutex());
    state.assigning = false;
    state.refresh_pending = true;
}

void finish_player_assignment() {
    Lock lock(input_config_mutex());
    state.assigning = false;
    state.refresh_pending = true;
    // The live list must be replaced before the profiles are handed out, because
    // set_player_input_profile looks at it to find the first keyboard player.
    state.live = state.in_progress;
    for (uint64_t i = 0; i < state.live.count; ++i) {
        const int player = static_cast<int>(i);
        if (SDL_GameController* controller = state.live.slots[i].controller) {
            // A controller with no known profile leaves the player's controller profile as it was.
            if (const int profile = get_controller_profile(controller); profile != -1) {
                set_player_input_profile(player, profile, InputDevice::Controller);
            }
        } else {
            set_player_input_profile(player, get_or_create_mp_keyboard_profile(player), InputDevice::Keyboard);
        }
    }
}

void add_keyboard_player() {
    Lock lock(input_config_mutex());
    PlayerList& list = state.in_progress;
    if (list.count < max_players) {
        list.slots[list.count++] = {nullptr, 1, zentil::time_since_start()};
    }
}

bool assignment_has_required_players() {
    Lock lock(input_config_mutex());
    return state.in_progress.count >= state.required;
}

bool assignment_needs_players() {
    Lock lock(input_config_mutex());
    return state.assigning && state.in_progress.count < state.required;
}

bool is_capturing_input() {
    return assignment_needs_players() || is_scanning_input();
}

// Players are numbered from 0, so the count is the number of the next one: with players 0 and 1
// joined, 2 is next.
bool is_next_player_to_assign(int player) {
    Lock lock(input_config_mutex());
    return state.assigning && player >= 0 && static_cast<uint64_t>(player) == state.in_progress.count;
}

bool assignment_has_keyboard_player() {
    Lock lock(input_config_mutex());
    return has_keyboard_slot(state.in_progress);
}

// A player who has not joined gets 0, the same as one active this very moment.
int64_t get_time_since_player_active(int player) {
    Lock lock(input_config_mutex());
    if (player < 0 || player >= max_players || static_cast<uint64_t>(player) >= state.in_progress.count) {
        return 0;
    }
    return zentil::time_since_start() - state.in_progress.slots[player].last_active;
}

void handle_player_assignment_event(const SDL_Event& event) {
    bool refresh = false;
    bool assigning = false;
    {
        // Both flags are read under the lock, but the front end is called after its release.
        // Clearing refresh_pending here makes the refresh happen once, and the event that triggers
        // it is used up.
        Lock lock(input_config_mutex());
        refresh = state.refresh_pending;
        state.refresh_pending = false;
        assigning = state.assigning;
    }
    if (refresh) {
        front_end::close_assign_players_modal();
        front_end::request_update_of_live_page();
        return;
    }
    if (!assigning) {
        return;
    }
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        SDL_GameController* controller = get_controller_from_instance_id(event.cbutton.which);
        // A null controller would match the empty slots in the search below.
        if (controller == nullptr) {
            return;
        }
        Lock lock(input_config_mutex());
        PlayerList& list = state.in_progress;
        // A controller that has already joined just renews its activity time, so it cannot take a
        // second slot. Once the list is full, new controllers are ignored.
        for (PlayerSlot& slot : list.slots) {
            if (slot.controller == controller) {
                slot.last_active = zentil::time_since_start();
                return;
            }
        }
        if (list.count < max_players) {
            list.slots[list.count++] = {controller, 0, zentil::time_since_start()};
        }
    } else if (event.type == SDL_KEYDOWN) {
        const int scancode = event.key.keysym.scancode;
        // Arrow keys neither join a player nor count as activity.
        if (scancode >= first_arrow_scancode && scancode <= last_arrow_scancode) {
            return;
        }
        Lock lock(input_config_mutex());
        if (scancode == scancode_escape) {
            state.assigning = false;
            return;
        }
        // The first other key adds the keyboard player; later ones renew that player's activity
        // time, so the keyboard joins once.
        if (!has_keyboard_slot(state.in_progress)) {
            add_keyboard_player();
            return;
        }
        const int64_t now = zentil::time_since_start();
        for (PlayerSlot& slot : state.in_progress.slots) {
            if (slot.is_keyboard == 1 && slot.controller == nullptr) {
                slot.last_active = now;
            }
        }
    }
}

void detail::reset_players() {
    Lock lock(input_config_mutex());
    state = PlayerState{};
}

} // namespace veskinput
