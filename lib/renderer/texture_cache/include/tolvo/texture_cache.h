#pragma once

// Turns the TMEM loads the frame state records into GPU textures, keeps them by hash in the
// texture map and evicts them by frame. An upload thread ("Tolvo Texture") works the queued
// uploads in passes and applies replacement images from texture packs; stream threads ("Tolvo
// Stream") read and upload the images that are streamed.
//
// Lock order: replacementMutex (recursive; held for each whole upload pass and by pack loading
// and clearing) before textureMapMutex, before uploadMutex or streamMutex. uploadMutex,
// streamMutex, streamStatsMutex and uploadPoolMutex guard only their own members; whoever holds
// one takes no other cache lock.

#include "tolvo/render_worker.h"
#include "tolvo/texture_map.h"
#include "tolvo/texture_upload.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace Tolvo {

struct ShaderLibrary;
struct TextureDecodeDescriptorSet;

// Largest sum of the images the loaded packs preload.
constexpr uint64_t MaxPreloadBytes = 512ull << 20;

class TextureCache {
public:
    struct StreamRequest {
        uint32_t packIndex = 0;
        std::string relativePath;
        bool preload = false;
    };

    struct StreamResult {
        std::unique_ptr<Texture> image;
        uint32_t packIndex = 0;
        std::string relativePath;
        bool preload = false;
    };

    // One stream thread with its own copy-queue worker "Tolvo Stream Worker": reads the newest
    // request's file from its pack, decodes and uploads it, and hands the image to the upload
    // thread.
    class StreamThread {
    public:
        explicit StreamThread(TextureCache *cache);
        ~StreamThread();
        StreamThread(const StreamThread &) = delete;
        StreamThread &operator=(const StreamThread &) = delete;

    private:
        void loop();

        std::unique_ptr<RenderWorker> worker;
        TextureCache *cache;
        std::thread thread;
        std::atomic<bool> running;
        std::unique_ptr<drenn::RenderBuffer> uploadBuffer;
    };

    // directWorker ("Texture Direct") runs the decode dispatches, copyWorker ("Texture Copy") the
    // TMEM copies. Starts the upload thread and streamThreadCount stream threads; throws
    // std::system_error when a thread cannot be started.
    TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t streamThreadCount,
                 const ShaderLibrary *shaderLibrary);
    ~TextureCache();
    TextureCache(const TextureCache &) = delete;
    TextureCache &operator=(const TextureCache &) = delete;

    // Queues a copy of the bytes (at most 4096; none when bytes is null or byteCount is not
    // positive) for the upload thread. With decodeTMEM the upload also decodes an RGBA32 texture.
    void queueTMEMUpload(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount, int32_t width,
                         int32_t height, int32_t tlut, const TileDescriptor &loadTile, bool decodeTMEM);
    // Returns once every queued upload has been processed.
    void waitForUploads();
    // Marks the texture used in the frame and reports it.
    bool lookupTexture(uint64_t hash, uint64_t frame, TextureMap::Use &use);
    bool findTexture(uint64_t hash, uint64_t frame, uint32_t &textureIndex);
    // Null for an index past the slots or a free slot.
    Texture *getTexture(uint32_t textureIndex);
    bool evictTextures(uint64_t frame, std::vector<uint64_t> &evictedHashes);
    // Evicted textures stay alive from the first retain until the last release.
    void retainEvicted();
    void releaseEvicted();
    // Drops queued stream requests when asked, then waits until no stream thread is busy.
    void waitForStreamThreads(bool clearQueue);
    void setReplacementPoolLimit(uint64_t bytes);

    // ---- Texture packs ----
    // Replaces every loaded pack by the list's, later entries taking precedence. False, with
    // nothing of the list loaded, at the first entry that does not open. A database or low-mip
    // cache that fails leaves its pack loaded without it. Returns once the preloads are read.
    bool loadTexturePacks(const std::vector<ReplacementDirectory> &directories);
    bool loadReplacementFolder(const ReplacementDirectory &directory);
    // No slot shows a replacement afterwards; streams in flight finish first.
    void clearReplacements();
    // Writes the single folder pack's database as its "tolvo.json", keeping the previous one as
    // "tolvo.json.old"; false without a single folder pack or when writing fails.
    bool saveReplacementDatabase();

    // Appends the replacement of the newest pack that lists the texture to matches, with the
    // texture's own key as its hash. hash is the texture's key; the other fields are its stored
    // upload, hashed again for packs of older hash versions when tmemHashable. onlyHash, when not
    // 0, skips packs whose hash for the texture differs. The caller holds textureMapMutex.
    void matchReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &tile,
                          const std::vector<uint8_t> &tmemBytes, bool tmemHashable,
                          std::vector<ReplacementResolvedPath> &matches, uint64_t onlyHash) const;
    // Whether any loaded pack lists the hash, taken unchanged for every pack.
    bool hasReplacement(uint64_t hash) const;
    // Matches every cached texture again (only against packs whose hash for it is onlyHash,
    // when not 0) and wakes the upload thread to apply them. The caller holds textureMapMutex.
    void rematchReplacements(bool clearMatches, uint64_t onlyHash);
    // Stores an edited database entry and re-resolves pack 0's file of its hash. The caller
    // holds textureMapMutex; single folder pack only.
    void updateReplacementEntry(uint64_t hash, ReplacementTexture entry);

    // ---- Inspector ----
    // Mean microseconds of the stream reads so far, 0 before any.
    uint64_t averageStreamTime();
    void replacementPoolStats(uint64_t &used, uint64_t &cached, uint64_t &limit);
    // The editing operations act only while a single folder pack is loaded.
    void setDefaultShift(ReplacementShift shift);
    void setDefaultOperation(ReplacementOperation operation);
    // Nothing for a hash the database does not list.
    void setTextureShift(uint64_t hash, ReplacementShift shift);
    void setTextureOperation(uint64_t hash, ReplacementOperation operation);
    // Keeps the entries that name a path or whose hash found a file.
    void removeUnusedEntries();
    // Points the hash at an image of the folder pack (path relative to it, '\\' or '/'); false,
    // changing nothing, without a single folder pack or when the file is missing or does not decode.
    bool replaceTexture(uint64_t hash, const std::string &relativePath, ReplacementShift shift);

    // Read only under textureMapMutex (the framebuffer renderer copies its snapshot so).
    TextureMap textureMap;
    mutable std::mutex textureMapMutex;

