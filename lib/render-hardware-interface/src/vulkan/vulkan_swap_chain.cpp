/*
 * Presents rendered images to an X11 window through a Vulkan swapchain. The constructor makes the
 * surface and settles what stays fixed, such as format, alpha mode and size limit, but no
 * swapchain; the first successful resize() makes that and wraps its images in textures. A frame
 * then acquires a texture, renders, presents and may call wait() to limit latency. A changed
 * window size or vsync setting shows up in needsResize() and takes effect at the next resize().
 */
#include "vulkan/vulkan_swap_chain.h"

#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_command_semaphore.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_format.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_texture.h"

#include <algorithm>
#include <cmath>

// Last: Xlib defines short macro names (None, Status, Success...).
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace drenn {

namespace {

constexpr VkImageUsageFlags swapChainImageUsage =
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

} // namespace

// The surface's minimum wins over a smaller request, and a maximum of 0 means no upper limit. A
// request of 2 with limits 3 and 0 gives 3; a request of 5 with limits 2 and 3 gives 3. The inner
// max keeps the minimum in force should the reported maximum be lower.
uint32_t vulkanSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount) {
    const uint32_t count = std::max(requested, minImageCount);
    return maxImageCount == 0 ? count : std::min(count, std::max(minImageCount, maxImageCount));
}

// Each step that fails prints a message and returns, leaving an object that can still be
// destroyed. A return before a format is picked also keeps the chain out of the queue's set and
// makes resize() refuse to work.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc)
    : renderWindow(desc.window),
      format(desc.format),
      textureCount(desc.textureCount),
      enablePresentWait(desc.enablePresentWait && commandQueue->device->capabilities.presentWait),
      maxFrameLatency(desc.maxFrameLatency),
      commandQueue(commandQueue) {
    VulkanDevice* device = commandQueue->device;
    VkInstance instance = device->renderInterface->instance;
    if (desc.enablePresentWait && !enablePresentWait) {
        std::fprintf(stderr, "Present wait refused: the device has no present wait; the chain presents without it.\n");
    }
    // The Xlib entry point belongs to an extension, so it is looked up on the instance. A null
    // pointer is reported below as a missing extension instead of being called.
    const auto createXlibSurface =
        reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    const VkXlibSurfaceCreateInfoKHR surfaceInfo = {
        .sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR,
        .dpy = static_cast<Display*>(renderWindow.display),
        .window = renderWindow.window,
    };
    VkResult res =
        createXlibSurface != nullptr ? createXlibSurface(instance, &surfaceInfo, nullptr, &surface)
                                     : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateXlibSurfaceKHR", res);
        surface = VK_NULL_HANDLE;
        return;
    }

    VkBool32 presentSupported = VK_FALSE;
    res = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface,
                                               &presentSupported);
    if (res != VK_SUCCESS) {
        printVkFailure("vkGetPhysicalDeviceSurfaceSupportKHR", res);
        return;
    }
    if (!presentSupported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }

    VkSurfaceCapabilitiesKHR surfaceCapabilities;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // Opaque is tried first, so the window's alpha has no effect on the desktop. Inherit leaves
    // the blending to the window system.
    if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    textureCount = vulkanSwapChainImageCount(desc.textureCount, surfaceCapabilities.minImageCount,
                                             surfaceCapabilities.maxImageCount);

    // Called with a null array, Vulkan reports just the count, which sizes the vector for the
    // second call. The present modes are read the same way.
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> surfaceFormats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, surfaceFormats.data());
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> presentModes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, presentModes.data());
    for (VkPresentModeKHR mode : presentModes) {
        immediatePresentSupported |= mode == VK_PRESENT_MODE_IMMEDIATE_KHR;
        mailboxPresentSupported |= mode == VK_PRESENT_MODE_MAILBOX_KHR;
    }

    // The match is on format alone; the colour space comes along with the first entry that has it.
    const VkFormat wanted = toVkFormat(format);
    const auto picked = std::find_if(surfaceFormats.begin(), surfaceFormats.end(),
                                     [&](const VkSurfaceFormatKHR& surfaceFormat) { return surfaceFormat.format == wanted; });
    if (picked == surfaceFormats.end()) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    pickedSurfaceFormat = *picked;
    // The images serve as framebuffer attachments and as images of this format and usage, so the
    // smaller of both limits applies. If the format query fails, the framebuffer limit stands
    // alone.
    const VkPhysicalDeviceLimits& limits = device->physicalDeviceProperties.limits;
    maxExtent = {limits.maxFramebufferWidth, limits.maxFramebufferHeight};
    VkImageFormatProperties formatProperties = {};
    if (vkGetPhysicalDeviceImageFormatProperties(device->physicalDevice, pickedSurfaceFormat.format, VK_IMAGE_TYPE_2D,
                                                 VK_IMAGE_TILING_OPTIMAL, swapChainImageUsage, 0,
                                                 &formatProperties) == VK_SUCCESS) {
        maxExtent.width = std::min(maxExtent.width, formatProperties.maxExtent.width);
        maxExtent.height = std::min(maxExtent.height, formatProperties.maxExtent.height);
    }

    // This only records the wanted mode. FIFO is the mode Vulkan guarantees for a surface that can
    // present, so it needs no support check.
    setVsyncEnabled(true);
    commandQueue->swapChains.insert(this);
}

