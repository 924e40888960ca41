/*
 * Holds the input profiles and records which one each player and each known controller uses. A
 * profile is named by its position in the store; profiles are added but not removed until a full
 * reset, so positions stay valid. Reading through an unknown position gives an empty value and
 * writing through one does nothing, whereas a game input out of range throws. The functions share
 * one store under the recursive input config mutex, which also guards the player lists, because
 * choosing keyboard bindings depends on who is playing live.
 */
#include "veskinput/profiles.h"

#include "input_config_lock.h"
#include "input_reset.h"
#include "veskinput/players.h"

#include <SDL_gamecontroller.h>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <xxhash.h>

namespace veskinput {

// Created on first use, so it is ready even if another file's static initialisation needs it.
std::recursive_mutex& input_config_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

namespace {

// Both start at 0, so a player who was never given a profile uses the first one in the store.
struct PlayerProfiles {
    int controller = 0;
    int keyboard = 0;
};

// The numbers kept in key_map, the custom lists and players are positions in profiles, while those
// in controller_map are positions in controllers. Removing or reordering entries would break them.
struct ProfileStore {
    std::deque<InputProfile> profiles; // a deque keeps references stable while it grows
    std::unordered_map<std::string, int> key_map;
    std::vector<int> custom_keyboard;
    std::vector<int> custom_controller;
    // -1 until set_sp_profiles is called; find_profile turns it into null.
    int keyboard_sp = -1;
    int controller_sp = -1;
    std::array<PlayerProfiles, max_players> players{};
    std::vector<KnownController> controllers;
    std::unordered_map<uint64_t, int> controller_map;
};

ProfileStore store;
const InputField empty_field{};

using Lock = std::lock_guard<std::recursive_mutex>;

// Called before the lock is taken, so a bad input throws whether or not the profile exists.
uint32_t input_index(GameInput input) {
    const auto index = static_cast<uint32_t>(input);
    if (index >= game_input_count) {
        throw std::out_of_range("game input out of range");
    }
    return index;
}

// Null for an index that names no profile; callers pass indices from this store.
InputProfile* find_profile(int profile) {
    if (profile < 0 || profile >= static_cast<int>(store.profiles.size())) {
        return nullptr;
    }
    return &store.profiles[profile];
}

// Writes both slots, so older bindings do not survive. On a controller START has one default,
// which leaves slot 1 empty, while C_UP fills both.
void fill_from_defaults(InputProfile& profile, InputDevice device, uint32_t input) {
    const auto& defaults = get_default_bindings(device, static_cast<GameInput>(input));
    for (size_t slot = 0; slot < 2; ++slot) {
        profile.bindings[input][slot] = slot < defaults.size() ? defaults[slot] : InputField{};
    }
}

bool has_no_bindings(const InputProfile& profile) {
    for (const auto& slots : profile.bindings) {
        for (const auto& field : slots) {
            if (field != InputField{}) {
                return false;
            }
        }
    }
    return true;
}

// Decides who is the first keyboard player: with a controller at 0 and keyboards at 1 and 2, the
// answer is false for 1 and true for 2.
bool earlier_live_player_has_keyboard(int player) {
    for (int i = 0; i < player; ++i) {
        if (get_player_device(i, false) == InputDevice::Keyboard) {
            return true;
        }
    }
    return false;
}

} // namespace

// The reference points into the store or to a shared empty field, so it shows later changes to the
// binding and must not be kept across a reset of the store.
const InputField& get_input_binding(int profile, GameInput input, int slot) {
    const uint32_t index = input_index(input);
    Lock lock(input_config_mutex());
    InputProfile* found = find_profile(profile);
    if (found == nullptr || slot < 0 || slot >= 2) {
        return empty_field;
    }
    return found->bindings[index][slot];
}

void set_input_binding(int profile, GameInput input, int slot, const InputField& field) {
    const uint32_t index = input_index(input);
    Lock lock(input_config_mutex());
    InputProfile* found = find_profile(profile);
    if (found != nullptr && slot >= 0 && slot < 2) {
        found->bindings[index][slot] = field;
    }
}

void clear_input_bindings(int profile, GameInput input) {
    const uint32_t index = input_index(input);
    Lock lock(input_config_mutex());
    if (InputProfile* found = find_profile(profile)) {
        found->bindings[index] = {};
    }
}

void reset_input_bindings(int profile, InputDevice device, GameInput input) {
    const uint32_t index = input_index(input);
    Lock lock(input_config_mutex());
    if (InputProfile* found = find_profile(profile)) {
        fill_from_defaults(*found, device, index);
    }
}

// With live players 0 on a controller and 1 and 2 on keyboards, resetting player 1's multiplayer
// profile fills in the defaults, but resetting player 2's empties it, so that two players do not
// answer to the same keys.
void reset_profile_to_defaults(int profile, InputDevice device) {
    Lock lock(input_config_mutex());
    InputProfile* found = find_profile(profile);
    if (found == nullptr) {
        return;
    }
    if (device == InputDevice::Keyboard) {
        // A multiplayer keyboard profile gets the keyboard defaults only for the first
        // keyboard player.
        const int live = static_cast<int>(get_num_players());
        for (int i = 0; i < live; ++i) {
            if (get_mp_keyboard_profile_index(i) != profile) {
                continue;
            }
            // Also empties the profile when its player is live on something other than a keyboard.
            if (earlier_live_player_has_keyboard(i) || get_player_device(i, false) != InputDevice::Keyboard) {
                found->bindings = {};
                return;
            }
            break;
        }
    }
    for (uint32_t input = 0; input < game_input_count; ++input) {
        fill_from_defaults(*found, device, input);
    }
}

// Clears from A to the end of the enum, menu inputs included. The four stick directions come
// before A and keep their bindings.
void clear_profile_button_bindings(int profile) {
    Lock lock(input_config_mutex());
    if (InputProfile* found = find_profile(profile)) {
        for (uint32_t input = static_cast<uint32_t>(GameInput::A); input < game_input_count; ++input) {
            found->bindings[input] = {};
        }
    }
}

ProfileBindings get_profile_bindings(int profile) {
    Lock lock(input_config_mutex());
    const InputProfile* found = find_profile(profile);
    return found != nullptr ? found->bindings : ProfileBindings{};
}

InputDevice get_input_profile_device(int profile) {
    Lock lock(input_config_mutex());
    const InputProfile* found = find_profile(profile);
    return found != nullptr ? found->device : InputDevice::None;
}

// Adding a key that exists returns the profile already stored and ignores the name, device and
// custom flag given, so callers may repeat the call at will.
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom) {
    Lock lock(input_config_mutex());
    if (const auto found = store.key_map.find(key); found != store.key_map.end()) {
        return found->second;
    }
    // The size before the insertion is the position the new profile will have.
    const int index = static_cast<int>(store.profiles.size());
    store.profiles.push_back(InputProfile{.key = key, .name = name, .device = device, .bindings = {}, .custom = custom});
    store.key_map.emplace(key, index);
    if (custom) {
        if (device == InputDevice::Keyboard) {
            store.custom_keyboard.push_back(index);
        } else if (device == InputDevice::Controller) {
            store.custom_controller.push_back(index);
        }
    }
    return index;
}

