// A code mod's handle: which kind it gets, the hooks its replacing functions run, its native
// libraries, and the entry of its functions into the function lookup.
#include "N64Vesk/translation_context.h"
#include "mod_code_handles.h"
#include "vesk/mods.h"
#include "vesk/overlays.h"

namespace vesk::mods {

// Looks in the mod's own exports before those of its native libraries, so on a shared name the
// mod's function wins. When neither has the name, out keeps its old value.
bool OpenedMod::find_export(const std::string& name, GenericFunction& out) const {
    if (auto found = exports_by_name.find(name); found != exports_by_name.end()) {
        out = code_handle->get_function_handle(found->second);
        return true;
    }
    if (auto found = native_library_exports.find(name); found != native_library_exports.end()) {
        out = found->second;
        return true;
    }
    return false;
}

// The stored index counts within this mod, and the handle's base moves it into the range shared by
// all mods: local event 2 with base 10 comes out as 12. It needs code_handle to be set, so
// init_mod_code has to succeed first.
bool OpenedMod::find_event(const std::string& name, uint64_t& out) const {
    auto found = events_by_name.find(name);
    if (found == events_by_name.end()) return false;
    out = found->second + code_handle->get_base_event_index();
    return true;
}

// Just the address of the table is kept, so the table must outlive its entry here. A second
// registration under the same key replaces the first.
void ModManager::register_compiled_code(uint64_t key, const CompiledCodeTable& table) {
    compiled_code_tables.insert_or_assign(key, &table);
}

// Picks one of three handle kinds, then loads native libraries, then enters the functions into the
// lookup. The caller must have filled translation_context and section_load_addresses beforehand.
// On failure detail may name the mod or library concerned.
CodeLoadStatus ModManager::init_mod_code(OpenedMod& mod, uint32_t base_event_index, std::string& detail) {
    const N64Vesk::TranslationContext& context = *mod.translation_context;

    // A function replacing a hooked base function runs that function's hooks.
    std::unordered_map<size_t, size_t> entry_hooks;
    // Both maps go from the index of a replacing function in this mod to a slot of hook_table.
    std::unordered_map<size_t, size_t> return_hooks;
    for (const N64Vesk::ReplacementRecord& replacement : context.replacements) {
        for (const bool at_return : {false, true}) {
            auto slot = hook_table.find({replacement.original_section_vrom, replacement.original_vram, at_return});
            if (slot == hook_table.end()) continue;
            (at_return ? return_hooks : entry_hooks).emplace(replacement.function_index, slot->second);
            served_hooks[slot->second] = true;
        }
    }

    const ModCodeCallbacks callbacks = runtime_code_callbacks(base_event_index);

    // Tested before the maps are moved from further down. The live handle is the one kind that is
    // given the hook maps, so the two precompiled kinds refuse a mod whose replacements would have
    // to run hooks.
    const bool hooked = !entry_hooks.empty() || !return_hooks.empty();
    const std::filesystem::path& container = mod.manifest.mod_root_path;
    if (mod.compiled_code_table != nullptr) {
        if (hooked) return CodeLoadStatus::OfflineModHooked;
        *mod.compiled_code_table->base_event_index = base_event_index;
        *mod.compiled_code_table->reference_section_addresses = section_addresses;
        mod.code_handle = std::make_unique<PrecompiledCodeHandle>(*mod.compiled_code_table, context);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            detail = mod.manifest.mod_id;
            return CodeLoadStatus::FailedToLoadNativeCode;
        }
    } else if (container.filename().string().ends_with(".offline.nvm")) {
        if (hooked) return CodeLoadStatus::OfflineModHooked;
        // replace_extension swaps just the last extension, so "a.offline.nvm" looks for
        // "a.offline.dll" in the same folder.
        const std::filesystem::path library_path = std::filesystem::path(container).replace_extension(".dll");
        std::filesystem::path checked_path;
        mod.code_handle.reset();
        // A name refused here leaves the handle null, and the test below reports that in the same
        // way as a library that fails to load.
        if (mod_library_path(container.parent_path(), library_path.filename().string(), checked_path))
            mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(checked_path, context, callbacks);
        if (mod.code_handle == nullptr || !mod.code_handle->good()) {
            mod.code_handle.reset();
            detail = library_path.string();
            return CodeLoadStatus::FailedToLoadNativeCode;
        }
        const CodeLoadStatus version = check_mod_dll_api_version(mod.code_handle->get_api_version(), detail);
        if (version == CodeLoadStatus::NoSpecifiedApiVersion) detail = library_path.filename().string();
        // The check has put its own text in detail, so the file name goes in front of it, giving
        // "a.offline.dll:" and then that text.
        if (version == CodeLoadStatus::UnsupportedApiVersion) detail = library_path.filename().string() + ":" + detail;
        if (version != CodeLoadStatus::Good) return version;
    } else {
        mod.code_handle = std::make_unique<LiveVeskilerCodeHandle>(context, callbacks, std::move(entry_hooks),
                                                                   std::move(return_hooks), std::vector<size_t>{},
                                                                   false);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            detail.clear();
            return CodeLoadStatus::FailedToTranslate;
        }
    }

    // Entries from an earlier call are dropped so that find_export cannot return functions of
    // libraries loaded before. Libraries load in manifest order and the first failure ends the
    // call.
    mod.native_library_exports.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        const CodeLoadStatus status = mod.load_native_library(library, detail);
        if (status != CodeLoadStatus::Good) return status;
    }

    // Section indices are all checked before the first function is registered, so a bad one leaves
    // the lookup unchanged and the loop below can index without checks.
    for (const N64Vesk::FunctionRecord& function : context.functions) {
        if (function.section_index >= context.sections.size()) return CodeLoadStatus::FailedToParseSyms;
    }
    for (size_t i = 0; i < context.functions.size(); i++) {
        const N64Vesk::FunctionRecord& function = context.functions[i];
        // Moves the function from its linked address to where its section was loaded. With vram
        // 0x80401010, section vram 0x80401000 and load address 0x80500000 the result is
        // 0x80500010. The sum may pass 32 bits on the way, but the wrapped result is still right.
        const uint32_t address = function.vram + mod.section_load_addresses[function.section_index] -
                                 context.sections[function.section_index].vram;
        overlays::add_loaded_function(address, std::get<TranslatedFunction*>(mod.code_handle->get_function_handle(i)));
    }
    return CodeLoadStatus::Good;
}

} // namespace vesk::mods
