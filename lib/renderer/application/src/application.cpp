/*
 * Brings the renderer up from its settings and the host's interface, feeds it while the game runs,
 * and takes it down again. The setup steps run in a fixed order, because later ones read what
 * earlier ones left in members: the device, the chosen API, the HDR choice and the multisampling.
 * Afterwards display lists go through the interpreter, which is linked to the frame state, and the
 * video registers go to that state directly. The workload and present threads take their settings
 * from copies in the shared state, written under its locks. Teardown stops those threads first,
 * then frees the objects they were given pointers to, with the device and its interface near the
 * end.
 */
#include "tolvo/application.h"

#include "tolvo/buffer_uploader.h"
#include "tolvo/file_dialog.h"
#include "tolvo/interpreter.h"
#include "tolvo/present_queue.h"
#include "tolvo/raster_programs.h"
#include "tolvo/raster_shader.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_hooks.h"
#include "tolvo/render_target.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/state.h"
#include "tolvo/texture_cache.h"
#include "tolvo/uber_shader.h"
#include "tolvo/video_interface.h"
#include "tolvo/workload_frame_processing.h"
#include "tolvo/workload_queue.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <thread>

namespace Tolvo {

using GraphicsAPI = UserConfiguration::GraphicsAPI;

// Settles the paths and the thread count and nothing more; the window, the device and the threads
// come with setup.
Application::Application(const HostInterface &host, const ApplicationConfiguration &config)
    : hostInterface(host), appConfig(config) {
    FileDialog::initialize();
    // hardware_concurrency may return 0 when the count is unknown, so the maximum keeps at least
    // one thread for rendererThreadCounts to divide.
    threadCount = std::max(std::thread::hardware_concurrency(), 1u);
    if (appConfig.useLocalAppData) {
        // Replaces any path the caller gave, so it has to happen before the path is handed to
        // paths.
        appConfig.appPath = localAppDataPath(appConfig.appId);
    }
    paths.setAppDataPath(appConfig.appPath);
    if (!appConfig.appPath.empty()) {
        // A folder that cannot be made leaves the renderer without its files.
        std::error_code error;
        // The error_code overload reports failure in its argument and does not throw, so a
        // read-only location does not end the constructor.
        std::filesystem::create_directories(appConfig.appPath, error);
    }
}

Application::~Application() { destroyAll(); }

// Also runs when some or all of the queues are already gone: the pointers are tested first, and
// resetting a null unique_ptr does nothing. createQueues, end and destroyAll rely on that.
void Application::stopQueues() {
    // The present thread waits on the workload queue and the workload thread on the present
    // queue: both stop, and the present thread is joined, before either queue goes.
    if (workloadQueue != nullptr) {
        {
            // running is atomic, but the lock is still needed. Without it a thread in
            // waitForProcessed could test the flag, miss the notification that follows, and then
            // sleep with nobody left to wake it.
            std::lock_guard lock(workloadQueue->processedMutex);
            workloadQueue->running = false;
        }
        workloadQueue->processedCondition.notify_all();
    }
    if (presentQueue != nullptr) {
        presentQueue->stop();
    }
    workloadQueue.reset();
    presentQueue.reset();
    // The workload thread calls the frame processor through a raw pointer until the queue's
    // destructor has joined it, so the processor goes after the queue.
    frameProcessor.reset();
}

void Application::destroyAll() {
    // From here on neither queue thread runs, so the resets below need no locks.
    stopQueues();
    // The frame state refers to everything below.
    state.reset();
    // Holds render targets and their managers, so it is released while the device still exists.
    sharedState.reset();
    textureCache.reset();
    rasterShaderCache.reset();
    for (auto &uploader : stateUploaders) {
        uploader.reset();
    }
    for (auto &uploader : workloadUploaders) {
        uploader.reset();
    }
    framebufferWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    // The swap chain was made from the present worker's command queue and for the window, so it
    // goes before both.
    swapChain.reset();
    workloadWorker.reset();
    presentWorker.reset();
    shaderLibrary.reset();
    // The device was created by the interface and therefore goes before it.
    device.reset();
    renderInterface.reset();
    appWindow.reset();
    interpreter.reset();
}

// Returns true only when a file was read without a JSON error. setup answers a false result by
// calling saveConfiguration, so a missing or malformed file is replaced by the settings then in
// force.
bool Application::loadConfiguration() {
    if (!appConfig.useConfigurationFile || paths.isEmpty()) {
        return false;
    }
    std::ifstream stream(paths.userConfigPath, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    // Reading does not check ranges, so validate follows whether or not the read succeeded.
    const bool read = readUserConfiguration(userConfig, stream);
    userConfig.validate();
    return read;
}

bool Application::saveConfiguration() {
    if (!appConfig.useConfigurationFile || paths.isEmpty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(paths.appDataPath, error);
    // Tests for the directory itself, because create_directories also returns false when the
    // folder was already there.
    if (!std::filesystem::is_directory(paths.appDataPath, error)) {
        return false;
    }
    // Truncation matters when the new text is shorter than the old: leftover bytes after the
    // closing brace would make the file invalid JSON.
    std::ofstream stream(paths.userConfigPath, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        return false;
    }
    return writeUserConfiguration(userConfig, stream);
}

namespace {

// Taken while the program's static objects are made, before main runs.
const int64_t programStartTime = steadyClockNs();

// This platform has no D3D12 interface.
bool platformHasAPI(GraphicsAPI api) { return api == GraphicsAPI::Vulkan; }

} // namespace

// Drops the current device and interface before trying the new API, so after a failure nothing of
// the old pair remains. Both pointers null means no interface; an interface with a null device
// means no usable adapter. checkDevice tells the two apart.
void Application::createInterfaceAndDevice(GraphicsAPI api) {
    device.reset();
    renderInterface.reset();
    if (platformHasAPI(api)) {
        renderInterface = drenn::CreateVulkanInterface(renderInterfaceDebugOptions);
    }
    if (renderInterface != nullptr) {
        device = renderInterface->createDevice();
    }
}

// Interpreter and frame state. The frame state goes first: it refers to the interpreter.
void Application::createFrameState() {
    state.reset();
    interpreter = std::make_unique<Interpreter>();
    state = std::make_unique<State>(hostInterface.rdram, hostInterface.rdramSize, hostInterface.miInterruptRegister,
                                    hostInterface.checkInterrupts);
    // State and interpreter need each other: the interpreter gets its pointer here, once both
    // exist, and setupFrameState gives the state the other half.
    interpreter->setState(state.get());
}

Application::SetupResult Application::createWindow() {
    appWindow = std::make_unique<ApplicationWindow>();
    // A window supplied by the host is adopted; otherwise the renderer opens its own, and only
    // that path can fail here.
    if (hostInterface.hasWindow()) {
        appWindow->setup(hostInterface.window, this);
    } else if (!appWindow->create("Tolvo", this)) {
        std::fprintf(stderr, "Unable to create a window.\n");
        return SetupResult::ApiFailed;
    }
    appWindow->detectRefreshRate();
    return SetupResult::Success;
}

// The API and the device, with one retry for Automatic.
Application::SetupResult Application::createDevice() {
    // Kept in a member because the workarounds, the swap chain and both queues' setups depend on
    // the concrete API, not on the configured one.
    chosenAPI = resolveGraphicsAPI(userConfig.graphicsAPI);
    // An existing device is kept, and only the check at the end runs.
    if (device == nullptr) {
        if (chosenAPI == GraphicsAPI::Metal) {
            std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
            return SetupResult::ApiUnsupported;
        }
        // Catches values outside the enumeration. D3D12 passes this test, but an explicit D3D12
        // setting gets no interface from createInterfaceAndDevice and no retry, so checkDevice
        // ends it with ApiFailed.
        if (chosenAPI != GraphicsAPI::D3D12 && chosenAPI != GraphicsAPI::Vulkan) {
            std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
            return SetupResult::ApiUnsupported;
        }
        createInterfaceAndDevice(chosenAPI);
        // Only to an API the platform has, so that a failure names the one that was tried.
        const GraphicsAPI otherAPI = chosenAPI == GraphicsAPI::D3D12 ? GraphicsAPI::Vulkan : GraphicsAPI::D3D12;
        if (userConfig.graphicsAPI == GraphicsAPI::Automatic && device == nullptr && platformHasAPI(otherAPI)) {
            if (chosenAPI == GraphicsAPI::D3D12) {
                std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
            } else {
                std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
            }
            chosenAPI = otherAPI;
            createInterfaceAndDevice(chosenAPI);
        }
    }
    return checkDevice();
}

Application::SetupResult Application::checkDevice() const {
    // The interface is tested first: without one the device is null too, and the second message
    // would name the wrong cause.
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::ApiFailed;
    }
    if (device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::NoDevice;
    }
    return SetupResult::Success;
}

// Needs a device, so callers reach it only after checkDevice has succeeded.
void Application::printDevice() const {
    const drenn::RenderDeviceDescription &description = device->getDescription();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendorId);
    std::printf("Driver Version: 0x%llx\n", static_cast<unsigned long long>(description.driverVersion));
    // Pushes the lines out at once, even when stdout is a file or a pipe and therefore fully
    // buffered.
    std::fflush(stdout);
}

// The device, and the workarounds that may move it to Vulkan.
Application::SetupResult Application::applyDeviceWorkarounds() {
    printDevice();
    const DeviceWorkarounds workarounds =
        deviceWorkarounds(userConfig, chosenAPI, device->getDescription(), device->getCapabilities());
    usesHardwareResolve = workarounds.hardwareResolve;
    if (!workarounds.fallBackToVulkan) {
        return SetupResult::Success;
    }
    std::printf("Falling back to Vulkan due to device workaround.\n");
    // Set before the new device is made, so that everything built later follows the API really in
    // use.
    chosenAPI = GraphicsAPI::Vulkan;
    createInterfaceAndDevice(chosenAPI);
    // The first device is already gone at this point. If Vulkan fails as well, the error goes back
    // to setup, which stops there.
    const SetupResult result = checkDevice();
    if (result == SetupResult::Success) {
        printDevice();
    }
    return result;
}

// Has to run before checkMultisampling, the shader library and the target manager, since all three
// take usesHDR. A change of device would change the Automatic answer, so it comes after the
// workarounds.
void Application::chooseHDR() {
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High:
        usesHDR = true;
        break;
    case UserConfiguration::InternalColorFormat::Automatic:
        usesHDR = device->getCapabilities().preferHDR;
        break;
    default:
        usesHDR = false;
        break;
    }
}

