// Linking of one code mod: its calls into the game, its imports, callbacks and hooks, and the
// addresses of its own sections.
#include "N64Vesk/live_translation.h"
#include "N64Vesk/translation_context.h"
#include "vesk/mod_events.h"
#include "vesk/mod_facade.h"
#include "vesk/mod_hooks.h"
#include "vesk/mods.h"
#include "vesk/overlays.h"
#include "zentil/error_handling.h"

namespace vesk::mods {

namespace {

// The dependency a mod declares under this id, or none.
const ModDependency* declared_dependency(const OpenedMod& mod, const std::string& id) {
    // The map holds positions in the dependency list, and a position outside the list is treated
    // as no declaration.
    auto found = mod.manifest.dependencies_by_id.find(id);
    if (found == mod.manifest.dependencies_by_id.end() || found->second >= mod.manifest.dependencies.size())
        return nullptr;
    return &mod.manifest.dependencies[found->second];
}

} // namespace

// Reached through a trampoline when a mod calls an import whose dependency is not loaded, so the
// mod can load and fails only if the call is really made. The bound value carries the mod index in
// its low 32 bits and the import index in its high 32: 0x0000000300000005 means import 3 of mod 5.
void unmet_dependency_handler(uint8_t*, CpuContext*, uint64_t bound) {
    const uint64_t mod_index = bound & 0xFFFFFFFFu;
    const uint64_t import_index = bound >> 32;
    const std::string display_name = get_mod_display_name(mod_index);
    const auto [dependency, function] = get_mod_import_names(mod_index, import_index);
    const std::string message = "Fatal error in mod \"" + display_name + "\": Called function \"" + function +
                                "\" in unmet optional dependency \"" + dependency + "\".\n";
    zentil::error_handling::message_box(message.c_str());
    zentil::error_handling::quick_exit("lib/Ombrel/libvesk/src/mods", __LINE__, "unmet_dependency_handler", 1);
}

// Links imports, callbacks and hooks in turn and returns the first failure. The mod's translation
// context and code handle must exist, since both are dereferenced at once.
CodeLoadStatus ModManager::resolve_code_dependencies(OpenedMod& mod, size_t mod_index,
                                                     const BasePatchTable& base_patches, std::string& detail) {
    const N64Vesk::TranslationContext& context = *mod.translation_context;
    ModCodeHandle& handle = *mod.code_handle;

    if (const CodeLoadStatus status = handle.populate_reference_symbols(context, detail); status != CodeLoadStatus::Good)
        return status;

    // A trampoline passing value to target; null when none could be made.
    auto trampoline = [&](N64Vesk::TrampolineTarget* target, uint64_t value) -> TranslatedFunction* {
        // The value is bound into the trampoline, so the mod's code can call it like a plain
        // function while target receives the value as an extra argument.
        N64Vesk::Trampoline made = N64Vesk::create_trampoline(target, value);
        if (made.func == nullptr) return nullptr;
        trampolines.push_back(made);
        return made.func;
    };

    for (size_t i = 0; i < context.imports.size(); i++) {
        const N64Vesk::ImportRecord& import = context.imports[i];
        const std::string& dependency = context.dependencies[import.dependency_index];
        GenericFunction function;
        bool found = false;
        if (dependency == "*") {
            // A plain export takes precedence over an extended one of the same name.
            if (TranslatedFunction* plain = overlays::get_base_export(import.name); plain != nullptr) {
                function = plain;
                found = true;
            } else if (overlays::ExtendedFunction* extended = overlays::get_ext_base_export(import.name);
                       extended != nullptr) {
                // Binding the mod index tells the extended function which mod is calling. A failed
                // trampoline yields null here and is caught by the check before the function is
                // set.
                function = trampoline(extended, mod_index);
                found = true;
            }
        } else if (dependency == ".") {
            found = mod.find_export(import.name, function);
        } else if (auto loaded = loaded_mod_ids.find(dependency); loaded != loaded_mod_ids.end()) {
            // A loaded mod that lacks the export makes the import invalid. The handler for unmet
            // dependencies is used only when the mod itself is not loaded.
            found = opened_mods[loaded->second].find_export(import.name, function);
        } else if (declared_dependency(mod, dependency) != nullptr) {
            // Packs the two indices the way unmet_dependency_handler takes them apart.
            function = trampoline(unmet_dependency_handler, uint64_t(i) << 32 | (mod_index & 0xFFFFFFFFu));
            found = true;
        } else {
            detail = "Failed to find import dependency while loading code: " + dependency;
            return CodeLoadStatus::InternalError;
        }
        if (!found) {
            detail = dependency + ":" + import.name;
            return CodeLoadStatus::InvalidImport;
        }
        // Every call of the import must reach a function: a call site left unbound would jump
        // to its placeholder.
        const TranslatedFunction* const* target = std::get_if<TranslatedFunction*>(&function);
        // The first test fails when function holds another kind of function, the second when the
        // pointer itself is null.
        if (target == nullptr || *target == nullptr) {
            detail = dependency + ":" + import.name;
            return CodeLoadStatus::InternalError;
        }
        handle.set_imported_function(i, function);
    }

    for (const N64Vesk::Callback& callback : context.callbacks) {
        const N64Vesk::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string& dependency = context.dependencies[event.dependency_index];
        uint64_t event_index = 0;
        bool found = false;
        if (dependency == "*") {
            // A negative index means the event is unknown. Its converted value is never used,
            // because found is then false and the callback is refused below.
            const int64_t base_index = overlays::get_base_event_index(event.event_name);
            found = base_index >= 0;
            event_index = uint64_t(base_index);
        } else if (dependency == ".") {
            found = mod.find_event(event.event_name, event_index);
        } else if (auto loaded = loaded_mod_ids.find(dependency); loaded != loaded_mod_ids.end()) {
            found = opened_mods[loaded->second].find_event(event.event_name, event_index);
        } else if (const ModDependency* declared = declared_dependency(mod, dependency);
                   declared != nullptr && declared->optional) {
            continue; // the event's mod is not loaded: nothing will trigger it
        } else {
            detail = "Failed to find callback dependency while loading code: " + dependency;
            return CodeLoadStatus::InternalError;
        }
        if (!found) {
            detail = dependency + ":" + event.event_name;
            return CodeLoadStatus::InvalidCallbackEvent;
        }
        // The callback is registered under the event's index with this mod's index, so it can be
        // traced to the mod that owns it.
        register_event_callback(event_index, mod_index, handle.get_function_handle(callback.function_index));
    }

    for (const N64Vesk::HookRecord& hook : context.hooks) {
        // The symbol file's hook list names its functions by unchecked index.
        if (hook.function_index >= context.functions.size()) return CodeLoadStatus::FailedToParseSyms;
        // The slot must already be in hook_table, as nothing is added here. Bit 0 of the flags is
        // part of the key, so two hooks on the same address that differ in it are looked up
        // separately.
        auto slot = hook_table.find({hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0});
        if (slot == hook_table.end()) {
            detail = "Failed to register hook";
            return CodeLoadStatus::InternalError;
        }
        // Appended in linking order. The order in which mods run comes from sort_hooks, which has
        // to follow once hooks are added.
        add_hook(slot->second, mod_index, handle.get_function_handle(hook.function_index));
    }

    // section_load_addresses runs parallel to the sections and needs an entry for each. The
    // conversion gives the signed form of an address: 0x80400000 becomes -2143289344.
    for (size_t s = 0; s < context.sections.size(); s++)
        handle.set_local_section_address(s, int32_t(mod.section_load_addresses[s]));

    // Comes last, so it is not reached when an import, callback or hook has failed to link.
    return replace_base_functions(mod, base_patches, detail);
}

} // namespace vesk::mods
