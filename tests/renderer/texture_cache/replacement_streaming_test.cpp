#include "tolvo/texture_cache.h"

#include "image_files.h"
#include "pack_files.h"
#include "recording_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace Tolvo;
using tolvo_test::Bytes;
using tolvo_test::GatedFileSystem;

Bytes png(uint32_t size, uint8_t seed) {
    return tolvo_test::makePNG(size, size, 6, tolvo_test::patternBytes(size * size * 4, seed));
}

// Bytes a PNG of that size stages: rows of 4 x size bytes at a pitch of 256.
uint64_t stagedSize(uint32_t size) { return uint64_t(size) * ((size * 4 + 255) / 256 * 256); }

void queueTexture(TextureCache &cache, uint64_t hash, uint64_t frame) {
    cache.queueTMEMUpload(hash, frame, nullptr, 0, 4, 4, 0, TileDescriptor(), false);
}

// Polls until the texture shows a replacement of that width.
bool waitForReplacement(TextureCache &cache, uint64_t hash, uint64_t frame, float width) {
    for (int i = 0; i < 5000; i++) {
        TextureMap::Use use;
        if (cache.lookupTexture(hash, frame, use) && use.replaced && use.dimensions.width == width) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A folder pack of images "<n>.png" (n 8 texels wide) listed under the hash n, loaded alone;
// its file system is then wrapped so that the test decides when reads go on.
struct StreamingPack {
    tolvo_test::ScratchFolder folder{"tolvo-streaming"};
    GatedFileSystem *gate = nullptr;

    void load(TextureCache &cache, const std::vector<tolvo_test::DatabaseEntry> &entries) {
        for (const auto &entry : entries) {
            tolvo_test::writeFile(folder / (entry.path + ".png"), png(8, uint8_t(entry.path[0])));
        }
        tolvo_test::writeFile(folder / "tolvo.json", tolvo_test::databaseText(entries));
        ASSERT_TRUE(cache.loadReplacementFolder({folder.path(), ""}));
        std::lock_guard lock(cache.textureMapMutex);
        auto &fileSystem = cache.textureMap.replacementMap.fileSystems[0];
        auto gated = std::make_unique<GatedFileSystem>(std::move(fileSystem));
        gate = gated.get();
        fileSystem = std::move(gated);
    }
};

TEST(ReplacementStreaming, OneThreadServesQueuedRequestsNewestFirst) {
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    EXPECT_EQ(cache.averageStreamTime(), 0u);
    StreamingPack pack;
    pack.load(cache, {{hashToString(1), "1"}, {hashToString(2), "2"}, {hashToString(3), "3"}, {hashToString(4), "4"}});
    // A file gone after loading is asked for, read as missing, and gives nothing.
    std::filesystem::remove(pack.folder / "4.png");

    pack.gate->close();
    for (uint64_t hash = 1; hash <= 4; hash++) {
        queueTexture(cache, hash, 0);
    }
    cache.waitForUploads();
    // The thread holds the request it took first; the others were queued behind it.
    pack.gate->waitForReads(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pack.gate->release();
    for (uint64_t hash = 1; hash <= 3; hash++) {
        EXPECT_TRUE(waitForReplacement(cache, hash, 0, 8.0f)) << hash;
    }
    pack.gate->waitForReads(4);
    std::vector<std::string> reads = pack.gate->readPaths();
    ASSERT_EQ(reads.size(), 4u);
    std::vector<std::string> rest = {"4.png", "3.png", "2.png", "1.png"};
    rest.erase(std::find(rest.begin(), rest.end(), reads[0]));
    EXPECT_EQ(std::vector<std::string>(reads.begin() + 1, reads.end()), rest);
    // Every read is timed, the missing file's too.
    EXPECT_GT(cache.averageStreamTime(), 0u);

    TextureMap::Use use;
    ASSERT_TRUE(cache.lookupTexture(4, 0, use));
    EXPECT_FALSE(use.replaced);
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementMap &map = cache.textureMap.replacementMap;
    // The failed path stays requested, its match waiting.
    EXPECT_EQ(map.requestedPaths[0].count("4.png"), 1u);
    EXPECT_EQ(map.pendingPaths[0].count("4.png"), 1u);
    EXPECT_EQ(map.pendingPaths[0].count("1.png"), 0u);
}

TEST(ReplacementStreaming, TwoTexturesWaitingForOneFileQueueOneRequest) {
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    StreamingPack pack;
    pack.load(cache, {{hashToString(1), "same"}, {hashToString(2), "same"}});
    queueTexture(cache, 1, 0);
    queueTexture(cache, 2, 0);
    EXPECT_TRUE(waitForReplacement(cache, 1, 0, 8.0f));
    EXPECT_TRUE(waitForReplacement(cache, 2, 0, 8.0f));
    EXPECT_EQ(pack.gate->readPaths(), std::vector<std::string>{"same.png"});
    std::lock_guard lock(cache.textureMapMutex);
    const TextureMap &map = cache.textureMap;
    EXPECT_EQ(map.replacements[map.hashToIndex.at(1)], map.replacements[map.hashToIndex.at(2)]);
}

TEST(ReplacementStreaming, WithoutPoolRoomUnusedImagesGoAndStreamAgain) {
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    cache.setReplacementPoolLimit(0);
    StreamingPack pack;
    pack.load(cache, {{hashToString(1), "a"}, {hashToString(2), "p", "preload"}});
    queueTexture(cache, 1, 0);
    queueTexture(cache, 2, 0);
    ASSERT_TRUE(waitForReplacement(cache, 1, 0, 8.0f));
    ASSERT_TRUE(waitForReplacement(cache, 2, 0, 8.0f));
    uint64_t used = 0, cached = 0, limit = 1;
    cache.replacementPoolStats(used, cached, limit);
    // In use or preloaded: nothing can go, whatever the limit.
    EXPECT_EQ(used, 2 * stagedSize(8));
    EXPECT_EQ(cached, 2 * stagedSize(8));
    EXPECT_EQ(limit, 0u);

    // Both slots evicted: the streamed image is unreferenced and goes at the end of the next
    // pass, the preload stays.
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache.evictTextures(8, evicted));
    queueTexture(cache, 99, 8);
    cache.waitForUploads();
    {
        std::lock_guard lock(cache.textureMapMutex);
        const ReplacementMap &map = cache.textureMap.replacementMap;
        EXPECT_EQ(map.findLoaded(0, "a.png"), nullptr);
        EXPECT_NE(map.findLoaded(0, "p.png"), nullptr);
        EXPECT_EQ(map.requestedPaths[0].count("a.png"), 0u);
        EXPECT_EQ(map.poolCached, stagedSize(8));
        EXPECT_EQ(map.poolUsed, stagedSize(8));
    }
    queueTexture(cache, 1, 9);
    queueTexture(cache, 2, 9);
    EXPECT_TRUE(waitForReplacement(cache, 1, 9, 8.0f));
    EXPECT_TRUE(waitForReplacement(cache, 2, 9, 8.0f));
    const std::vector<std::string> reads = pack.gate->readPaths();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "a.png"), 2);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "p.png"), 0);
}

TEST(ReplacementStreaming, DestroyingTheCacheMidReadLetsTheReadAndItsUploadFinish) {
    test_support::RecordingDevice device;
    RenderWorker direct(&device, "Texture Direct", drenn::RenderCommandListType::DIRECT);
    RenderWorker copy(&device, "Texture Copy", drenn::RenderCommandListType::COPY);
    ShaderLibrary library(false, false);
    auto cache = std::make_unique<TextureCache>(&direct, &copy, 1, &library);
    StreamingPack pack;
    pack.load(*cache, {{hashToString(1), "a"}});
    GatedFileSystem *gate = pack.gate;
    gate->close();
    queueTexture(*cache, 1, 0);
    gate->waitForReads(1);
    size_t texturesBefore;
    {
        std::lock_guard lock(device.mutex);
        texturesBefore = device.textures.size();
    }

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        cache.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    gate->release();
    destroyer.join();
    // The image was decoded and uploaded before the thread was joined.
    std::lock_guard lock(device.mutex);
    EXPECT_EQ(device.textures.size(), texturesBefore + 1);
    EXPECT_EQ(device.textures.back().width, 8u);
}

} // namespace
