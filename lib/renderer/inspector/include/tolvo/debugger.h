#pragma once

// The debugger window's components: the texture replacement panel shown for each texture of
// the draw call being inspected, and the text of the RDP combiner equation of one cycle.

#include "tolvo/replacement_database.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace Tolvo {

class TextureCache;

class Debugger {
public:
    // What every panel call gets: the cache and the names of the three refusal popups.
    struct TextureReplacementPanelContext {
        TextureCache *textureCache = nullptr;
        const char *replaceDirectoryOnlyPopup = "Replace directory only";
        const char *replaceOutdatedPopup = "Replace outdated";
        const char *replaceErrorPopup = "Replace error";
    };

    // Shows the hash with its "Replace" and "Copy hash" buttons, the popups, and the newest
    // loaded pack's entry for the hash with its shift and operation. shift is that of a
    // replacement made here.
    static void textureReplacementPanel(const TextureReplacementPanelContext &context, uint64_t hash, ReplacementShift shift);

    // combine is the set-combine command's high word (w0) then its low word (w1); cycle 0 or 1.
    // out becomes "(A(a) - B(b)) * C(c) + D(d)" with each input's name and raw field value.
    static void colorCombinerFormula(const uint32_t (&combine)[2], std::string &out, uint32_t cycle);
    static void alphaCombinerFormula(const uint32_t (&combine)[2], std::string &out, uint32_t cycle);
    // The colour input's name by name index, "C_UNKNOWN" past the table.
    static void colorCombinerInputName(std::string &out, uint32_t nameIndex);
};

// The file's path relative to the pack folder, both made canonical as far as they exist; empty
// when the file is not inside the folder.
std::string replacementPathInPack(const std::string &file, const std::filesystem::path &packFolder);

} // namespace Tolvo
