#pragma once
#include <memory>

namespace drenn {

struct RenderInterface;

// Debugging aids a caller may ask of an interface; both off by default.
struct RenderInterfaceDebugOptions {
    bool validationLayer = false;  // enable the API's validation layer
    // Vulkan: a VkDebugUtilsMessengerCreateInfoEXT chained to instance creation and used to make
    // a messenger that lives as long as the instance. Needs validationLayer.
    const void* vulkanDebugMessengerCreateInfo = nullptr;
};

// Loads and initialises Vulkan; empty when the loader is missing or no instance can be made.
std::unique_ptr<RenderInterface> CreateVulkanInterface(const RenderInterfaceDebugOptions& debugOptions = {});

#ifdef _WIN32
// Creates the DXGI factory; empty when it cannot be made. Windows builds only.
std::unique_ptr<RenderInterface> CreateD3D12Interface();
#endif

} // namespace drenn
