#pragma once

// The draw-call preset library: which material presets apply to a draw call's key. Results are
// cached by the key's hash for the library's lifetime, so each distinct key is matched once and
// presets or materials changed later do not affect keys already seen.

#include "tolvo/presets.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tolvo {

class PresetLibrary {
public:
    // The key of a draw call from its combine, other-mode and geometry-mode words and the value of
    // each of its first eight tiles in the workload's tile list. A tile that reads a framebuffer
    // tile copy, or has no hash, leaves its slot 0; later tiles keep their own slots. A preset
    // made from a draw call whose tiles include a copy therefore cannot match that draw call
    // under the Texture test.
    template <typename DrawCallRecord, typename TileRecord>
    static DrawCallKey makeDrawCallKey(const DrawCallRecord &drawCall, const std::vector<TileRecord> &tiles) {
        DrawCallKey key;
        key.combineL = drawCall.colorCombiner[0];
        key.combineH = drawCall.colorCombiner[1];
        key.otherModeL = drawCall.otherModeL;
        key.otherModeH = drawCall.otherModeH;
        key.geometryMode = drawCall.geometryMode;
        const size_t count = std::min<size_t>(drawCall.rdpTileCount, key.tmemHashes.size());
        for (size_t i = 0; i < count; i++) {
            const size_t index = size_t(drawCall.rdpTileIndex) + i;
            if (index < tiles.size() && tiles[index].textureHash != 0 && !tiles[index].usesTileCopy) {
                key.tmemHashes[i] = tiles[index].textureHash;
            }
        }
        return key;
    }

    // XXH3-64 (seed 0) of the key's 88-byte little-endian form: the eight hashes, the five words and
    // a zero word.
    static uint64_t keyHash(const DrawCallKey &key);

    // Every non-zero hash of a is in b; b's list ends at its first 0 slot.
    static bool hashesContained(const std::array<uint64_t, 8> &a, const std::array<uint64_t, 8> &b);

    // The key passes the tests the preset's mask selects (all pass with none selected). The
    // preset's enabled flag is not looked at.
    static bool drawCallMatches(const PresetDrawCall &preset, const DrawCallKey &key);

    // Indices into materials of the materials that apply, in ascending preset-name order (two
    // presets naming one material give it twice). Valid until the next call.
    std::span<const uint32_t> matchDrawCall(const DrawCallKey &key, const std::map<std::string, PresetMaterial> &materialPresets);

    std::map<std::string, PresetDrawCall> presets;
    // Copies of the material presets some match used, in order of first use; indices never change.
    std::vector<PresetMaterial> materials;
    std::unordered_map<std::string, uint32_t> materialIndexByName;
    // For each matched key hash that found materials, their indices in the order added.
    std::unordered_map<uint64_t, std::vector<uint32_t>> matchedMaterials;
    // Every key hash matched so far.
    std::unordered_map<uint64_t, bool> matchedKeys;
};

// The state of the "Draw call library" window: the preset being made from a chosen draw call.
struct DrawCallLibraryEditor {
    // Fills the preset from the key with every test on and every mode bit counted. The window
    // itself (expanding and focusing it by title) is the caller's.
    void open(const DrawCallKey &key);

    char newPresetLabel[32] = "New preset name";
    char deletePresetLabel[32] = "Delete preset";
    char nameBuffer[257] = {};
    char title[32] = "Draw call library";
    PresetDrawCall preset;
    bool opened = false;
};

} // namespace Tolvo
