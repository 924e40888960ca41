#pragma once
// The three kinds of mod code handle.
#include "N64Vesk/live_generator.h"
#include "vesk/mod_code.h"

#include <filesystem>
#include <unordered_map>
#include <vector>

namespace vesk::mods {

// The runtime's own services, as every kind of handle wires them into the code.
ModCodeCallbacks runtime_code_callbacks(uint32_t base_event_index);

// Translates every function of the context at construction.
class LiveVeskilerCodeHandle final : public ModCodeHandle {
public:
    // With shares_reference_addresses the code finds its sections in the reference section
    // addresses (base functions translated again); otherwise in an array of its own, all 0 until
    // set_local_section_address.
    LiveVeskilerCodeHandle(const N64Vesk::TranslationContext& context, const ModCodeCallbacks& callbacks,
                           std::unordered_map<size_t, size_t> entry_hooks,
                           std::unordered_map<size_t, size_t> return_hooks,
                           std::vector<size_t> base_section_indices, bool shares_reference_addresses);

    bool good() const override { return is_good; }
    int32_t get_api_version() const override { return 1; }
    void set_imported_function(size_t import_index, GenericFunction function) override;
    CodeLoadStatus populate_reference_symbols(const N64Vesk::TranslationContext& context,
                                              std::string& detail) override;
    uint32_t get_base_event_index() const override { return base_event_index; }
    void set_local_section_address(size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(size_t function_index) const override;

private:
    uint32_t base_event_index = 0;
    std::vector<int32_t> section_addresses; // stays where it was allocated: the code reads it
    N64Vesk::LiveGeneratorOutput output;
    bool is_good = false;
};

// Takes the functions from a library built for the mod, and wires the services into its
// variables.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const N64Vesk::TranslationContext& context,
                             const ModCodeCallbacks& callbacks);

    bool good() const override { return is_good; }
    int32_t get_api_version() const override { return library.api_version; }
    void set_imported_function(size_t import_index, GenericFunction function) override;
    CodeLoadStatus populate_reference_symbols(const N64Vesk::TranslationContext& context,
                                              std::string& detail) override;
    uint32_t get_base_event_index() const override { return *base_event_index; }
    void set_local_section_address(size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(size_t function_index) const override;

private:
    bool is_good = false;
    ModLibrary library;
    std::vector<TranslatedFunction*> functions;
    TranslatedFunction** imported_funcs = nullptr;
    TranslatedFunction** reference_symbol_funcs = nullptr;
    uint32_t* base_event_index = nullptr;
    int32_t* section_addresses = nullptr;
};

// Serves a code table compiled into the program.
class PrecompiledCodeHandle final : public ModCodeHandle {
public:
    PrecompiledCodeHandle(const CompiledCodeTable& table, const N64Vesk::TranslationContext& context);

    bool good() const override { return is_good; }
    int32_t get_api_version() const override { return 1; }
    void set_imported_function(size_t import_index, GenericFunction function) override;
    CodeLoadStatus populate_reference_symbols(const N64Vesk::TranslationContext& context,
                                              std::string& detail) override;
    uint32_t get_base_event_index() const override { return *table.base_event_index; }
    void set_local_section_address(size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(size_t function_index) const override;

private:
    const CompiledCodeTable& table;
    bool is_good = false;
};

} // namespace vesk::mods
