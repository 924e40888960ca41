/*
 * Checks how array uploads turn into buffers, barriers and copies, first on a device that just
 * records commands, then on lavapipe with the bytes read back. An upload names an element range
 * [begin, end), a stride and the BufferPair to fill, whose upload buffer the CPU writes and whose
 * other buffer the GPU copy fills. submit makes or grows the pairs and starts the CPU copy, the
 * three record steps add barriers and copies to the worker's command list, and wait ends the
 * batch; it must return before the list runs on a GPU.
 */
#include "tolvo/buffer_uploader.h"
#include "tolvo/render_worker.h"

#include "test_support/recording_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace Tolvo;
using Upload = BufferUploader::Upload;
using test_support::RecordingCommandList;

// The i * 7 term alone repeats every 256 bytes; adding i >> 8 shifts each block by one, so a copy
// from an offset wrong by 256 shows up. With seed 1, byte 0 is 1 and byte 256 is 2.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

// Half the need is added, then the sum is rounded up to a multiple of 256, with 256 as the least.
// 171 + 85 = 256 just fits, 172 + 86 = 258 goes to 512, and 1537 + 768 = 2305 goes to 2560.
TEST(BufferUploaderCapacity, GrowsByHalfAgainRoundedTo256) {
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 256}, {1, 256}, {171, 256}, {172, 512}, {1000, 1536}, {1536, 2304}, {1537, 2560}, {100000, 150016},
    };
    for (auto [need, capacity] : cases) {
        EXPECT_EQ(BufferUploader::capacityFor(need), capacity) << need;
    }
}

// Without a GPU: what the uploader creates and records.
class BufferUploaderRecording : public testing::Test {
protected:
    RecordingCommandList &list() { return static_cast<RecordingCommandList &>(*worker.commandList); }

    // submit, the three record steps and wait, as one batch.
    void batch(const std::vector<Upload> &uploads) {
        uploader.submit(&worker, uploads);
        worker.commandList->begin();
        uploader.recordBarriersBeforeCopy(&worker);
        uploader.recordCopies(&worker);
        uploader.recordBarriersAfterCopy(&worker);
        worker.commandList->end();
        uploader.wait();
    }

    test_support::RecordingDevice device;
    RenderWorker worker{&device, "Recording", drenn::RenderCommandListType::DIRECT};
    BufferUploader uploader{&device};
};

TEST_F(BufferUploaderRecording, EmptyUploadsCreateMissingPairsButRecordNothing) {
    const std::vector<uint8_t> data = pattern(64, 1);
    BufferPair nullData, emptyRange, large;
    batch({
        {.data = nullptr, .begin = 0, .end = 4, .stride = 16, .bufferPair = &nullData},
        {.data = data.data(), .begin = 2, .end = 2, .stride = 16, .bufferFlags = 0x4, .bufferPair = &emptyRange},
        {.data = nullptr, .begin = 0, .end = 100, .stride = 16, .formats = {drenn::RenderFormat::R32_UINT},
         .bufferPair = &large},
    });
    // Sizes follow from end times stride even when nothing is copied: 4 * 16 = 64 bytes and 2 * 16
    // = 32 both get the least, 256, while 100 * 16 = 1600 grows to 2400 and rounds to 2560.
    EXPECT_EQ(nullData.capacity, 256u);
    EXPECT_EQ(emptyRange.capacity, 256u);
    EXPECT_EQ(large.capacity, 2560u);
    ASSERT_NE(nullData.buffer, nullptr);
    ASSERT_NE(nullData.uploadBuffer, nullptr);
    EXPECT_EQ(large.formattedViews.size(), 1u);
    EXPECT_TRUE(list().named("barriers").empty());
    EXPECT_TRUE(list().named("copyBufferRegion").empty());
    // Two buffers for each of three pairs, the upload buffer first: index 0 belongs to nullData
    // and index 3 is the GPU-side buffer of emptyRange.
    ASSERT_EQ(device.buffers.size(), 6u);
    EXPECT_EQ(device.buffers[0], (drenn::RenderBufferDesc{.size = 256, .heapType = drenn::RenderHeapType::UPLOAD}));
    EXPECT_EQ(device.buffers[3],
              (drenn::RenderBufferDesc{.size = 256, .heapType = drenn::RenderHeapType::DEFAULT, .flags = 0x4}));

    // A pair that exists is left alone by an empty upload, however large its end.
    const uint64_t version = large.version;
    batch({{.data = nullptr, .begin = 0, .end = 10000, .stride = 16, .bufferPair = &large}});
    EXPECT_EQ(large.capacity, 2560u);
    EXPECT_EQ(large.version, version);
    EXPECT_EQ(device.buffers.size(), 6u);
}

