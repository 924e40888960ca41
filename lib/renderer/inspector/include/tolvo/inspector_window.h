#pragma once

// The inspector's per-frame window code on the graphics thread: one Dear ImGui frame with
// right-click picking and the "Game editor" window ("Configuration", "Textures", "Debugger",
// "Render"), then the edited configurations handed to the rest of the renderer.

#include "tolvo/video_interface.h"

#include "drenn/drenn.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>

namespace Tolvo {

class ApplicationWindow;
class PresentQueue;
class ProfilingTimer;
class RasterShaderCache;
class TextureCache;
class WorkloadQueue;
struct DebuggerCamera;
struct EmulatorConfiguration;
struct EnhancementConfiguration;
struct ShaderLibrary;
struct SharedRenderState;
struct UserConfiguration;

// The "Frametimes" plot's lines, in order.
enum class FrameTimeLine : uint32_t {
    Present,
    RendererCPU,
    RendererGPU,
    Matching,
    Workload,
    DisplayListAPI,
    DisplayListCPU,
    UpdateScreenAPI,
    UpdateScreenVIChanged,
    UpdateScreenCPU,
    Count
};

// What the window reads and edits, by owner. The application fills what it owns once; the
// frame state adds its own members each frame.
struct InspectorWindowContext {
    // Required: holds the inspector and the lock of each frame.
    PresentQueue *presentQueue = nullptr;
    UserConfiguration *userConfig = nullptr;
    EmulatorConfiguration *emulatorConfig = nullptr;
    EnhancementConfiguration *enhancementConfig = nullptr;
    // Receives the edited configurations; without one nothing is published.
    SharedRenderState *sharedState = nullptr;
    drenn::RenderDevice *device = nullptr;
    drenn::RenderSwapChain *swapChain = nullptr;
    ShaderLibrary *shaderLibrary = nullptr;
    RasterShaderCache *rasterShaderCache = nullptr;
    TextureCache *textureCache = nullptr;
    WorkloadQueue *workloadQueue = nullptr;
    // Its monitor's refresh rate; 0 is shown without one.
    const ApplicationWindow *window = nullptr;
    // A history without an owner shows as zeros.
    std::array<const ProfilingTimer *, size_t(FrameTimeLine::Count)> frameTimes{};
    // Empty while not dumping.
    std::filesystem::path *textureDumpFolder = nullptr;
    std::set<uint64_t> *dumpedTextureHashes = nullptr;
    std::atomic<bool> *saveConfigurationRequested = nullptr;
    // Raised when F1 created the inspector; the first frame after turns the free camera off.
    std::atomic<bool> *inspectorOpened = nullptr;
    DebuggerCamera *debuggerCamera = nullptr;
    // The free camera's drag, every frame before picking.
    std::function<void()> freeCamera;
    // The video interface of the current screen update.
    const VI *vi = nullptr;
    // Re-applies the user configuration's MSAA setting.
    std::function<void()> updateMultisampling;
    // Picks the draw calls under a point of the game's VI image; no picking without it.
    std::function<void(float x, float y)> pickDrawCalls;
    // The pick popup, after picking; true brings the "Debugger" tab to the front.
    std::function<bool()> drawCallPopup;
    // The "Debugger" tab's body.
    std::function<void()> debuggerWindow;
};

// One inspector frame; nothing while the present queue holds no inspector.
void renderInspectorFrame(InspectorWindowContext &context);

// A window position inside the game image's viewport as a point of the VI image of
// viewWidth x viewHeight; the horizontal offset is corrected by the resolution scale's aspect.
struct PickPoint {
    float x = 0.0f;
    float y = 0.0f;
};
PickPoint pickPointInVIImage(const drenn::RenderViewport &viewport, float scaleX, float scaleY, uint32_t viewWidth,
                             uint32_t viewHeight, float mouseX, float mouseY);

} // namespace Tolvo
