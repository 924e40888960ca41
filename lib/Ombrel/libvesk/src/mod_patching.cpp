// Redirects of the game's translated functions: base functions that mods replace, hooked base
// and patch functions translated again with their hooks, and the undoing of both.
#include "N64Vesk/live_translation.h"
#include "N64Vesk/translation_context.h"
#include "mod_code_handles.h"
#include "vesk/mod_hooks.h"
#include "vesk/mods.h"
#include "vesk/native_redirects.h"
#include "vesk/overlays.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace vesk::mods {

namespace {

// Both numbers are hexadecimal and only the address is padded: 0x1000 and 0x80001000 give
// "section: 0x1000 func: 0x80001000". The longest result is 36 characters, well within the buffer.
std::string function_detail(uint32_t section_rom, uint32_t vram) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", unsigned(section_rom), unsigned(vram));
    return text;
}

// The functions of one pass, gathered from the hooked places.
struct BasePatchInput {
    struct Section {
        uint32_t rom = 0;
        uint32_t ram = 0;
        uint32_t size = 0;
        uint16_t index = 0;          // position in the layer's table
        uint16_t address_index = 0;  // its slot in section_addresses
        // Start of this section's run in the shared functions list. The run ends where the next
        // section's begins, or at the end of the list for the last section. first_relocation works
        // the same way.
        uint64_t first_function = 0;
        uint64_t first_relocation = 0;
        bool relocatable = false;
    };
    struct Function {
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    // A hook on a function that the patch layer supplies. It is set aside in the first pass and
    // turned into a record of the second pass.
    struct Redirected {
        uint64_t patch_section = 0;
        uint64_t patch_function = 0;
        BaseHookRecord record;
    };
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<SectionReloc> relocations;
    // Runs parallel to functions: entry i is the native code that gets redirected to translated
    // function i.
    std::vector<TranslatedFunction*> native_addresses;
    // Both hook maps go from an index in functions to the hook's slot.
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    std::vector<Redirected> redirected;
};

// Where a pass finds its sections: the game's code sections or the patch layer's.
struct CodeLayer {
    // Held by reference, so the map must outlive the layer. The members below are plain function
    // pointers, which a lambda without captures can also fill.
    const std::unordered_map<uint32_t, uint16_t>& index_map;
    uint32_t (*ram_address)(uint16_t index);
    uint32_t (*size)(uint16_t index);
    uint16_t (*address_index)(uint16_t index);
    std::span<const SectionReloc> (*relocations)(uint16_t index);
    bool (*function)(uint16_t index, uint32_t offset, FuncEntry& out);
    bool fixed_address;                // the patch layer lies where it was linked
    const BasePatchTable* base_patches; // functions handled through the patch layer instead
};

// Visits the records by place (section, then function), so that a section's and a function's
// records come together.
std::vector<ModLoadErrorDetails> gather_hooks(std::vector<BaseHookRecord> records, const CodeLayer& layer,
                                              BasePatchInput& out) {
    out = {};
    // The single walk below depends on this order: sections and functions are opened once and the
    // relocation cursor only moves forward. Records for the same place may come out in either
    // order.
    std::sort(records.begin(), records.end(), [](const BaseHookRecord& a, const BaseHookRecord& b) {
        return a.section_rom != b.section_rom ? a.section_rom < b.section_rom : a.function_vram < b.function_vram;
    });
    auto failure = [](CodeLoadStatus status, const BaseHookRecord& record) {
        return std::vector<ModLoadErrorDetails>{
            {"", ModLoadStatus::FailedToLoadCode,
             code_load_status_to_string(status) + ":" + function_detail(record.section_rom, record.function_vram)}};
    };
    // Empty until a function has been seen, so that even an address of zero counts as a new
    // function.
    std::optional<uint32_t> current_function;
    std::span<const SectionReloc> relocations;
    size_t cursor = 0;
    bool redirected = false;
    for (const BaseHookRecord& record : records) {
        // A section gets its entry before its functions are examined. If they all turn out to be
        // redirected, it stays in the list with an empty run of functions.
        if (out.sections.empty() || out.sections.back().rom != record.section_rom) {
            auto found = layer.index_map.find(record.section_rom);
            if (found == layer.index_map.end()) return failure(CodeLoadStatus::InvalidHook, record);
            relocations = layer.relocations(found->second);
            out.sections.push_back({record.section_rom, layer.ram_address(found->second), layer.size(found->second),
                                    found->second, layer.address_index(found->second), out.functions.size(),
                                    out.relocations.size(), !layer.fixed_address && !relocations.empty()});
            cursor = 0;
            // Different sections can share addresses, so an equal address in the next section must
            // still be looked up afresh.
            current_function.reset();
        }
        if (current_function != record.function_vram) {
            // The hook must name the exact start of a function, hence the comparison with the
            // entry's own offset. An address below the section wraps to a large offset here and
            // has to fail the same test.
            const uint32_t offset = record.function_vram - out.sections.back().ram;
            FuncEntry entry{};
            if (!layer.function(out.sections.back().index, offset, entry) || entry.offset != offset)
                return failure(CodeLoadStatus::InvalidHook, record);
            // Without a size there are no instruction words to translate again.
            if (entry.size == 0) return failure(CodeLoadStatus::CannotBeHooked, record);
            // The default iterator only stands in when there is no table. It is never compared,
            // because redirected tests the pointer first.
            auto patch = layer.base_patches != nullptr ? layer.base_patches->find(entry.func) : BasePatchTable::const_iterator{};
            redirected = layer.base_patches != nullptr && patch != layer.base_patches->end();
            if (redirected) {
                out.redirected.push_back({patch->second.first, patch->second.second, record});
            } else {
                out.functions.push_back({offset, entry.size});
                out.native_addresses.push_back(entry.func);
                while (cursor < relocations.size() && relocations[cursor].offset < offset) cursor++;
                // Takes the relocations from the function's start up to, but not including, its
                // end: offset 0x100 with size 0x40 takes 0x100 to 0x13f. The wide sum keeps the
                // end from wrapping. Relocations must be sorted by offset, as the cursor never
                // goes back.
                for (; cursor < relocations.size() && relocations[cursor].offset < uint64_t(offset) + entry.size; cursor++)
                    out.relocations.push_back(relocations[cursor]);
            }
            current_function = record.function_vram;
        } else if (redirected) {
            // Another hook on the same function. Sorting puts it right after the first, so the
            // last redirected entry already holds the function's place in the patch layer.
            out.redirected.push_back({out.redirected.back().patch_section, out.redirected.back().patch_function, record});
        }
        // The hooked function is the last one added, hence size minus one. emplace keeps the first
        // slot if the same function and hook side come up twice.
        if (!redirected)
            (record.at_return ? out.return_hooks : out.entry_hooks).emplace(out.functions.size() - 1, record.slot);
    }
    return {};
}

// These two give the accessors the plain uint32_t return type that the pointers in CodeLayer call
// for.
uint32_t patch_section_ram(uint16_t index) { return uint32_t(overlays::get_patch_section_ram_addr(index)); }
uint32_t patch_section_size(uint16_t index) { return uint32_t(overlays::get_patch_section_size(index)); }

// The pass's functions as a translation context over the image the context holds; false when a
// function's bytes lie outside the image.
bool build_base_patch_context(N64Vesk::TranslationContext& context, const BasePatchInput& input) {
    const std::span<const uint8_t> source = context.code_bytes;
    for (size_t i = 0; i < input.sections.size(); i++) {
        const BasePatchInput::Section& in = input.sections[i];
        const size_t first = in.first_function;
        // With sections starting at functions 0 and 3 and five functions in all, the first section
        // covers 0 to 2 and the second 3 and 4.
        const size_t last = i + 1 < input.sections.size() ? input.sections[i + 1].first_function : input.functions.size();
        const size_t reloc_end =
            i + 1 < input.sections.size() ? input.sections[i + 1].first_relocation : input.relocations.size();
        N64Vesk::SectionRecord& section = context.sections.emplace_back();
        section.rom = in.rom;
        section.vram = in.ram;
        section.name = "patch_section_" + std::to_string(i);
        section.executable = true;
        section.relocatable = in.relocatable;
        for (size_t r = in.first_relocation; r < reloc_end; r++) {
            const SectionReloc& reloc = input.relocations[r];
            N64Vesk::Relocation& out = section.relocs.emplace_back();
            out.address = in.ram + reloc.offset;
            out.target_section_offset = reloc.target_section_offset;
            // For an event relocation the offset field carries the event's number, so it is passed
            // on as the symbol index.
            out.symbol_index = reloc.target_section == N64Vesk::kEventSection ? reloc.target_section_offset : 0;
            out.target_section = reloc.target_section;
            out.type = uint8_t(reloc.type);
            // The target section is a number from the game's tables and not an index into this
            // context, which holds just the hooked sections. The reference mark keeps the two
            // apart.
            out.reference_symbol = true;
        }
        for (size_t k = first; k < last; k++) {
            const BasePatchInput::Function& function = input.functions[k];
            const uint64_t rom = uint64_t(in.rom) + function.offset;
            // Rounded down to whole instruction words, so a size of 0x42 copies 0x40 bytes. The
            // section's rom value serves as an offset into the image, and the 64-bit sum below
            // cannot wrap.
            const uint64_t bytes = function.size & ~uint32_t{3};
            if (rom + bytes > source.size()) return false;
            // Jump tables are found inside the section's extent, which read-only data after the
            // functions is part of.
            section.size = std::max<uint32_t>({section.size, in.size, function.offset + function.size});
            // k runs without gaps over all sections, so the context's function index equals the
            // input's. The hook maps, native_addresses and get_function_handle all rely on that.
            section.function_indices.push_back(uint32_t(k));
            N64Vesk::FunctionRecord& record = context.functions.emplace_back();
            record.vram = in.ram + function.offset;
            record.rom = uint32_t(rom);
            record.name = "patch_function_" + std::to_string(k);
            // The index within this context and not the layer's section number, which goes to the
            // code handle separately.
            record.section_index = uint16_t(i);
            record.words.resize(bytes / 4);
            std::memcpy(record.words.data(), source.data() + rom, bytes);
            // A list for each address, because functions of different sections may share one.
            context.functions_by_vram[record.vram].push_back(k);
        }
    }
    return true;
}

// The pass's code, its calls into the game bound; none when it cannot be made. The context holds
// the image while the code is made and gives it back, also when making it throws.
std::unique_ptr<ModCodeHandle> write_function_patches(const BasePatchInput& input, std::vector<uint8_t>& image) {
    // give_back is declared after the context and therefore destroyed before it, while code_bytes
    // still exists. Swapping the two declarations would make it move from a dead object.
    N64Vesk::TranslationContext context;
    context.code_bytes = std::move(image);
    struct GiveBack {
        std::vector<uint8_t>& owner;
        std::vector<uint8_t>& held;
        ~GiveBack() { owner = std::move(held); }
    } give_back{image, context.code_bytes};
    if (!build_base_patch_context(context, input)) return nullptr;
    context.is_mod_context = true;
    context.all_reference_sections_relocatable = true;
    // A called function need not be among the few held in this context, so calls go through the
    // lookup callback.
    context.use_lookup_for_all_function_calls = true;
    const ModCodeCallbacks callbacks = runtime_code_callbacks(0);
    std::vector<size_t> section_indices;
    // Entry i gives the section_addresses slot of the context's section i, since the two are
    // numbered differently.
    for (const BasePatchInput::Section& section : input.sections) section_indices.push_back(section.address_index);
    auto handle = std::make_unique<LiveVeskilerCodeHandle>(context, callbacks, input.entry_hooks, input.return_hooks,
                                                           std::move(section_indices), true);
    if (!handle->good()) return nullptr;
    std::string detail;
    if (handle->populate_reference_symbols(context, detail) != CodeLoadStatus::Good) return nullptr;
    return handle;
}

} // namespace