TEST_F(BufferUploaderRecording, RecreatedPairsUploadFromZeroWhileTheCallerKeepsItsBegin) {
    const std::vector<uint8_t> data = pattern(2048, 3);
    BufferPair pair;
    std::vector<Upload> uploads = {{.data = data.data(), .begin = 10, .end = 96, .stride = 16, .bufferPair = &pair}};
    batch(uploads);
    // A new pair holds nothing, so elements 0 to 9 are sent too. That widening must stay inside
    // the uploader: the same vector is used again below, and a changed begin would resend
    // everything.
    EXPECT_EQ(uploads[0].begin, 10u);
    EXPECT_EQ(pair.capacity, 2304u);
    ASSERT_EQ(list().named("copyBufferRegion").size(), 1u);
    const auto copy = list().named("copyBufferRegion")[0];
    EXPECT_EQ(copy.destination.ref, pair.buffer.get());
    EXPECT_EQ(copy.destination.offset, 0u);
    EXPECT_EQ(copy.source.ref, pair.uploadBuffer.get());
    EXPECT_EQ(copy.source.offset, 0u);
    EXPECT_EQ(copy.size, 96u * 16u);
    auto &upload = static_cast<test_support::RecordingBuffer &>(*pair.uploadBuffer);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 96 * 16, upload.bytes.begin()));

    // The same pair, no longer recreated: only [begin, end) moves.
    batch(uploads);
    const auto second = list().named("copyBufferRegion")[1];
    // Element 10 of 16 bytes starts at 160, and 96 - 10 leaves 86 elements. Both buffers share one
    // layout, so the offsets are equal.
    EXPECT_EQ(second.destination.offset, 160u);
    EXPECT_EQ(second.source.offset, 160u);
    EXPECT_EQ(second.size, 86u * 16u);
}

TEST_F(BufferUploaderRecording, BarriersSurroundTheCopiesOfNonEmptyUploads) {
    const std::vector<uint8_t> data = pattern(512, 5);
    BufferPair a, b, skipped;
    batch({
        {.data = data.data(), .begin = 0, .end = 8, .stride = 4, .bufferPair = &a},
        {.data = nullptr, .begin = 0, .end = 8, .stride = 4, .bufferPair = &skipped},
        {.data = data.data(), .begin = 0, .end = 2, .stride = 64, .bufferPair = &b},
    });
    std::vector<std::string> names;
    for (const auto &command : list().commands) {
        names.push_back(command.name);
    }
    // One barrier call covers all copies on each side, rather than one per buffer; the upload
    // without data appears in neither.
    EXPECT_EQ(names, (std::vector<std::string>{"begin", "barriers", "copyBufferRegion", "copyBufferRegion", "barriers",
                                               "end"}));
    const auto barriers = list().named("barriers");
    EXPECT_EQ(barriers[0].stages, drenn::RenderBarrierStage::COPY);
    EXPECT_EQ(barriers[1].stages, drenn::RenderBarrierStage::GRAPHICS | drenn::RenderBarrierStage::COMPUTE |
                                      drenn::RenderBarrierStage::COPY);
    ASSERT_EQ(barriers[0].bufferBarriers.size(), 2u);
    EXPECT_EQ(barriers[0].bufferBarriers[0].buffer, a.buffer.get());
    EXPECT_EQ(barriers[0].bufferBarriers[0].accessBits, drenn::RenderBufferAccess::WRITE);
    EXPECT_EQ(barriers[0].bufferBarriers[1].buffer, b.buffer.get());
    EXPECT_EQ(barriers[1].bufferBarriers[1].accessBits, drenn::RenderBufferAccess::READ);
    EXPECT_TRUE(barriers[0].textureBarriers.empty());
}

TEST_F(BufferUploaderRecording, VersionsRiseWithEveryRecreationAndCopy) {
    const std::vector<uint8_t> data = pattern(4096, 7);
    BufferPair a, b;
    uint64_t highest = 0;
    const auto expectRaised = [&](const BufferPair &pair, const char *step) {
        EXPECT_GT(pair.version, highest) << step;
        // The maximum spans both pairs, so a new version must exceed the other pair's too, not
        // just its own last one.
        highest = std::max({highest, a.version, b.version});
    };
    uploader.submit(&worker, {{.data = data.data(), .begin = 0, .end = 10, .stride = 4, .bufferPair = &a}});
    expectRaised(a, "created a");
    worker.commandList->begin();
    uploader.recordCopies(&worker);
    expectRaised(a, "copied a");
    uploader.wait();
    // b is new, and a held 256 bytes but now needs 1000 * 4 = 4000, so both are created here. b
    // comes first to fix the recording order checked below.
    uploader.submit(&worker, {{.data = data.data(), .begin = 0, .end = 10, .stride = 4, .bufferPair = &b},
                              {.data = data.data(), .begin = 0, .end = 1000, .stride = 4, .bufferPair = &a}});
    expectRaised(a, "recreated a");
    const uint64_t beforeCopies = highest;
    uploader.recordCopies(&worker);
    // Copies draw in recording order: b first, then a.
    EXPECT_GT(b.version, beforeCopies);
    EXPECT_GT(a.version, b.version);
    uploader.wait();
}