// The frame state's three uploaders, then the workload thread's three; then the workers.
void Application::createUploadersAndWorkers() {
    for (auto &uploader : stateUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    for (auto &uploader : workloadUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    using drenn::RenderCommandListType;
    // The workers come before the swap chain and the texture cache, which are built on them. A
    // COPY list takes transfers but no draws, so the texture cache is given the direct worker
    // beside the copy worker.
    framebufferWorker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
}

// On the present worker's queue.
void Application::createSwapChain() {
    const drenn::RenderDeviceCapabilities &capabilities = device->getCapabilities();
    const bool presentWait = capabilities.presentWait;
    // With present wait the frame latency is 2 on Vulkan and 1 otherwise; without it 0 is passed.
    // A displayBuffering of 0 stands for two images and 1 for three.
    swapChain = presentWorker->commandQueue->createSwapChain({
        .window = appWindow->window,
        .format = capabilities.preferredSwapChainFormat,
        .textureCount = swapChainTextureCount(userConfig.displayBuffering),
        .enablePresentWait = presentWait,
        .maxFrameLatency = presentWait ? (chosenAPI == GraphicsAPI::Vulkan ? 2u : 1u) : 0u,
    });
}

// Multisampling the targets' formats support.
void Application::checkMultisampling() {
    const drenn::RenderSampleCounts colorCounts =
        device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR));
    const drenn::RenderSampleCounts depthCounts = device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
    // Sample counts are bits, so the result is nonzero only if colour and depth both support the
    // wanted count. With colour 1|2|4 = 7 and depth 1|2|4|8 = 15, MSAA4X gives 7 & 15 & 4 = 4 and
    // stays, while MSAA8X gives 7 & 15 & 8 = 0 and becomes None. The setting itself is changed, so
    // the threads later receive the lowered value.
    if ((colorCounts & depthCounts & userConfig.msaaSampleCount()) == 0) {
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
    // Reads the sample count again, after the possible reset to None above.
    multisampling = RasterShader::makeMultisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);
}

