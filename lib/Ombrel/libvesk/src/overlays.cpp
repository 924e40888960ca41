/*
 * Maps guest addresses to native functions and holds the tables of the base game's code sections
 * and of the patches. The register functions store the tables; init_overlays then sorts the base
 * sections by ROM address, builds the lookups and enters the patch functions. From then on
 * load_overlays adds the functions of sections that are copied to RAM, and get_function finds them
 * by address. A section's position in the sorted table differs from its section number, so callers
 * must know which one a function takes. Patches must be registered before base exports and before
 * init_overlays.
 */
#include "vesk/overlays.h"

#include "process_exit.h"
#include "vesk/guest_memory.h"
#include "zentil/error_handling.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Guest address of each section, indexed by section number. It points into
// section_address_storage, whose elements load_overlays updates in place.
int32_t* section_addresses = nullptr;

namespace vesk::overlays {

namespace {

SectionTableData sections{};
OverlayTableData overlay_table{};  // kept as registered; nothing reads it
CodeSection* patch_sections = nullptr;
uint64_t num_patch_sections = 0;
std::vector<uint8_t> patch_image;
std::vector<int32_t> section_address_storage;
std::unordered_map<uint32_t, TranslatedFunction*> loaded_functions;
// From ROM address to position in the sorted table; section_number_map gives the section number
// for the same key.
std::unordered_map<uint32_t, uint16_t> section_index_map;
std::unordered_map<uint32_t, uint16_t> section_number_map;
std::vector<uint16_t> section_positions;  // by section number; no_position where none
std::unordered_map<uint32_t, uint16_t> patch_section_index_map;
std::unordered_map<std::string, TranslatedFunction*> base_exports;
std::unordered_map<std::string, ExtendedFunction*> ext_base_exports;
std::unordered_map<std::string, uint64_t> base_events;
std::unordered_map<uint32_t, TranslatedFunction*> manual_patch_symbols;

constexpr uint16_t no_position = 0xFFFF;

// The first function of the section starting at offset; null when the offset is outside the
// section or no function starts there.
const FuncEntry* find_function(const CodeSection& section, uint32_t offset) {
    if (offset >= section.size) return nullptr;
    const FuncEntry* begin = section.funcs;
    const FuncEntry* end = begin + section.num_funcs;
    const FuncEntry* found = std::find_if(begin, end, [offset](const FuncEntry& f) { return f.offset == offset; });
    return found == end ? nullptr : found;
}

// Hands out a copy of the entry, and leaves out untouched when it returns false.
bool copy_function(const CodeSection* table, uint64_t count, uint16_t position, uint32_t offset, FuncEntry& out) {
    if (position >= count) return false;
    const FuncEntry* found = find_function(table[position], offset);
    if (found == nullptr) return false;
    out = *found;
    return true;
}

std::span<const SectionReloc> relocs_of(const CodeSection* table, uint64_t count, uint16_t position) {
    if (position >= count || table[position].relocs == nullptr) return {};
    return {table[position].relocs, table[position].num_relocs};
}

} // namespace

// Only the table descriptors are kept, so the arrays they point to must outlive all later lookups.
// init_overlays reorders the section array in place.
void register_overlays(SectionTableData section_table, OverlayTableData overlays) {
    sections = section_table;
    overlay_table = overlays;
}

void register_patches(const uint8_t* image, uint64_t size, CodeSection* table, uint64_t count) {
    patch_sections = table;
    num_patch_sections = count;
    // The image is copied, so the caller may free it; the section table is kept by pointer and
    // must stay alive.
    patch_image.assign(image, image + size);
    for (uint64_t i = 0; i < count; ++i) {
        patch_section_index_map[table[i].rom_addr] = static_cast<uint16_t>(i);
    }
}

void register_base_exports(const PatchExportEntry* exports) {
    // Exports are listed by guest address, so every patch function is first indexed by its
    // section's address plus its offset. Without registered patches this map is empty and no
    // export is added.
    std::unordered_map<uint32_t, TranslatedFunction*> patch_functions;
    for (uint64_t s = 0; s < num_patch_sections; ++s) {
        const CodeSection& section = patch_sections[s];
        for (uint64_t f = 0; f < section.num_funcs; ++f) {
            patch_functions.emplace(section.ram_addr + section.funcs[f].offset, section.funcs[f].func);
        }
    }
    // The list ends at the entry with a null name.
    for (const PatchExportEntry* entry = exports; entry->name != nullptr; ++entry) {
        // An address that is no patch function's exports nothing.
        auto found = patch_functions.find(entry->vram);
        if (found != patch_functions.end()) register_base_export(entry->name, found->second);
    }
}

void register_base_events(const char* const* event_names) {
    for (uint64_t i = 0; event_names[i] != nullptr; ++i) {
        // An event's index is its place in the list. Names must be distinct for num_base_events to
        // equal the length of the list.
        base_events.emplace(event_names[i], i);
    }
}

void register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    for (const ManualPatchSymbol* symbol = symbols; symbol->func != nullptr; ++symbol) {
        // Two functions at one address would leave get_base_function with no way to tell them
        // apart, so a duplicate ends the process.
        if (!manual_patch_symbols.emplace(symbol->vram, symbol->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", symbol->vram);
            std::fflush(stdout);
            zentil::error_handling::message_box("Duplicate manual patch symbol address (syms.ld)!");
            zentil::error_handling::quick_exit(__FILE__, __LINE__, "vesk::overlays::register_manual_patch_symbols", 1);
        }
    }
}

// The first function registered under a name stays; later ones are ignored.
void register_base_export(const std::string& name, TranslatedFunction* func) { base_exports.emplace(name, func); }

void register_ext_base_export(const std::string& name, ExtendedFunction* func) { ext_base_exports.emplace(name, func); }

void init_overlays() {
    loaded_functions.clear();
    // Must have room for the highest section number, since the loops below index it unchecked.
    // Sections without code keep address 0.
    section_address_storage.assign(sections.total_num_sections, 0);
    // assign may move the storage, so the global pointer is set again after it.
    section_addresses = section_address_storage.data();

    CodeSection* table = sections.code_sections;
    // load_overlays searches this table by halves, which needs ROM order. The sort must come
    // before the maps below, as they record positions in the sorted table.
    std::stable_sort(table, table + sections.num_code_sections,
                     [](const CodeSection& a, const CodeSection& b) { return a.rom_addr < b.rom_addr; });
    section_index_map.clear();
    section_number_map.clear();
    section_positions.assign(sections.total_num_sections, no_position);
    for (uint64_t i = 0; i < sections.num_code_sections; ++i) {
        // A section counts as being at its own ram_addr until load_overlays places it elsewhere.
        section_address_storage[table[i].index] = static_cast<int32_t>(table[i].ram_addr);
        section_index_map[table[i].rom_addr] = static_cast<uint16_t>(i);
        section_number_map[table[i].rom_addr] = static_cast<uint16_t>(table[i].index);
        section_positions[table[i].index] = static_cast<uint16_t>(i);
    }

    // Patch functions are callable right after this step, whereas base functions enter
    // loaded_functions through load_overlays or add_loaded_function.
    for (uint64_t s = 0; s < num_patch_sections; ++s) {
        const CodeSection& section = patch_sections[s];
        for (uint64_t f = 0; f < section.num_funcs; ++f) {
            loaded_functions[section.ram_addr + section.funcs[f].offset] = section.funcs[f].func;
        }
    }
}

// Enters the functions of each section that lies wholly inside the copied ROM range, and records
// where the section now is. init_overlays must have run, both for the sorting and for the address
// storage.
void load_overlays(uint32_t rom, uint32_t ram, uint32_t size) {
    CodeSection* begin = sections.code_sections;
    CodeSection* end = begin + sections.num_code_sections;
    if (begin == end) return;
    // Summed in 64 bits so that a range near the top of the 32-bit space doesn't wrap to a small
    // end.
    const uint64_t range_end = uint64_t{rom} + size;
    CodeSection* first = std::partition_point(begin, end, [rom](const CodeSection& s) { return s.rom_addr < rom; });
    // For rom 0x1000 and size 0x3000 the range ends at 0x4000: a section from 0x2000 to 0x3000 is
    // taken, one from 0x3800 to 0x4800 is not. The search assumes that section ends rise along
    // with their starts.
    CodeSection* last = std::partition_point(begin, end, [range_end](const CodeSection& s) { return s.rom_addr + s.size <= range_end; });
    // last can lie before first, so the test is < and not !=. A range from 0x1100 to 0x1200 inside
    // a section from 0x1000 to 0x2000 puts first after that section and last on it, and nothing is
    // loaded.
    for (CodeSection* section = first; section < last; ++section) {
        // Keeps the section's distance from the start of the copy: ROM 0x2000 in a copy from
        // 0x1000 to 0x80100000 lands at 0x80101000.
        const uint32_t load_address = section->rom_addr - rom + ram;
        for (uint64_t f = 0; f < section->num_funcs; ++f) {
            // Assignment replaces whatever function an earlier load had put at the same address.
            loaded_functions[load_address + section->funcs[f].offset] = section->funcs[f].func;
        }
        section_address_storage[section->index] = static_cast<int32_t>(load_address);
    }
}

void read_patch_data(uint8_t* rdram, uint32_t vram) { copy_to_guest(rdram, vram, patch_image.data(), patch_image.size()); }

void add_loaded_function(uint32_t vram, TranslatedFunction* func) { loaded_functions[vram] = func; }

const std::unordered_map<uint32_t, uint16_t>& get_section_index_map() { return section_index_map; }

const std::unordered_map<uint32_t, uint16_t>& get_section_number_map() { return section_number_map; }

// Takes a position in the sorted table, not a section number, and doesn't check it; the same holds
// for the size and address index getters below.
uint32_t get_section_ram_addr(uint16_t position) { return sections.code_sections[position].ram_addr; }

uint32_t get_section_size(uint16_t position) { return sections.code_sections[position].size; }

uint16_t get_section_address_index(uint16_t position) {
    return static_cast<uint16_t>(sections.code_sections[position].index);
}

std::span<const SectionReloc> get_section_relocs(uint16_t position) {
    return relocs_of(sections.code_sections, sections.num_code_sections, position);
}

bool get_func_entry_by_offset(uint16_t position, uint32_t offset, FuncEntry& out) {
    return copy_function(sections.code_sections, sections.num_code_sections, position, offset, out);
}

TranslatedFunction* get_base_function(uint16_t position, uint32_t offset) {
    if (position < sections.num_code_sections && offset < sections.code_sections[position].size) {
        const FuncEntry* found = find_function(sections.code_sections[position], offset);
        return found == nullptr ? nullptr : found->func;
    }
    // Position 0xFFFE stands for the manual patch symbols: here offset is a full guest address
    // within the given range, not a distance from a section start.
    if (position == 0xFFFE && offset >= 0x8F000000u && offset < 0x90000000u) {
        auto found = manual_patch_symbols.find(offset);
        return found == manual_patch_symbols.end() ? nullptr : found->second;
    }
    return nullptr;
}

TranslatedFunction* get_base_function_by_number(uint16_t number, uint32_t offset) {
    // 0xFFFE has no entry in section_positions, so it is passed on as it is.
    if (number == 0xFFFE) return get_base_function(number, offset);
    if (number >= section_positions.size() || section_positions[number] == no_position) return nullptr;
    // Sorting moved the sections, so the number has to be turned into a position first.
    return get_base_function(section_positions[number], offset);
}

TranslatedFunction* get_base_function_by_vram(uint32_t section_rom, uint32_t vram) {
    auto found = section_index_map.find(section_rom);
    if (found == section_index_map.end()) return nullptr;
    // vram is measured from the section's own ram_addr, not from where it is loaded: with ram_addr
    // 0x80100000, 0x80100040 gives offset 0x40. An address below the start wraps to a huge offset,
    // which the size check turns down.
    return get_base_function(found->second, vram - get_section_ram_addr(found->second));
}

// Finds functions whose pointer appears in both the patch and the base tables. Each maps to its
// patch section and its index there, the pair that get_patch_function takes.
std::unordered_map<TranslatedFunction*, std::pair<uint64_t, uint64_t>> get_patched_functions() {
    std::unordered_map<TranslatedFunction*, std::pair<uint64_t, uint64_t>> patches;
    for (uint64_t s = 0; s < num_patch_sections; ++s) {
        for (uint64_t f = 0; f < patch_sections[s].num_funcs; ++f) {
            patches.emplace(patch_sections[s].funcs[f].func, std::pair{s, f});
        }
    }
    std::unordered_map<TranslatedFunction*, std::pair<uint64_t, uint64_t>> result;
    for (uint64_t s = 0; s < sections.num_code_sections; ++s) {
        const CodeSection& section = sections.code_sections[s];
        for (uint64_t f = 0; f < section.num_funcs; ++f) {
            auto found = patches.find(section.funcs[f].func);
            if (found != patches.end()) result.insert(*found);
        }
    }
    return result;
}

const std::unordered_map<uint32_t, uint16_t>& get_patch_section_index_map() { return patch_section_index_map; }

// The 64-bit result leaves -1 free to mean a bad index, since every 32-bit address is a valid
// answer.
int64_t get_patch_section_ram_addr(uint16_t index) {
    return index < num_patch_sections ? int64_t{patch_sections[index].ram_addr} : -1;
}

int64_t get_patch_section_rom_addr(uint16_t index) {
    return index < num_patch_sections ? int64_t{patch_sections[index].rom_addr} : -1;
}

int64_t get_patch_section_size(uint16_t index) {
    return index < num_patch_sections ? static_cast<int64_t>(patch_sections[index].size) : -1;
}

FuncEntry* get_patch_function(uint16_t section, uint64_t index) {
    if (section >= num_patch_sections || index >= patch_sections[section].num_funcs) return nullptr;
    // Points into the registered table itself, so a change through it is seen by later lookups.
    return &patch_sections[section].funcs[index];
}

bool get_patch_func_entry_by_offset(uint16_t index, uint32_t offset, FuncEntry& out) {
    return copy_function(patch_sections, num_patch_sections, index, offset, out);
}

std::span<const SectionReloc> get_patch_section_relocs(uint16_t index) {
    return relocs_of(patch_sections, num_patch_sections, index);
}

// A view of the stored image, good until register_patches is called again.
std::span<const uint8_t> get_patch_binary() { return patch_image; }

TranslatedFunction* get_base_export(const std::string& name) {
    auto found = base_exports.find(name);
    return found == base_exports.end() ? nullptr : found->second;
}

ExtendedFunction* get_ext_base_export(const std::string& name) {
    auto found = ext_base_exports.find(name);
    return found == ext_base_exports.end() ? nullptr : found->second;
}

int64_t get_base_event_index(const std::string& name) {
    auto found = base_events.find(name);
    return found == base_events.end() ? -1 : static_cast<int64_t>(found->second);
}

uint64_t num_base_events() { return base_events.size(); }

} // namespace vesk::overlays

TranslatedFunction* get_function(uint32_t vram) {
    // Keys are exact function starts; an address in the middle of a function is not found.
    auto found = vesk::overlays::loaded_functions.find(vram);
    if (found != vesk::overlays::loaded_functions.end()) [[likely]] {
        return found->second;
    }
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", vram);
    // The guest call has nowhere to go, so the process ends instead of returning.
    vesk::end_process(1);
}
