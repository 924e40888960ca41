#pragma once

// Every texture the cache has uploaded, by hash, in small stable slots that draw calls carry to
// the shaders; with the replacement in force per slot, use times and eviction. The cache's
// texture-map lock serialises every call.

#include "tolvo/replacement_map.h"
#include "tolvo/texture.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tolvo {

class TextureMap {
public:
    struct Dimensions {
        float width = 0.0f;
        float height = 0.0f;
        float mipmaps = 0.0f;
    };
    struct Scale {
        float x = 1.0f;
        float y = 1.0f;
    };
    // What use reports for a found texture.
    struct Use {
        uint32_t index = 0;
        Scale scale;
        Dimensions dimensions;
        bool replaced = false;
        bool hasMipmaps = false;
        bool shiftHalf = false;
    };

    TextureMap() = default;
    TextureMap(const TextureMap &) = delete;
    TextureMap &operator=(const TextureMap &) = delete;

    // Gives the texture a slot, the most recently freed one first. The hash must not be live.
    void add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture);
    // Sets the replacement of a live hash (not owned: images belong to the replacement map);
    // nothing for a hash that is not live. pooled: the slot holds a pool reference on it, taken
    // here and released when the slot changes or drops its replacement.
    void replace(uint64_t hash, Texture *replacement, bool shiftHalf, bool pooled);
    // Marks the texture used in frame; false for a hash that is not live (index 0, and only
    // scale, hasMipmaps and shiftHalf written).
    // Every slot stops showing its replacement; pool references are not released (the caller
    // clears the replacement map next).
    void dropReplacements();
    bool use(uint64_t hash, uint64_t frame, Use &result);
    // Frees the slots unused for long enough: min(128, max(8, frames the texture was in use))
    // frames. Their textures move to evictedTextures, their hashes to evictedHashes.
    bool evict(uint64_t frame, std::vector<uint64_t> &evictedHashes);

    // Per slot; slots are never removed, only freed for reuse.
    std::unordered_map<uint64_t, uint32_t> hashToIndex;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<Dimensions> textureDimensions;
    std::vector<Texture *> replacements;
    std::vector<Dimensions> replacementDimensions;
    // Bit i of word i / 32.
    std::vector<uint32_t> shiftHalfBits;
    std::vector<uint32_t> pooledReplacementBits;
    std::vector<Scale> scales;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> freeIndices;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    // Change counter of the whole map.
    uint32_t version = 0;

    struct UseEntry {
        uint32_t index;
        uint64_t lastUse;
    };
    // Live slots, most recently used first.
    std::list<UseEntry> useList;
    std::vector<std::list<UseEntry>::iterator> useListPositions;
    // Removed by eviction, kept until no recorded frame can sample them.
    std::vector<std::unique_ptr<Texture>> evictedTextures;
    // The developer hotkey flips it from the input thread while the workload thread copies it.
    std::atomic<bool> replacementsEnabled{true};
    ReplacementMap replacementMap;

private:
    static bool bit(const std::vector<uint32_t> &bits, uint32_t index) { return (bits[index / 32] >> (index % 32)) & 1; }
    static void setBit(std::vector<uint32_t> &bits, uint32_t index, bool value);
    uint32_t newSlot();
    void evictSlot(uint32_t index, std::list<UseEntry>::iterator position, std::vector<uint64_t> &evictedHashes);
};

} // namespace Tolvo