// Shader library, raster shader cache and texture cache.
void Application::createShadersAndCaches() {
    // Order matters: the library's common and multisampled shaders are set up before the raster
    // cache is given the library.
    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, usesHardwareResolve);
    shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    shaderLibrary->setupMultisampledShaders(renderInterface.get(), device.get(), multisampling);
    const RendererThreadCounts threads = rendererThreadCounts(threadCount);
    rasterShaderCache = std::make_unique<RasterShaderCache>(threads.compile, threads.uber, embeddedRasterPrograms());
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary,
                             multisampling);
    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(), threads.stream,
                                                  shaderLibrary.get());
    textureCache->setReplacementPoolLimit(replacementPoolLimit(device->getDescription().dedicatedVideoMemory));
}

// The queues and the state their threads share.
void Application::createQueues() {
    // Threads of an earlier setup would still hold pointers to the shared state that is replaced
    // below, so they are joined first.
    stopQueues();
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedState = std::make_unique<SharedRenderState>();
    frameProcessor = std::make_unique<GPUFrameProcessor>();
}

// What the threads start from.
void Application::fillSharedState() {
    // All of this happens before startThreads, so the first workload finds complete settings.
    // storeUserConfig and storeSwapChainSize lock the mutex themselves; it is not recursive, so
    // the blocks between them release it before the next call.
    storeUserConfig(*sharedState, userConfig, false);
    {
        std::lock_guard lock(sharedState->mutex);
        sharedState->emulatorConfig = emulatorConfig;
        sharedState->enhancementConfig = enhancementConfig;
    }
    storeSwapChainSize(*sharedState, swapChain->getWidth(), swapChain->getHeight());
    {
        std::lock_guard lock(sharedState->mutex);
        sharedState->displayRefreshRate = appWindow->getRefreshRate();
    }
    {
        // The target manager is guarded by targetMutex, not by the mutex that covers the settings.
        std::lock_guard lock(sharedState->targetMutex);
        sharedState->renderTargetManager.setMultisampling(multisampling);
        sharedState->renderTargetManager.setUsesHDR(usesHDR);
    }
}

