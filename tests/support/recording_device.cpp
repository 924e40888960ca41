/*
 * Implements the drenn device interfaces without a GPU, so that tests can inspect what was asked
 * of them. Create calls return inert objects, and many first store their description in a list on
 * the device. Queues, pools and textures hold a reference to their device and report to it, so it
 * must outlive their use; command lists and descriptor sets keep their own records. The device's
 * mutex guards the lists on the device, not those inside the other objects. Callers own what they
 * are given, while the device keeps some plain pointers for lookup.
 */
#include "test_support/recording_device.h"

#include <cstring>

namespace test_support {

using namespace drenn;

namespace {

// These carry no state. Each created object still has its own address, which is enough to tell one
// from another in a record.
struct RecordingFormattedView final : RenderBufferFormattedView {};
struct RecordingShader final : RenderShader {};
struct RecordingSampler final : RenderSampler {};
struct RecordingPipelineLayout final : RenderPipelineLayout {};
struct RecordingFence final : RenderCommandFence {};
struct RecordingSemaphore final : RenderCommandSemaphore {};
struct RecordingAccelerationStructure final : RenderAccelerationStructure {};
struct RecordingTextureView final : RenderTextureView {};

// Names are dropped and every program lookup gives a default value, whatever name is asked for.
struct RecordingPipeline final : RenderPipeline {
    void setName(const std::string&) const override {}
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
};

struct RecordingTexture final : RenderTexture {
    explicit RecordingTexture(RecordingDevice& device) : device(device) {}
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc&) override {
        return std::make_unique<RecordingTextureView>();
    }
    // Names go into one list on the device in the order they are set, with no link to the texture.
    // A texture named twice adds two entries.
    void setName(const std::string& name) override {
        std::lock_guard lock(device.mutex);
        device.textureNames.push_back(name);
    }
    RecordingDevice& device;
};

// The size is always 0 x 0; the description passed at creation is kept in the device's
// framebuffers list.
struct RecordingFramebuffer final : RenderFramebuffer {
    uint32_t getWidth() const override { return 0; }
    uint32_t getHeight() const override { return 0; }
};

struct RecordingQueryPool final : RenderQueryPool {
    // Parentheses make a vector of count zeros. Since queryResults does nothing, a pool made with
    // 4 queries reads as four zeros until a test writes to results.
    explicit RecordingQueryPool(uint32_t count) : results(count) {}
    void queryResults() override {}
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
    std::vector<uint64_t> results;
};

// Forwards to the device, so pooled resources appear in the same lists as those created directly.
// It takes no lock itself because the device's create functions already do, and locking here too
// would take the mutex twice on one thread.
struct RecordingPool final : RenderPool {
    explicit RecordingPool(RecordingDevice& device) : device(device) {}
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        return device.createBuffer(desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        return device.createTexture(desc);
    }
    RecordingDevice& device;
};

struct RecordingQueue final : RenderCommandQueue {
    explicit RecordingQueue(RecordingDevice& device) : device(device) {}
    std::unique_ptr<RenderCommandList> createCommandList() override {
        auto list = std::make_unique<RecordingCommandList>();
        std::lock_guard lock(device.mutex);
        // A plain pointer: the caller owns the list, and the entry may be followed only while the
        // caller keeps it alive.
        device.commandLists.push_back(list.get());
        return list;
    }
    // No window system here.
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc&) override { return nullptr; }
    // Counts calls, not lists: one call with three lists adds 1. Semaphores and the fence are
    // ignored, as no work is ever pending.
    void executeCommandLists(const RenderCommandList* const*, uint32_t, RenderCommandSemaphore* const*, uint32_t,
                             RenderCommandSemaphore* const*, uint32_t, RenderCommandFence*) override {
        std::lock_guard lock(device.mutex);
        device.executions++;
    }
    void waitForCommandFence(RenderCommandFence*) override {}
    RecordingDevice& device;
};

} // namespace

// Writes are appended and never replaced, so setting an index twice keeps both. Without a
// structured view the stride is recorded as 0.
void RecordingDescriptorSet::setBuffer(uint32_t index, const RenderBuffer* buffer, uint64_t size,
                                       const RenderBufferStructuredView* structuredView,
                                       const RenderBufferFormattedView* formattedView) {
    writes.push_back({.kind = RecordedDescriptorWrite::Buffer,
                      .index = index,
                      .object = buffer,
                      .bufferSize = size,
                      .structureStride = structuredView != nullptr ? structuredView->structureByteStride : 0,
                      .formattedView = formattedView});
}

void RecordingDescriptorSet::setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout layout,
                                        const RenderTextureView* view) {
    writes.push_back({.kind = RecordedDescriptorWrite::Texture, .index = index, .object = texture, .layout = layout,
                      .textureView = view});
}

void RecordingDescriptorSet::setSampler(uint32_t index, const RenderSampler* sampler) {
    writes.push_back({.kind = RecordedDescriptorWrite::Sampler, .index = index, .object = sampler});
}

void RecordingDescriptorSet::setAccelerationStructure(uint32_t index, const RenderAccelerationStructure* structure) {
    writes.push_back({.kind = RecordedDescriptorWrite::AccelerationStructure, .index = index, .object = structure});
}

