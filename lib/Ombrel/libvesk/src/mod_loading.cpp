// The game-start load of a game's mods: selection, version checks, the ROM patch,
// dependencies, placement and code, in stages that each end the load when they fail.
#include "N64Vesk/live_translation.h"
#include "vesk/bps_patch.h"
#include "vesk/mod_events.h"
#include "vesk/mod_hooks.h"
#include "vesk/mods.h"
#include "vesk/overlays.h"
#include "vesk/rom_store.h"

#include <cstdio>

namespace vesk::mods {

namespace {

// major.minor.patch without the suffix.
std::string plain_version(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// An empty detail gives the status text alone; otherwise the two are joined by a colon. The
// placement stage has no detail to give and passes an empty one.
std::string code_failure_text(CodeLoadStatus status, const std::string& detail) {
    return detail.empty() ? code_load_status_to_string(status) : code_load_status_to_string(status) + ":" + detail;
}

} // namespace

// Called by select_mods for each mod it picks. The load addresses of an earlier load are dropped
// first, even when the version check then fails. On failure, detail holds the version the mod asks
// for.
ModLoadStatus ModManager::check_minimum_vesk_version(OpenedMod& mod, std::string& detail) {
    mod.section_load_addresses.clear();
    if (!version_at_least(get_project_version(), mod.manifest.minimum_vesk_version)) {
        detail = mod.manifest.minimum_vesk_version.to_string();
        return ModLoadStatus::MinimumVeskVersionNotMet;
    }
    // The ids index content_types, so one past the end of that table is skipped, as is an entry
    // without a callback. The callbacks run during selection, before the ROM is patched or any
    // code is placed.
    for (uint64_t content_type : mod.content_types) {
        if (content_type < content_types.size() && content_types[content_type].on_enabled)
            content_types[content_type].on_enabled(*this, mod);
    }
    return ModLoadStatus::Good;
}

// Collects every failing dependency of the mod instead of stopping at the first. It looks mods up
// in loaded_mod_ids, so selection must be finished before it runs; a dependency may then stand
// later in the load list than the mod that needs it.
void ModManager::check_dependencies(OpenedMod& mod, std::vector<std::pair<ModLoadStatus, std::string>>& errors) {
    errors.clear();
    // Both sides of a dependency lose runtime toggling: the mod that declares one here, even if it
    // is optional, and below the loaded mod that a required one names.
    if (!mod.manifest.dependencies.empty()) mod.runtime_toggleable = false;
    for (const ModDependency& dependency : mod.manifest.dependencies) {
        // An optional dependency yields no error here, whether it is absent or loaded in another
        // version.
        if (dependency.optional) continue;
        auto loaded = loaded_mod_ids.find(dependency.mod_id);
        if (loaded == loaded_mod_ids.end()) {
            errors.emplace_back(ModLoadStatus::MissingDependency, dependency.mod_id);
            continue;
        }
        OpenedMod& dependency_mod = opened_mods[loaded->second];
        dependency_mod.runtime_toggleable = false;
        if (!version_at_least(dependency_mod.manifest.version, dependency.version)) {
            // With 1.4.0 required and 1.3.2 loaded, the text ends in "1.4.0, got 1.3.2".
            errors.emplace_back(ModLoadStatus::WrongDependencyVersion,
                                "requires mod \"" + dependency.mod_id + "\" " + plain_version(dependency.version) +
                                    ", got " + plain_version(dependency_mod.manifest.version));
        }
    }
}

// The common exit of a failed stage: what the earlier stages set up is undone, and the errors,
// held by value, outlive that cleanup.
std::vector<ModLoadErrorDetails> ModManager::end_load(std::vector<ModLoadErrorDetails> errors) {
    unload_mods();
    return errors;
}

// Brings the manager back to the state before a load, from whatever stage was reached. Redirects
// are restored first, so that no function is still redirected when the trampolines and code mods
// go.
void ModManager::unload_mods() {
    restore_redirects();
    for (N64Vesk::Trampoline& trampoline : trampolines) N64Vesk::free_trampoline(trampoline);
    trampolines.clear();
    loaded_mod_ids.clear();
    code_mods.clear();
    hook_table.clear();
    served_hooks.clear();
    clear_events();
    clear_hooks();
    // Mod events are numbered after the base ones, so the counter returns to the number of base
    // events, not to zero.
    next_event_index = overlays::num_base_events();
    // A negative index means that no mods are loaded; load_mods refuses to run while it is zero or
    // more.
    active_game_index = -1;
    // The next load patches the image as it was before this one.
    if (unpatched_rom) {
        set_rom_contents(std::move(*unpatched_rom));
        // A moved-from optional still counts as set. Without the reset, a later unload would put
        // an emptied image into the store.
        unpatched_rom.reset();
    }
}

// Picks the mods made for this game that are enabled by either set, in the order of opened_mods. A
// mod that fails its version check stays in the list and adds an error, so one attempt reports all
// such mods.
std::vector<size_t> ModManager::select_mods(size_t game_index, const std::string& game_mode_id,
                                            std::vector<ModLoadErrorDetails>& errors) {
    std::vector<size_t> load_list;
    for (size_t index = 0; index < opened_mods.size(); index++) {
        OpenedMod& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        if (!has_game_index(mod, int64_t(game_index))) continue;
        if (!enabled_mods.contains(id) && !auto_enabled_mods.contains(id)) continue;
        // A custom game mode loads only when it is the mode being started; with three of them
        // enabled, at most the one whose id equals game_mode_id passes.
        if (mod.manifest.custom_gamemode && id != game_mode_id) continue;
        load_list.push_back(index);
        loaded_mod_ids.emplace(id, index);
        std::printf("Loading mod %s\n", id.c_str());
        std::string detail;
        const ModLoadStatus status = check_minimum_vesk_version(mod, detail);
        if (status != ModLoadStatus::Good) errors.push_back({id, status, detail});
    }
    std::fflush(stdout);
    return load_list;
}

// At most one ROM patch can be active. The first in load order is the reference, and each later
// one is reported against it: patches A, B and C give two errors, both naming A.
void ModManager::apply_rom_patch(const std::vector<size_t>& load_list, std::vector<ModLoadErrorDetails>& errors) {
    const OpenedMod* patch_mod = nullptr;
    for (size_t index : load_list) {
        const OpenedMod& mod = opened_mods[index];
        bool is_patch = false;
        for (uint64_t content_type : mod.content_types) is_patch = is_patch || content_type == patch_content_type;
        if (!is_patch) continue;
        if (patch_mod == nullptr) {
            patch_mod = &mod;
        } else {
            errors.push_back({mod.manifest.mod_id, ModLoadStatus::RomPatchConflict,
                              "conflicts with " + patch_mod->manifest.display_name});
        }
    }
    // The caller ends the load before this stage if errors exist, so a filled list here means a
    // patch conflict, and the ROM is left as it is.
    if (!errors.empty() || patch_mod == nullptr) return;
    bool exists = false;
    const std::vector<uint8_t> patch = patch_mod->manifest.file_handle->read_file("patch.bps", exists);
    if (!exists) return errors.push_back({patch_mod->manifest.mod_id, ModLoadStatus::FailedToLoadPatch, "Internal error"});
    std::vector<uint8_t> patched;
    // The result goes to a separate buffer while the store keeps its image, so a patch that fails
    // to apply leaves the ROM unchanged.
    if (apply_bps_patch(get_rom(), patch, patched) != 0)
        return errors.push_back({patch_mod->manifest.mod_id, ModLoadStatus::FailedToLoadPatch, ""});
    // The old image is moved out before the new one goes in. unload_mods puts it back if a later
    // stage fails, and hook_base_functions translates from it.
    unpatched_rom = take_rom_contents();
    set_rom_contents(std::move(patched));
}

// Files each dependency error under the id of the mod that needs the dependency, not of the one
// that is absent or too old.
void ModManager::check_load_dependencies(const std::vector<size_t>& load_list,
                                         std::vector<ModLoadErrorDetails>& errors) {
    for (size_t index : load_list) {
        OpenedMod& mod = opened_mods[index];
        std::vector<std::pair<ModLoadStatus, std::string>> dependency_errors;
        check_dependencies(mod, dependency_errors);
        for (auto& [status, text] : dependency_errors) errors.push_back({mod.manifest.mod_id, status, std::move(text)});
    }
}

// A mod that fails here takes no space; the others are still placed.
std::vector<uint32_t> ModManager::place_code_mods(uint8_t* rdram, uint32_t load_address, bool rom_view_present,
                                                  uint32_t& ram_used, std::vector<ModLoadErrorDetails>& errors) {
    // Mods are packed one after another: sizes 0x1000 and 0x400 put the second at load_address +
    // 0x1000 and make ram_used 0x1400.
    uint32_t next_address = load_address;
    // Indexed by position in opened_mods, not in code_mods; entries of mods without code stay 0.
    std::vector<uint32_t> base_event_indices(opened_mods.size(), 0);
    for (size_t index : code_mods) {
        OpenedMod& mod = opened_mods[index];
        uint32_t size = 0;
        // Read before the symbols are loaded, so that it marks where this mod's own events begin.
        const uint64_t base_event_index = next_event_index;
        const CodeLoadStatus status = load_mod_symbols(mod, rdram, overlays::get_section_number_map(), next_address,
                                                       rom_view_present, size);
        if (status != CodeLoadStatus::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadStatus::FailedToLoadCode, code_failure_text(status, "")});
            continue;
        }
        ram_used += size;
        next_address += size;
        base_event_indices[index] = uint32_t(base_event_index);
    }
    return base_event_indices;
}