// The workload and present threads.
void Application::startThreads() {
    WorkloadQueue::Setup workloadSetup;
    workloadSetup.device = device.get();
    workloadSetup.worker = workloadWorker.get();
    // The position decides the job: the workload thread uses the second uploader for vertex deltas
    // and the third for draw-call records.
    for (size_t i = 0; i < workloadUploaders.size(); i++) {
        workloadSetup.uploaders[i] = workloadUploaders[i].get();
    }
    workloadSetup.presentQueue = presentQueue.get();
    workloadSetup.sharedState = sharedState.get();
    workloadSetup.shaderLibrary = shaderLibrary.get();
    workloadSetup.graphicsAPI = chosenAPI == GraphicsAPI::Vulkan ? 1 : 0;
    workloadSetup.rasterShaderCache = rasterShaderCache.get();
    workloadSetup.textureCache = textureCache.get();
    workloadSetup.frameProcessor = frameProcessor.get();
    // The workload thread is live from this line on and already holds a pointer to the present
    // queue, which is why createQueues makes both objects before either is started.
    workloadQueue->start(workloadSetup);
    presentQueue->start({.window = appWindow.get(),
                         .device = device.get(),
                         .swapChain = swapChain.get(),
                         .worker = presentWorker.get(),
                         .workloadQueue = workloadQueue.get(),
                         .sharedState = sharedState.get(),
                         .shaderLibrary = shaderLibrary.get(),
                         .graphicsAPI = workloadSetup.graphicsAPI});
}

