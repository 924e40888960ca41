#pragma once
#include "drenn/render_descs.h"
#include "drenn/render_framebuffer.h"
#include "vulkan/vulkan_common.h"

#include <memory>

namespace drenn {

struct VulkanDevice;
struct VulkanTexture;
struct VulkanTextureView;

// A render pass over the attachments in the layouts they are drawn in (COLOR_WRITE, DEPTH_WRITE
// or DEPTH_READ); it neither moves layouts nor clears, and keeps earlier contents.
struct VulkanFramebuffer final : RenderFramebuffer {
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    std::unique_ptr<VulkanTextureView> depthView;  // made for a D32_FLOAT_S8_UINT depth attachment
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
};

} // namespace drenn