// The order matters: views go before the swapchain that owns their images, and the swapchain
// before its surface. Erasing a chain that was never inserted has no effect.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice* device = commandQueue->device;
    releaseImageViews();
    if (vk != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->nativeDevice, vk, nullptr);
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    commandQueue->swapChains.erase(this);
}

// False means there is no display or the X server gave no attributes, and the outputs are then
// untouched.
bool VulkanSwapChain::windowSize(uint32_t& windowWidth, uint32_t& windowHeight) const {
    auto* display = static_cast<Display*>(renderWindow.display);
    XWindowAttributes attributes;
    if (display == nullptr || XGetWindowAttributes(display, renderWindow.window, &attributes) == 0) return false;
    windowWidth = static_cast<uint32_t>(std::max(attributes.width, 0));
    windowHeight = static_cast<uint32_t>(std::max(attributes.height, 0));
    return true;
}

void VulkanSwapChain::releaseImageViews() {
    for (std::unique_ptr<VulkanTexture>& texture : textures) texture->releaseImageView();
}

bool VulkanSwapChain::resize() {
    // A chain whose construction stopped early (no surface or no usable format) has nothing to make.
    if (surface == VK_NULL_HANDLE || pickedSurfaceFormat.format == VK_FORMAT_UNDEFINED) return false;
    uint32_t windowWidth = 0, windowHeight = 0;
    if (!windowSize(windowWidth, windowHeight) || windowWidth == 0 || windowHeight == 0) return false;
    VulkanDevice* device = commandQueue->device;

    VkSurfaceCapabilitiesKHR surfaceCapabilities;
    // The extent limits follow the window, so they are read afresh on each call. A width of 800
    // with limits 1 and 640 becomes 640.
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    const uint32_t chainWidth =
        std::clamp(windowWidth, surfaceCapabilities.minImageExtent.width, surfaceCapabilities.maxImageExtent.width);
    const uint32_t chainHeight =
        std::clamp(windowHeight, surfaceCapabilities.minImageExtent.height, surfaceCapabilities.maxImageExtent.height);
    // A chain larger than any image the device makes (an X11 surface's images are the window's
    // size) is not made until the window fits again, as for a window of no size.
    if (chainWidth > maxExtent.width || chainHeight > maxExtent.height) return false;
    // The GPU must be finished with the old images by now, because their views are released here
    // and the old swapchain is destroyed further down.
    releaseImageViews();
    width = chainWidth;
    height = chainHeight;

    createInfo = {
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = surface,
        .minImageCount = textureCount,
        .imageFormat = pickedSurfaceFormat.format,
        .imageColorSpace = pickedSurfaceFormat.colorSpace,
        .imageExtent = {width, height},
        .imageArrayLayers = 1,
        .imageUsage = swapChainImageUsage,
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
        .compositeAlpha = compositeAlpha,
        .presentMode = requiredPresentMode,
        .clipped = VK_TRUE,
        .oldSwapchain = vk,
    };
    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult res = vkCreateSwapchainKHR(device->nativeDevice, &createInfo, nullptr, &created);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateSwapchainKHR", res);
        return false;
    }
    // Stored after creation has succeeded, so a failed attempt does not make needsResize() believe
    // the new mode is active.
    createdPresentMode = requiredPresentMode;
    // Passing the old chain as oldSwapchain retires it but does not free it, so it still has to be
    // destroyed.
    if (vk != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->nativeDevice, vk, nullptr);
    vk = created;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->nativeDevice, vk, &imageCount, nullptr);
    if (imageCount < textureCount) {
        vkDestroySwapchainKHR(device->nativeDevice, vk, nullptr);
        vk = VK_NULL_HANDLE;
        std::fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // Vulkan may make more images than the minimum asked for, and acquire can return the index of
    // each one, so the actual count is adopted.
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    res = vkGetSwapchainImagesKHR(device->nativeDevice, vk, &imageCount, images.data());
    if (res != VK_SUCCESS) {
        vkDestroySwapchainKHR(device->nativeDevice, vk, nullptr);
        vk = VK_NULL_HANDLE;
        printVkFailure("vkGetSwapchainImagesKHR", res);
        return false;
    }

    textures.resize(imageCount);
    for (uint32_t i = 0; i < imageCount; i++) {
        // The swapchain owns the image; the texture borrows its handle and is described by hand,
        // since no creation call fills these fields. Textures from an earlier chain are replaced,
        // so pointers from getTexture() do not survive a resize.
        textures[i] = std::make_unique<VulkanTexture>(device);
        VulkanTexture& texture = *textures[i];
        texture.vk = images[i];
        texture.format = pickedSurfaceFormat.format;
        texture.desc = {
            .dimension = RenderTextureDimension::TEXTURE_2D,
            .width = width,
            .height = height,
            .depth = 1,
            .mipLevels = 1,
            .arraySize = 1,
            .multisampling = {.sampleCount = 1},
            .format = format,
            .flags = RenderTextureFlag::RENDER_TARGET,
        };
        texture.imageSubresourceRange = {
            .aspectMask = VK_IMAGE_ASPECT_COLOR_BIT, .baseMipLevel = 0, .levelCount = 1, .baseArrayLayer = 0,
            .layerCount = 1};
        texture.createImageView(pickedSurfaceFormat.format);
    }
    return true;
}

