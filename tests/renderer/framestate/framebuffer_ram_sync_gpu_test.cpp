// RAM images on lavapipe with the validation layer: RDRAM to a storage texture, into a render
// target, encoded and read back into RDRAM; counts of changed pixels; the storage pool.

#include "tolvo/framebuffer_manager.h"
#include "tolvo/render_target.h"
#include "tolvo/render_target_manager.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Tolvo;

// In the cases below siz 1, 2 and 3 are 8, 16 and 32 bits per pixel, and fmt 5 marks a depth
// image, which the fixture treats apart from colour.
struct RoundTripCase {
    const char *name;
    uint8_t siz, fmt;
    uint32_t width, rows;
};

class FramebufferRAMVulkan : public drenn_test::VulkanDeviceTest {
protected:
    // TEST_F builds the fixture without arguments, so the sample count needs a default here and a
    // derived class for another value.
    explicit FramebufferRAMVulkan(uint32_t sampleCount = 1) : sampleCount(sampleCount) {}

    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the device is used.
        if (HasFatalFailure()) return;
        shaders = std::make_unique<ShaderLibrary>(false, false);
        shaders->setupCommonShaders(renderInterface.get(), device.get());
        shaders->setupMultisampledShaders(renderInterface.get(), device.get(), {.sampleCount = sampleCount});
        worker = std::make_unique<RenderWorker>(device.get(), "RAM Images", drenn::RenderCommandListType::DIRECT);
        memory.assign(RDRAMBytes, 0);
        rdram = {memory.data(), RDRAMBytes};
    }
    // The targets, pool, worker and shaders were made with the device, so they are released before
    // the base class tears it down.
    void TearDown() override {
        targets.clear();
        manager.reset();
        pool.reset();
        worker.reset();
        shaders.reset();
        VulkanDeviceTest::TearDown();
    }

    // A framebuffer as a closed pair leaves it, with a random image written into RDRAM.
    Framebuffer &drawn(uint32_t address, uint8_t siz, uint8_t fmt, uint32_t width, uint32_t rows, uint32_t seed = 1) {
        Framebuffer &framebuffer = manager->get(address, siz, width, rows);
        framebuffer.format = fmt;
        framebuffer.imageBytes = framebuffer.imageRowBytes(width) * rows;
        framebuffer.ditherPatternCounts[3] = 1; // no dither
        std::mt19937 random(seed);
        std::vector<uint8_t> image(framebuffer.imageBytes);
        for (uint8_t &byte : image) byte = uint8_t(random());
        if (fmt == 5) {
            // Depth words keep no delta bits through the decode.
            for (size_t i = 1; i < image.size(); i += 2) image[i] &= 0xFC;
        }
        rdram.write(address, image.data(), uint32_t(image.size()));
        return framebuffer;
    }

    // Returns a copy, so a test can keep the original bytes while RDRAM is overwritten.
    std::vector<uint8_t> console(uint32_t address, uint32_t bytes) const {
        std::vector<uint8_t> out(bytes);
        rdram.read(address, out.data(), bytes);
        return out;
    }

    // The fixture owns the target until TearDown. The reference stays valid when the vector grows,
    // because the vector moves the pointers and not the targets.
    RenderTarget &target(const Framebuffer &framebuffer) {
        targets.push_back(std::make_unique<RenderTarget>(framebuffer.address, framebuffer.format == 5 ? RenderTarget::Depth : RenderTarget::Color,
                                                         drenn::RenderMultisampling{.sampleCount = sampleCount}, false));
        return *targets.back();
    }

    // Each image goes up, into a target, is encoded and read back over sentinel bytes.
    void roundTrips(const RoundTripCase (&cases)[5]);

    // RDRAM into a storage texture, into a target, and encoded back into the newest RAM image.
    RenderTarget &upAndEncode(Framebuffer &framebuffer, uint32_t rows, uint32_t firstRow, uint32_t endRow, uint32_t *count = nullptr) {
        RenderTarget &color = target(framebuffer);
        RenderWorkerScope scope(worker.get());
        const bool depth = framebuffer.format == 5;
        FramebufferStorage &storage = pool->get(worker.get(), depth, framebuffer.width, rows, false);
        const uint32_t changed = framebuffer.uploadRAMImage(worker.get(), storage, rdram, rows, framebuffer.format, false, shaders.get());
        if (count != nullptr) *count = changed;
        color.resize(worker.get(), framebuffer.width, rows);
        // The target is cleared after the resize and before the copy, so what is encoded later
        // comes from the RAM image and not from earlier contents.
        if (depth) {
            color.clearDepthTarget(worker.get());
        } else {
            color.clearColorTarget(worker.get());
        }
        color.copyFromRAM(worker.get(), storage, framebuffer.width, rows, 0, shaders.get());
        framebuffer.copyTargetToRAM(worker.get(), &color, framebuffer.width, firstRow, endRow, framebuffer.format, 0, shaders.get());
        return color;
    }

    // 1 MiB, or 0x100000 bytes. The addresses in the tests are chosen to fit below it.
    static constexpr uint32_t RDRAMBytes = 1 << 20;
    const uint32_t sampleCount;
    std::unique_ptr<ShaderLibrary> shaders;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<FramebufferManager> manager = std::make_unique<FramebufferManager>();
    std::unique_ptr<FramebufferStoragePool> pool = std::make_unique<FramebufferStoragePool>();
    std::vector<std::unique_ptr<RenderTarget>> targets;
    std::vector<uint8_t> memory;
    // A view of memory set up in SetUp; resizing memory afterwards would leave it pointing at
    // freed storage.
    RDRAMSpan rdram;
};

