/*
 * Checks Texture::setRGBA32 without a GPU, using a device and command list that record what they
 * are asked to do. One test follows pixel rows from source memory into the staging buffer and then
 * through the recorded barrier and copy. The other passes a pool and its mutex and checks that the
 * staging buffer is requested there.
 */
#include "tolvo/texture.h"

#include "test_support/recording_device.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace drenn;
using test_support::RecordedCommand;
using test_support::RecordingBuffer;

// Source rows longer than their pixels: only the first width x 4 bytes of each are staged, at
// a 256-byte pitch, and the copy reads the footprint that lays out.
TEST(TextureSetRGBA32, StagesThePixelsOfEachSourceRowAtTheCopyPitch) {
    test_support::RecordingDevice device;
    test_support::RecordingCommandList list;
    // A row of 3 pixels has 12 bytes of colour in 16 bytes of source, so the source pitch and the
    // pixel width can't be confused unnoticed.
    constexpr uint32_t width = 3, height = 2, row_bytes = 16;
    std::vector<uint8_t> bytes(row_bytes * height);
    // Values 1 to 32, all different and none zero, so a shifted row or an unwritten staging byte
    // shows up as a mismatch.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i + 1);

    Tolvo::Texture texture;
    // Handed back to the caller because the recorded copy still reads from it: it must stay alive
    // until the command list has finished executing.
    std::unique_ptr<RenderBuffer> upload;
    Tolvo::Texture::setRGBA32(&texture, &device, &list, bytes.data(), bytes.size(), width, height, row_bytes, upload);

    EXPECT_EQ(texture.width, width);
    EXPECT_EQ(texture.height, height);
    EXPECT_EQ(texture.format, RenderFormat::R8G8B8A8_UNORM);
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_EQ(device.textures[0].width, width);
    EXPECT_EQ(device.textures[0].mipLevels, 1u);
    ASSERT_NE(upload, nullptr);
    const auto& staged = static_cast<const RecordingBuffer&>(*upload);
    // Both rows take a full 256 bytes, including the last.
    ASSERT_EQ(staged.bytes.size(), 2u * 256);
    for (uint32_t row = 0; row < height; row++) {
        EXPECT_TRUE(std::equal(bytes.begin() + row * row_bytes, bytes.begin() + row * row_bytes + row_bytes,
                               staged.bytes.begin() + row * 256))
            << "row " << row;
    }

    // The order matters: the texture must be in the copy destination layout before the copy writes
    // to it.
    ASSERT_EQ(list.commands.size(), 2u);
    const RecordedCommand& barrier = list.commands[0];
    EXPECT_EQ(barrier.name, "barriers");
    EXPECT_EQ(barrier.stages, RenderBarrierStage::COPY);
    ASSERT_EQ(barrier.textureBarriers.size(), 1u);
    EXPECT_EQ(barrier.textureBarriers[0].layout, RenderTextureLayout::COPY_DEST);
    const RecordedCommand& copy = list.commands[1];
    EXPECT_EQ(copy.name, "copyTextureRegion");
    EXPECT_EQ(copy.textureDestination.texture, texture.texture.get());
    EXPECT_EQ(copy.textureSource.buffer, upload.get());
    // The footprint's row width counts texels, not bytes: 256 / 4 = 64. The width stays 3, so the
    // padding isn't copied.
    EXPECT_EQ(copy.textureSource.placedFootprint.rowWidth, 64u);
    EXPECT_EQ(copy.textureSource.placedFootprint.width, width);
}

// A pool that checks it is used under its lock.
struct LockedPool final : RenderPool {
    LockedPool(RenderDevice& device, std::mutex& mutex) : device(device), mutex(mutex) {}
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        locked_while_used = !mutex.try_lock();
        if (!locked_while_used) mutex.unlock();
        buffers++;
        return device.createBuffer(desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        // Passed straight through and not counted, so the pool's counter speaks for buffers alone.
        return device.createTexture(desc);
    }
    // Held by reference: the device and mutex have to outlive the pool, which is why the test
    // declares them first.
    RenderDevice& device;
    std::mutex& mutex;
    int buffers = 0;
    // Starts false, so a pool that is never asked for a buffer fails the expectation too.
    bool locked_while_used = false;
};

TEST(TextureSetRGBA32, TheStagingBufferComesFromAGivenPoolUnderItsLock) {
    test_support::RecordingDevice device;
    test_support::RecordingCommandList list;
    std::mutex mutex;
    LockedPool pool(device, mutex);
    const std::vector<uint8_t> pixel = {1, 2, 3, 4};
    Tolvo::Texture texture;
    std::unique_ptr<RenderBuffer> upload;
    Tolvo::Texture::setRGBA32(&texture, &device, &list, pixel.data(), pixel.size(), 1, 1, 4, upload, &pool, &mutex);
    EXPECT_EQ(pool.buffers, 1);
    EXPECT_TRUE(pool.locked_while_used);
}

} // namespace
