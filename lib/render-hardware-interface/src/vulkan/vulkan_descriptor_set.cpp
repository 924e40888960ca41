/*
 * Turns portable descriptor descriptions into Vulkan layouts, pools and sets, and writes resources
 * into those sets. A set builds its own layout and a pool sized for that one set, then allocates
 * from it. Descriptors are addressed by a flat index running across all ranges; prepareWrite maps
 * it to a binding and array element, a setter adds the resource info, and the write is applied at
 * once. Layout, flat ranges, pool counts and allocation each size a boundless last range, so a
 * change to that rule has to reach all four.
 */
#include "vulkan/vulkan_descriptor_set.h"

#include "vulkan/vulkan_acceleration_structure.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_sampler.h"
#include "vulkan/vulkan_texture.h"

#include <algorithm>

namespace drenn {

// Textures and samplers map to separate descriptor types, with no combined image sampler.
// Structured and byte-address buffers, read-only or writable, share the storage buffer type, so
// their counts merge in a pool. An unknown type gives MAX_ENUM.
VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE: return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default: return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc)
    : device(device) {
    // All samplers are gathered before a binding takes a pointer into this list: growing it could
    // move its storage and leave earlier pointers dangling.
    std::vector<VkSampler>& immutableSamplers = threadScratch<VkSampler, struct ImmutableSamplerTag>();
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        if (range.immutableSampler == nullptr) continue;
        for (uint32_t j = 0; j < range.count; j++) {
            immutableSamplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[j])->vk);
        }
    }

    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    size_t samplerOffset = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        VkDescriptorSetLayoutBinding binding = {
            .binding = range.binding,
            .descriptorType = toVkDescriptorType(range.type),
            .descriptorCount = range.count,
            .stageFlags = VK_SHADER_STAGE_ALL,
        };
        // The variable count allocated for a boundless range may not exceed its binding's.
        if (boundless && i + 1 == desc.descriptorRangesCount) {
            // A range declared with count 1 and a boundlessRangeSize of 1024 gets 1024 here; with
            // count 8 and size 4 it keeps 8, while the set still allocates 4.
            binding.descriptorCount = std::max({range.count, desc.boundlessRangeSize, 1u});
        }
        if (range.immutableSampler != nullptr) {
            // Offsets follow the order of the gathering loop: with ranges of 2 and 3 immutable
            // samplers, the second starts at element 2.
            binding.pImmutableSamplers = immutableSamplers.data() + samplerOffset;
            samplerOffset += range.count;
        }
        setBindings.push_back(binding);
    }

    VkDescriptorSetLayoutCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = static_cast<uint32_t>(setBindings.size()),
        .pBindings = setBindings.empty() ? nullptr : setBindings.data(),
    };
    std::vector<VkDescriptorBindingFlags>& bindingFlags = threadScratch<VkDescriptorBindingFlags, struct BindingFlagsTag>();
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    if (boundless) {
        // One entry per binding, 0 for the ordinary ones. Vulkan allows a variable count only on
        // the binding with the highest number, so the last range must carry that number. Partially
        // bound lets unused elements stay unwritten.
        bindingFlags.resize(setBindings.size(), 0);
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                              VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT |
                              VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT;
        flagsInfo.bindingCount = static_cast<uint32_t>(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        info.pNext = &flagsInfo;
        // Required once a binding may be updated after bind; the set must then come from a pool
        // with the matching flag, which createVulkanDescriptorPool adds for boundless sets.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }

    // Immutable sampler pointers in setBindings point into per-thread scratch; they are only
    // read during creation.
    const VkResult res = vkCreateDescriptorSetLayout(device->nativeDevice, &info, nullptr, &vk);
    // The scratch can be reused later, so the stale pointers are dropped; prepareWrite needs only
    // the binding number and type.
    for (VkDescriptorSetLayoutBinding& binding : setBindings) binding.pImmutableSamplers = nullptr;
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateDescriptorSetLayout", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device->nativeDevice, vk, nullptr);
}

// Keeps a running start index: counts 2 and 3 followed by a boundless range of size 100 give
// starts 0, 2 and 5, the last covering 5 to 104.
std::vector<VulkanDescriptorRange> vulkanDescriptorRanges(const RenderDescriptorSetDesc& desc) {
    std::vector<VulkanDescriptorRange> ranges;
    uint32_t first = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const bool boundless = desc.lastRangeIsBoundless && i + 1 == desc.descriptorRangesCount;
        const uint32_t count = boundless ? std::max(desc.boundlessRangeSize, 1u) : desc.descriptorRanges[i].count;
        ranges.push_back({.first = first, .count = count, .binding = i});
        first += count;
    }
    return ranges;
}

