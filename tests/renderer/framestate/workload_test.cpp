/*
 * Follows a workload from recording to upload: framebuffer pairs collect projections and draw
 * calls, the output buffers are sized from the recorded vertices, and the new part of each
 * draw-data list is sent to its own buffer. A recording device stands in for the GPU, so sizes,
 * flags, views and bytes can be read back. For the upload, the range ends are computed first, then
 * the data is uploaded and waited for, and advancing the ranges afterwards prepares the next
 * slice.
 */
#include "tolvo/workload.h"

#include "test_support/recording_device.h"
#include "tolvo/render_worker.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The cycle type occupies the bits from 20 up in otherModeH. In these tests 0 is one-cycle, 1 is
// two-cycle and 3 is fill.
Tolvo::DrawCall drawCallWithCycle(uint32_t cycle) {
    Tolvo::DrawCall d;
    d.otherModeH = cycle << 20;
    d.otherModeL = 0x30; // depth compare and update
    d.triangleCount = 2;
    return d;
}

TEST(WorkloadTest, EmptyPairsAreReused) {
    Tolvo::Workload w;
    // The result tells whether a pair was appended. The second call finds the current pair still
    // empty, so it overwrites that pair's addresses and returns false, and the count stays at 1.
    EXPECT_TRUE(w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_FALSE(w.addFramebufferPair(0x180000, 0, 2, 320, 0x200000));
    EXPECT_EQ(w.framebufferPairCount, 1u);
    EXPECT_EQ(w.currentPair().colorAddress, 0x180000u);

    // With a draw call in it the pair is no longer empty, so the next call has to append and leave
    // this one untouched.
    w.currentPair().addProjection(0, 3);
    w.currentPair().addDrawCall(drawCallWithCycle(3));
    EXPECT_TRUE(w.addFramebufferPair(0x100000, 0, 2, 320, 0));
    EXPECT_EQ(w.currentPairIndex(), 1u);
    EXPECT_EQ(w.framebufferPairs[0].drawCallCount, 1u);

    // Framebuffer work before or after the draws keeps a pair without draws; reset drops it.
    for (const bool afterDraws : {false, true}) {
        SCOPED_TRACE(afterDraws ? "operation after the draws" : "operation before the draws");
        Tolvo::Workload v;
        v.addFramebufferPair(0x100000, 0, 2, 320, 0);
        // This reference is used before the next pair is added. Afterwards the pair is reached by
        // index, so the test does not depend on the reference surviving the add.
        Tolvo::FramebufferPair &first = v.currentPair();
        (afterDraws ? first.endFbOperations : first.startFbOperations).push_back(Tolvo::FramebufferManager::makeTileCopy(7, {}));
        EXPECT_TRUE(v.addFramebufferPair(0x180000, 0, 2, 320, 0));
        EXPECT_EQ(v.framebufferPairs[0].colorAddress, 0x100000u);
        v.framebufferPairs[0].reset();
        EXPECT_TRUE(v.framebufferPairs[0].isEmpty());
    }
}

TEST(WorkloadTest, PairTracksFillRectanglesDepthAndDither) {
    Tolvo::FramebufferPair pair;
    pair.reset();
    pair.addProjection(0, 3);
    EXPECT_TRUE(pair.findLastProjection(0, 3));
    // Both the index and the type have to match; here the type differs.
    EXPECT_FALSE(pair.findLastProjection(0, 4));
    pair.addDrawCall(drawCallWithCycle(3));
    EXPECT_EQ(pair.fillRectsOnly, 1);
    EXPECT_EQ(pair.depthRead, 1);
    EXPECT_EQ(pair.depthWrite, 1);
    EXPECT_EQ(pair.ditherPatternCounts[3], 1u);
    // A one-cycle draw under another projection type ends the run of fill rectangles, and the flag
    // does not recover when fills resume.
    pair.addProjection(5, 1);
    pair.addDrawCall(drawCallWithCycle(0));
    EXPECT_EQ(pair.fillRectsOnly, 0);
    // This pair of values was used before but is not the latest projection, so it is added as a
    // third one and not merged with the first.
    pair.addProjection(0, 3);
    pair.addDrawCall(drawCallWithCycle(3));
    EXPECT_EQ(pair.fillRectsOnly, 0) << "cleared for good";
    EXPECT_EQ(pair.drawCallCount, 3u);
    EXPECT_EQ(pair.projectionCount, 3u);
}

TEST(WorkloadTest, LoneRectangleThatReadsTheFramebufferIsNotFastPathCompatible) {
    struct Case {
        const char *name;
        uint32_t projectionType;
        uint32_t cycleType;
        uint32_t otherModeL;
        uint32_t drawCalls;
        bool compatible;
    };
    const uint32_t ForceBlend = 1u << 14;
    // The blender selectors sit in the top half of otherModeL. 0x0C840000 puts 0, 3, 2, 1 into the
    // first cycle's fields at bits 30, 26, 22 and 18; 0x03210000 puts the same four into the
    // second cycle's fields at bits 28, 24, 20 and 16. One-cycle mode runs no blender cycle, or
    // one with force blend; two-cycle mode runs one, or two with force blend. The formula counts
    // against the pair just when its cycle runs.
    const Case cases[] = {
        {"1-cycle force blend, blend colour x memory alpha", 3, 0, ForceBlend | 0x0C840000, 1, false},
        {"same without force blend: no blender cycle", 3, 0, 0x0C840000, 1, true},
        {"2-cycle, formula in the first cycle", 3, 1, 0x0C840000, 1, false},
        {"2-cycle force blend, formula in the second cycle", 3, 1, ForceBlend | 0x03210000, 1, false},
        {"2-cycle, one blender cycle: the second is not examined", 3, 1, 0x03210000, 1, true},
        {"1-cycle force blend, formula in the second cycle only", 3, 0, ForceBlend | 0x03210000, 1, true},
        {"fill rectangle", 3, 3, ForceBlend | 0x0C840000, 1, true},
        {"3D draw", 1, 0, ForceBlend | 0x0C840000, 1, true},
        {"two rectangles", 3, 0, ForceBlend | 0x0C840000, 2, true},
    };
    for (const Case &c : cases) {
        Tolvo::FramebufferPair pair;
        pair.addProjection(0, c.projectionType);
        Tolvo::DrawCall d = drawCallWithCycle(c.cycleType);
        // Replaces the helper's depth bits, so the blender setting is all that varies in this
        // word.
        d.otherModeL = c.otherModeL;
        for (uint32_t i = 0; i < c.drawCalls; i++) {
            pair.addDrawCall(d);
        }
        EXPECT_EQ(pair.fastPathCompatible(), c.compatible) << c.name;
    }
}

TEST(WorkloadTest, OutputBuffersGrowHalfAgainInWholeBlocks) {
    test_support::RecordingDevice device;
    Tolvo::Workload w;
    // The number of world indices serves as the vertex count. Positions need 16 bytes per vertex
    // and texture coordinates 8: 8000 x 1.5 = 12000 bytes, raised to 47 blocks or 12032.
    w.srcWorldIndices.assign(1000, 0);
    w.extendedVertexCount = 30;
    w.ensureOutputBuffers(&device);
    EXPECT_EQ(w.dstPosBuffer.capacity, 24064u) << "16000 bytes x 1.5, raised to a multiple of 256";
    EXPECT_EQ(w.dstTcBuffer.capacity, 12032u);
    EXPECT_EQ(w.testZIndexBuffer.capacity, 256u);
    ASSERT_EQ(device.buffers.size(), 7u);
    // The recording device lists buffers in the order they were made: the positions come first and
    // the vertex-test indices last, which is why entry 6 must carry the index flag.
    EXPECT_EQ(device.buffers[0].size, 24064u);
    EXPECT_EQ(device.buffers[0].heapType, drenn::RenderHeapType::DEFAULT);
    EXPECT_EQ(device.buffers[0].flags,
              drenn::RenderBufferFlag::VERTEX | drenn::RenderBufferFlag::STORAGE | drenn::RenderBufferFlag::UNORDERED_ACCESS);
    EXPECT_EQ(device.buffers[6].flags & drenn::RenderBufferFlag::INDEX, drenn::RenderBufferFlag::INDEX);

    // A marker that tells reuse from replacement: it survives while the buffer is kept and goes
    // back to 0 when a new one is made.
    w.dstPosBuffer.writeOffset = 640;
    w.srcWorldIndices.assign(1504, 0); // 24064 bytes: still fits
    w.ensureOutputBuffers(&device);
    EXPECT_EQ(device.buffers.size(), 7u) << "nothing made while the need fits";
    EXPECT_EQ(w.dstPosBuffer.writeOffset, 640u);

    // One vertex more needs 24080 bytes and forces growth. The new size comes from the need, not
    // from the old capacity: 24080 x 1.5 = 36120, raised to 142 blocks or 36352. Six buffers
    // follow the vertex count; the seventh follows extendedVertexCount, which has not changed.
    w.srcWorldIndices.assign(1505, 0);
    w.ensureOutputBuffers(&device);
    EXPECT_EQ(w.dstPosBuffer.capacity, (16 * 1505 * 3 / 2 + 255) / 256 * 256);
    EXPECT_EQ(w.dstPosBuffer.writeOffset, 0u);
    EXPECT_EQ(device.buffers.size(), 7u + 6u) << "the vertex-test indices still fit";
}

TEST(WorkloadTest, DrawDataUploadsTheNewSliceOfEveryList) {
    test_support::RecordingDevice device;
    Tolvo::RenderWorker worker(&device, "Recording", drenn::RenderCommandListType::DIRECT);
    Tolvo::BufferUploader uploader(&device);
    Tolvo::Workload w;
    w.srcPos.assign(30, 1.0f);
    w.srcCol.assign(40, 7);
    w.srcWorldIndices.assign(10, 0);
    w.srcLightCounts.assign(10, 1);
    w.srcFaceIndices.assign(12, 0);
    w.srcModifyPos.resize(3);
    w.rdpParams.resize(2);
    w.renderParams.resize(2);
    w.rdpTiles.resize(3);
    w.rspLights.resize(2);
    w.rectPositions.assign(16, 0.0f);
    // Has to run after the lists are filled and before the upload, because the upload takes its
    // slices from these ranges.
    w.computeDrawRangeEnds();
    EXPECT_EQ(w.drawRanges[Tolvo::Workload::SrcModifyPos].end, 6u) << "two words per modification";
    EXPECT_EQ(w.drawRanges[Tolvo::Workload::WorldTransforms].end, 1u) << "the default transform";
    w.uploadDrawData(&worker, &uploader);
    // The results may be inspected only once the uploader has finished.
    uploader.wait();

    namespace Flag = drenn::RenderBufferFlag;
    using drenn::RenderFormat;
    // One row per upload: the index into drawDataBuffers, the bytes needed for this slice, the
    // usage flags and the formats of the views made on the buffer. Buffer 4 has two views, so the
    // same colour bytes can be read as unsigned or signed.
    struct Expected {
        uint32_t buffer;
        uint64_t bytes;
        uint32_t flags;
        std::vector<RenderFormat> formats;
    };
    const Expected expected[] = {
        {0, 30 * 4, Flag::FORMATTED, {RenderFormat::R32_FLOAT}},
        {4, 40, Flag::FORMATTED, {RenderFormat::R8_UINT, RenderFormat::R8_SINT}},
        {6, 10 * 2, Flag::FORMATTED, {RenderFormat::R16_UINT}},
        {9, 10, Flag::FORMATTED, {RenderFormat::R8_UINT}},
        {11, 12 * 4, Flag::INDEX | Flag::STORAGE, {}},
        {12, 6 * 4, Flag::FORMATTED, {RenderFormat::R32_UINT}},
        {13, 2 * 144, Flag::STORAGE, {}},
        {16, 2 * 20, Flag::STORAGE, {}},
        {17, 3 * 64, Flag::STORAGE, {}},
        {19, 32, Flag::STORAGE, {}},
        {21, 2 * 48, Flag::STORAGE, {}},
        {23, 64, Flag::STORAGE, {}},
        {24, 64, Flag::STORAGE, {}},
        {27, 16 * 4, Flag::VERTEX, {}},
    };
    for (const Expected &e : expected) {
        const Tolvo::BufferPair &pair = w.drawDataBuffers[e.buffer];
        ASSERT_NE(pair.buffer, nullptr) << e.buffer;
        // The cast holds because the buffers were created by the recording device.
        const auto &buffer = static_cast<const test_support::RecordingBuffer &>(*pair.buffer);
        EXPECT_EQ(pair.capacity, Tolvo::BufferUploader::capacityFor(e.bytes)) << e.buffer;
        EXPECT_EQ(buffer.desc.flags, e.flags) << e.buffer;
        EXPECT_EQ(buffer.viewFormats, e.formats) << e.buffer;
    }
    for (uint32_t unused : {14u, 15u, 18u, 25u, 26u}) {
        EXPECT_EQ(w.drawDataBuffers[unused].buffer, nullptr) << unused << " belongs to the frame's other uploads";
    }
    const auto &positions = static_cast<const test_support::RecordingBuffer &>(*w.drawDataBuffers[0].uploadBuffer);
    float first;
    // Copying the bytes out avoids reading a float through a pointer to raw byte storage.
    std::memcpy(&first, positions.bytes.data(), 4);
    EXPECT_EQ(first, 1.0f);

    // The next slice starts where this one ended.
    w.advanceDrawRanges();
    // The first 30 values stay and three are appended, so the next slice is 30 to 33. Lists that
    // did not grow must come out empty, or old data would be sent twice.
    w.srcPos.resize(33, 2.0f);
    w.computeDrawRangeEnds();
    const std::vector<Tolvo::BufferUploader::Upload> next = w.drawDataUploads(false);
    EXPECT_EQ(next[0].begin, 30u);
    EXPECT_EQ(next[0].end, 33u);
    EXPECT_TRUE(next[1].empty());
    device.capabilities.raytracing = true;
    // With ray tracing the face indices also feed acceleration-structure builds, which need a flag
    // of their own.
    EXPECT_EQ(w.drawDataUploads(true)[11].bufferFlags, Flag::INDEX | Flag::STORAGE | Flag::ACCELERATION_STRUCTURE_INPUT);
}

} // namespace