// Searches from the newest write back, so the latest one wins. After a buffer, a texture and
// another buffer at index 0, asking for the buffer gives the third write. Returns null when
// nothing matches. The pointer refers into writes, so a later set call can invalidate it.
const RecordedDescriptorWrite* RecordingDescriptorSet::last(uint32_t index, RecordedDescriptorWrite::Kind kind) const {
    for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
        if (write->index == index && write->kind == kind) return &*write;
    }
    return nullptr;
}

void RecordingCommandList::setScissors(const RenderRect* rects, uint32_t count) {
    RecordedCommand command;
    command.name = "setScissors";
    // Copied, because the caller's array need not outlive the call. A count of 0 gives an empty
    // list.
    command.rects.assign(rects, rects + count);
    commands.push_back(std::move(command));
}

void RecordingCommandList::clearColor(uint32_t attachment, RenderColor color, const RenderRect* rects,
                                      uint32_t rectCount) {
    RecordedCommand command;
    command.name = "clearColor";
    command.index = attachment;
    command.color = color;
    command.rects.assign(rects, rects + rectCount);
    commands.push_back(std::move(command));
}

// The two flags and the stencil value share args, in slots 0, 1 and 2; depth is a float and has
// its own field.
void RecordingCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depth, uint32_t stencil,
                                             const RenderRect* rects, uint32_t rectCount) {
    RecordedCommand command;
    command.name = "clearDepthStencil";
    command.args[0] = clearDepth;
    command.args[1] = clearStencil;
    command.args[2] = stencil;
    command.depth = depth;
    command.rects.assign(rects, rects + rectCount);
    commands.push_back(std::move(command));
}

// Returns copies in recording order, so the result stays valid while the list records more. The
// name must match exactly; no match gives an empty vector.
std::vector<RecordedCommand> RecordingCommandList::named(const std::string& name) const {
    std::vector<RecordedCommand> result;
    for (const RecordedCommand& command : commands) {
        if (command.name == name) result.push_back(command);
    }
    return result;
}

// Earlier commands are not dropped here, so a list that is recorded again still holds those of its
// previous recording.
void RecordingCommandList::begin() {
    open = true;
    record("begin");
}

void RecordingCommandList::end() {
    open = false;
    record("end");
}

// One call makes one command however many barriers it carries: one buffer and two texture barriers
// give a single entry with vectors of size 1 and 2. Both arrays are copied.
void RecordingCommandList::barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers,
                                    uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                    uint32_t textureBarriersCount) {
    commands.push_back({
        .name = "barriers",
        .stages = stages,
        .bufferBarriers = {bufferBarriers, bufferBarriers + bufferBarriersCount},
        .textureBarriers = {textureBarriers, textureBarriers + textureBarriersCount},
    });
}

void RecordingCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                            uint64_t size) {
    commands.push_back({.name = "copyBufferRegion", .destination = dstBuffer, .source = srcBuffer, .size = size});
}

// Only the two locations are kept. The three numbers and the box are not recorded, so a test
// cannot check the copied region from this entry.
void RecordingCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                             const RenderTextureCopyLocation& srcLocation, uint32_t, uint32_t,
                                             uint32_t, const RenderBox*) {
    RecordedCommand command = {.name = "copyTextureRegion"};
    command.textureDestination = dstLocation;
    command.textureSource = srcLocation;
    commands.push_back(std::move(command));
}

std::unique_ptr<RenderBufferFormattedView> RecordingBuffer::createBufferFormattedView(RenderFormat format) {
    // Kept on the buffer, not on the device, and added without taking the device's lock.
    viewFormats.push_back(format);
    return std::make_unique<RecordingFormattedView>();
}

// Code that asks for the device type sees a CPU device.
RecordingDevice::RecordingDevice() {
    description.name = "Recording";
    description.type = RenderDeviceType::CPU;
}

// The ranges of a set, their immutable samplers copied so the record outlives the caller's arrays.
std::vector<RenderDescriptorRange> RecordingDevice::copyRanges(const RenderDescriptorSetDesc& desc) {
    // Takes no lock although it adds to samplerCopies, so callers must already hold the mutex, as
    // createDescriptorSet and createPipelineLayout do.
    std::vector<RenderDescriptorRange> ranges(desc.descriptorRanges, desc.descriptorRanges + desc.descriptorRangesCount);
    // By reference, so that the new sampler pointer lands in the copied range.
    for (RenderDescriptorRange& range : ranges) {
        if (range.immutableSampler != nullptr) {
            // Each array gets a vector of its own, and the range points at that vector's storage.
            // Moving a vector keeps its storage in place, so earlier pointers hold when
            // samplerCopies grows. A range with count 3 gets a copy of three entries that lives as
            // long as the device keeps it.
            range.immutableSampler =
                samplerCopies.emplace_back(range.immutableSampler, range.immutableSampler + range.count).data();
        }
    }
    return ranges;
}

