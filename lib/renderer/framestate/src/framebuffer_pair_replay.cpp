/*
 * Plays recorded framebuffer pairs into a worker's open command list; nothing is executed here.
 * replayFramebufferPair makes the targets writable and walks the record's runs in order, and
 * replayCommands sends each command to a clear, a compute depth test or a draw. The depth target
 * flips between writable and read-only on demand. The depthReadOnly flag, passed by reference,
 * follows it, and the texture layout, the bound framebuffer and descriptor set 3 have to agree
 * with that flag whenever something is drawn. ReplayState lives for one run and filters out
 * repeated bindings.
 */
#include "tolvo/framebuffer_renderer.h"

#include "tolvo/render_target_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

#include <vector>

namespace Tolvo {

using namespace drenn;

// What one run has bound, so that equal state is not set twice.
struct FramebufferRenderer::ReplayState {
    RenderCommandType boundType = RenderCommandType::None;
    // Has meaning only while boundType is Triangles; the other draw types neither read nor update
    // it.
    bool boundIndexFlag = false;
    const RenderPipeline *boundPipeline = nullptr;
    RenderRect boundScissor;
    RenderDescriptorSet *boundTileSet = nullptr;
};

namespace {

void depthBarrier(RenderCommandList *list, const RenderFramebufferEntry &entry, RenderTextureLayout layout) {
    const RenderTextureBarrier barrier{entry.depthTarget->texture.get(), layout};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
}

void bufferBarrier(RenderCommandList *list, uint32_t stage, const RenderBuffer *buffer, uint32_t access) {
    // The barrier struct takes a non-const pointer, hence the cast; the CPU does not write the
    // buffer here.
    const RenderBufferBarrier barrier{const_cast<RenderBuffer *>(buffer), access};
    list->barriers(stage, &barrier, 1, nullptr, 0);
}

// Depth tests without depth writes read the depth target through the read-only framebuffer.
void enterDepthRead(RenderCommandList *list, const FramebufferPairRecord &record, bool &depthReadOnly) {
    const RenderFramebufferEntry &entry = *record.renderFramebuffer;
    // The layout changes before the framebuffer that expects it is bound. Set 3 follows, so that
    // shaders get the parameter set that goes with a readable depth target.
    depthBarrier(list, entry, RenderTextureLayout::DEPTH_READ);
    list->setFramebuffer(entry.readOnlyDepthFramebuffer.get());
    depthReadOnly = true;
    list->setGraphicsDescriptorSet(record.paramsSet->descriptorSet.get(), 3);
}

} // namespace

// recordIndex selects an entry of pairRecords, which must already be recorded. Layout barriers
// come first, then the writable framebuffer, then the runs in runOrder, which need not be the
// order in which commandRuns stores them.
void FramebufferRenderer::replayFramebufferPair(RenderWorker *worker, uint32_t recordIndex) {
    FramebufferPairRecord &record = pairRecords[recordIndex];
    const RenderFramebufferEntry &entry = *record.renderFramebuffer;
    RenderCommandList *list = worker->commandList.get();
    // Kept per thread so that its capacity is reused between pairs; it has to be cleared because
    // it still holds the previous pair's barriers.
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    if (entry.colorTarget != nullptr) {
        barriers.push_back({entry.colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    barriers.push_back({entry.depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE});
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    bool depthReadOnly = false;
    list->setFramebuffer(entry.framebuffer.get());
    for (const FramebufferPairRecord::RunEntry &order : record.runOrder) {
        // A run may leave depth read-only, but each one starts with writable depth, so a clear at
        // its start finds the right layout. Set 3 is not touched here because replayCommands
        // rebinds it for the next run.
        if (depthReadOnly) {
            depthBarrier(list, entry, RenderTextureLayout::DEPTH_WRITE);
            list->setFramebuffer(entry.framebuffer.get());
            depthReadOnly = false;
        }
        replayCommands(worker, record, record.commandRuns[order.runIndex], depthReadOnly);
    }
}

// Binds what the draws of a pair share and resets the state, which makes the next draw set its
// buffers, pipeline, scissor and tile set again. Needed at the start of a run and after compute
// work has been recorded in between.
void FramebufferRenderer::rebindPairState(RenderWorker *worker, FramebufferPairRecord &record, ReplayState &state, bool depthReadOnly) {
    RenderCommandList *list = worker->commandList.get();
    state = ReplayState();
    list->setGraphicsPipelineLayout(rasterPipelineLayout);
    list->setGraphicsDescriptorSet(rasterMainSet->descriptorSet.get(), 0);
    // Without descriptor indexing, set 1 stays unbound here: it differs per command and replayDraw
    // binds it. With indexing, one texture set fills both slots and draws leave them alone.
    if (noDescriptorIndexing) {
        list->setGraphicsDescriptorSet(tmemSet->descriptorSet.get(), 2);
    }
    else {
        list->setGraphicsDescriptorSet(textureSet->descriptorSet.get(), 1);
        list->setGraphicsDescriptorSet(textureSet->descriptorSet.get(), 2);
    }
    list->setGraphicsDescriptorSet((depthReadOnly ? record.paramsSet : record.paramsSetNoDepth)->descriptorSet.get(), 3);
    list->setViewports(&record.viewport, 1);
}

void FramebufferRenderer::replayCommands(RenderWorker *worker, FramebufferPairRecord &record, const std::vector<uint32_t> &run,
                                         bool &depthReadOnly) {
    RenderCommandList *list = worker->commandList.get();
    const RenderFramebufferEntry &entry = *record.renderFramebuffer;
    RenderTarget *colorTarget = entry.colorTarget;
    // Local to the run, so no binding is assumed to carry over from the run before.
    ReplayState state;
    if (colorTarget != nullptr) {
        rebindPairState(worker, record, state, depthReadOnly);
    }
    for (const uint32_t i : run) {
        const RenderCommand &c = commands[i];
        // A pass without a colour target (the colour image is the depth image) only clears.
        if (colorTarget == nullptr && c.type != RenderCommandType::Clear) {
            continue;
        }
        switch (c.type) {
        case RenderCommandType::Clear: replayClear(list, entry, c); break;
        case RenderCommandType::VertexTestZ: replayVertexTestZ(worker, record, c, state, depthReadOnly); break;
        case RenderCommandType::Triangles:
        case RenderCommandType::RawTriangles:
        case RenderCommandType::Rectangles: replayDraw(worker, record, i, state, depthReadOnly); break;
        default: break;
        }
    }
    // Marked once per run, after its commands, so that later users of the targets know that their
    // multisampled contents changed.
    if (colorTarget != nullptr) {
        colorTarget->markNeedsResolve();
    }
    entry.depthTarget->markNeedsResolve();
}

void FramebufferRenderer::replayClear(RenderCommandList *list, const RenderFramebufferEntry &entry, const RenderCommand &c) {
    const RenderTarget *target = entry.colorTarget != nullptr ? entry.colorTarget : entry.depthTarget;
    const RenderRect &rect = c.payload.clear.clearRect;
    // A clear counts as whole only without a rectangle list and with clearRect equal to the full
    // target. For a 320x240 target, {0, 0, 320, 240} gives a null pointer and count 0, which
    // clears everything.
    const bool whole = c.clearRectCount == 0 && rect == RenderRect{0, 0, int32_t(target->width), int32_t(target->height)};
    const RenderRect *rects = whole ? nullptr : c.clearRectCount != 0 ? &clearRects[c.clearRectStart] : &rect;
    // The max covers a partial clear without a list: clearRectCount 0 becomes 1 and matches the
    // single clearRect. With clearRectStart 5 and clearRectCount 3, entries 5 to 7 of clearRects
    // are used.
    const uint32_t rectCount = whole ? 0 : std::max(c.clearRectCount, 1u);
    const float *value = c.payload.clear.clearValue;
    if (entry.colorTarget != nullptr) {
        list->clearColor(0, RenderColor{value[0], value[1], value[2], value[3]}, rects, rectCount);
    }
    else {
        // Depth takes the first clear value; the false argument leaves stencil untouched.
        list->clearDepthStencil(true, false, value[0], 0, rects, rectCount);
    }
}

// The depth test of vertices runs as a compute pass writing the index buffer the draws read.
void FramebufferRenderer::replayVertexTestZ(RenderWorker *worker, FramebufferPairRecord &record, const RenderCommand &c,
                                            ReplayState &state, bool &depthReadOnly) {
    RenderCommandList *list = worker->commandList.get();
    const RenderFramebufferEntry &entry = *record.renderFramebuffer;
    // The compute shader reads depth through paramsSet, so the target must be readable before the
    // dispatch. It stays read-only afterwards, until a draw that writes depth or the next run
    // switches it back.
    if (!depthReadOnly) {
        enterDepthRead(list, record, depthReadOnly);
    }
    const RenderBuffer *indices = testZIndexView.buffer.ref;
    bufferBarrier(list, RenderBarrierStage::COMPUTE, indices, RenderBufferAccess::WRITE);
    const RenderTarget *samples = entry.colorTarget != nullptr ? entry.colorTarget : entry.depthTarget;
    const ShaderLibrary::Shader &shader =
        samples->multisampling.sampleCount > 1 ? shaderLibrary->rspVertexTestZMS : shaderLibrary->rspVertexTestZ;
    list->setPipeline(shader.pipeline.get());
    list->setComputePipelineLayout(shader.pipelineLayout.get());
    list->setComputePushConstants(0, &c.payload.testZ, 0, 0);
    list->setComputeDescriptorSet(vertexTestZSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(record.paramsSet->descriptorSet.get(), 1);
    list->dispatch(1, 1, 1);
    // Makes the draws wait for the indices written by the dispatch; without it they could fetch
    // stale ones.
    bufferBarrier(list, RenderBarrierStage::GRAPHICS, indices, RenderBufferAccess::READ);
    rebindPairState(worker, record, state, depthReadOnly);
}

// Triangles are indexed, with bit 0 of flags choosing the index buffer written by the depth test
// over the ordinary one. The other draw types use the rectangle vertex views without indices.
void FramebufferRenderer::bindDrawBuffers(RenderCommandList *list, const RenderCommand &c, ReplayState &state) {
    if (c.type == RenderCommandType::Triangles) {
        const bool testIndices = (c.flags & 1) != 0;
        if (c.type != state.boundType || testIndices != state.boundIndexFlag) {
            list->setVertexBuffers(0, triangleVertexViews, 3, inputSlots);
            list->setIndexBuffer(testIndices ? &testZIndexView : &triangleIndexView);
            state.boundType = c.type;
            state.boundIndexFlag = testIndices;
        }
    }
    else if (c.type != state.boundType) {
        list->setVertexBuffers(0, rectangleVertexViews, 3, inputSlots);
        list->setIndexBuffer(nullptr);
        state.boundType = c.type;
    }
}

void FramebufferRenderer::replayDraw(RenderWorker *worker, FramebufferPairRecord &record, uint32_t i, ReplayState &state,
                                     bool &depthReadOnly) {
    RenderCommandList *list = worker->commandList.get();
    const RenderFramebufferEntry &entry = *record.renderFramebuffer;
    const RenderCommand &c = commands[i];
    bindDrawBuffers(list, c, state);
    // An empty scissor can't produce pixels, so the draw ends before it changes depth mode or
    // pipeline. The buffers bound above are already noted in the state, which therefore stays
    // correct.
    if (c.scissor.left >= c.scissor.right || c.scissor.top >= c.scissor.bottom) {
        return;
    }
    const uint32_t omL = c.payload.draw.shaderDesc.otherModeL;
    // Both bits of 0xC00 set means the draw needs readable depth. Otherwise the mode changes only
    // if bit 0x20 is set while depth is read-only; a draw without that bit keeps the current mode,
    // which saves a barrier. For example, 0xC20 goes to read-only, 0x020 to writable, and 0x400
    // changes nothing.
    if ((omL & 0xC00) != 0xC00) {
        if ((omL & 0x20) && depthReadOnly) {
            depthBarrier(list, entry, RenderTextureLayout::DEPTH_WRITE);
            list->setFramebuffer(entry.framebuffer.get());
            depthReadOnly = false;
            list->setGraphicsDescriptorSet(record.paramsSetNoDepth->descriptorSet.get(), 3);
        }
    }
    else if (!depthReadOnly) {
        enterDepthRead(list, record, depthReadOnly);
    }
    if (!(c.scissor == state.boundScissor)) {
        list->setScissors(&c.scissor, 1);
        state.boundScissor = c.scissor;
    }
    if (c.payload.draw.pipeline != state.boundPipeline) {
        list->setPipeline(c.payload.draw.pipeline);
        state.boundPipeline = c.payload.draw.pipeline;
    }
    if (noDescriptorIndexing) {
        // commandTileSets runs parallel to commands, so the same index i finds the tile set of
        // this command.
        RenderDescriptorSet *tileSet = tileSets[commandTileSets[i]]->descriptorSet.get();
        if (tileSet != state.boundTileSet) {
            list->setGraphicsDescriptorSet(tileSet, 1);
            state.boundTileSet = tileSet;
        }
    }
    RasterParams params;
    // The shaders receive the command's index in the whole command list, not its position in the
    // run.
    params.renderIndex = i;
    params.screenScale[0] = c.screenScale[0];
    params.screenScale[1] = c.screenScale[1];
    params.screenOffset[0] = c.screenOffset[0];
    params.screenOffset[1] = c.screenOffset[1];
    list->setGraphicsPushConstants(0, &params, 0, 0);
    // Three vertices per triangle, so triangleCount 2 draws 6. firstIndex is an offset into the
    // index buffer for Triangles and the first vertex for the other types.
    auto draw = [&] {
        if (c.type == RenderCommandType::Triangles) {
            list->drawIndexedInstanced(3 * c.triangleCount, 1, c.firstIndex, 0, 0);
        }
        else {
            list->drawInstanced(3 * c.triangleCount, 1, c.firstIndex, 0);
        }
    };
    draw();
    // The noise passes repeat the same geometry with the bindings and push constants still in
    // place, and only the pipeline changes. Bit 4 selects one pass with pipeline 2; otherwise
    // pipelines 0 and 1 run one after the other.
    if (c.flags & 2) {
        if (c.flags & 4) {
            list->setPipeline(postBlendNoisePipelines[2]);
            draw();
        }
        else {
            list->setPipeline(postBlendNoisePipelines[0]);
            draw();
            list->setPipeline(postBlendNoisePipelines[1]);
            draw();
        }
        // A noise pipeline is bound now, so the remembered one is forgotten; otherwise a following
        // draw with the same pipeline as this one would skip its bind.
        state.boundPipeline = nullptr;
    }
}

} // namespace Tolvo
