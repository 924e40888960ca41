/*
 * Translates a sampler description into Vulkan's create info and owns the sampler made from it.
 * The small switch functions each map one enum, and toVkSamplerCreateInfo() combines them without
 * touching the device. The constructor passes that result to Vulkan; a failure is printed and
 * leaves vk null.
 */
#include "vulkan/vulkan_sampler.h"

#include "vulkan/vulkan_device.h"

namespace drenn {

namespace {

// A value with no counterpart becomes the MAX_ENUM marker, which is no valid filter; the other
// conversions here do the same. Nothing checks for it before the create call, so descriptions must
// hold known values.
VkFilter toVkFilter(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST: return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR: return VK_FILTER_LINEAR;
    default: return VK_FILTER_MAX_ENUM;
    }
}

// Vulkan has a separate enum for blending between mip levels, so the same RenderFilter needs a
// second mapping.
VkSamplerMipmapMode toVkMipmapMode(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST: return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderFilter::LINEAR: return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    default: return VK_SAMPLER_MIPMAP_MODE_MAX_ENUM;
    }
}

VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode) {
    switch (mode) {
    case RenderTextureAddressMode::WRAP: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case RenderTextureAddressMode::MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case RenderTextureAddressMode::CLAMP: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case RenderTextureAddressMode::BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    // Vulkan accepts this mode only where mirror-clamp-to-edge support is enabled on the device.
    case RenderTextureAddressMode::MIRROR_ONCE: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VK_SAMPLER_ADDRESS_MODE_MAX_ENUM;
    }
}

// These are the floating-point border colours; integer formats would need Vulkan's INT variants.
VkBorderColor toVkBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK: return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK: return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE: return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default: return VK_BORDER_COLOR_MAX_ENUM;
    }
}

} // namespace

// The anisotropy and comparison values are filled in even when their enable flags are off, since
// Vulkan ignores them then. Coordinates are normalised, so 0 to 1 spans the texture.
VkSamplerCreateInfo toVkSamplerCreateInfo(const RenderSamplerDesc& desc) {
    return {
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = toVkFilter(desc.magFilter),
        .minFilter = toVkFilter(desc.minFilter),
        .mipmapMode = toVkMipmapMode(desc.mipmapMode),
        .addressModeU = toVkAddressMode(desc.addressU),
        .addressModeV = toVkAddressMode(desc.addressV),
        .addressModeW = toVkAddressMode(desc.addressW),
        .mipLodBias = desc.mipLODBias,
        .anisotropyEnable = desc.anisotropyEnabled,
        .maxAnisotropy = static_cast<float>(desc.maxAnisotropy),
        .compareEnable = desc.comparisonEnabled,
        .compareOp = toVkCompareOp(desc.comparisonFunc),
        .minLod = desc.minLOD,
        .maxLod = desc.maxLOD,
        .borderColor = toVkBorderColor(desc.borderColor),
        .unnormalizedCoordinates = VK_FALSE,
    };
}

VulkanSampler::VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc) : device(device) {
    const VkSamplerCreateInfo info = toVkSamplerCreateInfo(desc);
    const VkResult res = vkCreateSampler(device->nativeDevice, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateSampler", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) vkDestroySampler(device->nativeDevice, vk, nullptr);
}

} // namespace drenn
