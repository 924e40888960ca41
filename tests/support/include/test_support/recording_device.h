#pragma once
// A render device without a GPU: every object it makes is a plain host object, and command
// lists record the commands given to them, so tests can check what code records. Buffers keep
// their bytes in host memory. Recorded descriptions are copies: their pointer members are only
// valid during the call that recorded them.
#include "drenn/drenn.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

// One command of a RecordingCommandList. name is the RenderCommandList method; the other
// members are filled for barriers, copyBufferRegion, copyTextureRegion and dispatch, and:
// object is the set, framebuffer, pipeline, layout, index-buffer view or first vertex-buffer
// view bound; index the set index or first slot; args the draw's arguments; rects the scissors
// or clear rectangles, color and depth the clear values.
struct RecordedCommand {
    std::string name;
    const void* object = nullptr;
    uint32_t index = 0;
    int64_t args[5] = {};
    std::vector<drenn::RenderRect> rects;
    drenn::RenderColor color;
    float depth = 0.0f;
    uint32_t stages = 0;
    std::vector<drenn::RenderBufferBarrier> bufferBarriers;
    std::vector<drenn::RenderTextureBarrier> textureBarriers;
    drenn::RenderBufferReference destination;
    drenn::RenderBufferReference source;
    uint64_t size = 0;
    drenn::RenderTextureCopyLocation textureDestination;
    drenn::RenderTextureCopyLocation textureSource;
    uint32_t groups[3] = {};
};

class RecordingCommandList final : public drenn::RenderCommandList {
public:
    // Commands since the list was made, begin and end included.
    std::vector<RecordedCommand> commands;
    bool open = false;

    std::vector<RecordedCommand> named(const std::string& name) const;

    void begin() override;
    void end() override;
    void barriers(uint32_t stages, const drenn::RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const drenn::RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        RecordedCommand command;
        command.name = "dispatch";
        command.groups[0] = x, command.groups[1] = y, command.groups[2] = z;
        commands.push_back(std::move(command));
    }
    void traceRays(uint32_t, uint32_t, uint32_t, drenn::RenderBufferReference,
                   const drenn::RenderShaderBindingGroupsInfo&) override { record("traceRays"); }
    void drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance) override {
        record("drawInstanced", nullptr, 0, {vertexCount, instanceCount, startVertex, startInstance});
    }
    void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) override {
        record("drawIndexedInstanced", nullptr, 0, {indexCount, instanceCount, startIndex, baseVertex, startInstance});
    }
    void setPipeline(const drenn::RenderPipeline* pipeline) override { record("setPipeline", pipeline); }
    void setComputePipelineLayout(const drenn::RenderPipelineLayout* layout) override {
        record("setComputePipelineLayout", layout);
    }
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) override {
        record("setComputePushConstants");
    }
    void setComputeDescriptorSet(drenn::RenderDescriptorSet* set, uint32_t setIndex) override {
        record("setComputeDescriptorSet", set, setIndex);
    }
    void setGraphicsPipelineLayout(const drenn::RenderPipelineLayout* layout) override {
        record("setGraphicsPipelineLayout", layout);
    }
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {
        record("setGraphicsPushConstants");
    }
    void setGraphicsDescriptorSet(drenn::RenderDescriptorSet* set, uint32_t setIndex) override {
        record("setGraphicsDescriptorSet", set, setIndex);
    }
    void setGraphicsRootDescriptor(drenn::RenderBufferReference, uint32_t) override {
        record("setGraphicsRootDescriptor");
    }
    void setRaytracingPipelineLayout(const drenn::RenderPipelineLayout*) override {
        record("setRaytracingPipelineLayout");
    }
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {
        record("setRaytracingPushConstants");
    }
    void setRaytracingDescriptorSet(drenn::RenderDescriptorSet*, uint32_t) override {
        record("setRaytracingDescriptorSet");
    }
    void setIndexBuffer(const drenn::RenderIndexBufferView* view) override { record("setIndexBuffer", view); }
    void setVertexBuffers(uint32_t startSlot, const drenn::RenderVertexBufferView* views, uint32_t viewCount,
                          const drenn::RenderInputSlot*) override {
        record("setVertexBuffers", views, startSlot, {viewCount});
    }
    void setViewports(const drenn::RenderViewport*, uint32_t) override { record("setViewports"); }
    void setScissors(const drenn::RenderRect* rects, uint32_t count) override;
    void setFramebuffer(const drenn::RenderFramebuffer* framebuffer) override {
        record("setFramebuffer", framebuffer);
    }
    void setDepthBias(float, float, float) override { record("setDepthBias"); }
    void clearColor(uint32_t attachment, drenn::RenderColor color, const drenn::RenderRect* rects,
                    uint32_t rectCount) override;
    void clearDepthStencil(bool clearDepth, bool clearStencil, float depth, uint32_t stencil,
                           const drenn::RenderRect* rects, uint32_t rectCount) override;
    void copyBufferRegion(drenn::RenderBufferReference dstBuffer, drenn::RenderBufferReference srcBuffer,
                          uint64_t size) override;
    void copyTextureRegion(const drenn::RenderTextureCopyLocation& dstLocation,
                           const drenn::RenderTextureCopyLocation& srcLocation, uint32_t, uint32_t, uint32_t,
                           const drenn::RenderBox*) override;
    void copyBuffer(const drenn::RenderBuffer*, const drenn::RenderBuffer*) override { record("copyBuffer"); }
    void copyTexture(const drenn::RenderTexture*, const drenn::RenderTexture*) override { record("copyTexture"); }
    void resolveTexture(const drenn::RenderTexture*, const drenn::RenderTexture*) override {
        record("resolveTexture");
    }
    void resolveTextureRegion(const drenn::RenderTexture*, uint32_t, uint32_t, const drenn::RenderTexture*,
                              const drenn::RenderRect*, drenn::RenderResolveMode) override {
        record("resolveTextureRegion");
    }
    void buildBottomLevelAS(const drenn::RenderAccelerationStructure*, drenn::RenderBufferReference,
                            const drenn::RenderBottomLevelASBuildInfo&) override { record("buildBottomLevelAS"); }
    void buildTopLevelAS(const drenn::RenderAccelerationStructure*, drenn::RenderBufferReference,
                         drenn::RenderBufferReference, const drenn::RenderTopLevelASBuildInfo&) override {
        record("buildTopLevelAS");
    }
    void discardTexture(const drenn::RenderTexture*) override { record("discardTexture"); }
    void resetQueryPool(const drenn::RenderQueryPool*, uint32_t, uint32_t) override { record("resetQueryPool"); }
    void writeTimestamp(const drenn::RenderQueryPool*, uint32_t) override { record("writeTimestamp"); }

