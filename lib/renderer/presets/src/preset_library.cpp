/*
 * Finds the materials for a draw call by testing its key against the enabled presets, and
 * remembers the answer. matchDrawCall hashes the key and walks the presets only for a hash it has
 * not met, letting drawCallMatches decide on each one. The lookup tables hold the 64-bit hash and
 * not the key, so keys with equal hashes share one result.
 */
#include "tolvo/preset_library.h"

#include "tolvo/draw_attribute.h"

#include <xxhash.h>

namespace Tolvo {

namespace {

template <typename T>
uint8_t *storeLittleEndian(uint8_t *out, T value) {
    // Shifting fixes the byte order whatever the machine's own is: 0x11223344 is stored as 44 33
    // 22 11.
    for (size_t i = 0; i < sizeof(T); i++) {
        *out++ = uint8_t(uint64_t(value) >> (8 * i));
    }
    return out;
}

bool testSelected(const PresetDrawCall &preset, DrawAttribute attribute) {
    return (preset.mask.attribute >> uint32_t(attribute)) & 1;
}

} // namespace

uint64_t PresetLibrary::keyHash(const DrawCallKey &key) {
    // Eight 8-byte hashes, five 4-byte words and the 4-byte zero fill the buffer exactly, so no
    // unset byte is hashed. A new key member needs a larger buffer.
    uint8_t bytes[88];
    uint8_t *out = bytes;
    for (uint64_t hash : key.tmemHashes) {
        out = storeLittleEndian(out, hash);
    }
    out = storeLittleEndian(out, key.combineL);
    out = storeLittleEndian(out, key.combineH);
    out = storeLittleEndian(out, key.otherModeL);
    out = storeLittleEndian(out, key.otherModeH);
    out = storeLittleEndian(out, key.geometryMode);
    storeLittleEndian(out, uint32_t(0));
    return XXH3_64bits_withSeed(bytes, sizeof(bytes), 0);
}

// Order and repeats do not count: {5, 7} is contained in {7, 5, 5} and the other way round.
bool PresetLibrary::hashesContained(const std::array<uint64_t, 8> &a, const std::array<uint64_t, 8> &b) {
    for (uint64_t hash : a) {
        if (hash == 0) {
            continue;
        }
        bool found = false;
        for (uint64_t other : b) {
            if (other == 0) {
                break;
            }
            if (other == hash) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

bool PresetLibrary::drawCallMatches(const PresetDrawCall &preset, const DrawCallKey &key) {
    const DrawCallKey &p = preset.key;
    // Containment both ways makes the two sets of hashes equal, so a preset with one texture does
    // not match a draw call that uses that texture and another.
    if (testSelected(preset, DrawAttribute::Texture) &&
        !(hashesContained(p.tmemHashes, key.tmemHashes) && hashesContained(key.tmemHashes, p.tmemHashes))) {
        return false;
    }
    // Either combiner word being equal is enough.
    if (testSelected(preset, DrawAttribute::Combine) && p.combineL != key.combineL && p.combineH != key.combineH) {
        return false;
    }
    // The XOR leaves a 1 where the words differ and the mask keeps the bits that count, so a mask
    // of 0 ignores its word.
    if (testSelected(preset, DrawAttribute::OtherMode) &&
        (((key.otherModeL ^ p.otherModeL) & preset.mask.otherModeL) != 0 || ((key.otherModeH ^ p.otherModeH) & preset.mask.otherModeH) != 0)) {
        return false;
    }
    if (testSelected(preset, DrawAttribute::GeometryMode) && ((key.geometryMode ^ p.geometryMode) & preset.mask.geometryMode) != 0) {
        return false;
    }
    return true;
}

std::span<const uint32_t> PresetLibrary::matchDrawCall(const DrawCallKey &key, const std::map<std::string, PresetMaterial> &materialPresets) {
    const uint64_t h = keyHash(key);
    // A new hash is inserted as false. It is set to true before the search, so a key that finds no
    // material is remembered too.
    bool &matched = matchedKeys[h];
    if (!matched) {
        matched = true;
        for (const auto &[presetName, preset] : presets) {
            if (!preset.enabled || !drawCallMatches(preset, key)) {
                continue;
            }
            const auto material = materialPresets.find(preset.materialPresetName);
            if (material == materialPresets.end()) {
                continue;
            }
            // Presets that name the same material share one copy. An index is kept because growing
            // materials may move its elements.
            auto index = materialIndexByName.find(preset.materialPresetName);
            if (index == materialIndexByName.end()) {
                materials.push_back(material->second);
                index = materialIndexByName.emplace(preset.materialPresetName, uint32_t(materials.size() - 1)).first;
            }
            // The list is created with its first material, so a key without any has no entry and
            // gets an empty span below.
            matchedMaterials[h].push_back(index->second);
        }
    }
    const auto found = matchedMaterials.find(h);
    if (found == matchedMaterials.end()) {
        return {};
    }
    return found->second;
}

// The preset's enabled flag and materialPresetName keep their earlier values.
void DrawCallLibraryEditor::open(const DrawCallKey &key) {
    preset.key = key;
    preset.mask.otherModeL = 0xFFFFFFFF;
    preset.mask.otherModeH = 0xFFFFFFFF;
    preset.mask.geometryMode = 0xFFFFFFFF;
    preset.mask.attribute = ~uint64_t(0);
    opened = true;
}

} // namespace Tolvo
