/*
 * Builds a single-subpass render pass and a matching framebuffer from a list of colour attachments
 * and an optional depth attachment. The constructor fills attachment descriptions, references and
 * image views side by side, colours first and depth last, because Vulkan pairs the render pass and
 * the framebuffer by index. If either object can't be created, vk stays null, and the destructor
 * releases only what exists.
 */
#include "vulkan/vulkan_framebuffer.h"

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_format.h"
#include "vulkan/vulkan_texture.h"

namespace drenn {

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // These lists are borrowed from per-thread storage and are filled without being cleared here,
    // so the code counts on getting them empty. Vulkan reads them during the create calls below
    // and doesn't keep the pointers.
    std::vector<VkAttachmentDescription>& attachments =
        threadScratch<VkAttachmentDescription, struct FramebufferAttachmentsTag>();
    std::vector<VkAttachmentReference>& colorReferences =
        threadScratch<VkAttachmentReference, struct FramebufferColorRefsTag>();
    std::vector<VkImageView>& views = threadScratch<VkImageView, struct FramebufferViewsTag>();

    // A view takes precedence over a plain texture, slot by slot: a null entry in
    // colorAttachmentViews falls back to colorAttachments at the same index, which must then be
    // non-null.
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const VulkanTextureView* view = desc.colorAttachmentViews != nullptr
                                            ? static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i])
                                            : nullptr;
        const VulkanTexture* texture =
            view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        colorAttachments.push_back(texture);
        views.push_back(view != nullptr ? view->vk : texture->imageView);
        // The first colour attachment sets the framebuffer's size. The others aren't compared with
        // it.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        // The format comes from the view when there is one, since a view may reinterpret the
        // texture, while the sample count is a property of the image. The cast works because
        // Vulkan's sample count bits equal the counts, such as 4 for four samples.
        attachments.push_back(colorAttachmentDescription(
            view != nullptr ? toVkFormat(view->desc.format) : texture->format,
            static_cast<VkSampleCountFlagBits>(texture->desc.multisampling.sampleCount)));
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }

    VkAttachmentReference depthReference = {};
    const bool hasDepth = desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr;
    if (hasDepth) {
        const auto* view = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
        depthAttachment = view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.depthAttachment);
        RenderTextureViewDesc viewDesc;
        VkImageView imageView;
        if (view != nullptr) {
            viewDesc = view->desc;
            imageView = view->vk;
        } else {
            // Without a view, a description of the whole texture is made up. The dimension cast
            // relies on the texture and view enums using the same values.
            viewDesc.format = depthAttachment->desc.format;
            viewDesc.dimension = static_cast<RenderTextureViewDimension>(depthAttachment->desc.dimension);
            viewDesc.mipLevels = depthAttachment->desc.mipLevels;
            viewDesc.arraySize = depthAttachment->desc.arraySize;
            imageView = depthAttachment->imageView;
        }
        // This replaces the chosen image view even when the caller passed one. The new view is
        // owned by depthView and has to live as long as the framebuffer that refers to it.
        if (viewDesc.format == RenderFormat::D32_FLOAT_S8_UINT) {
            // Views for sampling show depth alone; the attachment needs the stencil aspect too.
            depthView = std::make_unique<VulkanTextureView>(const_cast<VulkanTexture*>(depthAttachment), viewDesc,
                                                            VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
            imageView = depthView->vk;
        }
        views.push_back(imageView);
        if (desc.colorAttachmentsCount == 0) {
            width = depthAttachment->desc.width;
            height = depthAttachment->desc.height;
        }
        const VkImageLayout layout = desc.depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                                  : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // With the NONE operations a read-only depth buffer is neither loaded nor written back by
        // the pass. Without that support, LOAD and STORE keep the contents too, but the store
        // counts as a write.
        const bool noneOps = desc.depthAttachmentReadOnly && device->loadStoreOpNoneSupported;
        const VkAttachmentLoadOp loadOp = noneOps ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        const VkAttachmentStoreOp storeOp = noneOps ? VK_ATTACHMENT_STORE_OP_NONE_EXT : VK_ATTACHMENT_STORE_OP_STORE;
        attachments.push_back({
            .format = toVkFormat(viewDesc.format),
            .samples = static_cast<VkSampleCountFlagBits>(depthAttachment->desc.multisampling.sampleCount),
            .loadOp = loadOp,
            .storeOp = storeOp,
            .stencilLoadOp = loadOp,
            .stencilStoreOp = storeOp,
            .initialLayout = layout,
            .finalLayout = layout,
        });
        // Depth follows the colours, so with two colour attachments at 0 and 1 its index is 2.
        depthReference = {desc.colorAttachmentsCount, layout};
    }

    renderPass = createSingleSubpassRenderPass(device->nativeDevice, attachments, colorReferences,
                                               hasDepth ? &depthReference : nullptr);
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }
    const VkFramebufferCreateInfo framebufferInfo = {
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .renderPass = renderPass,
        .attachmentCount = static_cast<uint32_t>(views.size()),
        .pAttachments = views.data(),
        .width = width,
        .height = height,
        .layers = 1,
    };
    const VkResult res = vkCreateFramebuffer(device->nativeDevice, &framebufferInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateFramebuffer", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanFramebuffer::~VulkanFramebuffer() {
    // The framebuffer goes before the image view it refers to, which is why depthView is released
    // last.
    if (vk != VK_NULL_HANDLE) vkDestroyFramebuffer(device->nativeDevice, vk, nullptr);
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->nativeDevice, renderPass, nullptr);
    depthView.reset();
}

uint32_t VulkanFramebuffer::getWidth() const { return width; }

uint32_t VulkanFramebuffer::getHeight() const { return height; }

} // namespace drenn
