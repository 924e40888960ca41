#pragma once

// The loaded texture packs as the texture cache looks them up: per pack (by its position in the
// list loaded, later packs taking precedence) its file system, the hash version its database
// declares, its table of replacement files by texture hash and the files asked for; across
// packs the loaded replacement images, the pool that drops streamed images no slot shows once a
// byte limit is passed, and the low-mip textures. Guarded by the cache's texture-map lock.

#include "tolvo/file_system.h"
#include "tolvo/low_mip_cache.h"
#include "tolvo/replacement_database.h"
#include "tolvo/texture.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tolvo {

// One entry of a pack list: a folder, or an archive with the folder inside it that is the root.
struct ReplacementDirectory {
    std::filesystem::path path;
    std::string baseFolder;
};

struct LoadedReplacement {
    uint32_t packIndex = 0;
    std::string relativePath;
    std::unique_ptr<Texture> texture;
    // Slots of the texture map showing this image that hold a pool reference on it.
    uint32_t references = 0;
    // Set while the image is pooled and unreferenced.
    std::optional<std::list<Texture *>::iterator> poolPosition;
};

using ReplacementPendingPaths = std::unordered_multimap<std::string, ReplacementResolvedPath>;

struct ReplacementMap {
    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap &) = delete;
    ReplacementMap &operator=(const ReplacementMap &) = delete;

    // Takes the image; pooled images (streamed on demand, droppable) enter the pool unreferenced.
    // The file must not be loaded yet.
    void insertLoaded(std::unique_ptr<Texture> texture, uint32_t packIndex, const std::string &relativePath,
                      bool pooled);
    Texture *findLoaded(uint32_t packIndex, const std::string &relativePath) const;
    // Whether the image is a pooled entry (only those take references).
    bool isPooled(const Texture *texture) const { return poolIndex.count(texture) != 0; }
    // A slot takes or drops its pool reference; images outside the pool are not counted.
    void retainReplacement(Texture *texture);
    void releaseReplacement(Texture *texture);
    // Drops unreferenced pooled images, released longest ago first, while the cached bytes
    // exceed the limit. Dropped images go to deferred: recorded frames may still sample them.
    void trimPool(std::vector<std::unique_ptr<Texture>> &deferred);
    // Drops every loaded and low-mip image into deferred and forgets the packs with their file
    // systems; the limit and the database stay.
    void clear(std::vector<std::unique_ptr<Texture>> &deferred);
    // database as JSON, indented by 4, with a closing line feed; false when the stream fails.
    bool writeDatabase(std::ostream &stream) const;

    // By the key of (pack index, relative path).
    std::unordered_map<uint64_t, LoadedReplacement> loadedTextures;
    // Pooled images only.
    std::unordered_map<const Texture *, uint64_t> poolIndex;
    // Pooled images without references, the one inserted or released last first.
    std::list<Texture *> poolOrder;
    // The distinct hash versions of the loaded packs, ascending.
    std::vector<uint32_t> hashVersions;
    LowMipTextureMap lowMipTextures;
    // Per pack, at its index.
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    // Per pack: its replacement files by the hash its database wrote.
    std::vector<ReplacementResolvedPathMap> resolvedPaths;
    // Per pack: its database's hash version, 0 when it has none.
    std::vector<uint32_t> packHashVersions;
    // Per pack: files loaded or queued for loading.
    std::vector<std::unordered_set<std::string>> requestedPaths;
    // Per pack: matches waiting for the file being streamed.
    std::vector<ReplacementPendingPaths> pendingPaths;
    // The list last loaded.
    std::vector<ReplacementDirectory> directories;
    // Bytes that cannot be dropped now (referenced pooled images, preloads, low mips).
    uint64_t poolUsed = 0;
    // Bytes of every loaded image and low mip.
    uint64_t poolCached = 0;
    uint64_t poolLimit = 0;
    // The single folder pack's database, which the inspector edits.
    ReplacementDatabase database;
    bool singleFolderPack = false;
};

// XXH3-64 of the pack index (4 bytes, little-endian) followed by the path's bytes.
uint64_t replacementKey(uint32_t packIndex, const std::string &relativePath);

} // namespace Tolvo
