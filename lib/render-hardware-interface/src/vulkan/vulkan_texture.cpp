/*
 * Creates Vulkan images through the memory allocator, together with the views that shaders and
 * render passes use to reach them. A texture either allocates its own image and a default view
 * over all of it, or starts empty and wraps an image that a swap chain owns. Extra views are
 * separate objects whose mip and layer ranges are first clamped to what the texture has. Vulkan
 * failures are printed rather than thrown and leave the handle null, which the destructors test
 * before destroying anything.
 */
#include "vulkan/vulkan_texture.h"

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_format.h"
#include "vulkan/vulkan_pool.h"

#include <algorithm>

namespace drenn {

namespace {

// The type follows the layer count alone, so a six-layer cube texture gets a 2D array as its
// default view; a cube view has to be requested through createTextureView. An unknown dimension
// yields an enumerator that is no real view type.
VkImageViewType defaultViewType(RenderTextureDimension dimension, uint32_t arraySize) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D: return arraySize >= 2 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D: return arraySize >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D: return VK_IMAGE_VIEW_TYPE_3D;
    default: return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

// Values outside 1 to 6 become identity, which leaves the channel as it is.
VkComponentSwizzle toVkSwizzle(RenderSwizzle swizzle) {
    const auto value = static_cast<uint32_t>(swizzle);
    // 1 to 6 are ZERO, ONE, R, G, B, A in both enumerations.
    return (value >= 1 && value <= 6) ? static_cast<VkComponentSwizzle>(value) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

} // namespace

// Image, view and range stay empty here. The ownership value makes the destructor release the view
// but leave the image to its swap chain.
VulkanTexture::VulkanTexture(VulkanDevice* device) : device(device), ownership(Ownership::SwapChain) {}

VulkanTexture::VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), desc(desc) {
    format = toVkFormat(desc.format);
    // Vulkan counts image types from 0 and this enumeration from 1, so 2 (2D) becomes 1,
    // VK_IMAGE_TYPE_2D. The range check below keeps 0 from wrapping around in the subtraction.
    const auto dimension = static_cast<uint32_t>(desc.dimension);
    // Usage is fixed when an image is created, so copying and sampling are allowed for every
    // texture, while attachment and storage use must be requested by flag.
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::STORAGE) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    VkImageCreateFlags createFlags = 0;
    // Vulkan accepts cube views only of images created with this bit.
    if (desc.flags & RenderTextureFlag::CUBE) createFlags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        createFlags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    // The sample count is cast directly because each Vulkan sample bit equals its count: 4 samples
    // is the bit with value 4. The image starts in an undefined layout, so a barrier must move it
    // to a usable one first.
    const VkImageCreateInfo imageInfo = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .flags = createFlags,
        .imageType = (dimension >= 1 && dimension <= 3) ? static_cast<VkImageType>(dimension - 1) : VK_IMAGE_TYPE_MAX_ENUM,
        .format = format,
        .extent = {desc.width, desc.height, desc.depth},
        .mipLevels = desc.mipLevels,
        .arrayLayers = desc.arraySize,
        .samples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount),
        .tiling = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? VK_IMAGE_TILING_LINEAR
                                                                                 : VK_IMAGE_TILING_OPTIMAL,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    };
    // Device-local memory is a preference, not a requirement, so the allocator may fall back to
    // another memory type.
    VmaAllocationCreateInfo allocationRequest = {};
    allocationRequest.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (desc.committed) allocationRequest.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    if (pool != nullptr) allocationRequest.pool = pool->allocatorPool;
    const VkResult res =
        vmaCreateImage(device->allocator, &imageInfo, &allocationRequest, &vk, &allocation, &allocationInfo);
    if (res != VK_SUCCESS) {
        printVkFailure("vmaCreateImage", res);
        // Both handles are nulled so the destructor has nothing to free; the default view is never
        // attempted.
        vk = VK_NULL_HANDLE;
        allocation = VK_NULL_HANDLE;
        return;
    }
    // Depth targets get the depth aspect alone, even with a stencil format, because a view that is
    // sampled may name only one of the two. aspectFlags reports both.
    imageSubresourceRange = {
        .aspectMask = (desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                                     : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
        .baseMipLevel = 0,
        .levelCount = desc.mipLevels,
        .baseArrayLayer = 0,
        .layerCount = desc.arraySize,
    };
    createImageView(format);
}

