#pragma once
// The native form of a code mod's functions: the handle through which loading and linking reach
// a mod's code, whether it was translated at load time, built into a library beside the mod or
// compiled into the program, and the runtime services wired into that code.
#include "platform/module.h"
#include "vesk/cpu_context.h"
#include "vesk/mod_status.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

namespace N64Vesk {
struct TranslationContext;
}

namespace vesk::mods {

// A function of mod code, or nothing. Handles and tables reject an empty value with
// std::bad_variant_access.
using GenericFunction = std::variant<std::monostate, TranslatedFunction*>;

// Runtime services a handle wires into the mod's code.
struct ModCodeCallbacks {
    uint32_t base_event_index = 0;
    void (*trigger_event)(uint8_t* rdram, CpuContext* ctx, uint32_t event_index) = nullptr;
    TranslatedFunction* (*get_function)(uint32_t vram) = nullptr;
    void (*cop0_status_write)(CpuContext* ctx, uint32_t value) = nullptr;
    int64_t (*cop0_status_read)(CpuContext* ctx) = nullptr;
    void (*switch_error)(const char* function, uint32_t vram, uint32_t jump_table) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    int32_t* reference_section_addresses = nullptr; // one per code section of the base game
};

// One mod's native code. Indices passed in must be below what the mod's translation context
// holds (functions, imports, sections).
class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() const = 0;
    virtual int32_t get_api_version() const = 0;
    // Every call of the import in the mod's code reaches function from now on.
    virtual void set_imported_function(size_t import_index, GenericFunction function) = 0;
    // Binds every call the mod makes into the base game; 0, or InvalidReferenceSymbol.
    virtual CodeLoadStatus populate_reference_symbols(const N64Vesk::TranslationContext& context,
                                                      std::string& detail) = 0;
    virtual uint32_t get_base_event_index() const = 0;
    // Where one of the mod's own sections lies now.
    virtual void set_local_section_address(size_t section_index, int32_t address) = 0;
    virtual GenericFunction get_function_handle(size_t function_index) const = 0;
};

// A code table built into the program for one mod, found by the hash of the mod's two files.
struct CompiledCodeTable {
    void* unused = nullptr;
    uint64_t num_funcs = 0;
    TranslatedFunction* const* functions = nullptr;
    TranslatedFunction** imported_funcs = nullptr;
    TranslatedFunction** reference_symbol_funcs = nullptr;
    uint32_t* base_event_index = nullptr;
    int32_t** reference_section_addresses = nullptr;
    int32_t* section_addresses = nullptr;
};

// The registry key of a mod: 64-bit FNV-1a over the code file followed by the symbol file.
uint64_t mod_code_key(std::span<const uint8_t> code_file, std::span<const uint8_t> symbol_file);

// Binds, in order, every reference jump of the context's sections (other than to events and
// imports) to its base function in out. 0, or InvalidReferenceSymbol naming the first missing one.
CodeLoadStatus populate_reference_symbols(const N64Vesk::TranslationContext& context, TranslatedFunction** out,
                                          std::string& detail);

// A native library loaded for a mod; api_version is its "vesk_api_version", -1 without one.
struct ModLibrary {
    platform::Module module;
    int32_t api_version = -1;
};

// Never throws: a path that cannot be made absolute leaves the module unloaded.
ModLibrary load_mod_library(const std::filesystem::path& path);
// 0 for version 1, NoSpecifiedApiVersion for -1, otherwise UnsupportedApiVersion with the
// version as an unsigned decimal.
CodeLoadStatus check_mod_dll_api_version(int32_t api_version, std::string& detail);
// The library file_name in folder, absolute: false when the name is not one plain file name
// or the path would lead out of folder.
bool mod_library_path(const std::filesystem::path& folder, const std::string& file_name,
                      std::filesystem::path& out);

} // namespace vesk::mods
