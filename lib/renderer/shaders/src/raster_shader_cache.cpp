/*
 * Builds specialized raster shaders on idle-priority threads and hands out the finished ones by
 * description hash. submit() drops repeats, queues the description and wakes the threads;
 * compileThreadLoop() takes it, builds it with no lock held and stores the result where find()
 * looks. Three mutexes split the shared state: queueMutex covers the queue and activeThreads,
 * submittedMutex the accepted hashes, shadersMutex the finished shaders. With the default build
 * function, setup() has to run before the first submit(), because buildShader() needs the uber
 * shader's pipeline layout.
 */
#include "tolvo/raster_shader_cache.h"

#include "tolvo/shader_compiler.h"
#include "tolvo/thread.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace Tolvo {

RasterShaderCache::RasterShaderCache(uint32_t compileThreadCount, uint32_t uberThreadCount,
                                     const RasterPrograms &programs, BuildFunction build)
    : compileThreadCount(compileThreadCount), uberThreadCount(uberThreadCount), programs(programs),
      build(build ? std::move(build) : [this](const ShaderDescription &d) { return buildShader(d); }) {
    // Threads count as active until they first reach the wait, so waitForAll() cannot return
    // before they have started. With two threads the count goes from 2 to 0 as both go idle.
    activeThreads = int32_t(compileThreadCount);
    for (uint32_t i = 0; i < compileThreadCount; i++) {
        auto compileThread = std::make_unique<CompileThread>();
        // Set before the thread starts, or its loop could find false and end at once.
        compileThread->running = true;
        CompileThread *started = compileThread.get();
        compileThreads.push_back(std::move(compileThread));
        try {
            started->thread = std::thread(&RasterShaderCache::compileThreadLoop, this, started);
        } catch (...) {
            // The threads already running are joined; the destructor does not run.
            compileThreads.pop_back();
            for (const std::unique_ptr<CompileThread> &running : compileThreads) stop(*running);
            throw;
        }
    }
}

RasterShaderCache::~RasterShaderCache() {
    for (const std::unique_ptr<CompileThread> &compileThread : compileThreads) {
        stop(*compileThread);
    }
}

void RasterShaderCache::stop(CompileThread &compileThread) {
    {
        // Under the lock, so a thread between its wait test and its wait cannot miss the wake-up.
        std::lock_guard lock(queueMutex);
        compileThread.running.exchange(false);
    }
    // All threads share one condition, so waking just one might reach a thread that is not the one
    // being stopped.
    queueCondition.notify_all();
    compileThread.thread.join();
}

void RasterShaderCache::setup(drenn::RenderDevice *device, drenn::RenderShaderFormat shaderFormat,
                              const ShaderLibrary &shaderLibrary, const drenn::RenderMultisampling &multisampling) {
    this->device = device;
    this->shaderFormat = shaderFormat;
    this->multisampling = multisampling;
    // Only the DXIL path compiles at run time.
    if (shaderFormat == drenn::RenderShaderFormat::DXIL && compiler == nullptr) {
        compiler = std::make_unique<ShaderCompiler>();
    }
    uberShader = std::make_unique<UberShader>(device, shaderFormat, multisampling, shaderLibrary, uberThreadCount,
                                              programs.uber);
    const drenn::RenderDeviceCapabilities &capabilities = device->getCapabilities();
    compileEnabled = capabilities.specializedShaders;
    if (shaderFormat == drenn::RenderShaderFormat::SPIRV) {
        parseSpirvTemplates(capabilities);
    }
}

void RasterShaderCache::parseSpirvTemplates(const drenn::RenderDeviceCapabilities &capabilities) {
    // Each slot holds two forms of its program, and index 1 is the descriptor-indexing one.
    const int form = capabilities.descriptorIndexing ? 1 : 0;
    for (uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
        const ShaderProgram &program = programs.templates[slot][form];
        // A failure is printed by the specializer; that slot's descriptions stay on the uber shader.
        templates[slot].parse(program.spirv, program.spirvSize);
    }
}

void RasterShaderCache::submit(const ShaderDescription &description) {
    if (!compileEnabled) return;
    {
        std::lock_guard lock(submittedMutex);
        // A new hash is inserted as false, so the first caller goes on and later ones return. The
        // mark outlives a failed build: the description is not tried again until clear().
        bool &submitted = submittedHashes[description.hash()];
        if (submitted) return;
        submitted = true;
    }
    {
        std::lock_guard lock(queueMutex);
        queue.push_back(description);
    }
    queueCondition.notify_all();
}

void RasterShaderCache::compileThreadLoop(CompileThread *compileThread) {
    Thread::setCurrentThreadName("Tolvo Shader");
    Thread::setCurrentThreadPriority(Thread::Priority::Idle);
    while (compileThread->running) {
        std::unique_lock lock(queueMutex);
        activeThreads--;
        queueCondition.wait(lock, [&] { return !compileThread->running || !queue.empty(); });
        // Counted again before the lock is released, so waitForAll() cannot see an idle cache
        // while a description has been taken but not yet built.
        activeThreads++;
        // An empty queue here means the thread was woken to stop, and the loop test ends it.
        if (queue.empty()) continue;
        const ShaderDescription description = queue.front();
        queue.pop_front();
        lock.unlock();

        // A build that raises leaves that description on the uber shader; the thread goes on.
        std::unique_ptr<RasterShader> shader;
        try {
            shader = build(description);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "Raster shader %016" PRIX64 " was not built: %s\n", description.hash(), e.what());
        }
        if (shader != nullptr) {
            std::lock_guard shadersLock(shadersMutex);
            shaders[description.hash()] = std::move(shader);
        }
    }
}

std::unique_ptr<RasterShader> RasterShaderCache::buildShader(const ShaderDescription &description) const {
    if (uberShader == nullptr) throw std::runtime_error("Raster shader cache is not set up");
    return std::make_unique<RasterShader>(device, description, uberShader->getPipelineLayout(), shaderFormat,
                                          multisampling, compiler.get(), templates);
}

// Null means there is no finished shader, whether the build is pending, has failed or was not
// asked for. The cache owns the result, which clear() destroys.
RasterShader *RasterShaderCache::find(const ShaderDescription &description) const {
    const uint64_t hash = description.hash();
    std::lock_guard lock(shadersMutex);
    const auto it = shaders.find(hash);
    return it != shaders.end() ? it->second.get() : nullptr;
}

uint32_t RasterShaderCache::shaderCount() const {
    std::lock_guard lock(shadersMutex);
    return uint32_t(shaders.size());
}

// Drops what is still queued and waits for the builds under way. Dropped descriptions keep their
// submitted mark, so submit() ignores them until clear().
void RasterShaderCache::waitForAll() {
    {
        std::lock_guard lock(queueMutex);
        queue.clear();
    }
    for (;;) {
        {
            std::lock_guard lock(queueMutex);
            if (activeThreads <= 0) return;
        }
        std::this_thread::yield();
    }
}

// A build under way can still store its shader after this returns, so waitForAll() has to come
// first when nothing may remain.
void RasterShaderCache::clear() {
    {
        std::lock_guard lock(shadersMutex);
        shaders.clear();
    }
    std::lock_guard lock(submittedMutex);
    submittedHashes.clear();
}

} // namespace Tolvo