// Runs the fixture with 4 samples per pixel, for the shaders as well as the targets.
class FramebufferRAMVulkan4 : public FramebufferRAMVulkan {
protected:
    FramebufferRAMVulkan4() : FramebufferRAMVulkan(4) {}
};

// Widths of 8-bit images that are no multiple of 4 start rows inside words and end images on a
// partial word.
const RoundTripCase RoundTripCases[] = {
    {"RGBA16 320x240", 2, 0, 320, 240},
    {"RGBA32 64x16", 3, 0, 64, 16},
    {"CI8 6x3", 1, 2, 6, 3},
    {"I8 13x5", 1, 4, 13, 5},
    {"depth 40x9", 2, 5, 40, 9},
};

TEST_F(FramebufferRAMVulkan, ImagesComeBackByteIdentical) { roundTrips(RoundTripCases); }

// Colour is read from the resolved image, depth from sample 0 of the multisampled one.
TEST_F(FramebufferRAMVulkan4, MultisampledImagesComeBackByteIdentical) { roundTrips(RoundTripCases); }

void FramebufferRAMVulkan::roundTrips(const RoundTripCase (&cases)[5]) {
    // The images lie 0x30000 bytes apart. The largest, 320x240 at 2 bytes, takes 0x25800, so none
    // overlaps the next, and the fifth starts at 0xD0000, still inside RDRAM.
    uint32_t address = 0x10000;
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer &framebuffer = drawn(address, c.siz, c.fmt, c.width, c.rows);
        const uint32_t bytes = framebuffer.imageBytes;
        // Leaves room for the 4 sentinel bytes after the image.
        ASSERT_LE(address + bytes + 4, RDRAMBytes);
        const std::vector<uint8_t> original = console(address, bytes);
        uint32_t count = 0;
        upAndEncode(framebuffer, c.rows, 0, c.rows, &count);
        EXPECT_EQ(count, c.width * c.rows) << "a first upload takes every pixel as new";

        // Wiping the image shows that the bytes compared below come from the read back. The
        // sentinel also covers 4 bytes on either side: the 6x3 image has 18 bytes and ends in the
        // middle of a word, so the two bytes after it share that word and must survive.
        const std::vector<uint8_t> sentinel(bytes + 8, 0xEE);
        rdram.write(address - 4, sentinel.data(), uint32_t(sentinel.size()));
        framebuffer.readBackToRAM(rdram, c.width, 0, c.rows);
        EXPECT_EQ(console(address, bytes), original);
        EXPECT_EQ(console(address - 4, 4), std::vector<uint8_t>(4, 0xEE));
        EXPECT_EQ(console(address + bytes, 4), std::vector<uint8_t>(4, 0xEE));
        address += 0x30000;
    }
}