int get_input_profile_index(const std::string& key) {
    Lock lock(input_config_mutex());
    const auto found = store.key_map.find(key);
    return found != store.key_map.end() ? found->second : -1;
}

std::string get_input_profile_name(int profile) {
    Lock lock(input_config_mutex());
    const InputProfile* found = find_profile(profile);
    return found != nullptr ? found->name : std::string{};
}

InputProfile get_input_profile(int profile) {
    Lock lock(input_config_mutex());
    const InputProfile* found = find_profile(profile);
    return found != nullptr ? *found : InputProfile{};
}

int get_input_profile_count() {
    Lock lock(input_config_mutex());
    return static_cast<int>(store.profiles.size());
}

// Returns a copy, so the caller can go through it without holding the lock.
std::vector<int> get_custom_input_profiles(InputDevice device) {
    Lock lock(input_config_mutex());
    switch (device) {
    case InputDevice::Keyboard:
        return store.custom_keyboard;
    case InputDevice::Controller:
        return store.custom_controller;
    default:
        return {};
    }
}

int get_sp_keyboard_profile() {
    Lock lock(input_config_mutex());
    return store.keyboard_sp;
}

int get_sp_controller_profile() {
    Lock lock(input_config_mutex());
    return store.controller_sp;
}

void set_sp_profiles(int keyboard_sp, int controller_sp) {
    Lock lock(input_config_mutex());
    store.keyboard_sp = keyboard_sp;
    store.controller_sp = controller_sp;
}

// The key counts players from 0 and the name from 1: player 0 has the key keyboard_mp_player_0 and
// the name Keyboard (Player 1). The key is what finds the profile again, so changing its form
// would cut off profiles stored under the old one.
std::string get_mp_keyboard_profile_key(int player) {
    return "keyboard_mp_player_" + std::to_string(player);
}

std::string get_mp_keyboard_profile_name(int player) {
    return "Keyboard (Player " + std::to_string(player + 1) + ")";
}

int get_mp_keyboard_profile_index(int player) {
    return get_input_profile_index(get_mp_keyboard_profile_key(player));
}

int get_or_create_mp_keyboard_profile(int player) {
    Lock lock(input_config_mutex());
    const std::string key = get_mp_keyboard_profile_key(player);
    if (const int existing = get_input_profile_index(key); existing >= 0) {
        return existing;
    }
    const int index = add_input_profile(key, get_mp_keyboard_profile_name(player), InputDevice::Keyboard, false);
    // A new profile has to start without button bindings, since set_player_input_profile fills in
    // the single-player ones only if nothing is bound.
    clear_profile_button_bindings(index);
    return index;
}

