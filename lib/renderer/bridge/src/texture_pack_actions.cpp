/*
 * Carries texture pack changes from their callers to the renderer through one concurrent queue.
 * The enable, disable and update functions only push an action and return whether it was queued.
 * The id sets and the texture cache change when apply_texture_pack_actions drains the queue, which
 * the renderer context does at the start of a graphics task. A pack is active while its id is in
 * the enabled set and absent from the secondary disabled set.
 */
#include "veskui/renderer/texture_pack_actions.h"

#include "front_end.h"
#include "tolvo/texture_cache.h"
#include "vesk/config/config_option.h"
#include "vesk/mod_facade.h"
#include "vesk/mods.h"

#include <concurrentqueue.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

namespace veskui::renderer {

namespace {

// The queue's memory comes from the replaceable nothrow operator new, so a failed allocation
// shows as a refused enqueue (and can be provoked by a program's own allocator).
struct TexturePackQueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
    static void* malloc(size_t size) { return ::operator new(size, std::nothrow); }
    static void free(void* pointer) { ::operator delete(pointer); }
};

using TexturePackActionQueue = moodycamel::ConcurrentQueue<TexturePackAction, TexturePackQueueTraits>;

// The function-local static is built on the first call, so the initialisation order of globals in
// different source files doesn't matter.
TexturePackActionQueue& texture_pack_action_queue() {
    static TexturePackActionQueue queue(1024);
    return queue;
}

// Created before the program entry runs, so no producer races the first use.
[[maybe_unused]] TexturePackActionQueue& queue_created_at_start = texture_pack_action_queue();

bool queue_action(TexturePackAction action) {
    std::string mod_id;
    // The id is copied out first, because the action may already be moved from when the failure
    // message needs it.
    std::visit(
        [&](const auto& alternative) {
            // An action without a mod_id member leaves the string empty, which selects the general
            // message below.
            if constexpr (requires { alternative.mod_id; }) mod_id = alternative.mod_id;
        },
        action);
    if (texture_pack_action_queue().enqueue(std::move(action))) return true;
    // Dropping it silently would leave the pack in the wrong state until the next change.
    if (mod_id.empty()) {
        std::fprintf(stderr, "Unable to queue a texture pack update: out of memory.\n");
    } else {
        std::fprintf(stderr, "Unable to queue the texture pack change of mod \"%s\": out of memory.\n", mod_id.c_str());
    }
    return false;
}

bool has_two_values(const vesk::config::ConfigOption& option) {
    const auto* data = std::get_if<vesk::config::ConfigOptionEnumData>(&option.data);
    return data != nullptr && data->options.size() == 2;
}

// Bool, or Enum with exactly two values.
bool qualifies(const vesk::config::ConfigOption& option) {
    return option.type == vesk::config::ConfigOptionType::Bool ||
           (option.type == vesk::config::ConfigOptionType::Enum && has_two_values(option));
}

} // namespace

// Queues the enable, then the on/off state stored in the mod's own option. Without a qualifying
// option only the enable is queued, and the secondary set keeps what it had. False means one of
// the two was refused; a first action already queued stays queued.
bool enable_texture_pack(vesk::mods::ModManager& manager, const vesk::mods::OpenedMod& mod) {
    const std::string& mod_id = mod.manifest.mod_id;
    if (!queue_action(TexturePackEnableAction{mod_id})) return false;

    const vesk::config::ConfigSchema& schema = manager.get_mod_config_schema(mod_id);
    auto found = schema.option_index_by_id.find(texture_pack_option_id);
    if (found == schema.option_index_by_id.end() || found->second >= schema.options.size()) return true;
    if (!qualifies(schema.options[found->second])) return true;

    const vesk::config::ConfigValue value = manager.get_mod_config_value_by_id(mod_id, texture_pack_option_id);
    bool on = false;
    // An enum choice counts as on when it isn't the first: 0 is off, 1 is on. A value of neither
    // type leaves the pack off.
    if (const uint32_t* choice = std::get_if<uint32_t>(&value)) {
        on = *choice != 0;
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        on = *flag;
    }
    // The on state is queued too, since it clears a secondary disable left from earlier.
    return on ? queue_action(TexturePackSecondaryEnableAction{mod_id}) : queue_action(TexturePackSecondaryDisableAction{mod_id});
}

