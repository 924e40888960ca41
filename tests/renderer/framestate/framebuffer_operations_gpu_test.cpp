// Framebuffer operations on lavapipe with the validation layer: tile copies of a render target
// filled from the RAM snapshot, and their reinterpretation as colour-indexed texels.

#include "tolvo/framebuffer_manager.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/texture_cache.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace Tolvo;
using Bytes = std::vector<uint8_t>;

// Widens five bits to eight by repeating the top three bits at the bottom, so the ends of the
// range stay exact: 0 gives 0, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

// Unpacks red from bits 11 to 15, green from 6 to 10, blue from 1 to 5 and alpha from bit 0, which
// becomes 0 or 255. 0xF801 gives {255, 0, 0, 255}.
std::array<uint8_t, 4> rgba16ToRGBA32(uint16_t word) {
    return {expand5((word >> 11) & 31), expand5((word >> 6) & 31), expand5((word >> 1) & 31), uint8_t((word & 1) * 255)};
}

// A test writes an image with framebuffer16, passes operations to run, and reads the resulting
// copies back with texels and at. The default argument of the constructor lets the test framework
// build the fixture with one sample, while a derived fixture passes its own count.
class FramebufferOperationsVulkan : public drenn_test::VulkanDeviceTest {
protected:
    explicit FramebufferOperationsVulkan(uint32_t sampleCount = 1) : sampleCount(sampleCount) {}

    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal assertion in the base set-up ends just that function, so without this check the
        // lines below would go on to use a device that may not exist.
        if (HasFatalFailure()) return;
        shaders = std::make_unique<ShaderLibrary>(false, false);
        shaders->setupCommonShaders(renderInterface.get(), device.get());
        shaders->setupMultisampledShaders(renderInterface.get(), device.get(), {.sampleCount = sampleCount});
        targets->setMultisampling({.sampleCount = sampleCount});
        worker = std::make_unique<RenderWorker>(device.get(), "Operations", drenn::RenderCommandListType::DIRECT);
        memory.assign(1 << 16, 0);
        // The span points into memory, so memory must not be resized after this.
        rdram = {memory.data(), uint32_t(memory.size())};
    }
    // The members live until the fixture object is destroyed, which is after the base tear-down.
    // Objects built on the device are therefore released here first. The cache goes before the two
    // workers and the shader library whose raw pointers it was given. Resetting the pointers of a
    // test without a cache does nothing.
    void TearDown() override {
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
        targets.reset();
        manager.reset();
        pool.reset();
        worker.reset();
        shaders.reset();
        VulkanDeviceTest::TearDown();
    }

    // A drawn 16-bit framebuffer whose RAM image holds words(x, y), snapshotted under tag 0.
    Framebuffer &framebuffer16(uint32_t width, uint32_t height, uint16_t (*words)(uint32_t, uint32_t)) {
        Framebuffer &framebuffer = manager->get(Address, 2, width, height);
        framebuffer.format = 0;
        framebuffer.imageBytes = width * height * 2;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint16_t word = words(x, y);
                // RAM words are big-endian, so the high byte goes first. In a 16-wide image the
                // word of (3, 1) lands at Address + (16 + 3) * 2 = 0x4026.
                const uint8_t bytes[2] = {uint8_t(word >> 8), uint8_t(word)};
                rdram.write(Address + (y * width + x) * 2, bytes, 2);
            }
        }
        // The snapshot comes after the last write. What a test then changes on the returned
        // framebuffer, such as its format, leaves the stored words as they are.
        manager->storeRAMImages(ramImages, rdram, 0);
        return framebuffer;
    }

    // Right and bottom are exclusive: key(4, 2, 12, 6) covers columns 4 to 11 and rows 2 to 5,
    // with a line width of 8. The default dither pattern of 3 suits tests that compare exact
    // colours; the noise test passes 2.
    static TileCopyKey key(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t ditherPattern = 3) {
        TileCopyKey key;
        key.address = Address;
        key.siz = 2;
        key.left = left;
        key.top = top;
        key.right = right;
        key.bottom = bottom;
        key.lineWidth = right - left;
        key.ditherPattern = ditherPattern;
        return key;
    }

    // Plays one frame's worth of operations. The same list goes first to processOperations, which
    // also fills resized, and then to resolveTileCopies. Clearing the set and the operation count
    // at the start lets a test call this repeatedly. The cache pointer is null unless
    // startTextureCache ran.
    void run(const std::vector<FramebufferOperation> &operations, ResolutionScale scale, uint64_t frame = 1) {
        RenderWorkerScope scope(worker.get());
        resized.clear();
        manager->resetOperationCount();
        manager->processOperations(worker.get(), operations, scale, *targets, resized);
        manager->resolveTileCopies(worker.get(), *pool, ramImages, shaders.get(), cache.get(), operations, *targets, scale, 0, frame);
    }

    // Gives an empty result for an unknown id or a copy without a texture. The whole texture is
    // read back, so its rows are textureWidth long, which is the stride to pass to at.
    Bytes texels(uint64_t id) {
        const TileCopy *tileCopy = manager->findTileCopy(id);
        if (tileCopy == nullptr || !tileCopy->texture) return {};
        return readTexture(*tileCopy->texture, tileCopy->textureWidth, tileCopy->textureHeight, drenn::RenderFormat::R8G8B8A8_UNORM);
    }

    static std::array<uint8_t, 4> at(const Bytes &image, uint32_t textureWidth, uint32_t x, uint32_t y) {
        const size_t i = (size_t(y) * textureWidth + x) * 4;
        return {image[i], image[i + 1], image[i + 2], image[i + 3]};
    }

    // Needed just for palette lookups, so the plain fixture leaves the cache null. The workers
    // come first because the cache is built on them.
    void startTextureCache() {
        directWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", drenn::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", drenn::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, shaders.get());
    }

    // Shared by the single-sampled and the multisampled test. It is a member of the base fixture
    // so that both can call it, each with its own sample count.
    void tileCopyAtTwiceTheResolution();

    static constexpr uint32_t Address = 0x4000;
    const uint32_t sampleCount;
    std::unique_ptr<ShaderLibrary> shaders;
    std::unique_ptr<RenderWorker> worker, directWorker, copyWorker;
    std::unique_ptr<TextureCache> cache;
    std::unique_ptr<FramebufferManager> manager = std::make_unique<FramebufferManager>();
    std::unique_ptr<FramebufferStoragePool> pool = std::make_unique<FramebufferStoragePool>();
    std::unique_ptr<RenderTargetManager> targets = std::make_unique<RenderTargetManager>();
    std::unordered_set<RenderTarget *> resized;
    RangedByteBuffer ramImages;
    std::vector<uint8_t> memory;
    RDRAMSpan rdram;
};

