/*
 * Stores textures in numbered slots, found by hash, and decides which to evict. Each slot's data
 * is spread over parallel arrays that grow together in newSlot, and freed slots are reused.
 * useList orders the slots from most to least recently used, and useListPositions points back into
 * it, so use() can move an entry without searching. Replacements are borrowed pointers laid over
 * the uploaded texture, and pooled ones are retained and released through replacementMap. No
 * method locks; TextureCache does that around its calls.
 */
#include "tolvo/texture_map.h"

#include <algorithm>
#include <iterator>

namespace Tolvo {

namespace {

// Bounds for how many frames a texture may go unused before evict() takes it.
constexpr uint64_t MinimumEvictionFrames = 8;
constexpr uint64_t MaximumEvictionFrames = 128;

} // namespace

// Packs 32 flags to a word: index 37 is bit 5 of word 1. The word must already exist, which
// newSlot sees to.
void TextureMap::setBit(std::vector<uint32_t> &bits, uint32_t index, bool value) {
    const uint32_t mask = 1u << (index % 32);
    if (value) {
        bits[index / 32] |= mask;
    } else {
        bits[index / 32] &= ~mask;
    }
}

// A reused slot comes back with leftovers such as its old dimensions, so add() has to set what a
// new texture needs.
uint32_t TextureMap::newSlot() {
    if (!freeIndices.empty()) {
        const uint32_t index = freeIndices.back();
        freeIndices.pop_back();
        return index;
    }
    const auto index = uint32_t(textures.size());
    textures.emplace_back();
    textureDimensions.emplace_back();
    replacements.push_back(nullptr);
    replacementDimensions.emplace_back();
    if (index % 32 == 0) {
        shiftHalfBits.push_back(0);
        pooledReplacementBits.push_back(0);
    }
    scales.emplace_back();
    hashes.push_back(0);
    versions.push_back(0);
    creationFrames.push_back(0);
    useListPositions.push_back(useList.end());
    return index;
}

// The hash must not be in the map already: the old slot would stay in useList, and its eviction
// would erase the hash entry that now names the new slot.
void TextureMap::add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture) {
    const uint32_t index = newSlot();
    hashToIndex[hash] = index;
    textureDimensions[index] = {float(texture->width), float(texture->height), 1.0f};
    textures[index] = std::move(texture);
    replacements[index] = nullptr;
    setBit(shiftHalfBits, index, false);
    setBit(pooledReplacementBits, index, false);
    scales[index] = {};
    hashes[index] = hash;
    // Counted up, not reset, so a reused slot never repeats the version of its former texture.
    versions[index]++;
    creationFrames[index] = creationFrame;
    version++;
    useList.push_front({index, creationFrame});
    useListPositions[index] = useList.begin();
}

// Null removes the replacement. An unknown hash is ignored, as the texture may have been evicted
// in the meantime.
void TextureMap::replace(uint64_t hash, Texture *replacement, bool shiftHalf, bool pooled) {
    const auto found = hashToIndex.find(hash);
    if (found == hashToIndex.end()) {
        return;
    }
    const uint32_t index = found->second;
    // Set before the early return, so a changed shift takes effect even when the replacement stays
    // the same.
    setBit(shiftHalfBits, index, shiftHalf);
    if (replacements[index] == replacement) {
        return;
    }
    // The old replacement is released while the pooled bit still describes it; the bit is
    // overwritten just below.
    if (replacements[index] != nullptr && bit(pooledReplacementBits, index)) {
        replacementMap.releaseReplacement(replacements[index]);
    }
    replacements[index] = replacement;
    setBit(pooledReplacementBits, index, pooled);
    if (replacement != nullptr) {
        const Texture &uploaded = *textures[index];
        // Replacement size over uploaded size: 256 texels in place of 64 give a scale of 4.
        scales[index] = {float(replacement->width) / float(uploaded.width),
                         float(replacement->height) / float(uploaded.height)};
        replacementDimensions[index] = {float(replacement->width), float(replacement->height),
                                        float(replacement->mipmaps)};
    } else {
        scales[index] = {};
    }
    versions[index]++;
    version++;
    if (pooled && replacement != nullptr) {
        replacementMap.retainReplacement(replacement);
    }
}

