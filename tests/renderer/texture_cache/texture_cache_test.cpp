/*
 * Checks a texture cache from three sides: the threads it owns, what it records for each upload,
 * and how long evicted textures live. Tests queue uploads under a hash, wait for the upload thread
 * to publish them in the texture map, then find them by that hash. The first part runs on a
 * recording device, which keeps names, descriptions and commands for inspection. The last part
 * runs on a real Vulkan device and compares decoded pixels with values worked out on the CPU. Code
 * that reads the map's containers directly holds textureMapMutex while it does so.
 */
#include "tolvo/texture_cache.h"

#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

#include "recording_cache.h"
#include "tile_descriptors.h"
#include "test_support/recording_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Tolvo::TextureCache;
using Tolvo::TextureMap;
using Tolvo::TileDescriptor;
using test_support::RecordingCommandList;

using tolvo_test::tile;

// Repeats the top bits in the low ones so that the 5-bit range fills the 8-bit range: 31 gives 248
// | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
uint8_t expand5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

// Red, green and blue take five bits each from the top and alpha is the lowest bit, so 0x8421 has
// 16 in each colour and becomes 132, 132, 132, 255.
Bytes rgba16ToRGBA32(uint16_t word) {
    return {expand5((word >> 11) & 31), expand5((word >> 6) & 31), expand5((word >> 1) & 31), uint8_t(word & 1 ? 255 : 0)};
}

// Writes a 16-bit texel of row y, as TMEM holds it: odd rows have the two words of each
// 8-byte group exchanged.
void putTexel16(uint8_t *tmem, uint32_t rowStart, uint32_t y, uint32_t x, uint16_t value) {
    uint32_t at = x * 2;
    // Flipping bit 2 trades bytes 0-3 with bytes 4-7: in an odd row texel 1 goes to byte 6 and
    // texel 3 to byte 2.
    if (y % 2 == 1) at ^= 4;
    // The high byte comes first whatever the byte order of the host.
    tmem[rowStart + at] = uint8_t(value >> 8);
    tmem[rowStart + at + 1] = uint8_t(value);
}

// Lists the threads of this process through Linux's /proc. A thread that ends between the
// directory read and the open leaves its name empty, which matches none of the names counted here.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

// Compares whole names. Linux keeps at most 15 characters of a thread name, and both names
// searched for below fit in that.
size_t countNamed(const std::vector<std::string> &names, const std::string &name) {
    return size_t(std::count(names.begin(), names.end(), name));
}

// ---- Without a GPU -------------------------------------------------------------------------

