#pragma once

// Raster shaders specialised per draw state, built on low-priority "Tolvo Shader" threads from
// the descriptions the frame state submits; drawing never waits for them and uses the uber shader
// (owned here too) for a description not built yet.

#include "tolvo/raster_shader.h"
#include "tolvo/shader_description.h"
#include "tolvo/shader_program.h"
#include "tolvo/spirv_specializer.h"
#include "tolvo/uber_shader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Tolvo {

class ShaderCompiler;
struct ShaderLibrary;

// The SPIR-V raster programs a cache is set up from.
struct RasterPrograms {
    UberShaderPrograms uber;
    // Raster templates by slot; index 1 the form for descriptor indexing. Slots 4 to 7 stay empty.
    ShaderProgram templates[RasterShader::TemplateSlotCount][2];
};

class RasterShaderCache {
public:
    // Builds one description on a compile thread; a null result stores nothing.
    using BuildFunction = std::function<std::unique_ptr<RasterShader>(const ShaderDescription &)>;

    // Starts the compile threads. Without a build function they build with buildShader.
    RasterShaderCache(uint32_t compileThreadCount, uint32_t uberThreadCount, const RasterPrograms &programs,
                      BuildFunction build = {});
    // Joins the compile threads; a thread woken while work is queued builds one more first.
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache &) = delete;
    RasterShaderCache &operator=(const RasterShaderCache &) = delete;

    // Once the shader library exists, and again after waitForAll and clear for new multisampling.
    void setup(drenn::RenderDevice *device, drenn::RenderShaderFormat shaderFormat, const ShaderLibrary &shaderLibrary,
               const drenn::RenderMultisampling &multisampling);
    // Queues a description the first time it is seen since the last clear.
    void submit(const ShaderDescription &description);
    // The built shader, or null while it is queued, building or failed; never waits. Valid until
    // the next clear.
    RasterShader *find(const ShaderDescription &description) const;
    UberShader *getUberShader() const { return uberShader.get(); }
    uint32_t shaderCount() const;
    // Drops the queued descriptions (they stay submitted) and waits until no thread builds.
    void waitForAll();
    // Forgets the built shaders and the submitted descriptions.
    void clear();

    // The shader of a description with the current set-up, built on the calling thread; raises
    // std::runtime_error when it cannot be built.
    std::unique_ptr<RasterShader> buildShader(const ShaderDescription &description) const;

private:
    struct CompileThread {
        std::thread thread;
        std::atomic<bool> running{false};
    };

    void compileThreadLoop(CompileThread *compileThread);
    void parseSpirvTemplates(const drenn::RenderDeviceCapabilities &capabilities);
    void stop(CompileThread &compileThread);

    drenn::RenderDevice *device = nullptr;
    std::unique_ptr<UberShader> uberShader;
    SpirvSpecializer templates[RasterShader::TemplateSlotCount];
    std::deque<ShaderDescription> queue;
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    int32_t activeThreads = 0;
    std::unordered_map<uint64_t, bool> submittedHashes;
    std::mutex submittedMutex;
    std::unordered_map<uint64_t, std::shared_ptr<RasterShader>> shaders;
    mutable std::mutex shadersMutex;
    std::vector<std::unique_ptr<CompileThread>> compileThreads;
    uint32_t compileThreadCount = 0;
    uint32_t uberThreadCount = 0;
    drenn::RenderShaderFormat shaderFormat = drenn::RenderShaderFormat::UNKNOWN;
    std::unique_ptr<ShaderCompiler> compiler;
    drenn::RenderMultisampling multisampling = {.sampleCount = 1};
    bool compileEnabled = true;
    RasterPrograms programs;
    BuildFunction build;
};

} // namespace Tolvo