private:
    // Sets up the slot resources: a staging buffer and a decode descriptor set per upload.
    void prepareUploadSlots(size_t count);
    void uploadThreadLoop();
    void uploadPass();
    void stopThreads();
    // The upload pass's own steps, in order: wait for work, take it, create each upload's TMEM
    // texture with its bytes staged, record the copies and decode targets (matching each upload),
    // submit the copies, record the decodes, and publish the textures with their replacements.
    struct NewTexture;
    void waitForUploadWork();
    void takeUploadWork(std::vector<TextureUpload> &uploads, std::vector<ReplacementResolvedPath> &matches,
                        std::vector<StreamResult> &results);
    std::vector<NewTexture> createTMEMTextures(const std::vector<TextureUpload> &uploads,
                                               std::vector<drenn::RenderTextureBarrier> &copyBarriers);
    void recordTMEMCopies(const std::vector<TextureUpload> &uploads, std::vector<NewTexture> &newTextures,
                          std::vector<ReplacementResolvedPath> &matches,
                          std::vector<drenn::RenderTextureBarrier> &decodeBarriers);
    void submitCopies();
    void recordDecodes(const std::vector<TextureUpload> &uploads, const std::vector<NewTexture> &newTextures,
                       const std::vector<drenn::RenderTextureBarrier> &decodeBarriers,
                       std::vector<drenn::RenderTextureBarrier> &finalBarriers);
    struct Application;
    void publishTextures(std::vector<NewTexture> &newTextures, const std::vector<Application> &applications,
                         size_t uploadCount);
    // The upload pass's steps for replacements: hands stream results over, then resolves the
    // matches into images to apply.
    void takeStreamResults(std::vector<StreamResult> &results, std::vector<ReplacementResolvedPath> &matches,
                           std::vector<drenn::RenderTextureBarrier> &finalBarriers);
    void resolveMatches(const std::vector<ReplacementResolvedPath> &matches, std::vector<Application> &applications,
                        std::vector<drenn::RenderTextureBarrier> &finalBarriers);
    // Opens every entry into the given vectors; false (message printed) at the first that fails.
    static bool openPacks(const std::vector<ReplacementDirectory> &directories,
                          std::vector<std::unique_ptr<FileSystem>> &fileSystems, bool &singleFolderPack);
    // What pack loading reads and resolves before it takes textureMapMutex, so that texture
    // lookups go on meanwhile.
    struct PackFiles {
        std::vector<std::unique_ptr<FileSystem>> fileSystems;
        bool singleFolderPack = false;
        std::vector<ReplacementResolvedPathMap> resolvedPaths;
        std::vector<uint32_t> packHashVersions;
        std::vector<std::unordered_set<std::string>> requestedPaths;
        std::vector<uint32_t> hashVersions;
        // The single folder pack's database; a new one when it has none.
        ReplacementDatabase database;
        LowMipTextureMap lowMipTextures;
        uint64_t lowMipBytes = 0;
    };
    // Reads every opened pack's database and low-mip cache, uploading the low mips.
    void readPackFiles(PackFiles &packs);
    // Hands an image to the upload thread.
    void queueStreamResult(StreamResult result);

    const ShaderLibrary *shaderLibrary;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementResolvedPath> pendingMatches;
    std::vector<StreamResult> streamResults;
    std::vector<std::unique_ptr<drenn::RenderBuffer>> uploadBuffers;
    std::vector<std::unique_ptr<drenn::RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets;
    std::mutex uploadMutex;
    std::condition_variable uploadCondition;
    std::condition_variable uploadsDoneCondition;
    std::recursive_mutex replacementMutex;
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<StreamRequest> streamQueue;
    std::mutex streamMutex;
    std::condition_variable streamCondition;
    int32_t activeStreamThreads = 0;
    // Bytes of the images preloaded for the loaded packs, under streamMutex. Preloads stay until
    // the packs are cleared: past MaxPreloadBytes the others are not preloaded but load when a
    // texture first uses them, as images that can be evicted.
    uint64_t preloadedBytes = 0;
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::mutex streamStatsMutex;
    uint64_t streamLoadMicroseconds = 0;
    uint64_t streamLoadCount = 0;
    RenderWorker *directWorker;
    RenderWorker *copyWorker;
    // For the uploads of pack loading and replaceTexture, on the copy worker's queue.
    std::unique_ptr<drenn::RenderCommandList> copyCommandList;
    std::unique_ptr<drenn::RenderCommandFence> copyFence;
    std::unique_ptr<drenn::RenderCommandSemaphore> uploadSemaphore;
    std::unique_ptr<drenn::RenderPool> uploadPool;
    std::mutex uploadPoolMutex;
    int32_t evictedTexturesLockCount = 0;
};

} // namespace Tolvo