// Runs once all mods are placed, when the event counter and hook_table are complete. Slots index
// served_hooks directly, so its size must match the hook table; each slot starts as not served.
void ModManager::size_event_and_hook_tables() {
    resize_events(next_event_index);
    resize_hook_slots(hook_table.size());
    served_hooks.assign(hook_table.size(), false);
}

// A second pass over the code mods, made after all of them have their addresses and event ranges.
// One failure doesn't stop the others from being tried.
void ModManager::create_code_handles(const std::vector<uint32_t>& base_event_indices,
                                     std::vector<ModLoadErrorDetails>& errors) {
    for (size_t index : code_mods) {
        OpenedMod& mod = opened_mods[index];
        std::string detail;
        const CodeLoadStatus status = init_mod_code(mod, base_event_indices[index], detail);
        if (status != CodeLoadStatus::Good)
            errors.push_back({mod.manifest.mod_id, ModLoadStatus::FailedToLoadCode, code_failure_text(status, detail)});
    }
}

// Linking waits until every code mod has its handle, since a mod may refer to another that comes
// later in code_mods.
void ModManager::link_code_mods(const BasePatchTable& base_patches, std::vector<ModLoadErrorDetails>& errors) {
    for (size_t index : code_mods) {
        OpenedMod& mod = opened_mods[index];
        std::string detail;
        const CodeLoadStatus status = resolve_code_dependencies(mod, index, base_patches, detail);
        if (status != CodeLoadStatus::Good)
            errors.push_back({mod.manifest.mod_id, ModLoadStatus::FailedToLoadCode, code_failure_text(status, detail)});
    }
}