// Red is 2x, green 3y, blue x + y and alpha the parity of x ^ y. Fields must stay below 32 or they
// spill into their neighbours; a 16 by 8 image peaks at 30, 21 and 22. (5, 3) gives 10, 9, 8 and
// 0, which is 0x5250.
uint16_t gradient(uint32_t x, uint32_t y) { return uint16_t(((x * 2) << 11) | ((y * 3) << 6) | ((x + y) << 1) | ((x ^ y) & 1)); }

class FramebufferOperationsVulkan4 : public FramebufferOperationsVulkan {
protected:
    FramebufferOperationsVulkan4() : FramebufferOperationsVulkan(4) {}
};

TEST_F(FramebufferOperationsVulkan, TileCopyHoldsTheRegionOfATargetFilledFromRAM) { tileCopyAtTwiceTheResolution(); }

// The copy reads the target's resolved image.
TEST_F(FramebufferOperationsVulkan4, TileCopyOfAMultisampledTarget) { tileCopyAtTwiceTheResolution(); }

void FramebufferOperationsVulkan::tileCopyAtTwiceTheResolution() {
    framebuffer16(16, 8, gradient);
    TileCopyKey gone = key(0, 0, 4, 4);
    gone.address = 0x7000;
    // Columns 4 to 11 of rows 2 to 5, at twice the resolution; the target is made by the copy
    // and first filled from the snapshot.
    const std::vector<FramebufferOperation> operations = {
        FramebufferManager::makeTileCopy(7, key(4, 2, 12, 6)),
        FramebufferManager::makeTileCopy(9, gone),
        FramebufferManager::makeReinterpretation(9, 2, 0, 10, 1, 2, 1, 1, {0, 0}, {-1, -1}, 0, 0),
    };
    run(operations, {2.0f, 2.0f});
    // The target's key uses the image's own width of 16, while the target itself is 16 * 2 = 32
    // pixels wide.
    RenderTarget *color = targets->get({Address, 16, 2, RenderTarget::Color});
    EXPECT_EQ(resized.count(color), 1u);
    EXPECT_EQ(color->width, 32u);

    const TileCopy *tileCopy = manager->findTileCopy(7);
    ASSERT_NE(tileCopy, nullptr);
    // The copy's placement is in target pixels: column 4 and row 2 become 8 and 4, and the 8 by 4
    // region becomes 16 by 8.
    EXPECT_EQ(tileCopy->left, 8u);
    EXPECT_EQ(tileCopy->top, 4u);
    EXPECT_EQ(tileCopy->width, 16u);
    EXPECT_EQ(tileCopy->height, 8u);
    const Bytes image = texels(7);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            // Two by two copy pixels share one image pixel, so halving with integer division finds
            // the source: copy pixel (5, 3) comes from column 4 + 2 = 6, row 2 + 1 = 3.
            EXPECT_EQ(at(image, tileCopy->textureWidth, x, y), rgba16ToRGBA32(gradient(4 + x / 2, 2 + y / 2))) << x << "," << y;
        }
    }
    // A failed copy keeps its entry with the failed flag set and no texture, whereas the
    // reinterpretation that depends on it leaves no entry.
    EXPECT_TRUE(manager->findTileCopy(9)->failed) << "its framebuffer is not tracked";
    EXPECT_EQ(manager->findTileCopy(9)->texture, nullptr);
    EXPECT_EQ(manager->findTileCopy(10), nullptr) << "a reinterpretation of a failed copy makes nothing";
}

