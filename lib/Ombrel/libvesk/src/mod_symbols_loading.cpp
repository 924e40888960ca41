// A code mod's symbol and code files: parsing, placement of its sections in guest memory, its
// data relocations, and the exports, events and hooks it brings.
#include "N64Vesk/mod_symbols.h"
#include "N64Vesk/translation_context.h"
#include "vesk/guest_memory.h"
#include "vesk/mods.h"

namespace vesk::mods {

namespace {

// The top of the committed guest memory, which mod code and the heap share.
constexpr uint64_t mod_code_limit = 0x80000000ull + guest_committed_size;

} // namespace

// Checks the files, the dependencies and the whole placement first, and only then writes guest
// memory, so a refused mod leaves the guest untouched. The mod's own record may be partly filled
// by then. size stays 0 on failure.
CodeLoadStatus ModManager::load_mod_symbols(OpenedMod& mod, uint8_t* rdram,
                                            const std::unordered_map<uint32_t, uint16_t>& section_number_map,
                                            uint32_t load_address, bool rom_view_present, uint32_t& size) {
    size = 0;
    bool has_symbols = false;
    bool has_code = false;
    const std::vector<uint8_t> symbols = mod.manifest.file_handle->read_file("mod_syms.bin", has_symbols);
    const std::vector<uint8_t> code = mod.manifest.file_handle->read_file("mod_binary.bin", has_code);
    if (has_symbols && !has_code) return CodeLoadStatus::HasSymsButNoBinary;
    if (has_code && !has_symbols) return CodeLoadStatus::HasBinaryButNoSyms;
    // The key is made from both files, so a table is used only for the code and symbols it belongs
    // to. A null table means that there is none for them.
    auto compiled = compiled_code_tables.find(mod_code_key(code, symbols));
    mod.compiled_code_table = compiled != compiled_code_tables.end() ? compiled->second : nullptr;

    N64Vesk::TranslationContext& context = *mod.translation_context;
    if (N64Vesk::parse_mod_symbols(symbols, code, section_number_map, context) != N64Vesk::ModSymbolsResult::Good)
        return CodeLoadStatus::FailedToParseSyms;
    // Hooked functions are translated again from their ROM bytes, which needs the view.
    if (!context.hooks.empty() && !rom_view_present) return CodeLoadStatus::HooksUnavailable;
    context.is_mod_context = true;
    context.all_reference_sections_relocatable = true;

    // emplace keeps the first entry when a name occurs twice, here and for the events below.
    for (size_t export_index : context.exports)
        mod.exports_by_name.emplace(context.functions[export_index].name, export_index);
    for (size_t event = 0; event < context.event_symbols.size(); event++)
        mod.events_by_name.emplace(context.event_symbols[event].name, event);

    for (const std::string& dependency : context.dependencies) {
        if (dependency != "*" && dependency != "." && !mod.manifest.dependencies_by_id.contains(dependency))
            return CodeLoadStatus::MissingDependencyInManifest;
    }

    // Placement is worked out in full before anything is written: mod code must end below the
    // top of the committed guest memory.
    std::vector<uint32_t> load_addresses(context.sections.size(), 0);
    // Kept in 64 bits so that a huge section size exceeds the limit and does not wrap round to a
    // low address.
    uint64_t next = load_address;
    for (size_t i = 0; i < context.sections.size(); i++) {
        const N64Vesk::SectionRecord& section = context.sections[i];
        if (section.fixed_address) {
            // A fixed section stays at its link address and uses up none of the load area.
            load_addresses[i] = section.vram;
            continue;
        }
        load_addresses[i] = uint32_t(next);
        const uint64_t end = next + section.size + section.bss_size;
        // Rounds up to 16 bytes and leaves a gap of 1024. From 0x80800000, size 0x1234 and bss
        // 0x10 end at 0x80801244, so the next section starts at 0x80801650. The gap must fit below
        // the limit too.
        next = ((end + 15) & ~uint64_t{15}) + 1024;
        if (end > mod_code_limit || next > mod_code_limit) return CodeLoadStatus::FailedToParseSyms;
    }
    for (size_t i = 0; i < context.sections.size(); i++) {
        for (const N64Vesk::Relocation& reloc : context.sections[i].relocs) {
            // Only relocations against the mod's own sections are applied here. The writing loop
            // further down skips the same ones, so the two conditions must stay alike.
            if (reloc.type != 2 || reloc.reference_symbol) continue;
            if (reloc.target_section >= context.sections.size()) return CodeLoadStatus::FailedToParseSyms;
            // A fixed-address section's words lie where its link address says.
            const uint64_t at = uint64_t(load_addresses[i]) + (reloc.address - context.sections[i].vram);
            if (at < 0x80000000ull || at + 4 > mod_code_limit) return CodeLoadStatus::FailedToParseSyms;
        }
    }

    mod.section_load_addresses = load_addresses;
    for (size_t i = 0; i < context.sections.size(); i++) {
        const N64Vesk::SectionRecord& section = context.sections[i];
        if (section.fixed_address) continue;
        const uint32_t base = load_addresses[i];
        for (uint32_t b = 0; b < section.size; b++) store_u8(rdram, base + b, code[section.rom + b]);
        // The bss follows directly after the section's bytes and is cleared by hand, as the guest
        // memory may hold older data.
        for (uint32_t b = 0; b < section.bss_size; b++) store_u8(rdram, base + section.size + b, 0);
    }
    // Runs after all sections are copied, because a later copy would overwrite words already
    // relocated.
    for (size_t i = 0; i < context.sections.size(); i++) {
        const N64Vesk::SectionRecord& section = context.sections[i];
        for (const N64Vesk::Relocation& reloc : section.relocs) {
            if (reloc.type != 2 || reloc.reference_symbol) continue;
            const N64Vesk::SectionRecord& target = context.sections[reloc.target_section];
            const uint32_t at = load_addresses[i] + (reloc.address - section.vram);
            // The guest's word there, which in packed data need not be aligned.
            uint8_t bytes[4];
            copy_from_guest(rdram, at, bytes, sizeof(bytes));
            const uint32_t word =
                uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
            // Adds the distance the target section moved. The word 0x80401010, with a target
            // linked at 0x80400000 and loaded at 0x80801650, becomes 0x80802660. Unsigned wrapping
            // makes a move downwards work as well.
            const uint32_t relocated = word + (load_addresses[reloc.target_section] - target.vram);
            for (size_t b = 0; b < 4; b++) bytes[b] = uint8_t(relocated >> (24 - 8 * b));
            copy_to_guest(rdram, at, bytes, sizeof(bytes));
        }
    }
    // Includes the last section's rounding and gap, so the caller can place the next mod right
    // behind. It is 0 when all sections are fixed.
    size = uint32_t(next - load_address);

    // Reached only once nothing can be refused any more, so a failed mod uses up no event numbers.
    next_event_index += context.event_symbols.size();
    for (const N64Vesk::HookRecord& hook : context.hooks) {
        const HookKey key{hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0};
        // A new key gets the next free slot, starting at 0. A key that another mod has already
        // added keeps its slot, so hooks on the same place share one.
        hook_table.emplace(key, hook_table.size());
    }
    context.code_bytes = code;
    return CodeLoadStatus::Good;
}

} // namespace vesk::mods
