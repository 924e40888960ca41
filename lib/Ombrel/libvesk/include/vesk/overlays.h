#pragma once
// Code sections of the translated program, their mapping to guest addresses as the game loads
// overlays, the lookup of the native function at a guest address, and the name tables through
// which mods find the program's functions. Process-wide state without locks: registration runs
// before any game, the rest on guest threads, of which one runs at a time.
#include "vesk/sections.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

// The native function at a guest address. A miss prints "Failed to find function at 0x%08X"
// and ends the process with status 1.
TranslatedFunction* get_function(uint32_t vram);

// Guest address at which each section number is loaded now; read by generated code for its
// relocations and handed to mod code. Allocated by init_overlays.
extern int32_t* section_addresses;

namespace vesk::overlays {

// A native exported to mods that also receives the calling mod's index.
using ExtendedFunction = void(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index);

struct SectionTableData {
    CodeSection* code_sections;  // sorted in place by init_overlays
    uint64_t num_code_sections;
    uint64_t total_num_sections;  // number of section numbers (sizes the section addresses)
};

struct OverlayTableData {
    const uint32_t* entries;
    uint64_t count;
};

// ---- Registration (main thread, before the runtime starts)
void register_overlays(SectionTableData sections, OverlayTableData overlays);
void register_patches(const uint8_t* image, uint64_t size, CodeSection* patch_sections, uint64_t count);
void register_base_exports(const PatchExportEntry* exports);
void register_base_events(const char* const* event_names);
// A repeated address is fatal.
void register_manual_patch_symbols(const ManualPatchSymbol* symbols);
// The first function registered under a name wins.
void register_base_export(const std::string& name, TranslatedFunction* func);
void register_ext_base_export(const std::string& name, ExtendedFunction* func);

// ---- Game start
// Clears the loaded functions, sorts the sections by ROM address and enters the patch functions.
void init_overlays();
// Maps every section lying wholly inside [rom, rom + size) to ram + its offset in the range.
void load_overlays(uint32_t rom, uint32_t ram, uint32_t size);
// Copies the patch image into guest memory at vram (big-endian bytes).
void read_patch_data(uint8_t* rdram, uint32_t vram);
void add_loaded_function(uint32_t vram, TranslatedFunction* func);

// ---- Queries (the mod system)
// ROM address -> position in the table sorted by ROM address.
const std::unordered_map<uint32_t, uint16_t>& get_section_index_map();
// ROM address -> the section's number, the index that generated code and relocations use.
const std::unordered_map<uint32_t, uint16_t>& get_section_number_map();
uint32_t get_section_ram_addr(uint16_t position);
uint32_t get_section_size(uint16_t position);
// The section's number, its slot in section_addresses; the table's order is by ROM address.
uint16_t get_section_address_index(uint16_t position);
std::span<const SectionReloc> get_section_relocs(uint16_t position);
bool get_func_entry_by_offset(uint16_t position, uint32_t offset, FuncEntry& out);
// Position 0xFFFE with a guest address in 0x8F000000..0x8FFFFFFF asks for a manual patch symbol.
TranslatedFunction* get_base_function(uint16_t position, uint32_t offset);
// The same by section number; number 0xFFFE asks for a manual patch symbol.
TranslatedFunction* get_base_function_by_number(uint16_t number, uint32_t offset);
TranslatedFunction* get_base_function_by_vram(uint32_t section_rom, uint32_t vram);
// Each code-section function that a patch function replaces -> (patch section, function index).
std::unordered_map<TranslatedFunction*, std::pair<uint64_t, uint64_t>> get_patched_functions();

const std::unordered_map<uint32_t, uint16_t>& get_patch_section_index_map();
int64_t get_patch_section_ram_addr(uint16_t index);
int64_t get_patch_section_rom_addr(uint16_t index);
int64_t get_patch_section_size(uint16_t index);
FuncEntry* get_patch_function(uint16_t section, uint64_t index);
bool get_patch_func_entry_by_offset(uint16_t index, uint32_t offset, FuncEntry& out);
std::span<const SectionReloc> get_patch_section_relocs(uint16_t index);
std::span<const uint8_t> get_patch_binary();

TranslatedFunction* get_base_export(const std::string& name);
ExtendedFunction* get_ext_base_export(const std::string& name);
// -1 when absent.
int64_t get_base_event_index(const std::string& name);
uint64_t num_base_events();

} // namespace vesk::overlays