TEST_F(FramebufferRAMVulkan, ReadBackOfRowsWritesExactlyThoseBytes) {
    // 8-bit width 3: row 1 is bytes 3 to 5, across a word boundary; row 2 of width 6 starts
    // in the middle of a word.
    const RoundTripCase cases[] = {{"width 3 row 1", 1, 2, 3, 4}, {"width 6 rows 1-2", 1, 4, 6, 4}};
    uint32_t address = 0x20000;
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer &framebuffer = drawn(address, c.siz, c.fmt, c.width, c.rows, 7);
        const uint32_t rowBytes = framebuffer.imageRowBytes(c.width);
        const std::vector<uint8_t> original = console(address, framebuffer.imageBytes);
        // The end row is not included. Width 3 reads bytes 3 to 5 of 12; width 6 reads rows 1 and
        // 2, bytes 6 to 17 of 24, so the range both starts and stops inside a word.
        const uint32_t firstRow = 1, endRow = c.width == 3 ? 2 : 3;
        upAndEncode(framebuffer, c.rows, firstRow, endRow);

        // The sentinel covers the whole image, so a byte written outside the requested rows shows
        // up as a change from 0xEE.
        const std::vector<uint8_t> sentinel(framebuffer.imageBytes, 0xEE);
        rdram.write(address, sentinel.data(), uint32_t(sentinel.size()));
        framebuffer.readBackToRAM(rdram, c.width, firstRow, endRow);
        const std::vector<uint8_t> after = console(address, framebuffer.imageBytes);
        for (uint32_t i = 0; i < after.size(); i++) {
            const bool read = i >= firstRow * rowBytes && i < endRow * rowBytes;
            EXPECT_EQ(after[i], read ? original[i] : 0xEE) << "byte " << i;
        }
        address += 0x1000;
    }
}

// The first upload has nothing to compare with and counts all 76800 pixels; the second counts just
// the pixels that differ from it.
TEST_F(FramebufferRAMVulkan, ComparingUploadCountsTheChangedPixels) {
    Framebuffer &framebuffer = drawn(0x8000, 2, 0, 320, 240);
    uint32_t first = 0;
    upAndEncode(framebuffer, 240, 0, 240, &first);
    EXPECT_EQ(first, 320u * 240u);

    // The CPU changes 37 pixels, one of them twice.
    for (uint32_t i = 0; i < 37; i++) {
        // The highest index is 36 * 2087 = 75132, below 76800, so the remainder never wraps and
        // the 37 pixels are distinct.
        const uint32_t pixel = (i * 2087u) % (320 * 240);
        uint8_t bytes[2];
        rdram.read(0x8000 + pixel * 2, bytes, 2);
        // Flipping a bit guarantees a difference whatever the random image held there.
        bytes[0] ^= 0x80;
        rdram.write(0x8000 + pixel * 2, bytes, 2);
    }
    uint8_t again[2];
    // Pixel 2 * 2087 was already changed by the loop at i = 2. This alters its other byte, so the
    // total must stay at 37: pixels are counted, not bytes or writes.
    rdram.read(0x8000 + 2 * 2087, again, 2);
    again[1] ^= 0x02;
    rdram.write(0x8000 + 2 * 2087, again, 2);
    uint32_t second = 0;
    {
        RenderWorkerScope scope(worker.get());
        // The first entry is still in use, so this is a different one; the comparison therefore
        // can't depend on getting the same storage back.
        FramebufferStorage &storage = pool->get(worker.get(), false, 320, 240, false);
        second = framebuffer.uploadRAMImage(worker.get(), storage, rdram, 240, 0, false, shaders.get());
    }
    EXPECT_EQ(second, 37u);
}