// Leaves the secondary set alone, so a secondary disable outlasts this and the next enable settles
// it.
bool disable_texture_pack(const vesk::mods::OpenedMod& mod) { return queue_action(TexturePackDisableAction{mod.manifest.mod_id}); }

// Changes neither set, but taking it from the queue is enough to make the pack list be rebuilt.
bool trigger_texture_pack_update() { return queue_action(TexturePackUpdateAction{}); }

bool secondary_enable_texture_pack(const std::string& mod_id) {
    return queue_action(TexturePackSecondaryEnableAction{mod_id});
}

bool secondary_disable_texture_pack(const std::string& mod_id) {
    return queue_action(TexturePackSecondaryDisableAction{mod_id});
}

bool is_texture_pack_option(const vesk::config::ConfigOption& option, bool report) {
    if (option.id != texture_pack_option_id) return false;
    if (qualifies(option)) return true;
    if (report) {
        const std::string reason = option.type == vesk::config::ConfigOptionType::Enum
                                       ? "), but the config option doesn't have exactly 2 values."
                                       : "), but the config option is not an enum.";
        const std::string text =
            "Mod has the special config option id for enabling an HD texture pack (\"" + option.id + "\"" + reason;
        front_end::message_box(text.c_str());
    }
    return false;
}

bool apply_texture_pack_actions(TexturePackSets& sets, Tolvo::TextureCache& cache) {
    bool changed = false;
    TexturePackAction action;
    // The queue keeps order only among actions of the same producing thread. An enable followed by
    // a disable from one thread therefore ends disabled, with a single rebuild after the loop.
    while (texture_pack_action_queue().try_dequeue(action)) {
        changed = true;
        std::visit(
            [&](auto& taken) {
                using Taken = std::decay_t<decltype(taken)>;
                if constexpr (std::is_same_v<Taken, TexturePackEnableAction>) {
                    sets.enabled_texture_packs.insert(std::move(taken.mod_id));
                } else if constexpr (std::is_same_v<Taken, TexturePackDisableAction>) {
                    sets.enabled_texture_packs.erase(taken.mod_id);
                } else if constexpr (std::is_same_v<Taken, TexturePackSecondaryEnableAction>) {
                    // The set records the packs switched off, so enabling erases; a mod that was
                    // never mentioned counts as on.
                    sets.secondary_disabled_texture_packs.erase(taken.mod_id);
                } else if constexpr (std::is_same_v<Taken, TexturePackSecondaryDisableAction>) {
                    sets.secondary_disabled_texture_packs.insert(std::move(taken.mod_id));
                }
            },
            action);
    }
    if (!changed) return false;

    // An id missing from the mod order (index -1, all bits as unsigned) comes last.
    std::vector<std::pair<uint64_t, std::string>> active;
    for (const std::string& id : sets.enabled_texture_packs) {
        if (sets.secondary_disabled_texture_packs.contains(id)) continue;
        active.emplace_back(static_cast<uint64_t>(vesk::mods::get_mod_order_index(id)), id);
    }
    // Pairs compare by order index, then id, so mods that share an index still get a repeatable
    // order. Indices 2, -1 and 0 sort as 0, 2, -1.
    std::sort(active.begin(), active.end());

    std::vector<Tolvo::ReplacementDirectory> directories;
    directories.reserve(active.size());
    for (const auto& [order, id] : active) directories.push_back({vesk::mods::get_mod_path_by_id(id), ""});
    if (directories.empty()) {
        cache.clearReplacements();
    } else {
        cache.loadTexturePacks(directories);
    }
    return true;
}

} // namespace veskui::renderer