// The hooked places no mod function serves are translated again with their hooks, from the
// bytes mods see as the ROM.
void ModManager::hook_base_functions(const GameEntry& game, std::vector<uint8_t>& callback_view,
                                     const BasePatchTable& base_patches, std::vector<ModLoadErrorDetails>& errors) {
    std::vector<BaseHookRecord> base_hooks;
    // Each slot gets its order from at_return, but only slots that linking left unserved go on to
    // the new translation.
    for (const auto& [key, slot] : hook_table) {
        set_hook_slot_order(slot, key.at_return);
        if (!served_hooks[slot]) base_hooks.push_back({key.section_rom, key.function_vram, key.at_return, slot});
    }
    if (base_hooks.empty()) return;
    const auto& section_index_map = overlays::get_section_index_map();
    if (game.use_rom_view_callback) {
        patch_base_functions(errors, base_hooks, section_index_map, base_patches, callback_view);
    } else if (unpatched_rom) {
        patch_base_functions(errors, base_hooks, section_index_map, base_patches, *unpatched_rom);
    } else {
        // The game's image is out of the store only while the translation reads it.
        std::vector<uint8_t> rom = take_rom_contents();
        patch_base_functions(errors, base_hooks, section_index_map, base_patches, rom);
        // Failures are reported through errors, so this line is reached after them too and the
        // store gets its image back.
        set_rom_contents(std::move(rom));
    }
}