// A hang has no failed expectation to show; it appears as a test that does not end. The idle
// uploader checks that destruction wakes a thread that never had work.
TEST(BufferUploaderLifetime, WaitAndDestructionNeverHang) {
    test_support::RecordingDevice device;
    { BufferUploader idle(&device); }
    RenderWorker worker(&device, "Recording", drenn::RenderCommandListType::COPY);
    BufferUploader uploader(&device);
    // Nothing was submitted.
    uploader.wait();
    std::vector<uint8_t> data = pattern(64, 9);
    BufferPair pair;
    uploader.submit(&worker, {{.data = data.data(), .begin = 0, .end = 64, .stride = 1, .bufferPair = &pair}});
    uploader.wait();
    // A second wait for a finished batch has to return as well. data and pair are destroyed before
    // the uploader, so its thread must be done with them by now.
    uploader.wait();
    // The thread now waits for work while the uploader is destroyed at the end of the scope.
}

// On lavapipe with the validation layer: the CPU copy, the GPU copy and a read-back agree.
class BufferUploaderGPU : public drenn_test::VulkanDeviceTest {};

TEST_F(BufferUploaderGPU, UploadedBytesReadBackUnchanged) {
    RenderWorker worker(device.get(), "Workload Graphics", drenn::RenderCommandListType::DIRECT);
    BufferUploader first(device.get()), second(device.get());
    const std::vector<uint8_t> a = pattern(3000, 11), b = pattern(1 << 16, 13);
    BufferPair pairA, pairB, pairC;
    std::vector<uint8_t> c = pattern(4000, 17);

    for (int frame = 0; frame < 3; frame++) {
        // The third array changes every frame and grows once, so its pair is recreated.
        c = pattern(frame == 2 ? 9000 : 4000, uint8_t(17 + frame));
        // c's pair starts with 4000 bytes and a capacity of 6144, which serves frame 1; the 9000
        // bytes of frame 2 do not fit. Its range starts at element 100, byte 800.
        first.submit(&worker, {{.data = a.data(), .begin = 0, .end = 750, .stride = 4, .bufferPair = &pairA},
                               {.data = c.data(), .begin = 100, .end = c.size() / 8, .stride = 8,
                                .bufferFlags = drenn::RenderBufferFlag::STORAGE | drenn::RenderBufferFlag::FORMATTED,
                                .formats = {drenn::RenderFormat::R32_UINT}, .bufferPair = &pairC}});
        second.submit(&worker, {{.data = b.data(), .begin = 0, .end = b.size() / 16, .stride = 16,
                                 .bufferFlags = drenn::RenderBufferFlag::STORAGE, .bufferPair = &pairB}});
        {
            RenderWorkerScope scope(&worker);
            first.recordBarriersBeforeCopy(&worker);
            second.recordBarriersBeforeCopy(&worker);
            first.recordCopies(&worker);
            second.recordCopies(&worker);
            first.recordBarriersAfterCopy(&worker);
            second.recordBarriersAfterCopy(&worker);
            // Leaving the scope runs the list, so both CPU copies must be finished here; otherwise
            // the GPU could read upload buffers that are half written.
            first.wait();
            second.wait();
        }

        std::vector<uint8_t> expectedC(c.begin(), c.end());
        // Frame 1 sends only bytes from 800 on, so the first 800 keep frame 0's pattern. In frame
        // 2 the new pair gets everything.
        if (frame < 2) {
            // Elements before begin were uploaded only when the pair was made, in frame 0.
            const std::vector<uint8_t> first = pattern(4000, 17);
            std::copy(first.begin(), first.begin() + 800, expectedC.begin());
        }
        auto readback = [&](BufferPair &pair, uint64_t size) {
            auto buffer = makeBuffer(size, drenn::RenderHeapType::READBACK);
            list->begin();
            list->copyBufferRegion({buffer.get(), 0}, {pair.buffer.get(), 0}, size);
            submitAndWait(*list);
            return readBuffer(*buffer, size);
        };
        EXPECT_EQ(readback(pairA, a.size()), a) << frame;
        EXPECT_EQ(readback(pairB, b.size()), b) << frame;
        EXPECT_EQ(readback(pairC, c.size()), expectedC) << frame;
    }
    EXPECT_EQ(pairC.capacity, BufferUploader::capacityFor(9000));
}

TEST_F(BufferUploaderGPU, WorkerScopeRunsABatchToCompletion) {
    RenderWorker worker(device.get(), "Framebuffer Graphics", drenn::RenderCommandListType::DIRECT);
    const std::vector<uint8_t> bytes = pattern(1024, 21);
    auto source = makeUploadBuffer(bytes.data(), bytes.size());
    auto destination = makeBuffer(bytes.size(), drenn::RenderHeapType::READBACK);
    for (int batch = 0; batch < 2; batch++) {
        // The scope begins the list here and runs it when the loop body ends; the second round
        // checks that the worker can be used again.
        RenderWorkerScope scope(&worker);
        worker.commandList->copyBufferRegion({destination.get(), 0}, {source.get(), 0}, bytes.size());
    }
    // The scope waited: the bytes are there without another wait.
    EXPECT_EQ(readBuffer(*destination, bytes.size()), bytes);
}

} // namespace
