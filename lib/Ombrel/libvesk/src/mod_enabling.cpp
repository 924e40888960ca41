/*
 * Decides which mods are on and in which order they stand, and reads and writes the file that
 * remembers both. load_mods_config applies the file to the opened mods, after which enable_mod and
 * set_mod_index make single changes and queue a save. Mods switched on by choice are in
 * enabled_mods, while those needed by them are in auto_enabled_mods, which is worked out from the
 * first set. mod_order lists mod indices and mod_order_positions is its inverse, so the two must
 * change together under mod_mutex.
 */
#include "vesk/json_file.h"
#include "vesk/mods.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <numeric>

namespace vesk::mods {

namespace {

using nlohmann::json;

// An empty array passes. One element of another type fails the whole list, which keeps
// get<std::string>() in the callers from throwing.
bool all_strings(const json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_string(); });
}

} // namespace

// False means that neither the file nor its backup could be read. A document that is not an object
// returns true and leaves the outputs as they were. Enabled ids are added to the set passed in,
// while the order is replaced.
bool parse_mods_config(const std::filesystem::path& path, std::string& latest_game_mode,
                       std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order) {
    json document;
    if (!read_json_file_with_backup(path, document)) return false;
    if (!document.is_object()) return true;
    if (auto enabled = document.find("enabled_mods"); enabled != document.end() && all_strings(*enabled)) {
        for (const json& id : *enabled) enabled_mods.insert(id.get<std::string>());
    }
    if (auto order = document.find("mod_order"); order != document.end() && order->is_array()) {
        // Cleared before the elements are checked, so an array with a non-string in it gives an
        // empty order, not the old one.
        mod_order.clear();
        if (all_strings(*order)) {
            for (const json& id : *order) mod_order.push_back(id.get<std::string>());
        }
    }
    // A missing entry keeps the caller's mode, but one of the wrong type empties it.
    if (auto mode = document.find("latest_game_mode"); mode != document.end()) {
        latest_game_mode = mode->is_string() ? mode->get<std::string>() : std::string();
    }
    return true;
}

bool save_mods_config(const std::filesystem::path& path, const std::string& latest_game_mode,
                      const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order) {
    const json document = {
        {"enabled_mods", json(enabled_mods)},
        {"latest_game_mode", latest_game_mode},
        {"mod_order", json(mod_order)},
    };
    return write_json_file(path, document);
}

// Turns the order round so that a mod's position can be read directly: mod_order {2, 0, 1} gives
// positions {1, 2, 0}. A mod that is not in the order gets the largest size_t. Run it after each
// change to mod_order.
void ModManager::rebuild_mod_order_positions() {
    mod_order_positions.assign(opened_mods.size(), std::numeric_limits<size_t>::max());
    for (size_t position = 0; position < mod_order.size(); ++position) mod_order_positions[mod_order[position]] = position;
}

