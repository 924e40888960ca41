#pragma once

// The renderer's developer overlay: one Dear ImGui context and one plot context, drawn with the
// render device into the swap-chain image after the game's picture and the UI. At most one
// exists (the contexts are process-wide); the present queue owns it. Every call is made with the
// present queue's inspectorMutex held: the window threads hand events over, the graphics thread
// runs newFrame, the window code and endFrame, the present thread records draw.

#include "drenn/drenn.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

struct SDL_Window;
union SDL_Event;

namespace Tolvo {

class Inspector {
public:
    // The render pass and descriptor pool made for the Vulkan back end; destroying the record
    // destroys both.
    struct VulkanObjects {
        VkDevice device = VK_NULL_HANDLE;
        VkRenderPass renderPass = VK_NULL_HANDLE;
        VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
        ~VulkanObjects();
    };

    // graphicsAPI: 0 Direct3D 12, 1 Vulkan, anything else no renderer back end. sdlWindow may be
    // null for a native window.
    Inspector(drenn::RenderDevice *device, drenn::RenderSwapChain *swapChain, int32_t graphicsAPI, SDL_Window *sdlWindow);
    ~Inspector();
    Inspector(const Inspector &) = delete;
    Inspector &operator=(const Inspector &) = delete;

    // Shuts the back ends down; later frames run without them. The destructor calls it.
    void shutdown();
    // Dear ImGui loads and saves the window layout there; until then its default name holds.
    void setIniFilename(const std::filesystem::path &path);
    // Returns with mutex held.
    void newFrame();
    // Finishes the frame's draw data and releases mutex.
    void endFrame();
    // Records the last finished frame into the list, which is inside the swap-chain pass. The
    // caller keeps the present queue's inspectorMutex until the list has run on the GPU, so the
    // overlay's buffers and pipeline are never destroyed under it.
    void draw(drenn::RenderCommandList *commandList);
    // True when the inspector consumed the event.
    bool handleSdlEvent(const SDL_Event &event);
#if defined(_WIN32)
    // True when the inspector consumed the Win32 message; handed over for the swap chain's
    // window, whatever window it was addressed to.
    bool handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
#endif
    // The Vulkan back end's result check.
    static void vulkanErrorCallback(VkResult result);
    // The Vulkan back end's loader; userData points to the VkInstance.
    static PFN_vkVoidFunction loadVulkanFunction(const char *name, void *userData);

    // Whether an inspector exists; any thread.
    static bool isOpen();

    // The renderer back end in use: the graphics API when its back end started, else none.
    int32_t rendererBackend() const { return activeRenderer; }
    int32_t getGraphicsAPI() const { return graphicsAPI; }

    drenn::RenderDevice *const device;
    drenn::RenderSwapChain *const swapChain;
    const int32_t graphicsAPI;
    SDL_Window *const sdlWindow;
    std::unique_ptr<drenn::RenderDescriptorSet> fontDescriptorSet;
    std::unique_ptr<VulkanObjects> vulkanObjects;
    std::mutex mutex;

    static constexpr int32_t NoRenderer = -1;

private:
    // The platform back end in use.
    enum class Platform { None, SDL2, Win32 };

    // Where the window's own events last put the pointer, while it is inside the window. With
    // the window focused, the SDL2 back end takes the pointer's place from SDL's global pointer
    // state at every frame; on X11 that state is refreshed only from raw input events, which the
    // main thread pumps and which synthetic input never sends, so it can lag behind or stay at a
    // click before. The frame puts this place back after it.
    struct Pointer {
        bool inside = false;
        float x = 0.0f;
        float y = 0.0f;
    };
    void notePointer(const SDL_Event &event);

    void initPlatform();
    void shutdownPlatform();
    void platformNewFrame();
    void initVulkan();
#if defined(_WIN32)
    void initD3D12();
#endif

    int32_t activeRenderer = NoRenderer;
    Platform platform = Platform::None;
    Pointer pointer;
};

} // namespace Tolvo