// Stops at the first failure without undoing the earlier replacements. Those are recorded in
// patched_functions, so restore_redirects can take them back. The mod's code handle must already
// exist.
CodeLoadStatus ModManager::replace_base_functions(const OpenedMod& mod, const BasePatchTable& base_patches,
                                                  std::string& detail) {
    const N64Vesk::TranslationContext& context = *mod.translation_context;
    for (const N64Vesk::ReplacementRecord& replacement : context.replacements) {
        if (replacement.function_index >= context.functions.size()) return CodeLoadStatus::FailedToParseSyms;
        TranslatedFunction* base =
            overlays::get_base_function_by_vram(replacement.original_section_vrom, replacement.original_vram);
        if (base == nullptr) {
            detail = function_detail(replacement.original_section_vrom, replacement.original_vram);
            return CodeLoadStatus::InvalidFunctionReplacement;
        }
        // Bit 0 of the flags lets a mod replace a function that the base patches also replace.
        // With flags 0 or 2 such a function is a conflict, with 1 or 3 it goes on.
        if ((replacement.flags & 1) == 0 && base_patches.contains(base)) {
            detail = function_detail(replacement.original_section_vrom, replacement.original_vram);
            return CodeLoadStatus::BaseFunctionConflict;
        }
        // A base function takes one replacement only, also when both come from the same mod. A
        // second redirect would save the first one's bytes as if they were the original code.
        if (auto installed = patched_functions.find(base); installed != patched_functions.end()) {
            detail = installed->second.mod_id;
            return CodeLoadStatus::ModConflict;
        }
        const GenericFunction target = mod.code_handle->get_function_handle(replacement.function_index);
        const TranslatedFunction* const* native = std::get_if<TranslatedFunction*>(&target);
        if (native == nullptr || *native == nullptr) return CodeLoadStatus::InternalError;
        PatchedFunction patched{.mod_id = mod.manifest.mod_id};
        // write_redirect fills saved with the bytes it overwrites. The entry is added only after
        // success, so restoring never writes back bytes that were not saved.
        if (!write_redirect(base, reinterpret_cast<const void*>(*native), patched.saved))
            return CodeLoadStatus::InternalError;
        patched_functions.emplace(base, std::move(patched));
    }
    return CodeLoadStatus::Good;
}

