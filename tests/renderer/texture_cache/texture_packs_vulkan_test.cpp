/*
 * Drives a TextureCache end to end on a real Vulkan device: a test writes a replacement pack to a
 * scratch folder, loads it, uploads TMEM under a hash that the pack's database names, then reads
 * the displayed texture back and compares pixels. The fixture owns the shader library, two workers
 * and the cache, and its helpers resolve a hash to whatever texture the cache currently shows. The
 * pack must be loaded before the upload in these tests, and waitForUploads must return before the
 * first lookup.
 */
#include "tolvo/texture_cache.h"

#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

#include "image_files.h"
#include "pack_files.h"
#include "tile_descriptors.h"
#include "zip_writer.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace Tolvo;
using tolvo_test::Bytes;
using tolvo_test::databaseText;
using tolvo_test::writeFile;

// Packs loaded into a cache on lavapipe with the validation layer; textures are read back from
// the GPU.
class TexturePacksVulkan : public drenn_test::VulkanDeviceTest {
protected:
    // The base class creates the device first, since everything here is built on it. The cache
    // comes last because it is handed raw pointers to both workers and the library.
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", drenn::RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", drenn::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 2, library.get());
    }
    // Reverse order of SetUp: the cache goes while the workers and library it points to still
    // exist, and the device goes after everything created from it.
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        VulkanDeviceTest::TearDown();
    }

    // A decoded 4x2 RGBA16 TMEM texture under the hash.
    void uploadTexture(uint64_t hash) {
        // The all-zero TMEM decodes to all-zero pixels, so the texture's own contents are easy to
        // tell from a replacement. Four 16-bit texels fill 8 bytes, hence a line of 1 in the tile.
        uint8_t tmem[4096] = {};
        cache->queueTMEMUpload(hash, 0, tmem, 4096, 4, 2, 0, tolvo_test::tile(0, 2, 1, 0), true);
    }

    // The texture's use now, and the pixels of what it shows (its replacement when replaced).
    Bytes shown(uint64_t hash, TextureMap::Use &use) {
        // An unknown hash gives an empty result, which fails a later pixel comparison instead of
        // reading a null texture.
        if (!cache->lookupTexture(hash, 0, use)) return {};
        Texture *texture;
        {
            // The index in use is only meaningful against the maps, so the pointer is fetched
            // under their mutex. The readback runs after the lock is dropped.
            std::lock_guard lock(cache->textureMapMutex);
            texture = use.replaced ? cache->textureMap.replacements[use.index] : cache->textureMap.textures[use.index].get();
        }
        // The size comes from the lookup, so the same helper reads 4x2 originals, 8x8 low mips and
        // full images.
        return readTexture(*texture->texture, uint32_t(use.dimensions.width), uint32_t(use.dimensions.height),
                           drenn::RenderFormat::R8G8B8A8_UNORM);
    }

    // Polls because a streamed image arrives at a time the test can't observe directly. It gives
    // up after 5000 tries with 1 ms sleeps, so a lost image fails the test rather than hanging it.
    bool waitForWidth(uint64_t hash, float width) {
        for (int i = 0; i < 5000; i++) {
            TextureMap::Use use;
            if (cache->lookupTexture(hash, 0, use) && use.replaced && use.dimensions.width == width) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> direct, copy;
    std::unique_ptr<TextureCache> cache;
};

Bytes pixels(uint32_t size, uint8_t seed) { return tolvo_test::patternBytes(size * size * 4, seed); }
// Encodes the bytes pixels() returns for the same size and seed, so a readback can be compared
// with pixels() directly.
std::string png(uint32_t size, uint8_t seed) {
    const Bytes file = tolvo_test::makePNG(size, size, 6, pixels(size, seed));
    return std::string(file.begin(), file.end());
}

TEST_F(TexturePacksVulkan, FolderAndArchivePacksReplaceTMEMTextures) {
    tolvo_test::ScratchFolder folder("tolvo-pack-vulkan");
    struct Case {
        const char *name;
        uint16_t method;  // of an archive's entries; folder when 0xFFFF
    };
    const Case cases[] = {{"a folder", 0xFFFF}, {"stored entries", 0}, {"deflate entries", 8}, {"zstd entries", 93}};
    uint64_t hash = 0x100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hash++;
        // With "stall" in the entry, the test expects the full image as soon as waitForUploads
        // returns and doesn't poll for it. The streaming test below leaves that field out.
        const std::string database = databaseText({{hashToString(hash), "img/r", "stall"}});
        // A different size for each case, so an image left from an earlier one can't pass: hashes
        // 0x101 to 0x104 give 12, 16, 20 and 8.
        const uint32_t size = uint32_t(8 + hash % 4 * 4);
        ReplacementDirectory directory;
        if (c.method == 0xFFFF) {
            writeFile(folder / "dir/tolvo.json", database);
            writeFile(folder / "dir/img/r.png", png(size, uint8_t(hash)));
            directory = {folder / "dir", ""};
        } else {
            const std::string archive = folder / (std::to_string(c.method) + ".tvz");
            // The database name uses a backslash and the image a slash, and both must be found
            // under "pk". The 2x2 image at the archive root is a decoy: a lookup that ignored the
            // base folder would show it and fail the width check.
            writeFile(archive, test_zip::archive({{"pk\\tolvo.json", database, c.method},
                                                  {"pk/img/r.png", png(size, uint8_t(hash)), c.method},
                                                  {"img/r.png", png(2, 0), c.method}}));
            directory = {archive, "pk"};
        }
        ASSERT_TRUE(cache->loadReplacementFolder(directory));
        uploadTexture(hash);
        cache->waitForUploads();
        TextureMap::Use use;
        const Bytes image = shown(hash, use);
        EXPECT_TRUE(use.replaced);
        EXPECT_FLOAT_EQ(use.dimensions.width, float(size));
        // The scale is relative to the 4-texel-wide original: a 12-pixel replacement gives 3.
        EXPECT_FLOAT_EQ(use.scale.x, float(size) / 4.0f);
        EXPECT_EQ(image, pixels(size, uint8_t(hash)));
    }
}