VulkanTexture::~VulkanTexture() {
    // The view goes first, since it refers to the image destroyed next.
    releaseImageView();
    if (ownership == Ownership::Owned && vk != VK_NULL_HANDLE) vmaDestroyImage(device->allocator, vk, allocation);
}

// Reads vk, desc and imageSubresourceRange, so these must be filled in beforehand. It overwrites
// imageView without destroying the old one; call releaseImageView before making a replacement.
bool VulkanTexture::createImageView(VkFormat viewFormat) {
    const VkImageViewCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = vk,
        .viewType = defaultViewType(desc.dimension, desc.arraySize),
        .format = viewFormat,
        .subresourceRange = imageSubresourceRange,
    };
    const VkResult res = vkCreateImageView(device->nativeDevice, &info, nullptr, &imageView);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateImageView", res);
        imageView = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) vkDestroyImageView(device->nativeDevice, imageView, nullptr);
    imageView = VK_NULL_HANDLE;
}

VkImageAspectFlags VulkanTexture::aspectFlags() const {
    if (!(desc.flags & RenderTextureFlag::DEPTH_TARGET)) return VK_IMAGE_ASPECT_COLOR_BIT;
    if (desc.format == RenderFormat::D32_FLOAT_S8_UINT) return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

// The result is never a null pointer; when Vulkan refuses the view, the returned object's vk is
// null instead.
std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string&) {}

VulkanTextureViewShape vulkanTextureViewShape(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    VulkanTextureViewShape shape;
    // The comparison comes first because the subtraction is unsigned and would wrap. With 10 mips,
    // a view from mip 3 asking for 20 gets min(7, 20) = 7, and one from mip 10 gets 0.
    shape.mipCount = texture.mipLevels > view.mipSlice ? std::min(texture.mipLevels - view.mipSlice, view.mipLevels) : 0;
    shape.layerCount =
        texture.arraySize > view.arrayIndex ? std::min(texture.arraySize - view.arrayIndex, view.arraySize) : 0;
    // Judged by the clamped count: asking for 4 layers from the last one leaves 1, and so a
    // non-array view.
    const bool array = shape.layerCount >= 2;
    switch (view.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        shape.viewType = array ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        shape.viewType = array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        break;
    case RenderTextureViewDimension::TEXTURE_3D: shape.viewType = VK_IMAGE_VIEW_TYPE_3D; break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // Up to 6 layers make a single cube; 12 layers make an array of two.
        shape.viewType = shape.layerCount < 7 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        break;
    default: shape.viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM; break;
    }
    return shape;
}

// Keeps a plain pointer to the texture and reads the device through it again on destruction, so
// the texture must outlive the view.
VulkanTextureView::VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc,
                                     VkImageAspectFlags aspectMask)
    : texture(texture), desc(desc) {
    if (aspectMask == 0) {
        aspectMask = (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                             : VK_IMAGE_ASPECT_COLOR_BIT;
    }
    const VulkanTextureViewShape shape = vulkanTextureViewShape(texture->desc, desc);
    const VkImageViewCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = texture->vk,
        .viewType = shape.viewType,
        .format = toVkFormat(desc.format),
        .components = {toVkSwizzle(desc.componentMapping.r), toVkSwizzle(desc.componentMapping.g),
                       toVkSwizzle(desc.componentMapping.b), toVkSwizzle(desc.componentMapping.a)},
        .subresourceRange = {
            .aspectMask = aspectMask,
            .baseMipLevel = desc.mipSlice,
            .levelCount = shape.mipCount,
            .baseArrayLayer = desc.arrayIndex,
            .layerCount = shape.layerCount,
        },
    };
    const VkResult res = vkCreateImageView(texture->device->nativeDevice, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateImageView", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) vkDestroyImageView(texture->device->nativeDevice, vk, nullptr);
}

} // namespace drenn
