#pragma once
#include "drenn/render_swap_chain.h"
#include "vulkan/vulkan_common.h"

#include <memory>

namespace drenn {

struct VulkanCommandQueue;
struct VulkanTexture;

struct VulkanSwapChain final : RenderSwapChain {
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool enablePresentWait = false;  // asked for and supported by the device
    uint32_t maxFrameLatency = 0;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSwapchainKHR vk = VK_NULL_HANDLE;  // null until the first successful resize
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    // The largest chain the device can make and draw into: its images' format and its framebuffers.
    VkExtent2D maxExtent = {};
    VkCompositeAlphaFlagBitsKHR compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    bool immediatePresentSupported = false;
    bool mailboxPresentSupported = false;
    uint64_t presentCount = 0;
    std::vector<std::unique_ptr<VulkanTexture>> textures;

    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

private:
    // The window's current size; false when it cannot be read.
    bool windowSize(uint32_t& windowWidth, uint32_t& windowHeight) const;
    void releaseImageViews();
};

// The images a chain asks for: at least minImageCount, and at most maxImageCount unless that is
// 0, which means the surface sets no upper limit.
uint32_t vulkanSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount);

} // namespace drenn
