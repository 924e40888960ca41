#pragma once
// Everything the translator knows about one body of MIPS code: sections, functions, relocations
// and, for mod code, what the mod's symbol file declares.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace N64Vesk {

// Section indices with a meaning of their own.
inline constexpr uint16_t kEventSection = 0xFFFC;
inline constexpr uint16_t kImportSection = 0xFFFD;
inline constexpr uint16_t kAbsoluteSection = 0xFFFE;

struct Relocation {
    uint32_t address = 0;                // vram of the relocated instruction
    uint32_t target_section_offset = 0;  // offset inside the target section
    uint32_t symbol_index = 0;           // import or event index
    uint16_t target_section = 0;
    uint8_t type = 0;                    // 4 R_MIPS_26, 5 R_MIPS_HI16, 6 R_MIPS_LO16
    bool reference_symbol = false;       // the target lies outside this code
};

struct SectionRecord {
    uint32_t rom = 0;  // offset of the code in code_bytes
    uint32_t vram = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<Relocation> relocs;  // sorted by address
    std::string name;
    bool relocatable = false;      // placed at an address chosen at load time
    bool fixed_address = false;    // must sit at its own vram
    bool globally_loaded = false;  // loaded once for all users
    uint32_t gp_value = 0;
    bool has_gp = false;           // gp_value is valid; only then GOT-relative tables exist
    // Filled by the mod system's builder only.
    bool executable = false;
    std::vector<uint32_t> function_indices;
};

struct FunctionRecord {
    uint32_t vram = 0;
    uint32_t rom = 0;             // offset of the first word in code_bytes
    std::vector<uint32_t> words;  // each holds four code bytes in file order
    std::string name;
    uint16_t section_index = 0;
    bool ignored = false;  // translated as a function that returns at once
    // Lines written before an instruction index; -1 stands before the first instruction.
    std::map<int32_t, std::string> inserted_text;
};

struct SymbolRecord {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
};

struct ImportRecord : SymbolRecord {
    uint64_t dependency_index = 0;
};

struct ReferenceSectionRecord {
    bool relocatable = false;
};

// A base function that mod code replaces, or hooks, as the symbol file lists it.
struct ReplacementRecord {
    uint32_t function_index = 0;
    uint32_t original_section_vrom = 0;
    uint32_t original_vram = 0;
    uint32_t flags = 0;
};

struct HookRecord {
    uint32_t function_index = 0;
    uint32_t original_section_vrom = 0;
    uint32_t original_vram = 0;
    uint32_t flags = 0;
};

struct DependencyEvent {
    size_t dependency_index = 0;
    std::string event_name;
};

struct Callback {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
};

// find_function_by_vram results.
enum class FunctionLookup : uint8_t {
    NotFound = 0,        // no function is known there
    Found = 1,           // exactly one function: function_index
    StaticFunction = 2,  // inside the requested section, but no function of it starts there
    Ambiguous = 3,       // several candidates
};

struct FunctionLookupResult {
    FunctionLookup result = FunctionLookup::NotFound;
    size_t function_index = 0;
};

struct TranslationContext {
    std::vector<ReferenceSectionRecord> reference_sections;
    std::vector<SymbolRecord> reference_symbols;
    // Name to (section index, symbol index); event symbols sit here under kEventSection.
    std::unordered_map<std::string, std::pair<uint16_t, size_t>> reference_symbols_by_name;
    bool all_reference_sections_relocatable = false;

    std::vector<SectionRecord> sections;
    std::vector<FunctionRecord> functions;
    std::vector<std::vector<size_t>> section_functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_index_remap;
    std::vector<uint8_t> code_bytes;  // big-endian words addressed by the functions' rom offsets

    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportRecord> imports;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<ReplacementRecord> replacements;
    std::vector<size_t> exports;
    std::vector<Callback> callbacks;
    std::vector<SymbolRecord> event_symbols;  // the index is the event index
    std::vector<HookRecord> hooks;

    // Set by the mod system for code it translates.
    bool is_mod_context = false;
    // Every call and tail call without a relocation goes through get_function by the callee's
    // address, also to a function of the context.
    bool use_lookup_for_all_function_calls = false;

    // Which function starts at vram, asked from code of section_index.
    FunctionLookupResult find_function_by_vram(uint16_t section_index, uint32_t vram) const;
};

} // namespace N64Vesk
