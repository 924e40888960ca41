/*
 * Builds the uber shader's pipelines, one for each mix of depth compare, depth update and coverage
 * wrap, on worker threads so the constructor need not wait for them. The constructor prepares the
 * shaders, the layout and one list of creation records per worker, starts the workers, then makes
 * the post-blend dither pipelines itself. Workers publish each finished pipeline as a bit in
 * builtPipelines, and getPipeline blocks until the bit it needs is set. waitForPipelines joins the
 * workers and only then frees what they read.
 */
#include "tolvo/uber_shader.h"

#include "tolvo/descriptor_sets.h"
#include "tolvo/pipeline_layout_builder.h"
#include "tolvo/shader_library.h"

#include <algorithm>
#include <chrono>

namespace Tolvo {

namespace {

constexpr uint32_t MaxWorkers = 8;

// Dither noise drawn over a finished draw: added, or taken from the colour, never touching alpha.
std::unique_ptr<drenn::RenderPipeline> createPostBlendPipeline(drenn::RenderDevice *device,
                                                               const RasterPipelineCreation &common,
                                                               const drenn::RenderShader *pixelShader,
                                                               drenn::RenderBlendOperation colorOperation) {
    RasterPipelineCreation creation = common;
    creation.pixelShader = pixelShader;
    drenn::RenderGraphicsPipelineDesc desc =
        RasterShader::graphicsPipelineDesc(creation, device->getCapabilities().dualSourceBlending);
    // Colour becomes dst + src with ADD and dst - src with REV_SUBTRACT: 0.5 in the target and
    // noise of 0.1 give 0.6 or 0.4. The alpha factors 0 and 1 keep the target's alpha although the
    // write mask includes it.
    desc.renderTargetBlend[0] = {
        .blendEnabled = true,
        .srcBlend = drenn::RenderBlend::ONE,
        .dstBlend = drenn::RenderBlend::ONE,
        .blendOp = colorOperation,
        .srcBlendAlpha = drenn::RenderBlend::ZERO,
        .dstBlendAlpha = drenn::RenderBlend::ONE,
        .blendOpAlpha = drenn::RenderBlendOperation::ADD,
        .renderTargetWriteMask = drenn::RenderColorWriteEnable::ALL,
    };
    return device->createGraphicsPipeline(desc);
}

} // namespace

// Deals the variants out in turn: with 3 lists, variant 4 goes to list 4 % 3 = 1. The clamp turns
// a workerCount of 0 into 1, which also keeps the modulo from dividing by zero. Variant 0 is
// always first in list 0, which workerThread relies on.
std::vector<std::vector<uint32_t>> UberShader::workerVariants(uint32_t workerCount) {
    std::vector<std::vector<uint32_t>> lists(std::clamp(workerCount, 1u, MaxWorkers));
    for (uint32_t i = 0; i < PipelineCount; i++) {
        lists[i % lists.size()].push_back(i);
    }
    return lists;
}

UberShader::UberShader(drenn::RenderDevice *device, drenn::RenderShaderFormat shaderFormat,
                       const drenn::RenderMultisampling &multisampling, const ShaderLibrary &shaderLibrary,
                       uint32_t workerCount, const UberShaderPrograms &programs) {
    if (shaderFormat != drenn::RenderShaderFormat::DXIL && shaderFormat != drenn::RenderShaderFormat::SPIRV) {
        // Nothing to wait for: every pipeline stays empty.
        builtPipelines = (1u << PipelineCount) - 1;
        // No worker was started, so getPipeline returns null at once and waitForPipelines has
        // nothing to join.
        return;
    }
    const drenn::RenderDeviceCapabilities &capabilities = device->getCapabilities();
    const int form = capabilities.descriptorIndexing ? 1 : 0;
    const ShaderProgram &pixel = multisampling.sampleCount >= 2 ? programs.pixelMultisampled[form] : programs.pixel[form];
    vertexShader = createProgramShader(device, programs.vertex[form], "VSMain", shaderFormat);
    pixelShader = createProgramShader(device, pixel, "PSMain", shaderFormat);

    PipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.addPushConstant(0, 0, 0, 32, drenn::RenderShaderStageFlag::VERTEX | drenn::RenderShaderStageFlag::PIXEL);
    addRasterDescriptorSets(builder, &shaderLibrary, capabilities);
    builder.end();
    pipelineLayout = device->createPipelineLayout(builder.desc);

    RasterPipelineCreation common;
    // The records hold raw pointers to the layout and shaders, so these members must outlive the
    // workers.
    common.device = device;
    common.pipelineLayout = pipelineLayout.get();
    common.vertexShader = vertexShader.get();
    common.pixelShader = pixelShader.get();
    common.usesHDR = shaderLibrary.usesHDR;
    common.multisampling = multisampling;
    for (const std::vector<uint32_t> &variants : workerVariants(workerCount)) {
        std::vector<RasterPipelineCreation> &records = workerRecords.emplace_back();
        for (uint32_t variant : variants) {
            RasterPipelineCreation &creation = records.emplace_back(common);
            creation.alphaBlend = true;
            creation.culling = false;
            creation.disableDepthClip = true;
            // The variant's low three bits are the three switches: variant 5 (binary 101) compares
            // depth and wraps coverage but does not update depth.
            creation.zCompare = (variant & 1) != 0;
            creation.zUpdate = (variant & 2) != 0;
            creation.coverageWrap = (variant & 4) != 0;
        }
    }
    try {
        // The records are complete before the first thread starts, because workers read
        // workerRecords without a lock. Worker 0 starts first, so if a later start throws, workers
        // waiting for bit 0 are still released and can be joined.
        for (uint32_t worker = 0; worker < workerRecords.size(); worker++) {
            workerThreads.push_back(std::make_unique<std::thread>(&UberShader::workerThread, this, worker));
        }
    } catch (...) {
        // Workers already started would end the process when their threads are destroyed.
        for (const std::unique_ptr<std::thread> &thread : workerThreads) thread->join();
        throw;
    }

    // The post-blend passes draw without depth or coverage; their shader objects go with this scope.
    RasterPipelineCreation postBlend = common;
    postBlend.disableDepthClip = true;
    const auto add = createProgramShader(device, programs.postBlendAdd, "PSMain", shaderFormat);
    const auto sub = createProgramShader(device, programs.postBlendSub, "PSMain", shaderFormat);
    const auto subNegative = createProgramShader(device, programs.postBlendSubNegative, "PSMain", shaderFormat);
    postBlendDitherNoiseAddPipeline = createPostBlendPipeline(device, postBlend, add.get(), drenn::RenderBlendOperation::ADD);
    postBlendDitherNoiseSubPipeline =
        createPostBlendPipeline(device, postBlend, sub.get(), drenn::RenderBlendOperation::REV_SUBTRACT);
    postBlendDitherNoiseSubNegativePipeline =
        createPostBlendPipeline(device, postBlend, subNegative.get(), drenn::RenderBlendOperation::REV_SUBTRACT);
}

UberShader::~UberShader() {
    waitForPipelines();
}

void UberShader::workerThread(uint32_t worker) {
    // Worker 0 must not wait here: the pipeline the others wait for comes from its own list.
    if (worker != 0) {
        std::unique_lock lock(builtMutex);
        builtCondition.wait(lock, [this] { return (builtPipelines.load() & 1u) != 0; });
    }
    for (const RasterPipelineCreation &creation : workerRecords[worker]) {
        const uint32_t index = pipelineIndex(creation.zCompare, creation.zUpdate, creation.coverageWrap);
        // Written without the lock, as each slot belongs to one worker. It must be filled before
        // its bit is set, since readers take the bit as leave to read the slot.
        pipelines[index] = RasterShader::createPipeline(creation);
        {
            // The mutex is held although the bits are atomic: otherwise a waiter could test its
            // bit, miss this update and its notification, and then sleep on.
            std::lock_guard lock(builtMutex);
            builtPipelines.fetch_or(1u << index);
        }
        // Waiters may want different bits, so waking just one could wake the wrong one.
        builtCondition.notify_all();
    }
}

drenn::RenderPipeline *UberShader::getPipeline(bool zCompare, bool zUpdate, bool coverageWrap) const {
    const uint32_t index = pipelineIndex(zCompare, zUpdate, coverageWrap);
    const uint32_t bit = 1u << index;
    // Fast path without the mutex; the acquire load makes the slot written before the bit visible
    // here.
    if ((builtPipelines.load(std::memory_order_acquire) & bit) == 0) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(builtMutex);
        builtCondition.wait(lock, [&] { return (builtPipelines.load() & bit) != 0; });
        // Sums the time callers spent blocked, including taking the mutex. Relaxed order is enough
        // because no other data depends on the counter.
        waitedNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count(),
                           std::memory_order_relaxed);
    }
    return pipelines[index].get();
}

void UberShader::waitForPipelines() {
    // Makes repeated calls harmless, such as the destructor's after an explicit one.
    if (pipelinesReady) return;
    for (const std::unique_ptr<std::thread> &thread : workerThreads) {
        thread->join();
    }
    // Records and shaders may go only after the joins, since running workers still use both.
    workerThreads.clear();
    workerRecords.clear();
    vertexShader.reset();
    pixelShader.reset();
    pipelinesReady = true;
}

} // namespace Tolvo
