// Live translation and compiled-in tables as mod code handles, and what both kinds share with
// the library kind: the reference-call binding and the registry key.
#include "mod_code_handles.h"

#include "N64Vesk/live_translation.h"
#include "N64Vesk/translation_context.h"
#include "vesk/mod_events.h"
#include "vesk/mod_hooks.h"
#include "vesk/overlays.h"
#include "vesk/runtime_routines.h"
#include "zentil/threads.h"

#include <cstdio>
#include <ostream>

namespace vesk::mods {

namespace {

// Both numbers are hexadecimal, though only the offset has a prefix: section 26 and offset 64 give
// "section: 1a func offset: 0x40". The longest text is 37 characters, well within the buffer.
std::string reference_symbol_detail(uint16_t section, uint32_t offset) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: %x func offset: 0x%x", unsigned(section), unsigned(offset));
    return text;
}

} // namespace

// Only the event index differs between calls. section_addresses here is the runtime's shared
// array, not the member of the same name in LiveVeskilerCodeHandle.
ModCodeCallbacks runtime_code_callbacks(uint32_t base_event_index) {
    return {
        .base_event_index = base_event_index,
        .trigger_event = vesk_trigger_event,
        .get_function = get_function,
        .cop0_status_write = cop0_status_write,
        .cop0_status_read = cop0_status_read,
        .switch_error = switch_error,
        .do_break = do_break,
        .reference_section_addresses = section_addresses,
    };
}

// 64-bit FNV-1a over the code file and then the symbol file, as if they were one run of bytes. The
// order and both constants are part of the key: changing any of them gives every mod a different
// key, and tables registered under the old ones are no longer found.
uint64_t mod_code_key(std::span<const uint8_t> code_file, std::span<const uint8_t> symbol_file) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (std::span<const uint8_t> bytes : {code_file, symbol_file}) {
        for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
    }
    return hash;
}

// Slots in out are numbered by counting the relocations that pass the filters, in section and
// relocation order. If the first and third of three qualify, they get slots 0 and 1. The filters
// and the order therefore have to match the numbering in the compiled code, and out needs room for
// every match. On failure the slots already filled stay filled.
CodeLoadStatus populate_reference_symbols(const N64Vesk::TranslationContext& context, TranslatedFunction** out,
                                          std::string& detail) {
    size_t next = 0;
    for (const N64Vesk::SectionRecord& section : context.sections) {
        for (const N64Vesk::Relocation& reloc : section.relocs) {
            if (reloc.type != 4 || !reloc.reference_symbol) continue;
            // Calls to events and imports are bound by other means and take no slot.
            if (reloc.target_section == N64Vesk::kEventSection || reloc.target_section == N64Vesk::kImportSection)
                continue;
            TranslatedFunction* function = overlays::get_base_function_by_number(reloc.target_section, reloc.target_section_offset);
            if (function == nullptr) {
                detail = reference_symbol_detail(reloc.target_section, reloc.target_section_offset);
                return CodeLoadStatus::InvalidReferenceSymbol;
            }
            out[next++] = function;
        }
    }
    return CodeLoadStatus::Good;
}

// ---- Live translation

