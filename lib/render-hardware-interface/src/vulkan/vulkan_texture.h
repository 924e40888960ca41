#pragma once
#include "drenn/render_texture.h"
#include "vulkan/vulkan_common.h"

#include <vk_mem_alloc.h>

namespace drenn {

struct VulkanDevice;
struct VulkanPool;

struct VulkanTexture final : RenderTexture {
    enum class Ownership : uint32_t {
        Owned = 1,      // image and memory belong to the texture
        SwapChain = 2,  // the image belongs to a swap chain
    };

    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;  // default view of the whole image
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VmaAllocation allocation = VK_NULL_HANDLE;
    VmaAllocationInfo allocationInfo = {};
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;  // set by command-list barriers
    uint32_t barrierStages = 0;
    Ownership ownership = Ownership::Owned;
    RenderTextureDesc desc;

    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    // A swap-chain image; the chain fills it in at each resize.
    explicit VulkanTexture(VulkanDevice* device);
    ~VulkanTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;

    // Creates imageView over imageSubresourceRange; false after printing the failure.
    bool createImageView(VkFormat viewFormat);
    void releaseImageView();
    VkImageAspectFlags aspectFlags() const;
};

struct VulkanTextureView final : RenderTextureView {
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;

    // aspectMask 0: depth for depth targets, else colour.
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc, VkImageAspectFlags aspectMask = 0);
    ~VulkanTextureView() override;
};

// The image view type and subresource range a view description asks of a texture.
struct VulkanTextureViewShape {
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
    uint32_t mipCount = 0;
    uint32_t layerCount = 0;
};
VulkanTextureViewShape vulkanTextureViewShape(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);

} // namespace drenn
