/*
 * Declares the owner of the Vulkan instance; after construction, a null instance is the sign that
 * setup failed.
 */
#pragma once
#include "drenn/render_interface.h"
#include "drenn/render_interface_factory.h"
#include "vulkan/vulkan_common.h"

namespace drenn {

struct VulkanInterface final : RenderInterface {
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    // Stays null unless validation is on and the caller supplied a messenger description.
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;

    explicit VulkanInterface(const RenderInterfaceDebugOptions& debugOptions);
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;
};

} // namespace drenn
