// The compute pass that moves a workload's vertices, recorded without a GPU.

#include "tolvo/interpolated_draw_data.h"
#include "tolvo/descriptor_sets.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

#include "test_support/recording_device.h"

#include <gtest/gtest.h>

namespace {

using namespace Tolvo;
using test_support::RecordingCommandList;

class WorldTransformDispatchRecording : public testing::Test {
protected:
    // The cast is unchecked. It holds because worker is built on the RecordingDevice, so its
    // command list is a recording one.
    RecordingCommandList &list() { return static_cast<RecordingCommandList &>(*worker.commandList); }

    // Declared first because the worker and the dispatch take its address when they are built, and
    // reverse destruction keeps it alive until both are gone.
    test_support::RecordingDevice device;
    RenderWorker worker{&device, "Recording", drenn::RenderCommandListType::DIRECT};
    ShaderLibrary library{false, false};
    WorldTransformDispatch dispatch{&device};
    Workload workload;
};

TEST_F(WorldTransformDispatchRecording, CoversTheVerticesPastTheSecondOffsets) {
    workload.srcWorldIndices.assign(100, 0);
    workload.ensureOutputBuffers(&device);
    // Offsets are in bytes, 16 to a vertex, so 16 * 30 marks 30 of the 100 vertices as already
    // written. That leaves 100 - 30 = 70, starting at vertex 30.
    workload.worldPosBuffer.writeOffset = 16 * 30;
    workload.worldNormBuffer.writeOffset = 16 * 30;
    workload.worldVelBuffer.writeOffset = 16 * 30;
    InterpolationFrameParams params;
    params.weight = 0.75f;
    params.previousWeight = 0.5f;
    dispatch.prepare(params, workload);
    EXPECT_EQ(dispatch.firstVertex, 30u);
    EXPECT_EQ(dispatch.vertexCount, 70u);
    // prepare itself moves the offset to the end, before anything is recorded, which is why a
    // second prepare finds no vertices left.
    EXPECT_EQ(workload.worldVelBuffer.writeOffset, 16u * 100);
    worker.commandList->begin();
    dispatch.dispatch(&worker, &library, workload);
    worker.commandList->end();
    const auto dispatches = list().named("dispatch");
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].groups[0], 2u);
    const auto barriers = list().named("barriers");
    ASSERT_EQ(barriers.size(), 2u);
    EXPECT_EQ(barriers[0].bufferBarriers.size(), 3u);
    EXPECT_EQ(barriers[0].bufferBarriers[0].accessBits, drenn::RenderBufferAccess::WRITE);
    EXPECT_EQ(barriers[1].bufferBarriers[2].accessBits, drenn::RenderBufferAccess::READ);

    // Every vertex is taken now: the next pass records nothing.
    dispatch.prepare(params, workload);
    EXPECT_EQ(dispatch.vertexCount, 0u);
    // Drops the first pass's commands, so the empty results below speak for the second pass alone.
    list().commands.clear();
    worker.commandList->begin();
    dispatch.dispatch(&worker, &library, workload);
    worker.commandList->end();
    EXPECT_TRUE(list().named("dispatch").empty());
    EXPECT_TRUE(list().named("barriers").empty());
}

} // namespace