LiveVeskilerCodeHandle::LiveVeskilerCodeHandle(const N64Vesk::TranslationContext& context,
                                               const ModCodeCallbacks& callbacks,
                                               std::unordered_map<size_t, size_t> entry_hooks,
                                               std::unordered_map<size_t, size_t> return_hooks,
                                               std::vector<size_t> base_section_indices,
                                               bool shares_reference_addresses)
    : base_event_index(callbacks.base_event_index) {
    // Sized before data() is taken below, because the generated code keeps that pointer. With
    // shared addresses the vector stays empty.
    if (!shares_reference_addresses) section_addresses.assign(context.sections.size(), 0);
    N64Vesk::LiveGeneratorInputs inputs;
    inputs.base_event_index = callbacks.base_event_index;
    inputs.cop0_status_write = callbacks.cop0_status_write;
    inputs.cop0_status_read = callbacks.cop0_status_read;
    inputs.switch_error = callbacks.switch_error;
    inputs.do_break = callbacks.do_break;
    inputs.get_function = callbacks.get_function;
    // This and run_hook are set directly because they are not among the callbacks passed in.
    inputs.pause_self = zentil::wait_forever;
    inputs.trigger_event = callbacks.trigger_event;
    inputs.reference_section_addresses = callbacks.reference_section_addresses;
    inputs.local_section_addresses =
        shares_reference_addresses ? callbacks.reference_section_addresses : section_addresses.data();
    inputs.run_hook = run_hook;
    inputs.entry_func_hooks = std::move(entry_hooks);
    inputs.return_func_hooks = std::move(return_hooks);
    inputs.section_address_indices = std::move(base_section_indices);

    N64Vesk::LiveGenerator generator(context.functions.size(), inputs);
    bool all_translated = true;
    // Stops at the first function that fails, since one failure already makes the whole handle
    // unusable.
    for (size_t i = 0; i < context.functions.size() && all_translated; i++) {
        // A stream without a buffer discards its text; the machine code is collected by the
        // generator.
        std::ostream no_text(nullptr);
        all_translated = N64Vesk::translate_function_live(generator, context, i, no_text, {}, true);
    }
    output = generator.finish();
    // finish can fail even when every function was translated, so both results count.
    is_good = all_translated && output.good;
}

void LiveVeskilerCodeHandle::set_imported_function(size_t import_index, GenericFunction function) {
    // std::get throws std::bad_variant_access if the import is not a TranslatedFunction.
    output.set_import_target(import_index, reinterpret_cast<const void*>(std::get<TranslatedFunction*>(function)));
}

// The generator's output lists its own reference calls, so the context is not needed. Calls bound
// before a failed lookup keep their targets.
CodeLoadStatus LiveVeskilerCodeHandle::populate_reference_symbols(const N64Vesk::TranslationContext&,
                                                                  std::string& detail) {
    for (size_t call = 0; call < output.num_reference_symbol_calls(); call++) {
        const auto [section, offset] = output.get_reference_symbol(call);
        TranslatedFunction* function = overlays::get_base_function_by_number(section, offset);
        if (function == nullptr) {
            detail = reference_symbol_detail(section, offset);
            return CodeLoadStatus::InvalidReferenceSymbol;
        }
        output.set_reference_symbol_target(call, reinterpret_cast<const void*>(function));
    }
    return CodeLoadStatus::Good;
}

void LiveVeskilerCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    // Valid only for a handle with its own address array; with shared addresses there is no
    // element to write.
    section_addresses[section_index] = address;
}

GenericFunction LiveVeskilerCodeHandle::get_function_handle(size_t function_index) const {
    return output.functions[function_index];
}

// ---- Compiled-in tables

PrecompiledCodeHandle::PrecompiledCodeHandle(const CompiledCodeTable& table_in,
                                             const N64Vesk::TranslationContext& context)
    : table(table_in), is_good(table_in.num_funcs == context.functions.size()) {}

void PrecompiledCodeHandle::set_imported_function(size_t import_index, GenericFunction function) {
    // Writes into the arrays compiled into the program. The handle holds only a reference to the
    // table, so handles made from one table share these bindings and the table must outlive them.
    table.imported_funcs[import_index] = std::get<TranslatedFunction*>(function);
}

CodeLoadStatus PrecompiledCodeHandle::populate_reference_symbols(const N64Vesk::TranslationContext& context,
                                                                 std::string& detail) {
    // The mods:: prefix is needed because the member function hides the free function of the same
    // name.
    return mods::populate_reference_symbols(context, table.reference_symbol_funcs, detail);
}

void PrecompiledCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    // The table is const, but that covers only its pointers, not the addresses they lead to.
    table.section_addresses[section_index] = address;
}

GenericFunction PrecompiledCodeHandle::get_function_handle(size_t function_index) const {
    // There is no bounds check; good() has compared the table's function count with the context's,
    // so any index valid there is valid here.
    return table.functions[function_index];
}

} // namespace vesk::mods