private:
    void record(const char* name, const void* object = nullptr, uint32_t index = 0,
                std::initializer_list<int64_t> args = {}) {
        RecordedCommand command;
        command.name = name;
        command.object = object;
        command.index = index;
        std::copy(args.begin(), args.end(), command.args);
        commands.push_back(std::move(command));
    }
};

// One write into a RecordingDescriptorSet.
struct RecordedDescriptorWrite {
    enum Kind { Buffer, Texture, Sampler, AccelerationStructure } kind = Buffer;
    uint32_t index = 0;
    // The buffer, texture, sampler or acceleration structure.
    const void* object = nullptr;
    uint64_t bufferSize = 0;
    // 0 without a structured view.
    uint32_t structureStride = 0;
    const void* formattedView = nullptr;
    drenn::RenderTextureLayout layout = drenn::RenderTextureLayout::UNKNOWN;
    const void* textureView = nullptr;
};

// A descriptor set that keeps every write made into it, in order.
class RecordingDescriptorSet final : public drenn::RenderDescriptorSet {
public:
    explicit RecordingDescriptorSet(const drenn::RenderDescriptorSetDesc& desc)
        : boundlessRangeSize(desc.lastRangeIsBoundless ? desc.boundlessRangeSize : 0) {}

    void setBuffer(uint32_t index, const drenn::RenderBuffer* buffer, uint64_t size,
                   const drenn::RenderBufferStructuredView* structuredView,
                   const drenn::RenderBufferFormattedView* formattedView) override;
    void setTexture(uint32_t index, const drenn::RenderTexture* texture, drenn::RenderTextureLayout layout,
                    const drenn::RenderTextureView* view) override;
    void setSampler(uint32_t index, const drenn::RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t index, const drenn::RenderAccelerationStructure* structure) override;

    // The last write of each kind at the index, or null.
    const RecordedDescriptorWrite* last(uint32_t index, RecordedDescriptorWrite::Kind kind) const;

    std::vector<RecordedDescriptorWrite> writes;
    uint32_t boundlessRangeSize = 0;
};

// A buffer whose memory is a host array of its size.
class RecordingBuffer final : public drenn::RenderBuffer {
public:
    RecordingBuffer(const drenn::RenderBufferDesc& desc, const std::atomic<bool>* ready) : desc(desc), bytes(desc.size), ready(ready) {}

    void* map(uint32_t, const drenn::RenderRange*) override { return bytes.data(); }
    void unmap(uint32_t, const drenn::RenderRange*) override {}
    std::unique_ptr<drenn::RenderBufferFormattedView> createBufferFormattedView(drenn::RenderFormat format) override;
    void setName(const std::string& name) override { this->name = name; }
    uint64_t getDeviceAddress() const override { return 0; }
    bool isReady() const override { return ready->load(); }

    drenn::RenderBufferDesc desc;
    std::vector<uint8_t> bytes;
    // The device's buffersReady.
    const std::atomic<bool>* ready;
    std::string name;
    std::vector<drenn::RenderFormat> viewFormats;  // one per formatted view made
};

struct RecordedShader {
    std::vector<uint8_t> code;
    std::string entryPointName;
    drenn::RenderShaderFormat format = drenn::RenderShaderFormat::UNKNOWN;
};

struct RecordedPipelineLayout {
    std::vector<drenn::RenderPushConstantRange> pushConstantRanges;
    // The ranges of every set, in set order; immutable samplers point into the device's copies.
    std::vector<std::vector<drenn::RenderDescriptorRange>> descriptorSets;
};

