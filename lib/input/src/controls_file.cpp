/*
 * Loads and saves input profiles, their bindings and the profile assigned to each known
 * controller, as JSON. Loading has two stages: read_document turns the parsed root into a
 * ControlsDocument, then load_controls_config applies that to the profile store through
 * apply_changes and set_controller_profile. Bindings pass between the stages as SlotChanges, where
 * an empty slot means the store keeps what it has. Profiles go in before controllers, because a
 * controller names its profile by key and that key must resolve to an index. Saving walks the
 * store and writes the versioned layout that read_document takes.
 */
#include "veskinput/controls_file.h"

#include "veskinput/profiles.h"
#include "vesk/json_file.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veskinput {
namespace {

using json = nlohmann::json;

// What one mappings member sets: per input and slot, a field or nothing (slot unchanged).
using SlotChanges = std::array<std::array<std::optional<InputField>, 2>, game_input_count>;

// One element of the profiles array that had a key, a name and a device; elements lacking one of
// these are dropped while reading.
struct ProfileEntry {
    std::string key;
    std::string name;
    InputDevice device = InputDevice::Controller;
    bool custom = false;
    SlotChanges changes;
};

// Holds the profile's key and not its index, since the index is known only once the profiles have
// been added to the store.
struct ControllerEntry {
    ControllerIdentity identity;
    std::string profile_key;
};

// A file read into what it changes, before anything is changed: a file of the wrong shape
// fails here as a whole and leaves the store as it was.
struct ControlsDocument {
    // Set when the root is not an object or has no version member. Then just the two legacy_
    // change sets are filled and the fields below keep their initial values.
    bool legacy = false;
    SlotChanges legacy_keyboard;
    SlotChanges legacy_controller;
    // Tells a missing or non-array member from an empty array, which leaves the vector empty as
    // well.
    bool has_profiles = false;
    std::vector<ProfileEntry> profiles;
    // Stays false when has_profiles is false, because read_document returns before it looks at the
    // controllers.
    bool has_controllers = false;
    std::vector<ControllerEntry> controllers;
};

// The slots that the device's default list has an entry for.
void set_default_changes(SlotChanges& changes, InputDevice device, uint32_t input) {
    // The list may be shorter than two. With one default, slot 0 takes it and slot 1 stays empty,
    // so apply_changes leaves slot 1 alone.
    const auto& defaults = get_default_bindings(device, static_cast<GameInput>(input));
    for (size_t slot = 0; slot < 2 && slot < defaults.size(); ++slot) {
        changes[input][slot] = defaults[slot];
    }
}

SlotChanges default_changes(InputDevice device) {
    SlotChanges changes;
    for (uint32_t input = 0; input < game_input_count; ++input) {
        set_default_changes(changes, device, input);
    }
    return changes;
}

// Throws the JSON library's exception for a binding of the wrong shape.
InputField read_binding(const json& element) {
    return {static_cast<InputType>(vesk::json_integer<uint32_t>(element.at("input_type"))),
            vesk::json_integer<int32_t>(element.at("input_id"))};
}

// An input missing from the object gets its defaults, while one set to null stays unchanged. An
// array sets as many slots as it has elements, up to two: one element changes slot 0 only, an
// empty array changes nothing and a third element is ignored. Other types throw.
SlotChanges read_mappings(const json& mappings, InputDevice device) {
    if (!mappings.is_object()) {
        return default_changes(device);
    }
    SlotChanges changes;
    for (uint32_t input = 0; input < game_input_count; ++input) {
        const auto found = mappings.find(get_game_input_enum_name(static_cast<GameInput>(input)));
        if (found == mappings.end()) {
            set_default_changes(changes, device, input);
        } else if (found->is_array()) {
            for (size_t slot = 0; slot < 2 && slot < found->size(); ++slot) {
                changes[input][slot] = read_binding((*found)[slot]);
            }
        } else if (!found->is_null()) {
            throw json::type_error::create(302, "bindings of an input must be an array or null", &*found);
        }
    }
    return changes;
}

// A member of a container, or the defaults when the container is not an object or lacks it.
SlotChanges read_mappings_member(const json& container, const char* member, InputDevice device) {
    // The contains test has to come first: operator[] on a const JSON object requires that the key
    // exists.
    if (!container.is_object() || !container.contains(member)) {
        return default_changes(device);
    }
    return read_mappings(container[member], device);
}

// A missing member gives an empty string, which read_document treats as a reason to skip the
// profile; a member that is not a string throws and so fails the whole file.
std::string string_member(const json& object, const char* member) {
    const auto found = object.find(member);
    return found != object.end() ? found->get<std::string>() : std::string{};
}

ControlsDocument read_document(const json& root) {
    ControlsDocument document;
    // Only the presence of version picks the layout; its value is not read.
    if (!root.is_object() || !root.contains("version")) {
        document.legacy = true;
        document.legacy_keyboard = read_mappings_member(root, "keyboard", InputDevice::Keyboard);
        document.legacy_controller = read_mappings_member(root, "controller", InputDevice::Controller);
        return document;
    }
    const auto profiles = root.find("profiles");
    document.has_profiles = profiles != root.end() && profiles->is_array();
    if (!document.has_profiles) {
        return document;
    }
    for (const json& element : *profiles) {
        if (!element.is_object()) {
            throw json::type_error::create(302, "a profile must be an object", &element);
        }
        ProfileEntry entry;
        entry.key = string_member(element, "key");
        entry.name = string_member(element, "name");
        const auto device = element.find("device");
        const auto custom = element.find("custom");
        // Read before the skip below, so a custom member that is not a boolean fails the file even
        // in a profile that would have been skipped.
        entry.custom = custom != element.end() && custom->get<bool>();
        if (entry.key.empty() || entry.name.empty() || device == element.end()) {
            continue;
        }
        // Only the exact string "Keyboard" selects the keyboard; other values, even ones that are
        // not strings, give a controller. The device must be known here because it selects the
        // defaults for inputs that the mappings lack.
        entry.device = *device == "Keyboard" ? InputDevice::Keyboard : InputDevice::Controller;
        entry.changes = read_mappings_member(element, "mappings", entry.device);
        document.profiles.push_back(std::move(entry));
    }
    const auto controllers = root.find("controllers");
    document.has_controllers = controllers != root.end() && controllers->is_array();
    if (!document.has_controllers) {
        return document;
    }
    for (const json& element : *controllers) {
        if (!element.is_object()) {
            continue;
        }
        const auto guid = element.find("guid");
        const auto profile = element.find("profile");
        // An entry without a guid object or a profile string is skipped, but once both are there,
        // a missing or mistyped guid member below throws and fails the file.
        if (guid == element.end() || !guid->is_object() || profile == element.end() || !profile->is_string()) {
            continue;
        }
        ControllerEntry entry;
        entry.identity.serial = guid->at("serial").get<std::string>();
        entry.identity.vendor = vesk::json_integer<uint32_t>(guid->at("vendor"));
        entry.identity.product = vesk::json_integer<uint32_t>(guid->at("product"));
        entry.identity.version = vesk::json_integer<uint32_t>(guid->at("version"));
        entry.identity.crc16 = vesk::json_integer<uint32_t>(guid->at("crc16"));
        // The hash is not stored in the file, so it is rebuilt from the four numbers; the serial
        // takes no part in it.
        entry.identity.hash = hash_controller_numbers(entry.identity.vendor, entry.identity.product,
                                                      entry.identity.version, entry.identity.crc16);
        entry.profile_key = profile->get<std::string>();
        document.controllers.push_back(std::move(entry));
    }
    return document;
}

// Writes only the slots that hold a value. Slots left empty keep the binding the profile already
// has, so the order of calls on one profile matters: a later call overrides an earlier one slot by
// slot.
void apply_changes(int profile, const SlotChanges& changes) {
    for (uint32_t input = 0; input < game_input_count; ++input) {
        for (int slot = 0; slot < 2; ++slot) {
            if (const auto& field = changes[input][slot]) {
                set_input_binding(profile, static_cast<GameInput>(input), slot, *field);
            }
        }
    }
}

json binding_json(const InputField& field) {
    // The JSON library turns a braced list of pairs that begin with a string into an object, which
    // is the shape read_binding expects.
    return {{"input_type", static_cast<uint32_t>(field.input_type)}, {"input_id", field.input_id}};
}

// Writes both slots of every input, so reading the result back sets each slot explicitly and falls
// back on no defaults.
json profile_json(const InputProfile& profile) {
    json mappings = json::object();
    for (uint32_t input = 0; input < game_input_count; ++input) {
        const auto& slots = profile.bindings[input];
        mappings[get_game_input_enum_name(static_cast<GameInput>(input))] =
            json::array({binding_json(slots[0]), binding_json(slots[1])});
    }
    return {
        {"key", profile.key},
        {"name", profile.name},
        {"device", profile.device == InputDevice::Keyboard ? "Keyboard" : "Controller"},
        {"custom", profile.custom},
        {"mappings", std::move(mappings)},
    };
}

} // namespace

