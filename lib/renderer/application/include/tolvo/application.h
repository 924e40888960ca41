#pragma once

// The renderer's root object: the host window, the graphics API and device, the swap chain, the
// GPU workers and buffer uploaders, the shader library and caches, the display-list interpreter,
// the frame state and the queues between them. Every operation runs on the host's graphics thread.

#include "tolvo/application_paths.h"
#include "tolvo/application_setup.h"
#include "tolvo/application_window.h"
#include "tolvo/configuration.h"
#include "tolvo/host_interface.h"
#include "tolvo/profiling_timer.h"

#include "drenn/drenn.h"
#include "drenn/render_interface_factory.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Tolvo {

class GPUFrameProcessor;
class Interpreter;
class PresentQueue;
class RasterShaderCache;
class State;
class TextureCache;
class WorkloadQueue;
struct BufferUploader;
struct RenderWorker;
struct ShaderLibrary;
struct SharedRenderState;

struct ApplicationConfiguration {
    std::string appId = "tolvo";
    std::filesystem::path appPath;
    // appPath becomes the folder named appId under the user's local application data.
    bool useLocalAppData = true;
    // The renderer reads and writes its own settings file.
    bool useConfigurationFile = true;
};

class Application : public ApplicationWindow::Listener {
public:
    enum class SetupResult : uint32_t {
        Success = 0,
        LibrariesMissing = 1,
        ApiUnsupported = 2,
        ApiFailed = 3,
        NoDevice = 4,
    };

    Application(const HostInterface &hostInterface, const ApplicationConfiguration &appConfig);
    ~Application() override;
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    SetupResult setup(uint32_t windowThreadId);
    bool loadConfiguration();
    bool saveConfiguration();
    // One graphics task: a display list at start (highLevel), or the raw RDP commands in
    // [start, end) of guest memory.
    void processDisplayLists(uint8_t *rdram, uint32_t start, uint32_t end, bool highLevel);
    // Once per VI tick, with the host's VI registers.
    void updateScreen();
    // Hand userConfig, enhancementConfig to the workload thread; it applies them with its next
    // workload, rebuilding the targets when the resolution changed.
    void updateUserConfig(bool resolutionChanged);
    void updateEnhancementConfig();
    // After antialiasing changed; needs the device's sample locations and does nothing without.
    void updateMultisampling();
    void setFullScreen(bool on);
    void end();

    // Developer mode only: the inspector's first claim on the window's input, then the hotkeys
    // F1 to F4. True when the event was consumed.
    bool usesWindowFilters() override;
    bool sdlEventFilter(SDL_Event *event) override;
    // 0 opens or closes the inspector (developer mode only); 1 to 3 flip the workload queue's
    // debug toggle, the present queue's RDRAM-image toggle and the texture replacements.
    void handleHotkey(uint32_t hotkey);

    HostInterface hostInterface;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    ApplicationConfiguration appConfig;
    UserConfiguration::GraphicsAPI chosenAPI = UserConfiguration::GraphicsAPI::Vulkan;
    // Set once the developer inspector was opened.
    bool inspectorCreated = false;
    ApplicationPaths paths;
    std::unique_ptr<Interpreter> interpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<drenn::RenderDevice> device;
    std::unique_ptr<drenn::RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferWorker;
    std::array<std::unique_ptr<BufferUploader>, 3> stateUploaders;
    std::array<std::unique_ptr<BufferUploader>, 3> workloadUploaders;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadWorker;
    std::unique_ptr<RenderWorker> presentWorker;
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<SharedRenderState> sharedState;
    // Draws the workload thread's frames.
    std::unique_ptr<GPUFrameProcessor> frameProcessor;
    std::unique_ptr<drenn::RenderInterface> renderInterface;
    uint32_t threadCount = 1;
    uint32_t windowThreadId = 0;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
    // Steady-clock times of the start-up report: the end of set-up, the game's first display
    // list and its return (0 until then), and whether the report was printed.
    int64_t setupEndTime = 0;
    int64_t firstDisplayListTime = 0;
    int64_t firstDisplayListEndTime = 0;
    bool startupReported = false;
    // Raised by F1 when it creates the inspector; the inspector's next frame clears it.
    std::atomic<bool> inspectorOpened{false};
    // Loaded before anything else is created; a required one that fails stops the set-up.
    std::vector<DynamicLibrary> dynamicLibraries = shaderCompilerLibraries();
    // Passed to the Vulkan interface it creates.
    drenn::RenderInterfaceDebugOptions renderInterfaceDebugOptions;
    // Decided at set-up.
    bool usesHDR = false;
    bool usesHardwareResolve = false;
    drenn::RenderMultisampling multisampling{.sampleCount = 1};

private:
    // Prints, once the first picture the game drew has been presented, when each step of the way
    // to it came, in milliseconds since the program began.
    void reportStartup();
    // Interface and device for api, each empty on failure.
    void createInterfaceAndDevice(UserConfiguration::GraphicsAPI api);
    // The steps of setup, in order; a step that returns a result other than Success ends it.
    void createFrameState();
    SetupResult createWindow();
    SetupResult createDevice();
    // Prints the missing interface or device, or Success when both exist.
    SetupResult checkDevice() const;
    void printDevice() const;
    SetupResult applyDeviceWorkarounds();
    void chooseHDR();
    void createUploadersAndWorkers();
    void createSwapChain();
    void checkMultisampling();
    void createShadersAndCaches();
    void createQueues();
    void fillSharedState();
    void startThreads();
    void setupFrameState();
    void stopQueues();
    void destroyAll();
};

} // namespace Tolvo