// Releases nothing to the pool, so the caller has to clear replacementMap as well, as
// clearReplacements does.
void TextureMap::dropReplacements() {
    for (uint32_t index = 0; index < replacements.size(); index++) {
        if (replacements[index] != nullptr) {
            replacements[index] = nullptr;
            scales[index] = {};
            setBit(shiftHalfBits, index, false);
            setBit(pooledReplacementBits, index, false);
            versions[index]++;
        }
    }
    version++;
}

bool TextureMap::use(uint64_t hash, uint64_t frame, Use &result) {
    result.scale = {};
    result.hasMipmaps = false;
    result.shiftHalf = false;
    const auto found = hashToIndex.find(hash);
    if (found == hashToIndex.end()) {
        result.index = 0;
        return false;
    }
    const uint32_t index = found->second;
    result.index = index;
    const Texture *replacement = replacements[index];
    if (replacementsEnabled && replacement != nullptr) {
        result.replaced = true;
        result.scale = scales[index];
        result.dimensions = replacementDimensions[index];
        result.hasMipmaps = replacement->mipmaps > 1;
        result.shiftHalf = bit(shiftHalfBits, index);
    } else {
        result.replaced = false;
        result.dimensions = textureDimensions[index];
    }
    const auto position = useListPositions[index];
    // A lookup with an older frame cannot move the last use backwards.
    position->lastUse = std::max(position->lastUse, frame);
    // Splicing moves the list node itself, so the stored iterator stays valid.
    useList.splice(useList.begin(), useList, position);
    return true;
}

// The texture is moved to evictedTextures, not destroyed, so that users holding retainEvicted can
// finish with it.
void TextureMap::evictSlot(uint32_t index, std::list<UseEntry>::iterator position, std::vector<uint64_t> &evictedHashes) {
    evictedTextures.push_back(std::move(textures[index]));
    scales[index] = {};
    const uint64_t hash = hashes[index];
    hashes[index] = 0;
    creationFrames[index] = 0;
    freeIndices.push_back(index);
    useListPositions[index] = useList.end();
    hashToIndex.erase(hash);
    evictedHashes.push_back(hash);
    useList.erase(position);
    if (replacements[index] != nullptr && bit(pooledReplacementBits, index)) {
        replacementMap.releaseReplacement(replacements[index]);
    }
    replacements[index] = nullptr;
    setBit(shiftHalfBits, index, false);
    setBit(pooledReplacementBits, index, false);
}

bool TextureMap::evict(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    evictedHashes.clear();
    if (useList.empty()) {
        return false;
    }
    // From the least recently used; every element before one used this frame was used this frame too.
    auto newer = useList.end();
    while (newer != useList.begin()) {
        const auto position = std::prev(newer);
        // Copied, because evictSlot erases the list node.
        const UseEntry entry = *position;
        // A texture may stay unused for as long as it was in use, within the bounds. Created at
        // frame 100 and last used at 150, it goes at 200; last used at 102, it gets the minimum of
        // 8 and goes at 110.
        const uint64_t lifetime = entry.lastUse - creationFrames[entry.index];
        const uint64_t threshold = std::clamp(lifetime, MinimumEvictionFrames, MaximumEvictionFrames);
        // The subtraction is unsigned, so frame must not be earlier than a recorded last use.
        // After an eviction "newer" is still valid, and its predecessor is the next candidate.
        if (frame - entry.lastUse >= threshold) {
            evictSlot(entry.index, position, evictedHashes);
            continue;
        }
        if (entry.lastUse == frame) {
            break;
        }
        newer = position;
    }
    return !evictedHashes.empty();
}

} // namespace Tolvo
