#pragma once

// Turns the TMEM loads the frame state records into GPU textures, keeps them by hash in the
// texture map and evicts them by frame. An upload thread ("Tolvo Texture") works the queued
// uploads in passes; stream threads ("Tolvo Stream") wait for replacement images to read.
//
// Lock order: replacementMutex (recursive; held for each whole upload pass) before
// textureMapMutex, before uploadMutex or streamMutex. uploadMutex, streamMutex and
// uploadPoolMutex guard only their own members; whoever holds one takes no other cache lock.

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
#include <vector>

namespace Tolvo {

struct ShaderLibrary;
struct TextureDecodeDescriptorSet;

class TextureCache {
public:
    struct StreamRequest {
        uint32_t packIndex = 0;
        std::string relativePath;
        bool preload = false;
    };

    // One stream thread with its own copy-queue worker "Tolvo Stream Worker".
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

    // Appends the replacement of the newest pack that lists the texture to matches, with the
    // texture's own key as its hash. hash is the texture's key; the other fields are its stored
    // upload, hashed again for packs of older hash versions when tmemHashable. onlyHash, when not
    // 0, skips packs whose hash for the texture differs. The caller holds textureMapMutex.
    void matchReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &tile,
                          const std::vector<uint8_t> &tmemBytes, bool tmemHashable,
                          std::vector<ReplacementResolvedPath> &matches, uint64_t onlyHash) const;
    // Whether any loaded pack lists the hash, taken unchanged for every pack.
    bool hasReplacement(uint64_t hash) const;

    // Read only under textureMapMutex (the framebuffer renderer copies its snapshot so).
    TextureMap textureMap;
    mutable std::mutex textureMapMutex;

private:
    // Sets up the slot resources: a staging buffer and a decode descriptor set per upload.
    void prepareUploadSlots(size_t count);
    void uploadThreadLoop();
    void uploadPass();
    void stopThreads();

    const ShaderLibrary *shaderLibrary;
    std::vector<TextureUpload> uploadQueue;
    std::vector<std::unique_ptr<drenn::RenderBuffer>> uploadBuffers;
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
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    RenderWorker *directWorker;
    RenderWorker *copyWorker;
    std::unique_ptr<drenn::RenderCommandSemaphore> uploadSemaphore;
    std::unique_ptr<drenn::RenderPool> uploadPool;
    std::mutex uploadPoolMutex;
    int32_t evictedTexturesLockCount = 0;
};

} // namespace Tolvo