const VulkanDescriptorRange* findVulkanDescriptorRange(const std::vector<VulkanDescriptorRange>& ranges,
                                                       uint32_t descriptorIndex) {
    for (const VulkanDescriptorRange& range : ranges) {
        // Comparing the distance from the start avoids overflow in first + count, and a range with
        // count 0 matches nothing. With starts 0, 2 and 5, index 4 lies 2 into the second range.
        if (descriptorIndex >= range.first && descriptorIndex - range.first < range.count) return &range;
    }
    return nullptr;
}

std::map<VkDescriptorType, uint32_t> vulkanDescriptorTypeCounts(const RenderDescriptorSetDesc& desc) {
    std::map<VkDescriptorType, uint32_t> counts;
    uint32_t rangeCount = desc.descriptorRangesCount;
    if (desc.lastRangeIsBoundless && rangeCount > 0) {
        const RenderDescriptorRange& last = desc.descriptorRanges[rangeCount - 1];
        // The boundless range is counted by the size the set allocates, then left out of the loop
        // below so its declared count is not added as well.
        counts[toVkDescriptorType(last.type)] += std::max(desc.boundlessRangeSize, 1u);
        rangeCount--;
    }
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        counts[toVkDescriptorType(range.type)] += range.count;
    }
    return counts;
}

VkDescriptorPool createVulkanDescriptorPool(VulkanDevice* device,
                                            const std::map<VkDescriptorType, uint32_t>& descriptorTypeCounts,
                                            bool boundless, VkDescriptorPoolCreateFlags flags) {
    std::vector<VkDescriptorPoolSize>& sizes = threadScratch<VkDescriptorPoolSize, struct PoolSizeTag>();
    for (const auto& [type, count] : descriptorTypeCounts) {
        // Vulkan does not accept a pool size of zero descriptors.
        if (count > 0) sizes.push_back({type, count});
    }
    const VkDescriptorPoolCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .flags = flags | (boundless ? VkDescriptorPoolCreateFlags(VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT) : 0u),
        .maxSets = 1,
        .poolSizeCount = static_cast<uint32_t>(sizes.size()),
        .pPoolSizes = sizes.empty() ? nullptr : sizes.data(),
    };
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult res = vkCreateDescriptorPool(device->nativeDevice, &info, nullptr, &pool);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateDescriptorPool", res);
        return VK_NULL_HANDLE;
    }
    return pool;
}

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc) : device(device) {
    const std::map<VkDescriptorType, uint32_t> counts = vulkanDescriptorTypeCounts(desc);
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    ranges = vulkanDescriptorRanges(desc);
    const uint32_t variableCount = std::max(desc.boundlessRangeSize, 1u);

    descriptorPool = createVulkanDescriptorPool(device, counts, desc.lastRangeIsBoundless);
    // The layout and ranges already exist at this point, but vk stays null, so prepareWrite
    // refuses every write.
    if (descriptorPool == VK_NULL_HANDLE) return;

    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO,
        .descriptorSetCount = 1,
        .pDescriptorCounts = &variableCount,
    };
    // The variable count is chained only when the layout has a variable-count binding. It equals
    // what the pool reserved and what ranges accepts for the last range.
    const VkDescriptorSetAllocateInfo info = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .pNext = (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) ? &variableInfo : nullptr,
        .descriptorPool = descriptorPool,
        .descriptorSetCount = 1,
        .pSetLayouts = &setLayout->vk,
    };
    const VkResult res = vkAllocateDescriptorSets(device->nativeDevice, &info, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkAllocateDescriptorSets", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    // Destroying the pool also frees the set, so there is no separate free.
    if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device->nativeDevice, descriptorPool, nullptr);
}