TEST_F(FramebufferOperationsVulkan, DepthDrawnLastIsCopiedIntoColourBeforeTheTileCopy) {
    // The image was last drawn as a depth buffer; both targets are made by the copy and filled
    // from RAM, and the depth target is converted into the colour target over the drawn region.
    Framebuffer &framebuffer = framebuffer16(16, 8, gradient);
    framebuffer.format = 5;
    framebuffer.usedAsDepth = true;
    framebuffer.modifiedKind = RenderTarget::Depth;
    // The region is in 10.2 fixed point, hence the shifts by 2; it covers the whole image.
    framebuffer.modifiedRegion = FixedRect(0, 0, 16 << 2, 8 << 2);
    run({FramebufferManager::makeTileCopy(3, key(0, 0, 16, 8))}, {1.0f, 1.0f});
    // Converting the depth target settles the pending modification, so its kind and region are
    // both cleared.
    EXPECT_EQ(framebuffer.modifiedKind, 0u);
    EXPECT_TRUE(framebuffer.modifiedRegion.isNull());

    const Bytes image = texels(3);
    const uint32_t textureWidth = manager->findTileCopy(3)->textureWidth;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            // Depth words come back without their delta bits, which hold the colour's alpha.
            const uint16_t word = uint16_t(gradient(x, y) & ~3u);
            // The mask clears bit 1 as well as the alpha bit, so the lowest bit of blue is lost
            // too: (1, 0) holds 0x1003 and comes back as 0x1000.
            EXPECT_EQ(at(image, textureWidth, x, y), rgba16ToRGBA32(word)) << x << "," << y;
        }
    }
}

TEST_F(FramebufferOperationsVulkan, ReinterpretationChangesWidthAndSampleScaleBySize) {
    framebuffer16(16, 4, gradient);
    struct Case {
        uint8_t srcSiz, dstSiz;
        uint32_t width;
        float sampleScale;
    };
    // The 16-bit copy is 16 texels wide.
    const Case cases[] = {{2, 1, 32, 0.5f}, {2, 3, 8, 2.0f}, {2, 2, 16, 1.0f}};
    // A fresh id per case keeps the lookup from finding the result of an earlier case.
    uint64_t destination = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.dstSiz));
        run({FramebufferManager::makeTileCopy(1, key(0, 0, 16, 4)),
             FramebufferManager::makeReinterpretation(1, c.srcSiz, 0, destination, c.dstSiz, 4, 0, 1, {0, 0}, {-1, -1}, 0, 0)},
            {1.0f, 1.0f});
        const TileCopy *result = manager->findTileCopy(destination);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->width, c.width);
        EXPECT_EQ(result->height, 4u);
        EXPECT_EQ(result->sampleScale, c.sampleScale);
        EXPECT_EQ(result->scaleXEnabled, 0);
        EXPECT_NE(result->texture, nullptr);
        destination++;
    }
}