// The frame state's links.
void Application::setupFrameState() {
    State::Setup stateSetup;
    stateSetup.application = this;
    stateSetup.window = appWindow.get();
    stateSetup.interpreter = interpreter.get();
    stateSetup.device = device.get();
    stateSetup.swapChain = swapChain.get();
    stateSetup.shaderLibrary = shaderLibrary.get();
    stateSetup.worker = framebufferWorker.get();
    for (size_t i = 0; i < stateUploaders.size(); i++) {
        stateSetup.uploaders[i] = stateUploaders[i].get();
    }
    stateSetup.workloadQueue = workloadQueue.get();
    stateSetup.presentQueue = presentQueue.get();
    stateSetup.sharedState = sharedState.get();
    stateSetup.rasterShaderCache = rasterShaderCache.get();
    stateSetup.textureCache = textureCache.get();
    // These are addresses of the application's own members, not copies. An edit made through the
    // state changes them at once, but the threads see it only after an update call copies it into
    // the shared state.
    stateSetup.emulatorConfig = &emulatorConfig;
    stateSetup.enhancementConfig = &enhancementConfig;
    stateSetup.userConfig = &userConfig;
    stateSetup.displayListTimer = &displayListTimer;
    stateSetup.screenUpdateTimer = &screenUpdateTimer;
    // The enumeration's own values, D3D12 0 and Vulkan 1, agree with the 1 or 0 the queues were
    // given.
    stateSetup.graphicsAPI = uint32_t(chosenAPI);
    state->setup(stateSetup);
}

// Returns at the first step that fails. Whatever was made up to then stays in the members until
// end or the destructor releases it.
Application::SetupResult Application::setup(uint32_t threadId) {
    // 1. Libraries before anything else.
    if (!loadDynamicLibraries(dynamicLibraries)) {
        std::fprintf(stderr,
                     "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n");
        return SetupResult::LibrariesMissing;
    }
    // 2. Configuration: nothing is read or written without the configuration file.
    windowThreadId = threadId;
    if (!loadConfiguration()) {
        saveConfiguration();
    }
    // 3-9. Frame state, window, API and device.
    createFrameState();
    SetupResult result = createWindow();
    if (result == SetupResult::Success) {
        result = createDevice();
    }
    if (result == SetupResult::Success) {
        result = applyDeviceWorkarounds();
    }
    // Each step above runs only if the one before succeeded, so past this line the window, the
    // interface and the device all exist.
    if (result != SetupResult::Success) {
        return result;
    }
    // 10. HDR.
    chooseHDR();
    // 11. The UI's init hook.
    if (RenderHookInit init = get_render_hook_init()) {
        // Called after the workarounds, so the hook never receives a device that is about to be
        // replaced.
        init(renderInterface.get(), device.get());
    }
    // 12-18. Uploaders, workers, swap chain, multisampling, shaders and caches.
    createUploadersAndWorkers();
    // Needs the present worker from the step above.
    createSwapChain();
    checkMultisampling();
    createShadersAndCaches();
    // 19-22. The queues, their shared state and threads, and the frame state's links.
    createQueues();
    fillSharedState();
    startThreads();
    setupFrameState();
    setupEndTime = steadyClockNs();
    return SetupResult::Success;
}

