#pragma once

// The raster program that reads every draw state at run time: eight pipelines for the depth and
// coverage states, built on worker threads, three post-blend dither-noise pipelines, and the
// pipeline layout every raster pipeline shares.

#include "tolvo/raster_shader.h"
#include "tolvo/shader_program.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tolvo {

struct ShaderLibrary;

// The programs of the uber shader. Index 1 of a pair is the form for devices with descriptor
// indexing (bindless texture sets), index 0 the form with tile textures.
struct UberShaderPrograms {
    ShaderProgram vertex[2];
    ShaderProgram pixel[2];             // one sample
    ShaderProgram pixelMultisampled[2]; // two samples or more
    // They read no texture set, so one form serves both layouts.
    ShaderProgram postBlendAdd;
    ShaderProgram postBlendSub;
    ShaderProgram postBlendSubNegative;
};

class UberShader {
public:
    static constexpr uint32_t PipelineCount = 8;

    // Starts min(workerCount, 8) workers (at least one) building the eight pipelines and builds
    // the post-blend pipelines meanwhile. A shader format other than DXIL and SPIR-V builds nothing.
    UberShader(drenn::RenderDevice *device, drenn::RenderShaderFormat shaderFormat,
               const drenn::RenderMultisampling &multisampling, const ShaderLibrary &shaderLibrary,
               uint32_t workerCount, const UberShaderPrograms &programs);
    ~UberShader();
    UberShader(const UberShader &) = delete;
    UberShader &operator=(const UberShader &) = delete;

    static uint32_t pipelineIndex(bool zCompare, bool zUpdate, bool coverageWrap) {
        return uint32_t(zCompare) + 2 * uint32_t(zUpdate) + 4 * uint32_t(coverageWrap);
    }
    // The variants each worker builds, in order: variant i goes to worker i mod the worker count.
    static std::vector<std::vector<uint32_t>> workerVariants(uint32_t workerCount);

    // Waits until that pipeline is built (only that one: a draw waits for no variant it does not
    // use).
    drenn::RenderPipeline *getPipeline(bool zCompare, bool zUpdate, bool coverageWrap) const;
    // Nanoseconds getPipeline has spent waiting for pipelines still being built, over all calls.
    int64_t pipelineWaitNs() const { return waitedNs.load(std::memory_order_relaxed); }
    // Joins the workers the first time; every pipeline exists afterwards.
    void waitForPipelines();

    // Exists from construction on; compile threads may read it at any time.
    const drenn::RenderPipelineLayout *getPipelineLayout() const { return pipelineLayout.get(); }
    drenn::RenderPipeline *getPostBlendDitherNoiseAddPipeline() const { return postBlendDitherNoiseAddPipeline.get(); }
    drenn::RenderPipeline *getPostBlendDitherNoiseSubPipeline() const { return postBlendDitherNoiseSubPipeline.get(); }
    drenn::RenderPipeline *getPostBlendDitherNoiseSubNegativePipeline() const {
        return postBlendDitherNoiseSubNegativePipeline.get();
    }

private:
    void workerThread(uint32_t worker);

    std::unique_ptr<drenn::RenderPipeline> pipelines[PipelineCount];
    std::unique_ptr<drenn::RenderPipeline> postBlendDitherNoiseAddPipeline;
    std::unique_ptr<drenn::RenderPipeline> postBlendDitherNoiseSubPipeline;
    std::unique_ptr<drenn::RenderPipeline> postBlendDitherNoiseSubNegativePipeline;
    // Bit i is set once pipelines[i] is built; pipeline 0 comes first.
    std::atomic<uint32_t> builtPipelines{0};
    mutable std::mutex builtMutex;
    mutable std::condition_variable builtCondition;
    mutable std::atomic<int64_t> waitedNs{0};
    bool pipelinesReady = false;
    std::unique_ptr<drenn::RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<RasterPipelineCreation>> workerRecords;
    std::vector<std::unique_ptr<std::thread>> workerThreads;
    std::unique_ptr<drenn::RenderShader> vertexShader;
    std::unique_ptr<drenn::RenderShader> pixelShader;
};

} // namespace Tolvo
