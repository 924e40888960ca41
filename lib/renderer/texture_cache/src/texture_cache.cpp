/*
 * Feeds the texture map from two sources: raw TMEM bytes queued by the caller, and replacement
 * images that stream threads read from packs. Both end in queues guarded by uploadMutex, followed
 * by a wake-up of uploadCondition, while streamQueue and the count of busy stream threads belong
 * to streamMutex. Lookups and eviction work on the map itself under textureMapMutex. Where locks
 * nest, textureMapMutex comes before uploadMutex. Stream threads must be idle before packs change,
 * because they read pack files without a cache lock.
 */
#include "tolvo/texture_cache.h"

#include "tolvo/descriptor_sets.h"
#include "tolvo/timestamp.h"
#include "tolvo/thread.h"
#include "tolvo/tmem_hash.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Tolvo {

namespace {

// Bounds the bytes copied into a queued upload and sizes the buffer that matchReplacement hashes.
constexpr int32_t MaxUploadBytes = 4096;

} // namespace

TextureCache::StreamThread::StreamThread(TextureCache *cache)
    : worker(std::make_unique<RenderWorker>(cache->directWorker->device, "Tolvo Stream Worker",
                                            drenn::RenderCommandListType::COPY)),
      cache(cache), running(true) {
    // Started in the body, after every member is initialised, because loop() uses them at once.
    thread = std::thread(&StreamThread::loop, this);
}

TextureCache::StreamThread::~StreamThread() {
    running.exchange(false);
    {
        // Under the lock, so a thread between its check and its wait cannot miss the wake-up.
        std::lock_guard lock(cache->streamMutex);
    }
    cache->streamCondition.notify_all();
    // A request in progress is finished first; only then may the buffer and worker that loop()
    // uses be released.
    thread.join();
    uploadBuffer.reset();
    worker.reset();
}

void TextureCache::StreamThread::loop() {
    Thread::setCurrentThreadName("Tolvo Stream");
    Thread::setCurrentThreadPriority(Thread::Priority::BelowNormal);
    std::vector<uint8_t> bytes;
    while (running) {
        StreamRequest request;
        bool taken = false;
        {
            std::unique_lock lock(cache->streamMutex);
            // The constructor counts every thread as busy beforehand, so the first pass only marks
            // this one idle; later passes undo the increment below. Each "continue" in the loop
            // leads back here.
            cache->activeStreamThreads--;
            cache->streamCondition.wait(lock, [this] { return !running || !cache->streamQueue.empty(); });
            cache->activeStreamThreads++;
            // Newest first.
            if (!cache->streamQueue.empty()) {
                request = std::move(cache->streamQueue.back());
                cache->streamQueue.pop_back();
                // A preload beyond the budget is taken off the queue and dropped, while other
                // requests ignore the budget. The size is added only after loading, so this
                // decides whether a load may start and is no exact cap.
                taken = !request.preload || cache->preloadedBytes < MaxPreloadBytes;
            }
        }
        if (!taken || request.relativePath.empty()) {
            continue;
        }

        // Pack changes wait for every stream thread to be idle before they replace a file
        // system, so the pack is read without a cache lock.
        const Timestamp start = Timestamp::now();
        const FileSystem &fileSystem = *cache->textureMap.replacementMap.fileSystems[request.packIndex];
        const uint64_t size = fileSystem.getSize(request.relativePath);
        bool read = false;
        if (size > 0) {
            bytes.resize(size);
            read = fileSystem.load(request.relativePath, bytes.data(), bytes.size());
        }
        {
            std::lock_guard lock(cache->streamStatsMutex);
            cache->streamLoadMicroseconds += start.elapsedMicroseconds();
            cache->streamLoadCount++;
        }
        // A missing, empty or unreadable file yields no result, though it still counts in the load
        // statistics.
        if (!read) {
            continue;
        }
        worker->commandList->begin();
        std::unique_ptr<Texture> image =
            loadTextureFromBytes(worker->device, worker->commandList.get(), bytes, uploadBuffer);
        // Closed even when decoding failed, so that the next request can begin the list again;
        // only a list with an image is executed.
        worker->commandList->end();
        if (image != nullptr) {
            worker->execute();
            // The copy must be finished before the image is handed on and before the next request
            // reuses uploadBuffer.
            worker->wait();
            if (request.preload) {
                std::lock_guard lock(cache->streamMutex);
                cache->preloadedBytes += image->memorySize;
            }
            cache->queueStreamResult({std::move(image), request.packIndex, request.relativePath, request.preload});
        }
    }
}

