#include "N64Vesk/translation_context.h"

namespace N64Vesk {

FunctionLookupResult TranslationContext::find_function_by_vram(uint16_t section_index, uint32_t vram) const {
    bool inside_section = false;
    if (section_index < sections.size()) {
        const SectionRecord& section = sections[section_index];
        inside_section = vram >= section.vram && uint64_t(vram) < uint64_t(section.vram) + section.size;
    }
    const auto found = functions_by_vram.find(vram);
    if (found == functions_by_vram.end())
        return {inside_section ? FunctionLookup::StaticFunction : FunctionLookup::NotFound, 0};

    // Only the first candidate and how many there were matter, so nothing is collected.
    size_t candidates = 0;
    size_t first_candidate = 0;
    for (size_t index : found->second) {
        const FunctionRecord& function = functions[index];
        // Functions without code count only in the fixed area of the runtime's exports.
        if (function.words.empty() && (function.vram >> 24) != 0x8F)
            continue;
        if (function.section_index == section_index)
            return {FunctionLookup::Found, index};
        if (function.section_index < sections.size() && sections[function.section_index].relocatable)
            continue;
        if (candidates++ == 0)
            first_candidate = index;
    }
    if (inside_section)
        return {FunctionLookup::StaticFunction, 0};
    if (candidates == 0)
        return {FunctionLookup::NotFound, 0};
    if (candidates == 1)
        return {FunctionLookup::Found, first_candidate};
    return {FunctionLookup::Ambiguous, 0};
}

} // namespace N64Vesk
