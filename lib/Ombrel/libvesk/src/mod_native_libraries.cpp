// Native libraries of mods: the library beside an ".offline.nvm" container that holds all of
// its functions, and the extra libraries a manifest lists, whose functions become exports.
#include "N64Vesk/translation_context.h"
#include "mod_code_handles.h"
#include "vesk/mods.h"

#include <system_error>

namespace vesk::mods {

namespace fs = std::filesystem;

// Returns a record whether or not loading worked, so callers must test module.loaded() first. On
// an early return api_version keeps its initial value and says nothing about the library.
ModLibrary load_mod_library(const fs::path& path) {
    ModLibrary library;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return library;
    // A path holding a slash is opened as it is, never searched for.
    library.module = platform::Module::load(absolute);
    if (!library.module.loaded()) return library;
    // The symbol is the address of an int32_t in the library, so it is read as data and not
    // called. A library without it gets -1, which check_mod_dll_api_version reports as
    // NoSpecifiedApiVersion.
    const auto* version = static_cast<const int32_t*>(library.module.symbol("vesk_api_version"));
    library.api_version = version != nullptr ? *version : -1;
    return library;
}

// Fills detail only for an unsupported version, so for the other results the caller's text stays
// as it was. The number is printed unsigned: 2 gives "2", and -2 gives "4294967294".
CodeLoadStatus check_mod_dll_api_version(int32_t api_version, std::string& detail) {
    if (api_version == 1) return CodeLoadStatus::Good;
    if (api_version == -1) return CodeLoadStatus::NoSpecifiedApiVersion;
    detail = std::to_string(uint32_t(api_version));
    return CodeLoadStatus::UnsupportedApiVersion;
}

// Writes out only when it returns true. The name must be a single path component, and the file it
// resolves to must lie directly in the folder.
bool mod_library_path(const fs::path& folder, const std::string& file_name, fs::path& out) {
    if (folder.empty() || file_name.empty() || file_name == "." || file_name == "..") return false;
    // The explicit length of 4 puts the zero byte into the set. Without it the string would end
    // after the colon, and a name with an embedded zero would pass here but be cut short once used
    // as a C string.
    if (file_name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) return false;
    std::error_code error;
    const fs::path absolute_folder = fs::absolute(folder, error);
    if (error) return false;
    // The folder is resolved as well as the file. If the folder itself were reached through a
    // link, the comparison of parent paths below would otherwise refuse every file in it.
    const fs::path real_folder = fs::weakly_canonical(absolute_folder, error);
    if (error) return false;
    // weakly_canonical accepts a path whose last part does not exist, so true does not mean that
    // the file is there. A missing file shows up later, when the module does not load.
    const fs::path real_path = fs::weakly_canonical(real_folder / file_name, error);
    // A link that leads elsewhere resolves to another folder.
    if (error || real_path.parent_path() != real_folder) return false;
    out = real_path;
    return true;
}

// ---- Library handle

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const fs::path& library_path,
                                                   const N64Vesk::TranslationContext& context,
                                                   const ModCodeCallbacks& callbacks)
    : library(load_mod_library(library_path)) {
    if (!library.module.loaded()) return;
    // Functions are pushed in the context's order and a missing one ends construction, so in a
    // good handle the position in functions equals the function's index in the context. An unnamed
    // function at index 5 is looked up as "mod_func_5".
    for (size_t i = 0; i < context.functions.size(); i++) {
        const std::string& name = context.functions[i].name;
        void* function = library.module.symbol(name.empty() ? ("mod_func_" + std::to_string(i)).c_str() : name.c_str());
        if (function == nullptr) return;
        functions.push_back(reinterpret_cast<TranslatedFunction*>(function));
    }
    // Each lookup yields the address of a variable inside the library, which is why the casts add
    // one pointer level to the variable's type. section_addresses is the library's own array,
    // while reference_section_addresses is a pointer variable that is later aimed at the runtime's
    // array.
    auto variable = [this](const char* name) { return library.module.symbol(name); };
    imported_funcs = static_cast<TranslatedFunction**>(variable("imported_funcs"));
    reference_symbol_funcs = static_cast<TranslatedFunction**>(variable("reference_symbol_funcs"));
    base_event_index = static_cast<uint32_t*>(variable("base_event_index"));
    auto* trigger_event = static_cast<decltype(ModCodeCallbacks::trigger_event)*>(variable("vesk_trigger_event"));
    auto* get_function = static_cast<decltype(ModCodeCallbacks::get_function)*>(variable("get_function"));
    auto* status_write = static_cast<decltype(ModCodeCallbacks::cop0_status_write)*>(variable("cop0_status_write"));
    auto* status_read = static_cast<decltype(ModCodeCallbacks::cop0_status_read)*>(variable("cop0_status_read"));
    auto* switch_error = static_cast<decltype(ModCodeCallbacks::switch_error)*>(variable("switch_error"));
    auto* do_break = static_cast<decltype(ModCodeCallbacks::do_break)*>(variable("do_break"));
    auto* reference_addresses = static_cast<int32_t**>(variable("reference_section_addresses"));
    section_addresses = static_cast<int32_t*>(variable("section_addresses"));
    // The handle is good only if each of these variables was found. They are all tested before the
    // first is written, so the assignments below need no null checks.
    is_good = imported_funcs && reference_symbol_funcs && base_event_index && trigger_event && get_function &&
              status_write && status_read && switch_error && do_break && reference_addresses && section_addresses;
    if (!is_good) return;
    *base_event_index = callbacks.base_event_index;
    *trigger_event = callbacks.trigger_event;
    *get_function = callbacks.get_function;
    *status_write = callbacks.cop0_status_write;
    *status_read = callbacks.cop0_status_read;
    *switch_error = callbacks.switch_error;
    *do_break = callbacks.do_break;
    *reference_addresses = callbacks.reference_section_addresses;
}