// Palette entry k of the TLUT, for every 8-bit index.
uint16_t paletteEntry(uint32_t k) { return uint16_t((k * 0x9E37u) | 1u); }

class FramebufferTLUTVulkan : public FramebufferOperationsVulkan {
protected:
    static constexpr uint64_t TLUTHash = 0xC1C1;

    void SetUp() override {
        FramebufferOperationsVulkan::SetUp();
        if (HasFatalFailure()) return;
        startTextureCache();
        uint8_t tmem[4096] = {};
        // The palette fills the upper half of the 4096 bytes. Entries are 8 bytes apart and just
        // their first two bytes are written, high byte first. Entry 1 is 0x9E37, so byte 2056 is
        // 0x9E and byte 2057 is 0x37.
        for (uint32_t k = 0; k < 256; k++) {
            tmem[2048 + k * 8] = uint8_t(paletteEntry(k) >> 8);
            tmem[2048 + k * 8 + 1] = uint8_t(paletteEntry(k));
        }
        cache->queueTMEMUpload(TLUTHash, 1, tmem, 4096, 1, 1, 0, TileDescriptor(), false);
        // The palette has to be uploaded before a test reinterprets a copy with it.
        cache->waitForUploads();
    }

    // The 16-bit copy of the whole image read as 8-bit CI with an RGBA16 palette.
    Bytes asCI8(uint32_t ditherPattern, uint64_t frame) {
        // Both operations go in one run: copy 1 takes the 8 by 4 image and copy 2 reads it with
        // the palette that SetUp queued under the same hash.
        run({FramebufferManager::makeTileCopy(1, key(0, 0, 8, 4, ditherPattern)),
             FramebufferManager::makeReinterpretation(1, 2, 0, 2, 1, 2, 1, 1, {0, 0}, {-1, -1}, TLUTHash, 0x8000)},
            {1.0f, 1.0f}, frame);
        return texels(2);
    }
};

TEST_F(FramebufferTLUTVulkan, SixteenBitImageReadAsCI8GivesThePaletteColours) {
    framebuffer16(8, 4, gradient);
    const Bytes image = asCI8(3, 1);
    ASSERT_FALSE(image.empty());
    const uint32_t textureWidth = manager->findTileCopy(2)->textureWidth;
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const uint16_t word = gradient(x / 2, y);
            // One 16-bit word yields two indices, the high byte at even x and the low byte at odd
            // x. The word of (2, 1) is 0x20C7, so x = 4 looks up entry 0x20 and x = 5 entry 0xC7.
            const uint32_t index = x % 2 == 1 ? word & 0xFF : word >> 8;
            EXPECT_EQ(at(image, textureWidth, x, y), rgba16ToRGBA32(paletteEntry(index))) << x << "," << y;
        }
    }
}

TEST_F(FramebufferTLUTVulkan, NoiseDitherChangesWithEveryDrawnFrame) {
    // Red 30 rounds up to 31 with any noise above 0.
    framebuffer16(8, 4, [](uint32_t x, uint32_t y) { return uint16_t((30u << 11) | ((x + y) << 1) | 1u); });
    // Red fills the top five bits of the high byte, so rounding 30 up to 31 turns index 0xF0 into
    // 0xF8. One dithered step thus picks a different palette entry and shows clearly in the
    // result.
    const Bytes first = asCI8(2, 1);
    EXPECT_EQ(asCI8(2, 1), first) << "the same frame dithers the same";
    // The next run stands for a later drawn frame, so both the modification counter and the frame
    // number move on.
    manager->nextModificationCounter();
    EXPECT_NE(asCI8(2, 2), first);
}

} // namespace