TEST_F(TexturePacksVulkan, AStreamedEntryShowsItsLowMipUntilItsImageArrives) {
    tolvo_test::ScratchFolder folder("tolvo-pack-vulkan-stream");
    writeFile(folder / "pack/tolvo.json", databaseText({{hashToString(7), "s"}}));
    writeFile(folder / "pack/s.png", png(16, 9));
    // One 8x8 RGBA8 mip for "s.png", its rows at a pitch of 256 bytes.
    Bytes lowMip;
    for (uint32_t value : {0x434D4F4Cu, 3u, 8u, 8u, 28u, 1u, 5u, 2048u, 256u}) {
        for (int i = 0; i < 4; i++) lowMip.push_back(uint8_t(value >> (8 * i)));
    }
    lowMip.insert(lowMip.end(), {'s', '.', 'p', 'n', 'g'});
    // The header's nine words and the 5-byte name end at byte 41. Padding up to 512 and the 2048
    // bytes of rows (8 x 256) are all filled with 0x40, so each visible pixel byte is 0x40.
    lowMip.resize(512 + 2048, 0x40);
    writeFile(folder / "pack/tolvo-low-mip-cache.bin", lowMip);
    ASSERT_TRUE(cache->loadReplacementFolder({folder / "pack", ""}));

    tolvo_test::GatedFileSystem *gate;
    {
        // The pack's file system is wrapped after loading, so the database and low mip cache were
        // read without the gate. The cache's map owns the wrapper, and the raw pointer is valid
        // only as long as it stays there.
        std::lock_guard lock(cache->textureMapMutex);
        auto &fileSystem = cache->textureMap.replacementMap.fileSystems[0];
        auto gated = std::make_unique<tolvo_test::GatedFileSystem>(std::move(fileSystem));
        gate = gated.get();
        fileSystem = std::move(gated);
    }
    // Closed before the upload, so the image can't arrive before the low mip is checked.
    // waitForUploads has to return with the gate still closed, because release comes later.
    gate->close();
    uploadTexture(7);
    cache->waitForUploads();
    TextureMap::Use use;
    Bytes image = shown(7, use);
    EXPECT_TRUE(use.replaced);
    EXPECT_FLOAT_EQ(use.dimensions.width, 8.0f);
    EXPECT_EQ(image, Bytes(8 * 8 * 4, 0x40));

    gate->release();
    ASSERT_TRUE(waitForWidth(7, 16.0f));
    image = shown(7, use);
    EXPECT_EQ(image, pixels(16, 9));
    // Cleared while shown: the texture shows its own contents, the images wait for release.
    cache->retainEvicted();
    cache->clearReplacements();
    image = shown(7, use);
    EXPECT_FALSE(use.replaced);
    EXPECT_EQ(image, Bytes(4 * 2 * 4, 0));
    cache->releaseEvicted();
}

} // namespace