TextureCache::TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t streamThreadCount,
                           const ShaderLibrary *shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    copyCommandList = copyWorker->commandQueue->createCommandList();
    copyFence = copyWorker->device->createCommandFence();
    uploadSemaphore = directWorker->device->createCommandSemaphore();
    uploadPool = directWorker->device->createPool({
        .heapType = drenn::RenderHeapType::UPLOAD,
        .minBlockCount = 0,
        .maxBlockCount = 0,
        .useLinearAlgorithm = true,
        .allowOnlyBuffers = true,
    });
    // Stays 0 until the busy count is raised, so the handler takes back only what was added. If
    // the third of 4 threads fails to start, 4 - 2 = 2 are subtracted and the two running threads
    // count themselves idle.
    uint32_t counted = 0;
    try {
        uploadThreadRunning = true;
        uploadThread = std::thread(&TextureCache::uploadThreadLoop, this);
        {
            std::lock_guard lock(streamMutex);
            activeStreamThreads = int32_t(streamThreadCount);
        }
        counted = streamThreadCount;
        for (uint32_t i = 0; i < streamThreadCount; i++) {
            streamThreads.push_back(std::make_unique<StreamThread>(this));
        }
    } catch (...) {
        // Threads never started are not waited for.
        {
            std::lock_guard lock(streamMutex);
            activeStreamThreads -= int32_t(counted - streamThreads.size());
        }
        // The destructor does not run for a constructor that throws, so the threads already
        // running have to be joined here.
        stopThreads();
        throw;
    }
}

TextureCache::~TextureCache() {
    stopThreads();
    decodeDescriptorSets.clear();
    uploadBuffers.clear();
    replacementUploadBuffers.clear();
    uploadPool.reset();
    uploadSemaphore.reset();
    copyFence.reset();
    copyCommandList.reset();
}

// The wait for idle has to precede the clearing of streamThreads: a thread that leaves its loop
// stays counted as busy, so a wait after that would not end.
void TextureCache::stopThreads() {
    waitForStreamThreads(true);
    streamThreads.clear();
    // Not joinable when the constructor failed before this thread was started.
    if (uploadThread.joinable()) {
        uploadThreadRunning.exchange(false);
        {
            std::lock_guard lock(uploadMutex);
        }
        uploadCondition.notify_all();
        uploadThread.join();
    }
}

// Polls until no stream thread is busy. With clearQueue, requests not yet taken are dropped, but
// one in progress runs to its end and may still queue a result, so clearReplacements empties
// streamResults afterwards. Callers must hold neither streamMutex nor uploadMutex, which the
// threads need to finish.
void TextureCache::waitForStreamThreads(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard lock(streamMutex);
        streamQueue.clear();
    }
    // Threads still being started count as busy until they first wait.
    while (true) {
        int32_t active;
        {
            std::lock_guard lock(streamMutex);
            active = activeStreamThreads;
        }
        if (active <= 0) {
            return;
        }
        Thread::sleepMilliseconds(1);
    }
}

void TextureCache::queueStreamResult(StreamResult result) {
    {
        std::lock_guard lock(uploadMutex);
        streamResults.push_back(std::move(result));
    }
    uploadCondition.notify_all();
}

void TextureCache::setReplacementPoolLimit(uint64_t bytes) {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.poolLimit = bytes;
}