TEST(TextureCacheThreads, DestroyingRightAfterConstructionJoinsEveryThread) {
    // The device, workers and library are declared before the caches, so they outlive each cache
    // that holds pointers to them.
    test_support::RecordingDevice device;
    Tolvo::RenderWorker direct(&device, "Texture Direct", drenn::RenderCommandListType::DIRECT);
    Tolvo::RenderWorker copy(&device, "Texture Copy", drenn::RenderCommandListType::COPY);
    Tolvo::ShaderLibrary library(false, false);
    // Destroys each cache at once, when its threads may not have reached their first wait yet. A
    // lost stop signal would show up as a hang here.
    for (int round = 0; round < 20; round++) {
        TextureCache cache(&direct, &copy, 3, &library);
    }
    {
        TextureCache cache(&direct, &copy, 3, &library);
        cache.waitForStreamThreads(false);  // every stream thread has started and waits
        // Named by the threads themselves once they run; the upload thread names itself first thing.
        // Threads of the caches above may still be listed for a moment after their join.
        std::vector<std::string> names;
        // The first countNamed call refreshes the snapshot and the second reads that same one, so
        // both counts describe one moment. After 5000 polls the loop gives up and the checks below
        // report the last snapshot.
        for (int i = 0; i < 5000 && (countNamed(names = threadNames(), "Tolvo Texture") != 1 ||
                                     countNamed(names, "Tolvo Stream") != 3); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(countNamed(names, "Tolvo Texture"), 1u);
        EXPECT_EQ(countNamed(names, "Tolvo Stream"), 3u);
    }
    // A joined thread can stay listed for a moment while the kernel releases it.
    std::vector<std::string> after = threadNames();
    // Runs after the inner scope has destroyed the last cache, so the counts can only fall towards
    // 0.
    for (int i = 0; i < 5000 && countNamed(after, "Tolvo Texture") + countNamed(after, "Tolvo Stream") > 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        after = threadNames();
    }
    EXPECT_EQ(countNamed(after, "Tolvo Texture"), 0u);
    EXPECT_EQ(countNamed(after, "Tolvo Stream"), 0u);
}

TEST(TextureCacheUploads, RecordedCopiesNamesAndDecodeDispatches) {
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    const Bytes tmem(4096, 0x5A);
    const TileDescriptor rgba16 = tile(0, 2, 2, 0);
    cache.waitForUploads();  // empty queue: returns at once

    // The three uploads cover the cases apart: bytes with decoding, no bytes at all, and bytes
    // without decoding. The last argument asks for the RGBA32 texture.
    cache.queueTMEMUpload(1, 10, tmem.data(), 4096, 8, 4, 0, rgba16, true);
    cache.queueTMEMUpload(2, 10, nullptr, 0, 16, 16, 0, TileDescriptor(), false);
    cache.queueTMEMUpload(3, 10, tmem.data(), 4096, 20, 9, 0, rgba16, false);
    cache.waitForUploads();

    // One name per texture, from numbers shared by the whole process.
    std::vector<std::string> names;
    {
        // The recording device is also written from the cache's threads, so its lists are copied
        // out under its mutex.
        std::lock_guard lock(recording.device.mutex);
        names = recording.device.textureNames;
    }
    // Earlier tests in the same process may have used up numbers, so the first one is read from
    // the recorded names. The minimum is needed because three TMEM names are expected; there is
    // one RGBA32 name.
    uint32_t tmemFirst = UINT32_MAX, rgbaFirst = 0;
    for (const std::string &name : names) {
        uint32_t number = 0;
        if (std::sscanf(name.c_str(), "Texture Cache TMEM #%u", &number) == 1) tmemFirst = std::min(tmemFirst, number);
        if (std::sscanf(name.c_str(), "Texture Cache RGBA32 #%u", &number) == 1) rgbaFirst = number;
    }
    const std::vector<std::string> firstPass = {
        "Texture Cache TMEM #" + std::to_string(tmemFirst), "Texture Cache TMEM #" + std::to_string(tmemFirst + 1),
        "Texture Cache TMEM #" + std::to_string(tmemFirst + 2), "Texture Cache RGBA32 #" + std::to_string(rgbaFirst)};
    // The passes may split the three uploads; names come in creation order within each.
    std::vector<std::string> sorted = names, expected = firstPass;
    // Sorting both lists leaves the interleaving of TMEM and RGBA32 names open, which depends on
    // how the uploads were split into passes.
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    // The texture without bytes has a one-texel TMEM image and no copy; the undecoded one no
    // RGBA32 texture.
    TextureMap::Use use;
    ASSERT_TRUE(cache.lookupTexture(2, 10, use));
    const Tolvo::Texture *empty = cache.getTexture(use.index);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->texture, nullptr);
    EXPECT_EQ(empty->format, drenn::RenderFormat::R8_UINT);
    // The dimensions are those given when the upload was queued, not those of the one-texel image
    // that stands behind it.
    EXPECT_FLOAT_EQ(use.dimensions.width, 16.0f);
    EXPECT_FLOAT_EQ(use.dimensions.height, 16.0f);
    ASSERT_TRUE(cache.lookupTexture(3, 10, use));
    EXPECT_EQ(cache.getTexture(use.index)->texture, nullptr);
    // The texture keeps its own copy of the queued bytes, here the full 4096.
    EXPECT_EQ(cache.getTexture(use.index)->bytesTMEM, tmem);
    ASSERT_TRUE(cache.lookupTexture(1, 10, use));
    const Tolvo::Texture *decoded = cache.getTexture(use.index);
    EXPECT_NE(decoded->texture, nullptr);
    EXPECT_EQ(decoded->format, drenn::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(decoded->creationFrame, 10u);
    // An index past the three textures gives null instead of reading outside the list.
    EXPECT_EQ(cache.getTexture(99), nullptr);

    std::vector<drenn::RenderTextureDesc> textures;
    {
        std::lock_guard lock(recording.device.mutex);
        textures = recording.device.textures;
    }
    // Three TMEM images and one RGBA32 texture.
    ASSERT_EQ(textures.size(), 4u);
    size_t oneTexel = 0, storage = 0;
    for (const auto &desc : textures) {
        if (desc.dimension == drenn::RenderTextureDimension::TEXTURE_1D && desc.width == 1) oneTexel++;
        // The decode shader writes its result, so the RGBA32 texture carries both flags. Its size
        // is the 8x4 queued for hash 1.
        if (desc.flags == (drenn::RenderTextureFlag::STORAGE | drenn::RenderTextureFlag::UNORDERED_ACCESS)) {
            storage++;
            EXPECT_EQ(desc.width, 8u);
            EXPECT_EQ(desc.height, 4u);
        }
    }
    EXPECT_EQ(oneTexel, 1u);
    EXPECT_EQ(storage, 1u);
    const auto &copyList = static_cast<RecordingCommandList &>(*recording.copyWorker.commandList);
    // Hashes 1 and 3 brought bytes and need a copy each; hash 2 brought none.
    EXPECT_EQ(copyList.named("copyTextureRegion").size(), 2u);
    const auto &directList = static_cast<RecordingCommandList &>(*recording.directWorker.commandList);
    const auto dispatches = directList.named("dispatch");
    // Only hash 1 asked for decoding, and its 8x4 texels fit in a single 1x1 thread group
    // dispatch.
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].groups[0], 1u);
    EXPECT_EQ(dispatches[0].groups[1], 1u);

    // A cache made later continues the numbers; an undecoded upload takes no RGBA32 number.
    tolvo_test::RecordingTextureCache later;
    // Waiting after each upload puts them in separate passes, which fixes the order of the names
    // and allows a plain comparison. If the first cache used TMEM numbers 1 to 3, these two
    // uploads get 4 and 5.
    later.cache.queueTMEMUpload(4, 11, nullptr, 0, 4, 4, 0, TileDescriptor(), false);
    later.cache.waitForUploads();
    later.cache.queueTMEMUpload(5, 11, tmem.data(), 4096, 4, 4, 0, rgba16, true);
    later.cache.waitForUploads();
    EXPECT_EQ(later.device.textureNames,
              (std::vector<std::string>{"Texture Cache TMEM #" + std::to_string(tmemFirst + 3),
                                        "Texture Cache TMEM #" + std::to_string(tmemFirst + 4),
                                        "Texture Cache RGBA32 #" + std::to_string(rgbaFirst + 1)}));
}

