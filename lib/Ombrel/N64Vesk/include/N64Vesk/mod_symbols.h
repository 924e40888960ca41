#pragma once
// Reader of a code mod's symbol file ("mod_syms.bin") into a translation context.
#include "N64Vesk/translation_context.h"

#include <cstdint>
#include <span>
#include <unordered_map>

namespace N64Vesk {

enum class ModSymbolsResult : uint8_t {
    Good = 0,
    NotASymbolFile = 1,       // fewer than 12 bytes or wrong magic
    UnsupportedVersion = 2,   // a version other than 1
    Malformed = 3,            // the data is inconsistent or does not fill the file exactly
    OutsideImage = 4,         // a section or function extends past the end of the code image
};

// Vrom of each section of the game's own code to its section number, the index its code reads
// section addresses under.
using SectionVromMap = std::unordered_map<uint32_t, uint16_t>;

// Replaces context with the mod that symbols describe, copying the function words out of image.
// On any failure context is left empty.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> image,
                                   const SectionVromMap& sections_by_vrom, TranslationContext& context);

// Everything after the magic and version; prints the reason of a failure to standard output.
bool parse_mod_symbols_data(std::span<const uint8_t> symbols, const SectionVromMap& sections_by_vrom,
                            TranslationContext& context);

} // namespace N64Vesk