void ModManager::load_mods_config() {
    std::string latest;
    std::filesystem::path path;
    {
        std::lock_guard lock(mod_mutex);
        latest = latest_game_mode;
        path = mods_config_path;
    }
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    parse_mods_config(path, latest, enabled, order);

    std::vector<bool> listed;
    {
        std::lock_guard lock(mod_mutex);
        latest_game_mode = latest;
        const size_t count = opened_mods.size();
        // Sort keys that put mods unknown to the saved order first. With three mods and a saved
        // order naming mod 2 and then mod 0, the keys are {4, 1, 3} and the order becomes 1, 2, 0.
        // Saved ids that are not opened are skipped, and for a repeated id the last position
        // counts.
        std::vector<size_t> keys(count);
        std::iota(keys.begin(), keys.end(), size_t{0});
        listed.assign(count, false);
        for (size_t position = 0; position < order.size(); ++position) {
            auto found = mod_ids.find(order[position]);
            if (found == mod_ids.end()) continue;
            keys[found->second] = count + position;
            listed[found->second] = true;
        }
        mod_order.resize(count);
        std::iota(mod_order.begin(), mod_order.end(), size_t{0});
        std::sort(mod_order.begin(), mod_order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
        rebuild_mod_order_positions();
    }
    // Done after the block above releases mod_mutex, because enable_mod locks it.
    for (size_t index = 0; index < listed.size(); ++index) {
        const ModMetadata& manifest = opened_mods[index].manifest;
        // A mod missing from the saved order is taken as new and follows its own default, while a
        // listed one that is not enabled stays off. Passing false for save keeps loading from
        // queuing a write of what was just read.
        if (enabled.contains(manifest.mod_id) || (!listed[index] && manifest.enabled_by_default)) {
            enable_mod(manifest.mod_id, true, false);
        }
    }
}

// enable_mod calls this with mod_mutex held, so the callbacks run under that lock.
void ModManager::run_enabled_callbacks(OpenedMod& mod) {
    for (uint64_t type : mod.content_types) {
        if (content_types[type].on_enabled) content_types[type].on_enabled(*this, mod);
    }
}

void ModManager::run_disabled_callbacks(OpenedMod& mod) {
    for (uint64_t type : mod.content_types) {
        if (content_types[type].on_disabled) content_types[type].on_disabled(*this, mod);
    }
}

// Walks the required dependencies with a stack instead of recursion. The set into also marks what
// has been visited, so cycles end and a mod already in it is not followed again. If A needs B, and
// B needs C and A, starting from A adds B and C.
void ModManager::collect_required_dependencies(const std::string& mod_id, std::unordered_set<std::string>& into,
                                               bool run_enable_callbacks) {
    std::vector<std::string> stack{mod_id};
    while (!stack.empty()) {
        const std::string id = std::move(stack.back());
        stack.pop_back();
        auto found = mod_ids.find(id);
        if (found == mod_ids.end()) continue;
        for (const ModDependency& dependency : opened_mods[found->second].manifest.dependencies) {
            // A mod reached again through a cycle of dependencies does not require itself.
            if (dependency.optional || dependency.mod_id == mod_id || into.contains(dependency.mod_id) ||
                is_mod_blocked(dependency.mod_id, dependency.version)) {
                continue;
            }
            // The id is recorded even when no such mod is opened; then there are no callbacks to
            // run and nothing further to follow.
            into.insert(dependency.mod_id);
            stack.push_back(dependency.mod_id);
            if (auto opened = mod_ids.find(dependency.mod_id); run_enable_callbacks && opened != mod_ids.end()) {
                run_enabled_callbacks(opened_mods[opened->second]);
            }
        }
    }
}

// Does nothing for an unknown or blocked mod, or during a game if the mod cannot be toggled while
// running or is not for that game. Asking for the state the mod already has changes no set and
// runs no callbacks, but still queues a save when save is true.
void ModManager::enable_mod(const std::string& mod_id, bool enabled, bool save) {
    std::lock_guard lock(mod_mutex);
    auto found = mod_ids.find(mod_id);
    if (found == mod_ids.end()) return;
    OpenedMod& mod = opened_mods[found->second];
    const bool game_loaded = active_game_index != -1;
    if (game_loaded && (!mod.runtime_toggleable || !has_game_index(mod, active_game_index))) return;
    if (is_mod_blocked(mod_id, mod.manifest.version)) return;

    if (enabled) {
        if (enabled_mods.insert(mod_id).second) {
            if (game_loaded) run_enabled_callbacks(mod);
            collect_required_dependencies(mod_id, auto_enabled_mods, game_loaded);
        }
    } else if (enabled_mods.erase(mod_id) != 0) {
        if (game_loaded) run_disabled_callbacks(mod);
        // Collected afresh from the mods still enabled, since a dependency can be shared. If A and
        // B both need C, turning off A keeps C, and turning off B as well drops it.
        std::unordered_set<std::string> still_required;
        for (const std::string& id : enabled_mods) collect_required_dependencies(id, still_required, false);
        if (game_loaded) {
            for (const std::string& id : auto_enabled_mods) {
                auto opened = mod_ids.find(id);
                if (!still_required.contains(id) && opened != mod_ids.end()) {
                    run_disabled_callbacks(opened_mods[opened->second]);
                }
            }
        }
        // Replaced last because the loop above compares the old set with the new one.
        auto_enabled_mods = std::move(still_required);
    }
    if (save) queue_config_message(ModConfigQueueSave{});
}

// The position counts just the mods of game_id, or all mods when game_id is empty.
void ModManager::set_mod_index(const std::string& game_id, const std::string& mod_id, size_t position) {
    std::lock_guard lock(mod_mutex);
    const int64_t game_index = find_game_index(game_id);
    auto found = mod_ids.find(mod_id);
    if (found == mod_ids.end()) return;
    const size_t moved = found->second;
    // The mod menu only moves a mod among the mods of its own game.
    if (!game_id.empty() && !has_game_index(opened_mods[moved], game_index)) return;

    // Out first, then in front of the mod that holds the position among the game's mods, so
    // mods of other games between them do not shift the count.
    mod_order.erase(std::find(mod_order.begin(), mod_order.end(), moved));
    // With order A, X, B, C, where X belongs to another game, moving C to position 1 first leaves
    // A, X, B. A counts as 0 and B as 1, so C goes in front of B: A, X, C, B. A position past the
    // last match puts the mod at the end.
    size_t matching = 0;
    auto target = std::find_if(mod_order.begin(), mod_order.end(), [&](size_t entry) {
        if (!game_id.empty() && !has_game_index(opened_mods[entry], game_index)) return false;
        return matching++ == position;
    });
    mod_order.insert(target, moved);
    rebuild_mod_order_positions();
    OpenedMod& mod = opened_mods[moved];
    // Runs after the positions are rebuilt, so the callbacks see the new order.
    for (uint64_t type : mod.content_types) {
        if (content_types[type].on_reordered) content_types[type].on_reordered(*this);
    }
    queue_config_message(ModConfigQueueSave{});
}

} // namespace vesk::mods