// std::get throws std::bad_variant_access when the variant holds another kind of function, so the
// caller must pass a native one. The table belongs to the library, so this needs a good handle.
void DynamicLibraryCodeHandle::set_imported_function(size_t import_index, GenericFunction function) {
    imported_funcs[import_index] = std::get<TranslatedFunction*>(function);
}

CodeLoadStatus DynamicLibraryCodeHandle::populate_reference_symbols(const N64Vesk::TranslationContext& context,
                                                                    std::string& detail) {
    return mods::populate_reference_symbols(context, reference_symbol_funcs, detail);
}

void DynamicLibraryCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    section_addresses[section_index] = address;
}

GenericFunction DynamicLibraryCodeHandle::get_function_handle(size_t function_index) const {
    return functions[function_index];
}

// ---- Manifest libraries

CodeLoadStatus OpenedMod::load_native_library(const NativeLibraryManifest& entry, std::string& detail) {
    // Appends exactly one entry to loaded_native_libraries on each call, even when the name is
    // refused or loading fails. Exports registered before a later one fails stay in the map.
    const std::string file_name = entry.name + ".dll";
    fs::path path;
    // Only a plain name in the container's own folder; anything else is never loaded.
    if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
        !mod_library_path(manifest.mod_root_path.parent_path(), file_name, path)) {
        loaded_native_libraries.emplace_back();
        detail = file_name;
        return CodeLoadStatus::FailedToLoadNativeLibrary;
    }
    // The module is moved into the member list before its symbols are taken, since the exported
    // function pointers are usable only while it stays loaded.
    ModLibrary& library = loaded_native_libraries.emplace_back(load_mod_library(path));
    if (!library.module.loaded()) {
        detail = file_name;
        return CodeLoadStatus::FailedToLoadNativeLibrary;
    }
    const CodeLoadStatus version = check_mod_dll_api_version(library.api_version, detail);
    if (version != CodeLoadStatus::Good) {
        // The version check leaves just the number in detail, and the file name is put before it,
        // as in "physics.dll:2" for a library called physics.
        detail = version == CodeLoadStatus::NoSpecifiedApiVersion ? file_name : file_name + ":" + detail;
        return version;
    }
    for (const std::string& name : entry.exports) {
        // The map gathers the exports of all the mod's libraries, so a name counts as duplicate
        // when either this library or an earlier one has already given it.
        if (native_library_exports.contains(name)) {
            detail = name;
            return CodeLoadStatus::DuplicateExport;
        }
        void* function = library.module.symbol(name.c_str());
        if (function == nullptr) {
            detail = entry.name + ":" + name;
            return CodeLoadStatus::FailedToFindNativeExport;
        }
        native_library_exports.emplace(name, reinterpret_cast<TranslatedFunction*>(function));
    }
    return CodeLoadStatus::Good;
}

} // namespace vesk::mods