// Works in up to two passes: hooked base functions are translated again from the ROM view, then
// hooked functions of the patch layer from the patch binary. It belongs after
// replace_base_functions, because restore_redirects undoes hooks before replacements. Failures go
// into errors.
void ModManager::patch_base_functions(std::vector<ModLoadErrorDetails>& errors,
                                      const std::vector<BaseHookRecord>& records,
                                      const std::unordered_map<uint32_t, uint16_t>& section_index_map,
                                      const BasePatchTable& base_patches, std::vector<uint8_t>& rom_view) {
    const ModLoadErrorDetails internal_error{"", ModLoadStatus::FailedToLoadCode,
                                             code_load_status_to_string(CodeLoadStatus::InternalError)};
    // Redirects the pass's functions into its handle; false when one could not be written.
    auto redirect_pass = [&](const BasePatchInput& input, const ModCodeHandle& handle) {
        for (size_t i = 0; i < input.native_addresses.size(); i++) {
            std::array<uint8_t, 16> saved{};
            const GenericFunction target = handle.get_function_handle(i);
            if (!write_redirect(input.native_addresses[i],
                                reinterpret_cast<const void*>(std::get<TranslatedFunction*>(target)), saved))
                return false;
            // Noted straight after each write, so that a pass which fails halfway can still be
            // undone in full.
            hook_redirects.emplace_back(input.native_addresses[i], saved);
        }
        return true;
    };
    // Nothing may jump into the handles once they are gone.
    auto fail = [&] {
        // This takes back the mods' function replacements as well as the hooks, since
        // restore_redirects clears both lists.
        restore_redirects();
        base_patch_handle.reset();
        patch_function_patch_handle.reset();
        errors.push_back(internal_error);
    };

    BasePatchInput first;
    const CodeLayer base_layer{section_index_map,
                               overlays::get_section_ram_addr,
                               overlays::get_section_size,
                               overlays::get_section_address_index,
                               overlays::get_section_relocs,
                               overlays::get_func_entry_by_offset,
                               false,
                               &base_patches};
    if (auto failures = gather_hooks(records, base_layer, first); !failures.empty()) {
        errors.insert(errors.end(), failures.begin(), failures.end());
        return;
    }
    // Stays empty when the patch layer supplies all the hooked functions, and then only the second
    // pass has work.
    if (!first.functions.empty()) {
        std::unique_ptr<ModCodeHandle> handle = write_function_patches(first, rom_view);
        if (handle == nullptr) return errors.push_back(internal_error);
        // The member takes ownership before any redirect is written, because the game's code will
        // jump into this handle after the method returns.
        base_patch_handle = std::move(handle);
        if (!redirect_pass(first, *base_patch_handle)) return fail();
    }
    if (first.redirected.empty()) return;

    std::vector<BaseHookRecord> patch_records;
    for (const BasePatchInput::Redirected& entry : first.redirected) {
        const uint16_t section = uint16_t(entry.patch_section);
        const FuncEntry* function = overlays::get_patch_function(section, entry.patch_function);
        // The first pass may already be in place by now, so this failure undoes it instead of just
        // returning.
        if (function == nullptr) return fail();
        // The hook keeps its slot and side and only its place changes. A patch section at
        // 0x80800000 with a function at offset 0x120 gives 0x80800120, from which gather_hooks
        // gets 0x120 back.
        patch_records.push_back({uint32_t(overlays::get_patch_section_rom_addr(section)),
                                 patch_section_ram(section) + function->offset, entry.record.at_return,
                                 entry.record.slot});
    }
    BasePatchInput second;
    // Fixed-address sections: their slots are never read.
    const CodeLayer patch_layer{overlays::get_patch_section_index_map(),
                                patch_section_ram,
                                patch_section_size,
                                [](uint16_t index) { return index; },
                                overlays::get_patch_section_relocs,
                                overlays::get_patch_func_entry_by_offset,
                                true,
                                nullptr};
    if (auto failures = gather_hooks(std::move(patch_records), patch_layer, second); !failures.empty()) {
        errors.insert(errors.end(), failures.begin(), failures.end());
        return;
    }
    const std::span<const uint8_t> patch_binary = overlays::get_patch_binary();
    // A copy, since write_function_patches needs a vector it can move into the context and back.
    std::vector<uint8_t> patch_image(patch_binary.begin(), patch_binary.end());
    std::unique_ptr<ModCodeHandle> handle = write_function_patches(second, patch_image);
    if (handle == nullptr) return fail();
    patch_function_patch_handle = std::move(handle);
    if (!redirect_pass(second, *patch_function_patch_handle)) return fail();
}

void ModManager::restore_redirects() {
    // Latest first: bytes saved later were written over earlier redirects.
    for (auto it = hook_redirects.rbegin(); it != hook_redirects.rend(); ++it)
        write_native_code(it->first, it->second.data(), it->second.size());
    hook_redirects.clear();
    // Order does not matter here, as each function is in the map once. The hooks must be gone
    // first, because their saved bytes may themselves be one of these redirects.
    for (const auto& [function, patched] : patched_functions)
        write_native_code(function, patched.saved.data(), patched.saved.size());
    patched_functions.clear();
}

} // namespace vesk::mods
