#pragma once
// Records of the generated code-section tables, emitted as data by the translator of the
// cartridge program.
#include "vesk/cpu_context.h"

struct FuncEntry {
    TranslatedFunction* func;
    uint32_t offset;  // from the start of its section
    uint32_t size;    // MIPS bytes; 0: a console routine that func, a runtime native, replaces
};

struct SectionReloc {
    uint32_t offset;                 // of the relocated instruction in the section
    uint32_t target_section_offset;  // or an absolute guest address when target_section is 0xFFFE
    uint16_t target_section;
    uint32_t type;                   // MIPS ELF relocation type (4: R_MIPS_26)
};

struct CodeSection {
    uint32_t rom_addr;
    uint32_t ram_addr;  // where the section was linked
    uint64_t size;
    FuncEntry* funcs;
    uint64_t num_funcs;
    SectionReloc* relocs;
    uint64_t num_relocs;
    uint64_t index;  // the section's number; indexes the section addresses
};

// A native at a fixed guest address in 0x8F000000..0x8FFFFFFF; tables end with func null.
struct ManualPatchSymbol {
    uint32_t vram;
    TranslatedFunction* func;
};

// A patch function exported to mods by name; tables end with name null.
struct PatchExportEntry {
    const char* name;
    uint32_t vram;
};