bool VulkanDescriptorSet::prepareWrite(uint32_t descriptorIndex, VkWriteDescriptorSet& write) const {
    const VulkanDescriptorRange* range = findVulkanDescriptorRange(ranges, descriptorIndex);
    if (vk == VK_NULL_HANDLE || range == nullptr) return false;
    const VkDescriptorSetLayoutBinding& binding = setLayout->setBindings[range->binding];
    write = {
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .dstSet = vk,
        .dstBinding = binding.binding,
        .dstArrayElement = descriptorIndex - range->first,
        .descriptorCount = 1,
        .descriptorType = binding.descriptorType,
    };
    return true;
}

// A null buffer leaves the descriptor as it was, and a size of 0 binds the full described size. A
// formatted view takes precedence over a structured one.
void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    if (buffer == nullptr) return;
    VkWriteDescriptorSet write;
    if (!prepareWrite(descriptorIndex, write)) return;
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo bufferInfo = {
        .buffer = vulkanBuffer->vk,
        .offset = 0,
        .range = bufferSize > 0 ? bufferSize : vulkanBuffer->desc.size,
    };
    VkBufferView texelView = VK_NULL_HANDLE;
    if (bufferFormattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        write.pTexelBufferView = &texelView;
    } else if (bufferStructuredView != nullptr) {
        // Widened before multiplying so that large offsets do not wrap at 32 bits; stride 16 and
        // first element 10 start at byte 160.
        bufferInfo.offset = uint64_t(bufferStructuredView->structureByteStride) * bufferStructuredView->firstElement;
    }
    // Set for texel buffers as well: Vulkan reads just the pointer that suits the descriptor type.
    // The locals only have to live until the update returns.
    write.pBufferInfo = &bufferInfo;
    vkUpdateDescriptorSets(device->nativeDevice, 1, &write, 0, nullptr);
}

// Without a view the texture's own image view is used. The layout must be the one the image is in
// when a shader accesses it, since this write performs no transition.
void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (texture == nullptr) return;
    VkWriteDescriptorSet write;
    if (!prepareWrite(descriptorIndex, write)) return;
    const VkDescriptorImageInfo imageInfo = {
        .imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                            : static_cast<const VulkanTexture*>(texture)->imageView,
        .imageLayout = toVkImageLayout(textureLayout),
    };
    write.pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(device->nativeDevice, 1, &write, 0, nullptr);
}

// For ranges without immutable samplers: Vulkan forbids writing a sampler to a binding whose
// layout already fixes them.
void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) return;
    VkWriteDescriptorSet write;
    if (!prepareWrite(descriptorIndex, write)) return;
    const VkDescriptorImageInfo imageInfo = {.sampler = static_cast<const VulkanSampler*>(sampler)->vk};
    write.pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(device->nativeDevice, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) return;
    VkWriteDescriptorSet write;
    if (!prepareWrite(descriptorIndex, write)) return;
    const VkAccelerationStructureKHR structure =
        static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->nativeStructure;
    const VkWriteDescriptorSetAccelerationStructureKHR structureWrite = {
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR,
        .accelerationStructureCount = 1,
        .pAccelerationStructures = &structure,
    };
    // Vulkan takes acceleration structures through the pNext chain, not through one of the info
    // pointers.
    write.pNext = &structureWrite;
    vkUpdateDescriptorSets(device->nativeDevice, 1, &write, 0, nullptr);
}

} // namespace drenn