// Copies the bytes, so the caller may overwrite its TMEM as soon as this returns. Null or a count
// of zero or less queues an upload without bytes, and a count of 6000 keeps the first 4096.
void TextureCache::queueTMEMUpload(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount,
                                   int32_t width, int32_t height, int32_t tlut, const TileDescriptor &loadTile,
                                   bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = uint32_t(width);
    upload.height = uint32_t(height);
    upload.tlut = uint32_t(tlut);
    upload.loadTile = loadTile;
    upload.decodeTMEM = decodeTMEM;
    if (bytes != nullptr && byteCount > 0) {
        // Each upload slot stages at most the size of TMEM.
        upload.bytes.assign(bytes, bytes + std::min(byteCount, MaxUploadBytes));
    }
    {
        std::lock_guard lock(uploadMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadCondition.notify_all();
}

// Waits for uploadQueue alone; stream results and pending matches may still be outstanding on
// return.
void TextureCache::waitForUploads() {
    std::unique_lock lock(uploadMutex);
    uploadsDoneCondition.wait(lock, [this] { return uploadQueue.empty(); });
}

bool TextureCache::lookupTexture(uint64_t hash, uint64_t frame, TextureMap::Use &use) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.use(hash, frame, use);
}

// A hit also refreshes the texture's last use, which delays its eviction. A miss gives index 0,
// which is a valid slot too, so the return value must be checked.
bool TextureCache::findTexture(uint64_t hash, uint64_t frame, uint32_t &textureIndex) {
    std::lock_guard lock(textureMapMutex);
    TextureMap::Use use;
    const bool found = textureMap.use(hash, frame, use);
    textureIndex = use.index;
    return found;
}

// Null for an index out of range or a slot whose texture was evicted. The pointer outlives the
// lock but not the texture, so users of evicted textures need retainEvicted.
Texture *TextureCache::getTexture(uint32_t textureIndex) {
    std::lock_guard lock(textureMapMutex);
    return textureIndex < textureMap.textures.size() ? textureMap.textures[textureIndex].get() : nullptr;
}

bool TextureCache::evictTextures(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.evict(frame, evictedHashes);
}

void TextureCache::retainEvicted() {
    std::lock_guard lock(textureMapMutex);
    evictedTexturesLockCount++;
}

// Pairs with retainEvicted. Evicted textures are destroyed here only when the last holder lets go,
// so nested holders keep them alive for each other.
void TextureCache::releaseEvicted() {
    std::lock_guard lock(textureMapMutex);
    evictedTexturesLockCount--;
    if (evictedTexturesLockCount == 0) {
        textureMap.evictedTextures.clear();
    }
}

// Appends at most one match, from the last pack that has one. The caller holds textureMapMutex,
// plus the lock of whatever list "matches" is. A nonzero onlyHash limits the search to packs in
// whose hash version the texture has that hash.
void TextureCache::matchReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                    const TileDescriptor &tile, const std::vector<uint8_t> &tmemBytes,
                                    bool tmemHashable, std::vector<ReplacementResolvedPath> &matches,
                                    uint64_t onlyHash) const {
    const ReplacementMap &map = textureMap.replacementMap;
    // The texture's hash under each version the packs declare, each computed once.
    uint64_t versionHashes[TMEMHashVersion + 1] = {};
    for (uint32_t version : map.hashVersions) {
        if (version > TMEMHashVersion) {
            continue;
        }
        // A texture not decoded from TMEM has no tile data to hash again, so its own hash serves
        // every version; for the current version the hash is already the right one.
        if (!tmemHashable || version == TMEMHashVersion) {
            versionHashes[version] = hash;
        } else if (version > 0) {
            // Zero-filled to full size, since the stored bytes may be shorter than the TMEM that
            // hashTMEM is given.
            std::array<uint8_t, MaxUploadBytes> tmem = {};
            std::memcpy(tmem.data(), tmemBytes.data(), std::min(tmemBytes.size(), tmem.size()));
            versionHashes[version] = hashTMEM(tmem.data(), tile, uint16_t(width), uint16_t(height), int32_t(tlut), version);
        }
    }
    for (size_t pack = map.resolvedPaths.size(); pack-- > 0;) {
        uint32_t version = pack < map.packHashVersions.size() ? map.packHashVersions[pack] : 0;
        // A pack with an unsupported version gets hash 0 instead of an index past the end of
        // versionHashes.
        uint64_t packHash = version <= TMEMHashVersion ? versionHashes[version] : 0;
        if (onlyHash != 0 && packHash != onlyHash) {
            continue;
        }
        auto it = map.resolvedPaths[pack].find(packHash);
        if (it != map.resolvedPaths[pack].end()) {
            ReplacementResolvedPath match = it->second;
            // The pack's entry may be keyed by an older version's hash, whereas the texture map
            // finds its slots by the current one.
            match.hash = hash;
            matches.push_back(std::move(match));
            return;
        }
    }
}

// Compares the hash as given, without converting it to each pack's version as matchReplacement
// does.
bool TextureCache::hasReplacement(uint64_t hash) const {
    std::lock_guard lock(textureMapMutex);
    const std::vector<ReplacementResolvedPathMap> &packs = textureMap.replacementMap.resolvedPaths;
    for (size_t pack = packs.size(); pack-- > 0;) {
        if (packs[pack].count(hash) != 0) {
            return true;
        }
    }
    return false;
}

// Queues matches for the textures already in the map. The caller must hold textureMapMutex, which
// is not taken here. Without clearMatches the new matches are added behind those still pending.
void TextureCache::rematchReplacements(bool clearMatches, uint64_t onlyHash) {
    {
        std::lock_guard lock(uploadMutex);
        if (clearMatches) {
            pendingMatches.clear();
        }
        for (uint32_t index = 0; index < textureMap.textures.size(); index++) {
            const Texture *texture = textureMap.textures[index].get();
            if (texture == nullptr) {
                continue;
            }
            matchReplacement(textureMap.hashes[index], texture->width, texture->height, texture->tlut,
                             texture->loadTile, texture->bytesTMEM, texture->decodeTMEM, pendingMatches, onlyHash);
        }
    }
    uploadCondition.notify_all();
}

// Needs textureMapMutex held and addresses pack 0, the single folder pack. The database is updated
// even when no file resolves for the hash; only a resolved one is matched again.
void TextureCache::updateReplacementEntry(uint64_t hash, ReplacementTexture entry) {
    ReplacementMap &map = textureMap.replacementMap;
    map.database.addTexture(entry);
    if (map.resolvedPaths.empty()) {
        return;
    }
    const auto found = map.resolvedPaths[0].find(hash);
    if (found == map.resolvedPaths[0].end()) {
        return;
    }
    ReplacementResolvedPath &resolved = found->second;
    // The database fields keep the entry's own values, the other two what the database resolves
    // them to for this path.
    resolved.databaseOperation = entry.operation;
    resolved.databaseShift = entry.shift;
    resolved.operation = map.database.resolveOperation(resolved.relativePath, entry.operation);
    resolved.shift = map.database.resolveShift(resolved.relativePath, entry.shift);
    rematchReplacements(false, hash);
}

} // namespace Tolvo