std::unique_ptr<RenderDescriptorSet> RecordingDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    std::lock_guard lock(mutex);
    descriptorSets.push_back(copyRanges(desc));
    return std::make_unique<RecordingDescriptorSet>(desc);
}

std::unique_ptr<RenderShader> RecordingDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                            RenderShaderFormat format) {
    std::lock_guard lock(mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the record outlives the caller's data. Null data gives empty code
    // whatever the size, and a null entry point becomes an empty string, since a std::string may
    // not be built from null.
    shaders.push_back({
        .code = bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>(),
        .entryPointName = entryPointName != nullptr ? entryPointName : "",
        .format = format,
    });
    return std::make_unique<RecordingShader>();
}

std::unique_ptr<RenderSampler> RecordingDevice::createSampler(const RenderSamplerDesc& desc) {
    std::lock_guard lock(mutex);
    samplers.push_back(desc);
    auto sampler = std::make_unique<RecordingSampler>();
    // Added under the same lock as the description, so entry i of samplerObjects belongs to entry
    // i of samplers even when several threads create samplers.
    samplerObjects.push_back(sampler.get());
    return sampler;
}

std::unique_ptr<RenderPipeline> RecordingDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    std::lock_guard lock(mutex);
    computePipelines.push_back(desc);
    return std::make_unique<RecordingPipeline>();
}

std::unique_ptr<RenderPipeline> RecordingDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    // Runs before the lock is taken, so the callback may block or create other objects on this
    // device without a deadlock. Several threads can be inside it at once.
    if (beforeGraphicsPipeline) beforeGraphicsPipeline(desc);
    std::lock_guard lock(mutex);
    graphicsPipelines.push_back(desc);
    auto pipeline = std::make_unique<RecordingPipeline>();
    // Stays in step with graphicsPipelines, because both are added under one lock. The caller owns
    // the pipeline, so the pointer is good only while the caller keeps it.
    graphicsPipelineObjects.push_back(pipeline.get());
    return pipeline;
}

// Leaves no record; the caller just gets a pipeline object.
std::unique_ptr<RenderPipeline> RecordingDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc&,
                                                                          const RenderPipeline*) {
    return std::make_unique<RecordingPipeline>();
}

std::unique_ptr<RenderCommandQueue> RecordingDevice::createCommandQueue(RenderCommandListType type) {
    std::lock_guard lock(mutex);
    commandQueues.push_back(type);
    return std::make_unique<RecordingQueue>(*this);
}

std::unique_ptr<RenderBuffer> RecordingDevice::createBuffer(const RenderBufferDesc& desc) {
    std::lock_guard lock(mutex);
    buffers.push_back(desc);
    // The buffer gets the address of the device's flag, not its current value, so one flag is
    // shared by all buffers made here.
    return std::make_unique<RecordingBuffer>(desc, &buffersReady);
}

std::unique_ptr<RenderTexture> RecordingDevice::createTexture(const RenderTextureDesc& desc) {
    std::lock_guard lock(mutex);
    textures.push_back(desc);
    return std::make_unique<RecordingTexture>(*this);
}

std::unique_ptr<RenderAccelerationStructure> RecordingDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc&) {
    return std::make_unique<RecordingAccelerationStructure>();
}

std::unique_ptr<RenderPool> RecordingDevice::createPool(const RenderPoolDesc&) {
    // The pool's description is not recorded; only what is created through the pool shows up on
    // the device.
    return std::make_unique<RecordingPool>(*this);
}

std::unique_ptr<RenderPipelineLayout> RecordingDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    std::lock_guard lock(mutex);
    RecordedPipelineLayout layout;
    layout.pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    // Sets keep their order, so descriptorSets[i] describes set i of the layout. They are stored
    // with the layout only and do not appear in the device's own descriptorSets list.
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        layout.descriptorSets.push_back(copyRanges(desc.descriptorSetDescs[i]));
    }
    // Moving the layout leaves its sampler pointers valid, since they point into samplerCopies and
    // not into the layout.
    pipelineLayouts.push_back(std::move(layout));
    return std::make_unique<RecordingPipelineLayout>();
}

std::unique_ptr<RenderCommandFence> RecordingDevice::createCommandFence() {
    return std::make_unique<RecordingFence>();
}

std::unique_ptr<RenderCommandSemaphore> RecordingDevice::createCommandSemaphore() {
    return std::make_unique<RecordingSemaphore>();
}

std::unique_ptr<RenderFramebuffer> RecordingDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    std::lock_guard lock(mutex);
    framebuffers.push_back(desc);
    return std::make_unique<RecordingFramebuffer>();
}

std::unique_ptr<RenderQueryPool> RecordingDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<RecordingQueryPool>(queryCount);
}

// The format is reported through the capabilities, so a test can choose which kind of shader the
// code under test sees as supported.
RecordingInterface::RecordingInterface(RenderShaderFormat shaderFormat) {
    capabilities.shaderFormat = shaderFormat;
}

// The requested name is ignored. Each call makes a separate device with its own records, and the
// interface keeps no pointer to it.
std::unique_ptr<RenderDevice> RecordingInterface::createDevice(const std::string&) {
    return std::make_unique<RecordingDevice>();
}

} // namespace test_support