// Registers the two single-player profiles and gives them to player 0 before the file is read, so
// they exist whatever the file holds. Returns true only when a legacy file, or one with both a
// profiles and a controllers array, was applied. False does not mean that nothing changed:
// defaults or the file's profiles may be in place by then.
bool load_controls_config(const std::filesystem::path& path) {
    const int keyboard_sp = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    const int controller_sp = add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
    set_sp_profiles(keyboard_sp, controller_sp);
    set_player_input_profile(0, keyboard_sp, InputDevice::Keyboard);
    set_player_input_profile(0, controller_sp, InputDevice::Controller);

    // A file of the wrong shape fails as a whole (read_document throws), and the backup is read.
    std::optional<ControlsDocument> document;
    json root;
    vesk::read_json_file_with_backup(path, root, [&document](const json& candidate) {
        // The assignment happens only if read_document returns. When it throws, document stays
        // empty for this candidate, and that emptiness is what the check below goes by.
        document = read_document(candidate);
        return true;
    });
    const auto fill_defaults = [&] {
        apply_changes(keyboard_sp, default_changes(InputDevice::Keyboard));
        apply_changes(controller_sp, default_changes(InputDevice::Controller));
    };
    if (!document) {
        fill_defaults();
        return false;
    }
    if (document->legacy) {
        apply_changes(keyboard_sp, document->legacy_keyboard);
        apply_changes(controller_sp, document->legacy_controller);
        return true;
    }
    if (!document->has_profiles) {
        // Without profiles every input would be unbound; start from the defaults instead.
        fill_defaults();
        return false;
    }
    for (const ProfileEntry& entry : document->profiles) {
        const int profile = add_input_profile(entry.key, entry.name, entry.device, entry.custom);
        apply_changes(profile, entry.changes);
    }
    // The profiles applied above stay in the store although the result is false.
    if (!document->has_controllers) {
        return false;
    }
    for (const ControllerEntry& entry : document->controllers) {
        // A key that matches no profile gives a negative index, and that controller is left
        // without an assignment from this file.
        if (const int profile = get_input_profile_index(entry.profile_key); profile >= 0) {
            set_controller_profile(entry.identity, profile);
        }
    }
    return true;
}

// Stores each controller's profile by key, since an index depends on the order in which profiles
// were added and may differ on the next load.
bool save_controls_config(const std::filesystem::path& path) {
    json profiles = json::array();
    const int count = get_input_profile_count();
    for (int profile = 0; profile < count; ++profile) {
        profiles.push_back(profile_json(get_input_profile(profile)));
    }
    json controllers = json::array();
    for (const KnownController& known : get_known_controllers()) {
        const ControllerIdentity& identity = known.identity;
        controllers.push_back({
            {"guid",
             {{"serial", identity.serial},
              {"vendor", identity.vendor},
              {"product", identity.product},
              {"version", identity.version},
              {"crc16", identity.crc16}}},
            {"profile", get_input_profile(known.profile).key},
        });
    }
    // The version member is what keeps read_document from taking this file for the legacy layout.
    const json root = {{"version", 3}, {"profiles", std::move(profiles)}, {"controllers", std::move(controllers)}};
    return write_json_file(path, root);
}

} // namespace veskinput