TEST_F(FramebufferRAMVulkan, QuarterOfTheImageChangedForgetsTheFramebuffer) {
    // 320x240 at 16 bits: a quarter is 38400 bytes; 100 changed pixels add 200.
    struct Case {
        uint32_t before;
        bool forgotten;
    };
    // With the 200 new bytes the first case reaches exactly 38400 and is forgotten, while the
    // second reaches 38399 and is kept. The limit itself therefore counts as forgotten.
    const Case cases[] = {{38400 - 200, true}, {38400 - 201, false}};
    uint32_t address = 0x10000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        Framebuffer &framebuffer = drawn(address, 2, 0, 320, 240);
        std::vector<FramebufferOperation> operations;
        std::vector<uint32_t> forget;
        {
            RenderWorkerScope scope(worker.get());
            // With forgetting switched off this first upload only sets the image that the next one
            // is compared with, although it changes every pixel.
            manager->uploadChangedFramebuffers(worker.get(), {&framebuffer}, *pool, rdram, false, operations, forget, shaders.get());
        }
        ASSERT_EQ(operations.size(), 1u) << "without forgetting every upload becomes an operation";
        for (uint32_t i = 0; i < 100; i++) {
            uint8_t byte = 0;
            // A step of 6 bytes touches every third pixel, so the 100 changes fall on 100
            // different pixels. One byte is flipped in each, but the whole 2-byte pixel is
            // counted.
            rdram.read(address + i * 6, &byte, 1);
            byte ^= 0xFF;
            rdram.write(address + i * 6, &byte, 1);
        }
        // Set after the first upload, so that the total counted there does not take part in the
        // case.
        framebuffer.ramChangeBytes = c.before;
        {
            RenderWorkerScope scope(worker.get());
            // The lists from the first upload are passed in again. The checks below expect just
            // this call's results, so its earlier operation must not remain.
            manager->uploadChangedFramebuffers(worker.get(), {&framebuffer}, *pool, rdram, true, operations, forget, shaders.get());
        }
        EXPECT_EQ(framebuffer.ramChangeBytes, c.before + 200);
        if (c.forgotten) {
            EXPECT_TRUE(operations.empty());
            EXPECT_EQ(forget, std::vector<uint32_t>{address});
        } else {
            EXPECT_TRUE(forget.empty());
            ASSERT_EQ(operations.size(), 1u);
            EXPECT_EQ(operations[0].kind, FramebufferOperation::CopyRAMImage);
            EXPECT_EQ(operations[0].address, address);
            // The operation names its storage by id, so the entry must still be in the pool when
            // the operation is carried out.
            EXPECT_NE(pool->find(operations[0].storageId), nullptr);
        }
        pool->resetUsage();
        address += 0x40000;
    }
}