// Each create operation appends to its list (under a lock, so several threads may create).
class RecordingDevice final : public drenn::RenderDevice {
public:
    RecordingDevice();

    std::unique_ptr<drenn::RenderDescriptorSet> createDescriptorSet(const drenn::RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<drenn::RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                      drenn::RenderShaderFormat format) override;
    std::unique_ptr<drenn::RenderSampler> createSampler(const drenn::RenderSamplerDesc& desc) override;
    std::unique_ptr<drenn::RenderPipeline> createComputePipeline(const drenn::RenderComputePipelineDesc& desc) override;
    std::unique_ptr<drenn::RenderPipeline> createGraphicsPipeline(const drenn::RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<drenn::RenderPipeline> createRaytracingPipeline(const drenn::RenderRaytracingPipelineDesc& desc,
                                                                    const drenn::RenderPipeline* previous) override;
    std::unique_ptr<drenn::RenderCommandQueue> createCommandQueue(drenn::RenderCommandListType type) override;
    std::unique_ptr<drenn::RenderBuffer> createBuffer(const drenn::RenderBufferDesc& desc) override;
    std::unique_ptr<drenn::RenderTexture> createTexture(const drenn::RenderTextureDesc& desc) override;
    std::unique_ptr<drenn::RenderAccelerationStructure> createAccelerationStructure(
        const drenn::RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<drenn::RenderPool> createPool(const drenn::RenderPoolDesc& desc) override;
    std::unique_ptr<drenn::RenderPipelineLayout> createPipelineLayout(const drenn::RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<drenn::RenderCommandFence> createCommandFence() override;
    std::unique_ptr<drenn::RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<drenn::RenderFramebuffer> createFramebuffer(const drenn::RenderFramebufferDesc& desc) override;
    std::unique_ptr<drenn::RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(drenn::RenderBottomLevelASBuildInfo&, const drenn::RenderBottomLevelASMesh*,
                                   uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(drenn::RenderTopLevelASBuildInfo&, const drenn::RenderTopLevelASInstance*, uint32_t,
                                bool, bool) override {}
    void setShaderBindingTableInfo(drenn::RenderShaderBindingTableInfo&, const drenn::RenderShaderBindingGroups&,
                                   const drenn::RenderPipeline*, drenn::RenderDescriptorSet**) override {}
    const drenn::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const drenn::RenderDeviceDescription& getDescription() const override { return description; }
    drenn::RenderSampleCounts getSampleCountsSupported(drenn::RenderFormat) const override { return sampleCounts; }

    // What the device reports; tests change them before use. Textures as large as lavapipe's.
    drenn::RenderDeviceCapabilities capabilities{.maxTextureSize = 16384};
    drenn::RenderDeviceDescription description;
    drenn::RenderSampleCounts sampleCounts = drenn::RenderSampleCount::COUNT_1 | drenn::RenderSampleCount::COUNT_4;

    std::mutex mutex;
    std::list<std::vector<const drenn::RenderSampler*>> samplerCopies;
    std::vector<drenn::RenderBufferDesc> buffers;
    // What every buffer of the device answers when asked whether it may be read.
    std::atomic<bool> buffersReady{true};
    std::vector<drenn::RenderTextureDesc> textures;
    // Every name given to a texture, in order.
    std::vector<std::string> textureNames;
    std::vector<RecordedShader> shaders;
    std::vector<drenn::RenderSamplerDesc> samplers;
    std::vector<const drenn::RenderSampler*> samplerObjects;  // in creation order, beside their descs
    std::vector<RecordedPipelineLayout> pipelineLayouts;
    std::vector<drenn::RenderComputePipelineDesc> computePipelines;
    std::vector<drenn::RenderGraphicsPipelineDesc> graphicsPipelines;
    std::vector<const drenn::RenderPipeline*> graphicsPipelineObjects;  // beside their descs
    // Called before a graphics pipeline is made, outside the lock: a test may hold one back.
    std::function<void(const drenn::RenderGraphicsPipelineDesc&)> beforeGraphicsPipeline;
    std::vector<std::vector<drenn::RenderDescriptorRange>> descriptorSets;
    std::vector<drenn::RenderCommandListType> commandQueues;
    std::vector<drenn::RenderFramebufferDesc> framebuffers;
    // Every list made by the device's queues, in order; owned by their callers.
    std::vector<RecordingCommandList*> commandLists;
    uint32_t executions = 0;  // executeCommandLists calls on every queue

private:
    std::vector<drenn::RenderDescriptorRange> copyRanges(const drenn::RenderDescriptorSetDesc& desc);
};

// An interface whose one device is a RecordingDevice; it reports the shader format given.
class RecordingInterface final : public drenn::RenderInterface {
public:
    explicit RecordingInterface(drenn::RenderShaderFormat shaderFormat = drenn::RenderShaderFormat::SPIRV);

    std::unique_ptr<drenn::RenderDevice> createDevice(const std::string& preferredDeviceName = {}) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const drenn::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    drenn::RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames = {"Recording"};
};

} // namespace test_support
