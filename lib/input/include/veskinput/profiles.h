#pragma once
// Input profiles: named sets of two bindings per game input, the profiles each player uses,
// and the known physical controllers with the profile each one uses.
//
// Profiles are never removed or moved, so an index (and a reference into a profile) stays
// valid for the life of the process. The tables are guarded by the input configuration lock:
// the main thread, the front end's thread and the game thread all use them.
#include "veskinput/game_input.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace veskinput {

inline constexpr int max_players = 128;

using ProfileBindings = std::array<std::array<InputField, 2>, game_input_count>;

struct InputProfile {
    std::string key;
    std::string name;
    InputDevice device = InputDevice::None;
    ProfileBindings bindings{};
    bool custom = false;
};

struct ControllerIdentity {
    uint64_t hash = 0; // of the four numbers only; 0 means no controller
    std::string serial;
    uint32_t vendor = 0;
    uint32_t product = 0;
    uint32_t version = 0;
    uint32_t crc16 = 0;
};

// ---- Bindings (an input of 24 or more throws std::out_of_range) ----
// Slot 2 or more gives a shared empty field, which callers only read.
const InputField& get_input_binding(int profile, GameInput input, int slot);
// Slot 2 or more is ignored.
void set_input_binding(int profile, GameInput input, int slot, const InputField& field);
void clear_input_bindings(int profile, GameInput input);
void reset_input_bindings(int profile, InputDevice device, GameInput input);
void reset_profile_to_defaults(int profile, InputDevice device);
// Empties both slots of every input but the four stick directions.
void clear_profile_button_bindings(int profile);
// A copy of all bindings of the profile, taken in one hold of the lock.
ProfileBindings get_profile_bindings(int profile);
// A copy of the profile's device.
InputDevice get_input_profile_device(int profile);

// ---- Profiles ----
// The existing index when the key is known (the profile stays as it is), else a new one.
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom);
int get_input_profile_index(const std::string& key);
std::string get_input_profile_name(int profile);
// A copy of the whole profile; an empty profile for an index that names none.
InputProfile get_input_profile(int profile);
int get_input_profile_count();
std::vector<int> get_custom_input_profiles(InputDevice device);
int get_sp_keyboard_profile();
int get_sp_controller_profile();
// Recorded by the controls loader once it has created the two single-player profiles.
void set_sp_profiles(int keyboard_sp, int controller_sp);
std::string get_mp_keyboard_profile_key(int player);
std::string get_mp_keyboard_profile_name(int player);
int get_mp_keyboard_profile_index(int player);
int get_or_create_mp_keyboard_profile(int player);

// ---- Players ----
void set_player_input_profile(int player, int profile, InputDevice device);
// -1 for a device other than Controller and Keyboard.
int get_player_input_profile(int player, InputDevice device);

// ---- Controllers ----
uint64_t hash_controller_numbers(uint32_t vendor, uint32_t product, uint32_t version, uint32_t crc16);
ControllerIdentity get_controller_identity(SDL_GameController* controller);
std::string get_controller_profile_key(const ControllerIdentity& identity);
int find_controller_entry(const ControllerIdentity& identity);
int set_controller_profile(const ControllerIdentity& identity, int profile);
int get_controller_profile(SDL_GameController* controller);

struct KnownController {
    ControllerIdentity identity;
    int profile = -1;
};
// A copy of the known controllers, in order of first sight.
std::vector<KnownController> get_known_controllers();

} // namespace veskinput
