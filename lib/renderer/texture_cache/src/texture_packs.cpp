// Loading, clearing and saving texture packs, and the inspector's edits of a folder pack.

#include "tolvo/texture_cache.h"

#include "tolvo/thread.h"
#include "tolvo/tmem_hash.h"

#include "vesk/file_backup.h"
#include "vesk/json_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <set>

namespace Tolvo {

namespace {

namespace fs = std::filesystem;

bool isMissing(const std::error_code &ec) {
    return ec.value() == ENOENT || ec.value() == ENOTDIR || ec.value() == ENAMETOOLONG;
}

fs::file_status packStatus(const fs::path &path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec && !isMissing(ec)) {
        throw fs::filesystem_error("status", path, ec);
    }
    return ec ? fs::file_status(fs::file_type::not_found) : status;
}

// The pack's database file: "tolvo.json", or a file at the root with that name in another
// letter case, as packs are recognised when they are installed.
std::string findDatabase(const FileSystem &fileSystem) {
    if (fileSystem.getSize(ReplacementDatabaseFilename) > 0) {
        return ReplacementDatabaseFilename;
    }
    const std::string wanted = ReplacementDatabaseFilename;
    auto end = fileSystem.end();
    for (auto it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        const std::string &path = it->current();
        if (path.size() == wanted.size() &&
            std::equal(path.begin(), path.end(), wanted.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
            })) {
            return path;
        }
    }
    return {};
}

// A database of some ten thousand entries takes a few megabytes; its parsed form many times that.
constexpr uint64_t MaxDatabaseSize = 64ull << 20;

bool loadWhole(const FileSystem &fileSystem, const std::string &path, std::vector<uint8_t> &bytes,
               uint64_t maxSize = UINT64_MAX) {
    if (path.empty()) {
        return false;
    }
    const uint64_t size = fileSystem.getSize(path);
    if (size == 0 || size > maxSize) {
        return false;
    }
    bytes.resize(size);
    return fileSystem.load(path, bytes.data(), bytes.size());
}

// False when the pack has no database or its text is no JSON within the size and depth limits;
// a document of the wrong shape throws the library's type error.
bool readDatabase(const FileSystem &fileSystem, std::vector<uint8_t> &bytes, ReplacementDatabase &database) {
    nlohmann::json document;
    if (!loadWhole(fileSystem, findDatabase(fileSystem), bytes, MaxDatabaseSize)) {
        return false;
    }
    if (!vesk::parse_json(bytes, document)) {
        std::fprintf(stderr, "JSON parsing error: the pack's database is no valid JSON or nests too deep.\n");
        return false;
    }
    database = document.get<ReplacementDatabase>();
    return true;
}

std::string normalizeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The pack database's files: written as ".new", the previous database kept as ".old", and a
// link in the pack replaced rather than written through.
const vesk::BackupNames DatabaseFileNames = {.temporary = ".new", .backup = ".old", .follow_links = false};

// The inspector's edits of the single folder pack's defaults: they apply to every texture the
// pack's files resolve, which are matched again. Nothing without a single folder pack.
template <typename Edit>
void editDefaults(TextureCache &cache, Edit edit) {
    std::lock_guard lock(cache.textureMapMutex);
    ReplacementMap &map = cache.textureMap.replacementMap;
    if (!map.singleFolderPack) {
        return;
    }
    edit(map);
    cache.rematchReplacements(false, 0);
}

// The inspector's edits of one entry of the single folder pack's database; nothing without a
// single folder pack or for a hash the database does not list.
template <typename Edit>
void editListedEntry(TextureCache &cache, uint64_t hash, Edit edit) {
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementMap &map = cache.textureMap.replacementMap;
    if (!map.singleFolderPack) {
        return;
    }
    ReplacementTexture entry = map.database.getReplacement(hash);
    if (entry.hashes.tolvo.empty()) {
        return;
    }
    edit(entry);
    cache.updateReplacementEntry(hash, std::move(entry));
}

} // namespace