// Runs after each display list that is processed and prints once, as soon as the present thread
// has recorded its first game picture.
void Application::reportStartup() {
    // Relaxed order is enough, because the time is used by itself and no other data is read on the
    // strength of it.
    const int64_t presented = presentQueue->firstGamePictureTime.load(std::memory_order_relaxed);
    if (startupReported || presented == 0) {
        return;
    }
    startupReported = true;
    // Nanoseconds to milliseconds since the program began: a difference of 2,500,000,000 becomes
    // 2500.
    const auto ms = [](int64_t time) { return double(time - programStartTime) * 1e-6; };
    const UberShader *uber = rasterShaderCache->getUberShader();
    std::printf("Start-up (ms since the program began): renderer set up %.0f, game's first display list %.0f "
                "(waited %.0f for pipelines), handed over %.0f, first game picture presented %.0f\n",
                ms(setupEndTime), ms(firstDisplayListTime), uber != nullptr ? double(uber->pipelineWaitNs()) * 1e-6 : 0.0,
                ms(firstDisplayListEndTime), ms(presented));
    std::fflush(stdout);
}

void Application::processDisplayLists(uint8_t *rdram, uint32_t start, uint32_t end, bool highLevel) {
    // While paused the list is dropped, but its interrupts are still raised, so a game waiting for
    // them does not hang.
    if (state->debugger.paused) {
        state->triggerDPInterrupt();
        if (highLevel) {
            state->triggerSPInterrupt();
        }
        return;
    }
    if (firstDisplayListTime == 0) {
        firstDisplayListTime = steadyClockNs();
    }
    // Guest addresses come from the game: a list that starts outside guest memory is not walked.
    const uint32_t size = hostInterface.rdramSize;
    if (highLevel) {
        displayListTimer.logAndRestart();
        // The bound is tested before the pointer is formed. The interrupt below is raised even
        // when the list is skipped, for the same reason as while paused.
        if (start < size) {
            interpreter->processDisplayLists(start, reinterpret_cast<GBICommand *>(rdram + start));
        }
        state->triggerSPInterrupt();
    } else if (start < size) {
        GBICommand *first = reinterpret_cast<GBICommand *>(rdram + start);
        // An end of 0 means no known end and gives a null pointer. Otherwise it is held between
        // start and the memory size: with size 0x800000 and start 0x1000, an end of 0x900000
        // becomes 0x800000, and an end of 0x800 becomes 0x1000, an empty list. std::clamp needs
        // start <= size, which the branch guarantees.
        GBICommand *last = end == 0 ? nullptr : reinterpret_cast<GBICommand *>(rdram + std::clamp(end, start, size));
        interpreter->processRDPLists(start, first, last);
    }
    if (firstDisplayListEndTime == 0) {
        firstDisplayListEndTime = steadyClockNs();
    }
    reportStartup();
    // An edit from the inspector is saved once the workload side has taken it.
    if (state->saveConfigurationRequested) {
        bool applied;
        {
            // The flag is copied out under the lock and the file is written after it is released,
            // so the other threads do not wait for the disk.
            std::lock_guard lock(sharedState->mutex);
            applied = sharedState->userConfigApplied;
        }
        if (applied) {
            saveConfiguration();
            // Cleared only once the settings were applied; until then the request stays and is
            // looked at again after the next list.
            state->saveConfigurationRequested = false;
        }
    }
}

void Application::updateScreen() {
    appWindow->installSdlEventFilter();
    screenUpdateTimer.logAndRestart();
    // Registers the host does not supply keep the value 0.
    uint32_t registers[14] = {};
    for (size_t i = 0; i < std::size(registers); i++) {
        if (hostInterface.viRegisters[i] != nullptr) {
            registers[i] = *hostInterface.viRegisters[i];
        }
    }
    VI vi;
    vi.status = registers[0];
    // The masks keep the bits used: 24 for the origin, 12 for the width and 10 for the line
    // counters. An origin of 0x80123456 becomes 0x123456. The unmasked registers are passed on
    // whole.
    vi.origin = registers[1] & 0xFFFFFF;
    vi.width = registers[2] & 0xFFF;
    vi.v_intr = registers[3] & 0x3FF;
    vi.v_current = registers[4] & 0x3FF;
    vi.burst = registers[5];
    vi.v_sync = registers[6] & 0x3FF;
    vi.h_sync = registers[7];
    vi.leap = registers[8];
    vi.h_start = registers[9];
    vi.v_start = registers[10];
    vi.v_burst = registers[11];
    vi.x_scale = registers[12];
    vi.y_scale = registers[13];
    state->updateScreen(vi, false);
}

