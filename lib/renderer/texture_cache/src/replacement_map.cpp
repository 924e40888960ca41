/*
 * Owns the loaded replacement textures and keeps the pooled ones within a memory limit.
 * insertLoaded stores a texture under a key made from pack and path, and retainReplacement and
 * releaseReplacement count its uses. A pooled texture without uses waits in poolOrder, from whose
 * back trimPool evicts. poolCached sums the pooled textures, used or not, and poolUsed those in
 * use. Textures leave through a deferred list, so the caller decides when they are destroyed.
 */
#include "tolvo/replacement_map.h"

#include <xxhash.h>

#include <cstdio>
#include <exception>
#include <ostream>

namespace Tolvo {

// The pack index goes in front as four bytes, lowest first, so equal paths in two packs hash
// different input and the result does not depend on the machine's byte order. Index 258 gives the
// bytes 2, 1, 0, 0.
uint64_t replacementKey(uint32_t packIndex, const std::string &relativePath) {
    std::string bytes(4 + relativePath.size(), '\0');
    for (int i = 0; i < 4; i++) {
        bytes[size_t(i)] = char(packIndex >> (8 * i));
    }
    bytes.replace(4, relativePath.size(), relativePath);
    return XXH3_64bits(bytes.data(), bytes.size());
}

// A pooled texture starts without uses at the front of poolOrder, so trimPool may evict it before
// its first retain. One that is not pooled stays out of poolIndex, which exempts it from use
// counting and eviction.
void ReplacementMap::insertLoaded(std::unique_ptr<Texture> texture, uint32_t packIndex,
                                  const std::string &relativePath, bool pooled) {
    const uint64_t key = replacementKey(packIndex, relativePath);
    Texture *image = texture.get();
    LoadedReplacement &entry = loadedTextures[key];
    entry.packIndex = packIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    entry.references = 0;
    entry.poolPosition.reset();
    if (pooled) {
        poolOrder.push_front(image);
        entry.poolPosition = poolOrder.begin();
        poolIndex[image] = key;
        poolCached += image->memorySize;
    }
}

Texture *ReplacementMap::findLoaded(uint32_t packIndex, const std::string &relativePath) const {
    const auto found = loadedTextures.find(replacementKey(packIndex, relativePath));
    return found != loadedTextures.end() ? found->second.texture.get() : nullptr;
}

void ReplacementMap::retainReplacement(Texture *texture) {
    const auto pooled = poolIndex.find(texture);
    if (pooled == poolIndex.end()) {
        return;
    }
    LoadedReplacement &entry = loadedTextures.at(pooled->second);
    // The first use takes the texture out of poolOrder, which protects it from trimPool. Further
    // uses only raise the count, so its memory enters poolUsed once.
    if (entry.references == 0) {
        if (entry.poolPosition) {
            poolOrder.erase(*entry.poolPosition);
            entry.poolPosition.reset();
        }
        poolUsed += texture->memorySize;
    }
    entry.references++;
}

void ReplacementMap::releaseReplacement(Texture *texture) {
    const auto pooled = poolIndex.find(texture);
    if (pooled == poolIndex.end()) {
        return;
    }
    LoadedReplacement &entry = loadedTextures.at(pooled->second);
    if (entry.references == 0) {
        return;
    }
    entry.references--;
    // The last release puts the texture at the front, making it the last candidate for eviction.
    // Its memory stays in poolCached because it is still loaded.
    if (entry.references == 0) {
        poolOrder.push_front(texture);
        entry.poolPosition = poolOrder.begin();
        poolUsed -= texture->memorySize;
    }
}

// Evicts from the back, where the texture unused for longest lies. With a limit of 100 and three
// unused textures of 40, one goes and 80 remain. If the textures in use alone exceed the limit,
// the loop ends with an empty poolOrder.
void ReplacementMap::trimPool(std::vector<std::unique_ptr<Texture>> &deferred) {
    while (poolCached > poolLimit && !poolOrder.empty()) {
        Texture *texture = poolOrder.back();
        const auto pooled = poolIndex.find(texture);
        const auto loaded = loadedTextures.find(pooled->second);
        LoadedReplacement &entry = loaded->second;
        // Forgets that the path was requested, so that it can be asked for and loaded again. This
        // must come before the entry that holds the path is erased.
        if (entry.packIndex < requestedPaths.size()) {
            requestedPaths[entry.packIndex].erase(entry.relativePath);
        }
        poolCached -= texture->memorySize;
        deferred.push_back(std::move(entry.texture));
        loadedTextures.erase(loaded);
        poolIndex.erase(pooled);
        poolOrder.pop_back();
    }
}

// Hands over the textures before the containers are emptied, as clearing them first would destroy
// the textures at once. The database and the pool limit are kept.
void ReplacementMap::clear(std::vector<std::unique_ptr<Texture>> &deferred) {
    for (auto &[key, entry] : loadedTextures) {
        deferred.push_back(std::move(entry.texture));
    }
    for (auto &[path, lowMip] : lowMipTextures) {
        deferred.push_back(std::move(lowMip.texture));
    }
    loadedTextures.clear();
    poolIndex.clear();
    poolOrder.clear();
    lowMipTextures.clear();
    directories.clear();
    hashVersions.clear();
    // The packs go too: a cleared map lists nothing, and no per-pack index outlives its vectors.
    fileSystems.clear();
    resolvedPaths.clear();
    packHashVersions.clear();
    requestedPaths.clear();
    pendingPaths.clear();
    singleFolderPack = false;
    poolUsed = 0;
    poolCached = 0;
}

bool ReplacementMap::writeDatabase(std::ostream &stream) const {
    try {
        // The text is complete before its first byte is written, so a JSON error leaves the stream
        // without half a database.
        stream << replacementDatabaseToText(database);
        stream.flush();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "JSON writing error: %s\n", e.what());
        return false;
    }
    return !stream.bad();
}

} // namespace Tolvo