// First the whole image is uploaded, then three pixels are changed and uploaded again. The
// operation from the second upload must draw those three and leave the rest of the target as
// cleared.
TEST_F(FramebufferRAMVulkan, RAMImageOperationDrawsOnlyChangedPixelsIntoTheDrawnTarget) {
    Framebuffer &framebuffer = drawn(0x8000, 2, 0, 32, 8);
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> forget;
    {
        RenderWorkerScope scope(worker.get());
        manager->uploadChangedFramebuffers(worker.get(), {&framebuffer}, *pool, rdram, false, operations, forget, shaders.get());
    }
    // The CPU writes three white pixels.
    const uint32_t changed[3] = {0, 37, 255};
    const uint8_t white[2] = {0xFF, 0xFF};
    for (uint32_t pixel : changed) rdram.write(0x8000 + pixel * 2, white, 2);
    {
        RenderWorkerScope scope(worker.get());
        manager->uploadChangedFramebuffers(worker.get(), {&framebuffer}, *pool, rdram, false, operations, forget, shaders.get());
    }
    ASSERT_EQ(operations.size(), 1u);

    RenderTargetManager renderTargets;
    // Found by the framebuffer's address, width and size, so that the operation's address leads to
    // this target.
    RenderTarget *color = renderTargets.get({0x8000, 32, 2, RenderTarget::Color});
    // Clears before drawing, so the second call does not build on the result of the first. The
    // operations are kept and can be drawn again.
    auto drawOperations = [&] {
        RenderWorkerScope scope(worker.get());
        color->clearColorTarget(worker.get());
        manager->resolveTileCopies(worker.get(), *pool, RangedByteBuffer(), shaders.get(), nullptr, operations, renderTargets, {1.0f, 1.0f},
                                   0, 1);
    };
    {
        RenderWorkerScope scope(worker.get());
        color->resize(worker.get(), 32, 8);
    }
    drawOperations();
    const std::vector<uint8_t> black = readTexture(*color->texture, 32, 8, drenn::RenderFormat::R8G8B8A8_UNORM);
    for (size_t i = 0; i < black.size(); i += 4) ASSERT_EQ(black[i], 0) << "nothing was drawn last, so nothing is copied";

    // The one thing that differs from the first attempt: the framebuffer now counts as last drawn
    // in colour, so the copy into its colour target goes ahead.
    framebuffer.modifiedKind = RenderTarget::Color;
    drawOperations();
    const std::vector<uint8_t> image = readTexture(*color->texture, 32, 8, drenn::RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t pixel = 0; pixel < 32 * 8; pixel++) {
        const bool isChanged = pixel == 0 || pixel == 37 || pixel == 255;
        // Red separates white from the cleared black, while alpha has to be 255 in both.
        EXPECT_EQ(image[pixel * 4], isChanged ? 255 : 0) << pixel;
        EXPECT_EQ(image[pixel * 4 + 3], 255) << pixel;
    }
}

TEST_F(FramebufferRAMVulkan, ImageRunningPastRDRAMStaysInside) {
    // A game-given address 200 bytes before the end of RDRAM for a 512-byte image.
    const uint32_t address = RDRAMBytes - 200;
    // Set up by hand because drawn() would write the full 512 bytes, and 312 of them lie past the
    // end of RDRAM.
    Framebuffer &framebuffer = manager->get(address, 2, 32, 8);
    framebuffer.format = 0;
    framebuffer.imageBytes = 512;
    framebuffer.ditherPatternCounts[3] = 1;
    std::vector<uint8_t> image(200);
    // 7 is odd, so the 200 values are all different modulo 256 and a shifted image can't pass.
    for (uint32_t i = 0; i < 200; i++) image[i] = uint8_t(i * 7 + 1);
    rdram.write(address, image.data(), 200);
    upAndEncode(framebuffer, 8, 0, 8);
    const std::vector<uint8_t> sentinel(200, 0xEE);
    rdram.write(address, sentinel.data(), 200);
    framebuffer.readBackToRAM(rdram, 32, 0, 8);
    // Only the 200 bytes inside RDRAM can be compared. They must come back intact although the
    // upload and the read back were asked for all 8 rows.
    EXPECT_EQ(console(address, 200), image);
}

TEST_F(FramebufferRAMVulkan, StoragePoolReusesEntriesByKindAndRoundedSize) {
    RenderWorkerScope scope(worker.get());
    FramebufferStorage &first = pool->get(worker.get(), false, 320, 240, false);
    EXPECT_EQ(first.width, 320u);
    // 240 is rounded up to 256, while the width of 320 stays. This is why the later request for
    // 310x250 fits the same entry.
    EXPECT_EQ(first.height, 256u);
    const uint64_t firstId = first.id;
    EXPECT_NE(pool->get(worker.get(), false, 300, 230, false).id, firstId) << "the first entry is in use";
    // Makes the entries available again without removing them, so ids from before can come back.
    pool->resetUsage();
    EXPECT_NE(pool->get(worker.get(), true, 320, 240, false).id, firstId) << "depth never gets a colour entry";
    EXPECT_EQ(pool->get(worker.get(), false, 310, 250, false).id, firstId);
    // Frees this one entry without resetting the others, and the next matching request gets it
    // again.
    pool->release(firstId);
    EXPECT_EQ(pool->get(worker.get(), false, 320, 240, false).id, firstId);
    EXPECT_EQ(pool->find(999), nullptr);
}

} // namespace