// Edits to userConfig have no effect on the workload thread until this call puts a snapshot into
// the shared state.
void Application::updateUserConfig(bool resolutionChanged) {
    storeUserConfig(*sharedState, userConfig, resolutionChanged);
}

void Application::updateEnhancementConfig() {
    std::lock_guard lock(sharedState->mutex);
    // Replaces the copy without raising a changed flag, unlike the swap-chain size.
    sharedState->enhancementConfig = enhancementConfig;
}

// Swaps the sample count while the queue threads stay alive. They must be idle before shaders and
// targets are destroyed, and the new shaders must exist before the frame state is told.
void Application::updateMultisampling() {
    if (!device->getCapabilities().sampleLocations) {
        return;
    }
    // 1. Nothing records with the old pipelines or targets any more.
    workloadQueue->waitForProcessed(state->workloadCount);
    presentQueue->waitForPresentId(state->presentCount);
    // Needed on top of the waits above: waitForProcessed returns once the workload's first frame
    // is recorded, while its interpolated frames may still be under way.
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    // 2-3. Shaders for the new sample count.
    rasterShaderCache->waitForAll();
    // Clearing comes after waitForAll, so that work queued for the old sample count is finished
    // before its results are dropped.
    rasterShaderCache->clear();
    // The constant true is the sampleLocations capability, already established by the early
    // return.
    multisampling = RasterShader::makeMultisampling(userConfig.msaaSampleCount(), true);
    shaderLibrary->setupMultisampledShaders(renderInterface.get(), device.get(), multisampling);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary, multisampling);
    // 4. Frames waited for do not come; the targets go.
    {
        // Changed under pacingMutex and followed by a notification, so a thread waiting for more
        // frames of either record wakes and finds that none will come.
        std::lock_guard pacing(sharedState->pacingMutex);
        sharedState->pacing[0].finished = 1;
        sharedState->pacing[1].finished = 1;
    }
    sharedState->pacingCondition.notify_all();
    {
        // The present-target lock is taken before the target lock. Code that holds both has to
        // keep this order, or two threads could each wait for the other's lock.
        std::lock_guard presentTargets(sharedState->presentTargetMutex);
        std::lock_guard targets(sharedState->targetMutex);
        // The old targets go before the new sample count is set, so the manager does not hold
        // targets of two different counts.
        sharedState->renderTargetManager.destroyAll();
        sharedState->renderTargetManager.setMultisampling(multisampling);
        // 5.
        workloadQueue->releaseTargets();
    }
    state->updateMultisampling();
    // Waits on this thread until the ubershader's pipelines for the new sample count are ready,
    // before the caller carries on with drawing.
    if (UberShader *uber = rasterShaderCache->getUberShader()) {
        uber->waitForPipelines();
    }
}

void Application::setFullScreen(bool on) {
    // There is no window until setup has made one, so an earlier call does nothing.
    if (appWindow != nullptr) {
        appWindow->setFullScreen(on);
    }
}

// Leaves the window and the interpreter in place for the destructor, whose destroyAll passes over
// the pointers already reset here.
void Application::end() {
    // The queues' threads stop before anything they use goes.
    stopQueues();
    state.reset();
    sharedState.reset();
    // The hook's counterpart runs after the threads have stopped but while the device and the
    // interface still exist, so it can release what it made with them.
    if (RenderHookDeinit deinit = get_render_hook_deinit()) {
        deinit();
    }
    for (auto &uploader : stateUploaders) {
        uploader.reset();
    }
    for (auto &uploader : workloadUploaders) {
        uploader.reset();
    }
    rasterShaderCache.reset();
    textureCache.reset();
    framebufferWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    // As in destroyAll, the swap chain goes before the present worker whose queue created it.
    swapChain.reset();
    workloadWorker.reset();
    presentWorker.reset();
    shaderLibrary.reset();
    device.reset();
    renderInterface.reset();
    FileDialog::finish();
}

} // namespace Tolvo