bool TextureCache::openPacks(const std::vector<ReplacementDirectory> &directories,
                             std::vector<std::unique_ptr<FileSystem>> &fileSystems, bool &singleFolderPack) {
    for (const ReplacementDirectory &directory : directories) {
        // Only a regular file is opened as an archive: mapping anything else could block or fail.
        if (packStatus(directory.path).type() == fs::file_type::regular) {
            std::unique_ptr<FileSystem> archive = FileSystemZip::create(directory.path, directory.baseFolder);
            if (archive == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
            fileSystems.push_back(std::move(archive));
            continue;
        }
        if (packStatus(directory.path).type() != fs::file_type::directory) {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
        std::unique_ptr<FileSystem> folder = FileSystemDirectory::create(directory.path);
        if (folder == nullptr) {
            std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
            return false;
        }
        fileSystems.push_back(std::move(folder));
        if (directories.size() == 1) {
            singleFolderPack = true;
        }
    }
    return true;
}

void TextureCache::readPackFiles(PackFiles &packs) {
    const size_t packCount = packs.fileSystems.size();
    packs.resolvedPaths.resize(packCount);
    packs.packHashVersions.assign(packCount, 0);
    packs.requestedPaths.resize(packCount);
    std::set<uint32_t> versions;
    std::vector<std::unique_ptr<drenn::RenderBuffer>> stagingBuffers;
    std::vector<uint8_t> bytes;
    copyCommandList->begin();
    // Newest first: of a path in several low-mip caches the newest pack's texture stays.
    for (size_t pack = packCount; pack-- > 0;) {
        const FileSystem &fileSystem = *packs.fileSystems[pack];
        // Looking for the database walks the pack, which fails on a folder that cannot be read;
        // like a damaged database, that leaves the pack without replacements.
        try {
            ReplacementDatabase database;
            if (readDatabase(fileSystem, bytes, database)) {
                const uint32_t version = database.configuration.hashVersion;
                if (version <= TMEMHashVersion) {
                    database.resolvePaths(fileSystem, uint32_t(pack), packs.resolvedPaths[pack],
                                          &packs.requestedPaths[pack]);
                    packs.packHashVersions[pack] = version;
                    versions.insert(version);
                    if (packs.singleFolderPack) {
                        packs.database = std::move(database);
                    }
                }
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        }
        if (loadWhole(fileSystem, ReplacementLowMipCacheFilename, bytes)) {
            stagingBuffers.emplace_back();
            if (!LowMipCache::load(copyWorker->device, copyCommandList.get(), bytes.data(), bytes.size(),
                                   stagingBuffers.back(), packs.lowMipTextures, packs.lowMipBytes)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        }
    }
    copyCommandList->end();
    if (!packs.lowMipTextures.empty()) {
        const drenn::RenderCommandList *lists[] = {copyCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copyFence.get());
        copyWorker->commandQueue->waitForCommandFence(copyFence.get());
    }
    packs.hashVersions.assign(versions.begin(), versions.end());
}

bool TextureCache::loadTexturePacks(const std::vector<ReplacementDirectory> &directories) {
    std::lock_guard replacementLock(replacementMutex);
    clearReplacements();
    // The packs are opened, read and resolved before the texture map is locked.
    PackFiles packs;
    const bool opened = openPacks(directories, packs.fileSystems, packs.singleFolderPack);
    if (opened) {
        readPackFiles(packs);
    }

    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    map.directories = directories;
    if (!opened) {
        return false;
    }
    const size_t packCount = packs.fileSystems.size();
    map.singleFolderPack = packs.singleFolderPack;
    if (packs.singleFolderPack) {
        map.database = std::move(packs.database);
    }
    map.fileSystems = std::move(packs.fileSystems);
    map.resolvedPaths = std::move(packs.resolvedPaths);
    map.packHashVersions = std::move(packs.packHashVersions);
    map.requestedPaths = std::move(packs.requestedPaths);
    map.pendingPaths.assign(packCount, {});
    map.hashVersions = std::move(packs.hashVersions);
    map.lowMipTextures = std::move(packs.lowMipTextures);
    map.poolUsed += packs.lowMipBytes;
    map.poolCached += packs.lowMipBytes;

    bool queued = false;
    {
        std::lock_guard lock(streamMutex);
        preloadedBytes = 0;
        for (uint32_t pack = 0; pack < packCount; pack++) {
            for (const std::string &path : map.requestedPaths[pack]) {
                streamQueue.push_back({pack, path, true});
                queued = true;
            }
        }
    }
    if (queued && !streamThreads.empty()) {
        streamCondition.notify_all();
        // Done when every request was taken and no thread works: a thread woken late would
        // otherwise still find requests queued.
        while (true) {
            {
                std::lock_guard lock(streamMutex);
                if (streamQueue.empty() && activeStreamThreads < 1) {
                    break;
                }
            }
            Thread::sleepMilliseconds(1);
        }
    }
    rematchReplacements(true, 0);
    return true;
}

bool TextureCache::loadReplacementFolder(const ReplacementDirectory &directory) {
    return loadTexturePacks({directory});
}

void TextureCache::clearReplacements() {
    std::lock_guard replacementLock(replacementMutex);
    waitForStreamThreads(true);
    {
        std::lock_guard lock(streamStatsMutex);
        streamLoadMicroseconds = 0;
        streamLoadCount = 0;
    }
    {
        // Matches name packs about to go, so they go too.
        std::lock_guard lock(uploadMutex);
        streamResults.clear();
        pendingMatches.clear();
    }
    std::lock_guard mapLock(textureMapMutex);
    textureMap.dropReplacements();
    textureMap.replacementMap.clear(textureMap.evictedTextures);
}

bool TextureCache::saveReplacementDatabase() {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap &map = textureMap.replacementMap;
    if (!map.singleFolderPack || map.directories.empty()) {
        return false;
    }
    const fs::path databasePath = map.directories.front().path / ReplacementDatabaseFilename;
    std::ofstream stream = vesk::open_output_file_with_backup(databasePath, std::ios::binary, DatabaseFileNames);
    if (!stream.is_open() || !map.writeDatabase(stream)) {
        return false;
    }
    stream.close();
    return !stream.fail() && vesk::finalize_output_file_with_backup(databasePath, DatabaseFileNames);
}

// ---- Inspector ----------------------------------------------------------------------------

uint64_t TextureCache::averageStreamTime() {
    std::lock_guard lock(streamStatsMutex);
    return streamLoadCount > 0 ? streamLoadMicroseconds / streamLoadCount : 0;
}

void TextureCache::replacementPoolStats(uint64_t &used, uint64_t &cached, uint64_t &limit) {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap &map = textureMap.replacementMap;
    used = map.poolUsed;
    cached = map.poolCached;
    limit = map.poolLimit;
}

void TextureCache::setDefaultShift(ReplacementShift shift) {
    editDefaults(*this, [shift](ReplacementMap &map) {
        map.database.configuration.defaultShift = shift;
        map.database.resolveShifts(map.resolvedPaths[0]);
    });
}

void TextureCache::setDefaultOperation(ReplacementOperation operation) {
    editDefaults(*this, [operation](ReplacementMap &map) {
        map.database.configuration.defaultOperation = operation;
        map.database.resolveOperations(map.resolvedPaths[0]);
    });
}

void TextureCache::setTextureShift(uint64_t hash, ReplacementShift shift) {
    editListedEntry(*this, hash, [shift](ReplacementTexture &entry) { entry.shift = shift; });
}

void TextureCache::setTextureOperation(uint64_t hash, ReplacementOperation operation) {
    editListedEntry(*this, hash, [operation](ReplacementTexture &entry) { entry.operation = operation; });
}

void TextureCache::removeUnusedEntries() {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    if (!map.singleFolderPack) {
        return;
    }
    const ReplacementResolvedPathMap &resolved = map.resolvedPaths[0];
    std::vector<ReplacementTexture> kept;
    for (ReplacementTexture &texture : map.database.textures) {
        const auto found = resolved.find(stringToHash(texture.hashes.tolvo));
        if (!texture.path.empty() || (found != resolved.end() && !found->second.relativePath.empty())) {
            kept.push_back(std::move(texture));
        }
    }
    map.database.textures = std::move(kept);
    map.database.buildHashIndex();
}

bool TextureCache::replaceTexture(uint64_t hash, const std::string &relativePath, ReplacementShift shift) {
    while (true) {
        {
            std::lock_guard lock(streamMutex);
            if (activeStreamThreads < 1) {
                break;
            }
        }
        Thread::sleepMilliseconds(1);
    }
    waitForUploads();

    // The copy list is pack loading's too, which uses it before it takes the map's lock.
    std::lock_guard replacementLock(replacementMutex);
    std::lock_guard lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    if (!map.singleFolderPack) {
        return false;
    }
    // Read as it is stored: pack paths use '/'.
    const std::string path = normalizeSeparators(relativePath);
    const FileSystem &fileSystem = *map.fileSystems[0];
    std::vector<uint8_t> bytes;
    if (!loadWhole(fileSystem, path, bytes)) {
        return false;
    }
    Texture *loaded = map.findLoaded(0, path);
    std::unique_ptr<Texture> image;
    if (loaded == nullptr) {
        std::unique_ptr<drenn::RenderBuffer> stagingBuffer;
        copyCommandList->begin();
        image = loadTextureFromBytes(copyWorker->device, copyCommandList.get(), bytes, stagingBuffer);
        copyCommandList->end();
        if (image == nullptr) {
            return false;
        }
        const drenn::RenderCommandList *lists[] = {copyCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copyFence.get());
        copyWorker->commandQueue->waitForCommandFence(copyFence.get());
    }

    ReplacementTexture entry;
    entry.path = removeKnownExtension(path);
    entry.hashes.tolvo = hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    map.database.addTexture(entry);

    ReplacementResolvedPath resolved;
    resolved.packIndex = 0;
    resolved.hash = hash;
    resolved.relativePath = path;
    resolved.operation = map.database.resolveOperation(entry.path, ReplacementOperation::Auto);
    resolved.databaseOperation = ReplacementOperation::Auto;
    resolved.shift = map.database.resolveShift(entry.path, shift);
    resolved.databaseShift = shift;
    map.resolvedPaths[0][hash] = resolved;

    {
        std::lock_guard uploadLock(uploadMutex);
        if (loaded != nullptr) {
            pendingMatches.push_back(resolved);
        } else {
            streamResults.push_back({std::move(image), 0, path, false});
            map.pendingPaths[0].emplace(path, resolved);
        }
    }
    uploadCondition.notify_all();
    return true;
}

} // namespace Tolvo