// Returns an empty list on success. Each stage relies on the results of the one before, so their
// order must stay. Past the two early returns, a failure leaves through end_load.
std::vector<ModLoadErrorDetails> ModManager::load_mods(const GameEntry& game, const std::string& game_mode_id,
                                                       uint8_t* rdram, uint32_t load_address, uint32_t& ram_used) {
    ram_used = 0;
    next_event_index = overlays::num_base_events();
    code_mods.clear();

    // The bytes mods see as the ROM: the game's callback makes its own, otherwise they are the
    // image as it is before any patch. Hooked base functions are translated again from them.
    std::vector<uint8_t> callback_view;
    if (game.use_rom_view_callback && game.rom_view_callback != nullptr)
        game.rom_view_callback(callback_view, get_rom(), game, game_mode_id);
    // A game that asks for its own view but supplies no callback, or whose callback leaves the
    // view empty, counts as having none; the plain ROM isn't used in its place.
    const bool rom_view_present = game.use_rom_view_callback ? !callback_view.empty() : !get_rom().empty();
    // Copied before this load redirects anything, so the later stages see the patches that were
    // there beforehand.
    const BasePatchTable base_patches = overlays::get_patched_functions();

    auto game_found = game_indices.find(game.mod_game_id);
    if (game_found == game_indices.end()) return {{game.mod_game_id, ModLoadStatus::InvalidGame, ""}};
    const size_t game_index = game_found->second;

    // A second load would place the mods again over code that is running.
    if (active_game_index >= 0) {
        std::printf("Mods already loaded!\n");
        // Returned directly: end_load would unload the mods that are running.
        return {{game.mod_game_id, ModLoadStatus::FailedToLoadCode, "Mods already loaded!"}};
    }

    std::vector<ModLoadErrorDetails> errors;
    const std::vector<size_t> load_list = select_mods(game_index, game_mode_id, errors);
    if (!errors.empty()) return end_load(std::move(errors));
    apply_rom_patch(load_list, errors);
    if (!errors.empty()) return end_load(std::move(errors));
    check_load_dependencies(load_list, errors);
    if (!errors.empty()) return end_load(std::move(errors));
    const std::vector<uint32_t> base_event_indices =
        place_code_mods(rdram, load_address, rom_view_present, ram_used, errors);
    if (!errors.empty()) return end_load(std::move(errors));
    size_event_and_hook_tables();
    create_code_handles(base_event_indices, errors);
    if (!errors.empty()) return end_load(std::move(errors));
    link_code_mods(base_patches, errors);
    if (!errors.empty()) return end_load(std::move(errors));
    hook_base_functions(game, callback_view, base_patches, errors);
    if (!errors.empty()) return end_load(std::move(errors));

    // Sorting comes last, when all the code mods are linked and their callbacks and hooks can be
    // put in order together.
    sort_event_callbacks(*this);
    sort_hooks(*this);
    active_game_index = int64_t(game_index);
    unpatched_rom.reset();
    return {};
}

} // namespace vesk::mods