TEST(TextureCacheUploads, BytesPastTheSizeOfTMEMAreNotStaged) {
    tolvo_test::RecordingTextureCache recording;
    // 6000 bytes is more than the 4096 of TMEM, so the stored copy must end at 4096.
    const Bytes large(6000, 1);
    recording.cache.queueTMEMUpload(1, 0, large.data(), int32_t(large.size()), 4, 4, 0, TileDescriptor(), false);
    // A negative size counts as no bytes. The texture is still created and can be found by its
    // hash.
    recording.cache.queueTMEMUpload(2, 0, large.data(), -5, 4, 4, 0, TileDescriptor(), false);
    recording.cache.waitForUploads();
    uint32_t index = 0;
    ASSERT_TRUE(recording.cache.findTexture(1, 0, index));
    EXPECT_EQ(recording.cache.getTexture(index)->bytesTMEM.size(), 4096u);
    ASSERT_TRUE(recording.cache.findTexture(2, 0, index));
    EXPECT_TRUE(recording.cache.getTexture(index)->bytesTMEM.empty());
}

TEST(TextureCacheEvicted, TexturesStayUntilTheLastRelease) {
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    cache.queueTMEMUpload(1, 0, nullptr, 0, 4, 4, 0, TileDescriptor(), false);
    cache.waitForUploads();
    uint32_t index = 0;
    ASSERT_TRUE(cache.findTexture(1, 0, index));
    const Tolvo::Texture *texture = cache.getTexture(index);

    // Retains are counted: with two of them, the first release below must leave the evicted
    // texture in place.
    cache.retainEvicted();
    cache.retainEvicted();
    std::vector<uint64_t> evicted;
    // The texture was last used in frame 0 and is old enough to go by frame 8. Its hash is
    // reported through the vector.
    ASSERT_TRUE(cache.evictTextures(8, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{1});
    // Compares addresses without reading through the old pointer, so it stays valid to call after
    // the texture is gone. The size test comes first and keeps held[0] from being read on an empty
    // list.
    auto heldTexture = [&] {
        std::lock_guard lock(cache.textureMapMutex);
        const auto &held = cache.textureMap.evictedTextures;
        return held.size() == 1 && held[0].get() == texture;
    };
    EXPECT_TRUE(heldTexture());
    cache.releaseEvicted();
    EXPECT_TRUE(heldTexture());
    cache.releaseEvicted();
    EXPECT_FALSE(heldTexture());
}

// Uploads, lookups and evictions from the graphics thread, a workload thread and the upload
// thread at once; the thread-sanitizer build checks the locking.
TEST(TextureCacheThreads, UploadsLookupsAndEvictionsFromSeveralThreads) {
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    std::atomic<uint64_t> frame{0};
    std::atomic<bool> done{false};
    std::thread workload([&] {
        // A fixed seed repeats the same sequence of hashes; the interleaving with the other
        // threads still varies.
        std::mt19937 random(3);
        while (!done) {
            // Lookups run between a retain and a release, so a texture evicted meanwhile by the
            // main thread is kept until this round ends.
            cache.retainEvicted();
            TextureMap::Use use;
            for (int i = 0; i < 16; i++) {
                if (cache.lookupTexture(random() % 64, frame, use)) {
                    // Each upload in this test is 4x4, so a hit with another width would mean a
                    // torn or wrong entry.
                    EXPECT_FLOAT_EQ(use.dimensions.width, 4.0f);
                }
            }
            cache.releaseEvicted();
        }
    });
    std::vector<uint64_t> evicted;
    for (uint64_t f = 1; f <= 200; f++) {
        frame = f;
        cache.retainEvicted();
        // Visits up to four hashes a frame, 16 apart: frame 70 takes 6, 22, 38 and 54, while frame
        // 60 takes just 60. Hashes come round again after their eviction and are uploaded anew.
        for (uint64_t hash = f % 64; hash < 64; hash += 16) {
            uint32_t index = 0;
            if (!cache.findTexture(hash, f, index)) {
                bool queued;
                {
                    // A hash that the map still knows is not queued a second time.
                    std::lock_guard lock(cache.textureMapMutex);
                    queued = cache.textureMap.hashToIndex.count(hash) != 0;
                }
                if (!queued) cache.queueTMEMUpload(hash, f, nullptr, 0, 4, 4, 0, TileDescriptor(), false);
            }
        }
        // Publishes this frame's uploads before evicting, so the next frame's check of the map
        // sees them.
        cache.waitForUploads();
        cache.evictTextures(f, evicted);
        cache.releaseEvicted();
    }
    // Must come before the join, because the workload loop has no other way to end.
    done = true;
    workload.join();
    std::lock_guard lock(cache.textureMapMutex);
    // Each hash in the map must have exactly one entry in the use list; a lost or doubled update
    // under contention would make the sizes differ.
    EXPECT_EQ(cache.textureMap.hashToIndex.size(), cache.textureMap.useList.size());
}

// ---- On lavapipe ---------------------------------------------------------------------------

class TextureCacheVulkan : public drenn_test::VulkanDeviceTest {
protected:
    // The base class creates the device that everything here is built on, and the common shaders
    // are set up before the cache that decodes with them.
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        library = std::make_unique<Tolvo::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        direct = std::make_unique<Tolvo::RenderWorker>(device.get(), "Texture Direct", drenn::RenderCommandListType::DIRECT);
        copy = std::make_unique<Tolvo::RenderWorker>(device.get(), "Texture Copy", drenn::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
    }
    // Goes in reverse order of creation: the cache holds plain pointers to the workers and the
    // library, and all of them depend on the device that the base class releases last.
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        VulkanDeviceTest::TearDown();
    }

    // Reads back the RGBA32 texture of a hash. Without one it returns empty bytes, so a comparison
    // with expected pixels fails instead of crashing.
    Bytes decoded(uint64_t hash, uint64_t frame, uint32_t width, uint32_t height) {
        TextureMap::Use use;
        EXPECT_TRUE(cache->lookupTexture(hash, frame, use));
        Tolvo::Texture *texture = cache->getTexture(use.index);
        if (texture == nullptr || texture->texture == nullptr) return {};
        return readTexture(*texture->texture, width, height, drenn::RenderFormat::R8G8B8A8_UNORM);
    }

    std::unique_ptr<Tolvo::ShaderLibrary> library;
    std::unique_ptr<Tolvo::RenderWorker> direct, copy;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(TextureCacheVulkan, RGBA16AndCI4TMEMImagesDecodeToRGBA32) {
    uint8_t tmem[4096] = {};
    // RGBA16, 4x2 at word 0, one word per row.
    const uint16_t rgba16[2][4] = {{0xF801, 0x07C1, 0x003F, 0xFFFE}, {0x8421, 0x1234, 0xABCD, 0x0001}};
    // The first row holds opaque red, green and blue, then white with alpha 0; the second row goes
    // through the word exchange.
    for (uint32_t y = 0; y < 2; y++) {
        for (uint32_t x = 0; x < 4; x++) putTexel16(tmem, y * 8, y, x, rgba16[y][x]);
    }
    // CI4, 4x2 at word 4 with palette 1 of RGBA16 entries.
    const uint8_t indices[2][4] = {{0, 1, 2, 15}, {3, 3, 1, 0}};
    for (uint32_t y = 0; y < 2; y++) {
        for (uint32_t x = 0; x < 4; x++) {
            // Word 4 is byte 32 and a byte holds two texels. Texel 2 of row 1 falls at 32 + 8 + 1
            // = 41, and the exchange moves it to 45.
            uint32_t at = 32 + y * 8 + x / 2;
            if (y % 2 == 1) at ^= 4;
            // The even texel takes the high half of the byte, so indices 2 and 15 share 0x2F. The
            // OR relies on the zeroed array.
            tmem[at] |= uint8_t(x % 2 == 0 ? indices[y][x] << 4 : indices[y][x]);
        }
    }
    const uint16_t palette[16] = {0xF801, 0x07C1, 0x003F, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5555};
    for (uint32_t k = 0; k < 16; k++) {
        // Palettes fill the upper half of TMEM from byte 2048. Each entry occupies an 8-byte word,
        // so palette 1 starts 16 * 8 = 128 bytes in, and its entry 15 lies at 2296.
        tmem[2048 + 128 + k * 8] = uint8_t(palette[k] >> 8);
        tmem[2048 + 128 + k * 8 + 1] = uint8_t(palette[k]);
    }

    // Both uploads pass the same 4096 bytes; the tile alone selects the region and the format.
    cache->queueTMEMUpload(0x16, 5, tmem, 4096, 4, 2, 0, tile(0, 2, 1, 0), true);
    cache->queueTMEMUpload(0xC4, 5, tmem, 4096, 4, 2, 0x8000, tile(2, 0, 1, 4, 1), true);
    cache->waitForUploads();

    Bytes expected16, expectedCI4;
    for (uint32_t y = 0; y < 2; y++) {
        for (uint32_t x = 0; x < 4; x++) {
            const Bytes a = rgba16ToRGBA32(rgba16[y][x]), b = rgba16ToRGBA32(palette[indices[y][x]]);
            expected16.insert(expected16.end(), a.begin(), a.end());
            expectedCI4.insert(expectedCI4.end(), b.begin(), b.end());
        }
    }
    EXPECT_EQ(decoded(0x16, 5, 4, 2), expected16);
    EXPECT_EQ(decoded(0xC4, 5, 4, 2), expectedCI4);
}

TEST_F(TextureCacheVulkan, WaitForUploadsDuringAPassWaitsForLaterPassesToo) {
    uint8_t tmem[4096] = {};
    std::atomic<bool> returned{false};
    std::thread waiter;
    {
        // The pass cannot publish while the map is held: it is under way.
        std::unique_lock hold(cache->textureMapMutex);
        cache->queueTMEMUpload(1, 0, tmem, 4096, 8, 8, 0, tile(0, 2, 2, 0), true);
        // Gives the upload thread time to take the first upload by itself, so the second one
        // arrives in the middle of a pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cache->queueTMEMUpload(2, 0, tmem, 4096, 8, 8, 0, tile(0, 2, 2, 0), true);
        waiter = std::thread([&] {
            cache->waitForUploads();
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Nothing can be published while the map is locked, so a slow machine cannot make this
        // check fail; it can only make it less strict.
        EXPECT_FALSE(returned);
    }
    // The scope above has released the map, which lets both passes finish and the waiter return.
    waiter.join();
    uint32_t index = 0;
    EXPECT_TRUE(cache->findTexture(1, 0, index));
    EXPECT_TRUE(cache->findTexture(2, 0, index));
}

TEST_F(TextureCacheVulkan, EvictedTexturesStayReadableWhileRetained) {
    uint8_t tmem[4096] = {};
    for (uint32_t y = 0; y < 2; y++) {
        // Each step in x adds one to red and changes alpha, each step in y adds one to green, so
        // the eight texels all differ.
        for (uint32_t x = 0; x < 4; x++) putTexel16(tmem, y * 8, y, x, uint16_t(0x1235 + x * 0x801 + y * 0x40));
    }
    cache->queueTMEMUpload(7, 0, tmem, 4096, 4, 2, 0, tile(0, 2, 1, 0), true);
    // A texture that was never decoded goes through the same eviction, with no RGBA32 texture to
    // keep.
    cache->queueTMEMUpload(8, 0, nullptr, 0, 4, 2, 0, TileDescriptor(), false);
    cache->waitForUploads();
    const Bytes before = decoded(7, 0, 4, 2);
    uint32_t index = 0;
    ASSERT_TRUE(cache->findTexture(7, 0, index));
    // This pointer is taken before the eviction and used after it, which the retain below makes
    // possible.
    Tolvo::Texture *texture = cache->getTexture(index);
    ASSERT_TRUE(cache->findTexture(8, 0, index));
    EXPECT_EQ(cache->getTexture(index)->texture, nullptr);

    cache->retainEvicted();
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache->evictTextures(8, evicted));
    // The image must still hold its pixels after it has left the map.
    EXPECT_EQ(readTexture(*texture->texture, 4, 2, drenn::RenderFormat::R8G8B8A8_UNORM), before);
    cache->releaseEvicted();
    std::lock_guard lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());
}

} // namespace