// A window whose size can't be read also counts as changed; resize() then returns false and makes
// no chain.
bool VulkanSwapChain::needsResize() const {
    uint32_t windowWidth = 0, windowHeight = 0;
    if (vk == VK_NULL_HANDLE || !windowSize(windowWidth, windowHeight) || windowWidth != width ||
        windowHeight != height) {
        return true;
    }
    return requiredPresentMode != createdPresentMode;
}

// Without immediate mode, a request to turn vsync off still ends in FIFO.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    requiredPresentMode =
        (vsyncEnabled || !immediatePresentSupported) ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Answers for the chain that exists, not for the latest request: after setVsyncEnabled(false) this
// stays as it was until resize() succeeds.
bool VulkanSwapChain::isVsyncEnabled() const {
    return createdPresentMode == VK_PRESENT_MODE_FIFO_KHR || createdPresentMode == VK_PRESENT_MODE_MAILBOX_KHR;
}

uint32_t VulkanSwapChain::getWidth() const { return width; }

uint32_t VulkanSwapChain::getHeight() const { return height; }

// The index is not checked, so it should come from acquireTexture(). The chain keeps ownership of
// the texture.
RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) { return textures[textureIndex].get(); }

uint32_t VulkanSwapChain::getTextureCount() const { return textureCount; }

// Blocks without a timeout until an image is available; the semaphore signals when it may be
// written. A suboptimal result counts as success because the image has been acquired all the same.
// An out-of-date chain gives false, and the caller should resize. vk is not checked, so a chain
// must exist.
bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    const auto* semaphore = static_cast<const VulkanCommandSemaphore*>(signalSemaphore);
    const VkResult res = vkAcquireNextImageKHR(commandQueue->device->nativeDevice, vk, UINT64_MAX,
                                               semaphore->nativeSemaphore, VK_NULL_HANDLE, textureIndex);
    return res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    std::vector<VkSemaphore>& semaphores = threadScratch<VkSemaphore, struct PresentWaitTag>();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        semaphores.push_back(static_cast<const VulkanCommandSemaphore*>(waitSemaphores[i])->nativeSemaphore);
    }
    VkPresentIdKHR presentId = {.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR, .swapchainCount = 1};
    VkPresentInfoKHR presentInfo = {
        .sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
        .waitSemaphoreCount = static_cast<uint32_t>(semaphores.size()),
        .pWaitSemaphores = semaphores.empty() ? nullptr : semaphores.data(),
        .swapchainCount = 1,
        .pSwapchains = &vk,
        .pImageIndices = &textureIndex,
    };
    if (enablePresentWait) {
        // Present ids must grow with each present on a swapchain; wait() later derives the id it
        // waits for from this counter.
        presentCount++;
        presentId.pPresentIds = &presentCount;
        presentInfo.pNext = &presentId;
    }
    VkResult res;
    {
        // Vulkan requires access to a queue to be synchronised by the caller, so the present takes
        // the queue's submit mutex, held just for this call.
        std::lock_guard lock(*commandQueue->queue->submitMutex);
        res = vkQueuePresentKHR(commandQueue->queue->nativeQueue, &presentInfo);
    }
    return res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR;
}

// Lets at most maxFrameLatency presents be outstanding. With a latency of 2 and 5 presents made,
// it waits for id 5 - 1 = 4. The early return keeps the subtraction from reaching 0 or wrapping
// below it. The wait gives up after 100 ms and its result is ignored, so a stalled display delays
// a frame but doesn't stop it.
void VulkanSwapChain::wait() {
    if (!enablePresentWait || maxFrameLatency == 0 || presentCount < maxFrameLatency) return;
    vkWaitForPresentKHR(commandQueue->device->nativeDevice, vk, presentCount - (maxFrameLatency - 1), 100'000'000);
}

RenderWindow VulkanSwapChain::getWindow() const { return renderWindow; }

// True until a resize() has succeeded, so this is the test to make before acquiring.
bool VulkanSwapChain::isEmpty() const { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }

uint32_t VulkanSwapChain::getRefreshRate() const {
    VkRefreshCycleDurationGOOGLE duration = {};
    const VkResult res = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->nativeDevice, vk, &duration);
    if (res != VK_SUCCESS) {
        printVkFailure("vkGetRefreshCycleDurationGOOGLE", res);
        return 0;
    }
    // The duration is in nanoseconds per refresh: 16666667 gives about 59.99999 and rounds to 60.
    // A duration of 0 returns 0 to avoid the division.
    return duration.refreshDuration == 0 ? 0 : static_cast<uint32_t>(std::lround(1e9 / double(duration.refreshDuration)));
}

} // namespace drenn
