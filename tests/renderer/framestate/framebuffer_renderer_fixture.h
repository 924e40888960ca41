/*
 * Drives a framebuffer renderer through its per-frame calls on a device that records instead of
 * drawing. A test calls makeRenderer() first, since the renderer and the cache are null until
 * then. It can then add textures and draw commands and run frame(), or submitAndRecord() alone
 * when it has prepared the frame itself. The results are read back through list() and the
 * descriptor set helpers, which cast the renderer's abstract objects to their recording types.
 */
#pragma once

// A framebuffer renderer on the recording device, with the shader library, a texture cache and
// the render targets of one pair, for tests that read what the renderer records and writes.

#include "tolvo/framebuffer_renderer.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/texture.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload.h"

#include "test_support/recording_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvo_test {

// The cast is unchecked, so the set must come from the recording device.
inline test_support::RecordingDescriptorSet &recorded(drenn::RenderDescriptorSet *set) {
    return *static_cast<test_support::RecordingDescriptorSet *>(set);
}

inline test_support::RecordingDescriptorSet &recorded(const Tolvo::DescriptorSetRecord &record) {
    // The record must already own a set, because the pointer is dereferenced at once.
    return recorded(record.descriptorSet.get());
}

// Texture writes of a set, as {index, texture}.
inline std::vector<std::pair<uint32_t, const void *>> textureWrites(const test_support::RecordingDescriptorSet &set) {
    // Keeps the order of the writes and any repeats, so an index written twice appears twice.
    std::vector<std::pair<uint32_t, const void *>> writes;
    for (const test_support::RecordedDescriptorWrite &write : set.writes) {
        if (write.kind == test_support::RecordedDescriptorWrite::Texture) {
            writes.emplace_back(write.index, write.object);
        }
    }
    return writes;
}

class FramebufferRendererTest : public ::testing::Test {
protected:
    // descriptorIndexing: what the device reports before the renderer is made.
    void makeRenderer(bool descriptorIndexing) {
        device.capabilities.descriptorIndexing = descriptorIndexing;
        library.setupCommonShaders(&renderInterface, &device);
        library.setupMultisampledShaders(&renderInterface, &device, {.sampleCount = 4});
        renderer = std::make_unique<Tolvo::FramebufferRenderer>(&device, &library);
        cache = std::make_unique<Tolvo::TextureCache>(&directWorker, &copyWorker, 1, &library);
        colorTarget.setupColor(&worker, 320, 240);
        depthTarget.setupDepth(&worker, 320, 240);
        // The entry is filled in by hand, with framebuffers made from empty descriptions.
        entry.colorTarget = &colorTarget;
        entry.depthTarget = &depthTarget;
        entry.framebuffer = device.createFramebuffer({});
        entry.readOnlyDepthFramebuffer = device.createFramebuffer({});
        workload.ensureOutputBuffers(&device);
    }

    // The cast holds because the worker was made on the recording device.
    test_support::RecordingCommandList &list() { return *static_cast<test_support::RecordingCommandList *>(worker.commandList.get()); }
    Tolvo::VertexOutputs outputs() { return Tolvo::VertexOutputs::of(workload); }

    // A frame without pairs: the per-frame reset, submission and the recorded uploads.
    void frame(const std::vector<Tolvo::BufferUploader *> &others = {}) {
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
        submitAndRecord(others);
    }

    // Submission comes first, then the uploads are recorded together with those of the other
    // uploaders. The wait at the end means a test can read the results as soon as this returns.
    void submitAndRecord(const std::vector<Tolvo::BufferUploader *> &others = {}) {
        renderer->submit(&worker, workload, outputs());
        renderer->recordBufferUploads(&worker, others, nullptr, outputs());
        renderer->waitForUploads();
    }

    // A texture-map entry of the cache: TMEM bytes only, or with a decoded image.
    Tolvo::Texture *addTexture(uint64_t hash, bool decoded, std::vector<uint8_t> tmem = {}) {
        auto texture = std::make_unique<Tolvo::Texture>();
        texture->width = 32;
        texture->height = 16;
        texture->tmem = device.createTexture({});
        if (decoded) {
            texture->texture = device.createTexture({});
        }
        texture->bytesTMEM = std::move(tmem);
        // Taken before the move, which leaves the unique_ptr empty. The cache owns the texture
        // from then on, so the pointer is good only while its map keeps the entry.
        Tolvo::Texture *pointer = texture.get();
        cache->textureMap.add(hash, 1, std::move(texture));
        return pointer;
    }

    // A draw command sampling tiles [firstTile, firstTile + tileCount) with shader flags.
    void addDrawCommand(uint32_t firstTile, uint32_t tileCount, uint32_t flags = 0) {
        Tolvo::RenderCommand command;
        command.type = Tolvo::RenderCommandType::Triangles;
        command.payload.draw.shaderDesc.flags = flags;
        renderer->commands.push_back(command);
        renderer->renderIndices.push_back({0, 0, firstTile, tileCount, 0});
    }

    test_support::RecordingInterface renderInterface;
    // Declared ahead of the workers, which take its address. Members are destroyed in reverse
    // order, so the renderer at the end goes first and the device outlives everything built on it.
    test_support::RecordingDevice device;
    Tolvo::RenderWorker worker{&device, "Framebuffer Graphics", drenn::RenderCommandListType::DIRECT};
    Tolvo::RenderWorker directWorker{&device, "Texture Direct", drenn::RenderCommandListType::DIRECT};
    Tolvo::RenderWorker copyWorker{&device, "Texture Copy", drenn::RenderCommandListType::COPY};
    Tolvo::ShaderLibrary library{false, false};
    std::unique_ptr<Tolvo::TextureCache> cache;
    Tolvo::Workload workload;
    Tolvo::RenderTarget colorTarget{0x100000, Tolvo::RenderTarget::Color, {.sampleCount = 1}, false};
    Tolvo::RenderTarget depthTarget{0x200000, Tolvo::RenderTarget::Depth, {.sampleCount = 1}, false};
    Tolvo::RenderFramebufferEntry entry;
    std::unique_ptr<Tolvo::FramebufferRenderer> renderer;
};

} // namespace tolvo_test