// Records the profile for the given device and leaves the player's other one alone. A player out
// of range, or a device that is neither controller nor keyboard, changes nothing.
void set_player_input_profile(int player, int profile, InputDevice device) {
    if (player < 0 || player >= max_players) {
        return;
    }
    Lock lock(input_config_mutex());
    switch (device) {
    case InputDevice::Controller:
        store.players[player].controller = profile;
        break;
    case InputDevice::Keyboard: {
        store.players[player].keyboard = profile;
        // The first keyboard player starts from the single-player keyboard bindings.
        InputProfile* target = find_profile(profile);
        // Null until the single-player keyboard profile has been set, in which case nothing is
        // copied.
        const InputProfile* source = find_profile(store.keyboard_sp);
        // Copies only into this player's own multiplayer profile, and only if the player is the
        // first one live on a keyboard. The profile must also be empty, or bindings already chosen
        // would be overwritten. The live list has to be up to date by now, which is why
        // finish_player_assignment replaces it first.
        if (target != nullptr && source != nullptr && profile == get_mp_keyboard_profile_index(player) &&
            !earlier_live_player_has_keyboard(player) && get_player_device(player, false) == InputDevice::Keyboard &&
            has_no_bindings(*target)) {
            target->bindings = source->bindings;
        }
        break;
    }
    default:
        break;
    }
}

// Returns -1 for a player out of range or another device, but 0 for a valid player who was never
// given a profile.
int get_player_input_profile(int player, InputDevice device) {
    if (player < 0 || player >= max_players) {
        return -1;
    }
    Lock lock(input_config_mutex());
    switch (device) {
    case InputDevice::Controller:
        return store.players[player].controller;
    case InputDevice::Keyboard:
        return store.players[player].keyboard;
    default:
        return -1;
    }
}

// Lays the numbers out lowest byte first whatever the machine's own byte order, so the same
// controller hashes alike everywhere. A vendor of 0x1234 becomes the bytes 34 12 00 00.
uint64_t hash_controller_numbers(uint32_t vendor, uint32_t product, uint32_t version, uint32_t crc16) {
    uint8_t bytes[16];
    const uint32_t numbers[4] = {vendor, product, version, crc16};
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) {
            bytes[i * 4 + b] = static_cast<uint8_t>(numbers[i] >> (8 * b));
        }
    }
    return XXH3_64bits_withSeed(bytes, sizeof(bytes), 0);
}

// Without a joystick the result is a default identity, which get_controller_profile recognises by
// its hash of 0.
ControllerIdentity get_controller_identity(SDL_GameController* controller) {
    SDL_Joystick* joystick = controller != nullptr ? SDL_GameControllerGetJoystick(controller) : nullptr;
    if (joystick == nullptr) {
        return {};
    }
    ControllerIdentity identity;
    // SDL returns null when the device reports no serial, and a std::string must not be built from
    // null.
    if (const char* serial = SDL_JoystickGetSerial(joystick)) {
        identity.serial = serial;
    }
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    identity.vendor = vendor;
    identity.product = product;
    identity.version = version;
    identity.crc16 = crc16;
    // The serial is left out of the hash, so two controllers of the same model, version and CRC
    // share one entry in the controller map.
    identity.hash = hash_controller_numbers(vendor, product, version, crc16);
    return identity;
}

// Unlike the hash, this key includes the serial, so two controllers of one model with different
// serials get different keys.
std::string get_controller_profile_key(const ControllerIdentity& identity) {
    return "SERIAL_" + identity.serial + "_VID_" + std::to_string(identity.vendor) + "_PID_" +
           std::to_string(identity.product) + "_VERSION_" + std::to_string(identity.version) + "_CRC16_" +
           std::to_string(identity.crc16);
}

int find_controller_entry(const ControllerIdentity& identity) {
    Lock lock(input_config_mutex());
    const auto found = store.controller_map.find(identity.hash);
    return found != store.controller_map.end() ? found->second : -1;
}

// A known hash keeps its entry and the identity first stored there; only the profile changes.
// Otherwise the controller is appended, and the map remembers its position.
int set_controller_profile(const ControllerIdentity& identity, int profile) {
    Lock lock(input_config_mutex());
    if (const auto found = store.controller_map.find(identity.hash); found != store.controller_map.end()) {
        store.controllers[found->second].profile = profile;
        return found->second;
    }
    const int position = static_cast<int>(store.controllers.size());
    store.controllers.push_back({identity, profile});
    store.controller_map.emplace(identity.hash, position);
    return position;
}

// Returns -1 for a null controller, one without a joystick or one that was never given a profile.
int get_controller_profile(SDL_GameController* controller) {
    if (controller == nullptr) {
        return -1;
    }
    const ControllerIdentity identity = get_controller_identity(controller);
    if (identity.hash == 0) {
        return -1;
    }
    // Held across both steps, so the position found still belongs to the same controller when it
    // is used. find_controller_entry takes the mutex again, which works because it is recursive.
    Lock lock(input_config_mutex());
    const int entry = find_controller_entry(identity);
    return entry >= 0 ? store.controllers[entry].profile : -1;
}

std::vector<KnownController> get_known_controllers() {
    Lock lock(input_config_mutex());
    return store.controllers;
}

// Ends the validity of every profile number and binding reference handed out so far.
void detail::reset_profiles() {
    Lock lock(input_config_mutex());
    store = ProfileStore{};
}

} // namespace veskinput
