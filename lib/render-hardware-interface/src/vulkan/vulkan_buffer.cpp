/*
 * Creates Vulkan buffers through the VMA allocator, maps them for the CPU and makes typed views of
 * them. A description first becomes usage bits and an allocation request, which the constructor
 * adjusts for a pool or a shader binding table before it allocates. A failure is logged and leaves
 * null handles, which the destructors and the mapping methods check. Views keep a plain pointer to
 * their buffer, so they must be destroyed before it.
 */
#include "vulkan/vulkan_buffer.h"

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_format.h"
#include "vulkan/vulkan_pool.h"

namespace drenn {

VulkanBufferRequest vulkanBufferRequest(const RenderBufferDesc& desc, bool bufferDeviceAddress) {
    VulkanBufferRequest request;
    VkBufferUsageFlags& usage = request.usage;
    const uint32_t flags = desc.flags;
    if (flags & RenderBufferFlag::VERTEX) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::INDEX) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::CONSTANT) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (flags & RenderBufferFlag::FORMATTED) usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    // A writable typed view needs the storage texel bit as well as the uniform one, so it takes
    // both flags to ask for it.
    if ((flags & RenderBufferFlag::STORAGE) && (flags & RenderBufferFlag::FORMATTED)) {
        usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::UNORDERED_ACCESS) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // Only these uses get a device address. A buffer with just VERTEX, INDEX or STORAGE has none,
    // and the bit is withheld when the device lacks the feature, since Vulkan would reject it.
    constexpr uint32_t addressed = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                   RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                   RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::SHADER_BINDING_TABLE;
    if (bufferDeviceAddress && (flags & addressed)) usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

    VmaAllocationCreateInfo& allocation = request.allocation;
    allocation.usage = VMA_MEMORY_USAGE_AUTO;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        // No host access flag is requested here, so callers should reach this memory through
        // copies and not through map.
        allocation.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        // Sequential write promises that the CPU only writes, in order; reading through the
        // mapping can be very slow.
        allocation.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        break;
    case RenderHeapType::READBACK:
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        allocation.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        break;
    case RenderHeapType::GPU_UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        allocation.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        // Required, not preferred: outside a pool, allocation fails if no memory type is both
        // device-local and visible to the CPU.
        allocation.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default: break;
    }
    // Must follow the switch, whose cases assign allocation.flags and would erase this bit.
    if (desc.committed) allocation.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    return request;
}

VulkanBuffer::VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc)
    : device(device), pool(pool), desc(desc) {
    VulkanBufferRequest request = vulkanBufferRequest(desc, device->capabilities.bufferDeviceAddress);
    // With a pool, VMA takes the memory type from the pool and ignores the usage and the required
    // and preferred flags chosen above.
    if (pool != nullptr) request.allocation.pool = pool->allocatorPool;
    const VkBufferCreateInfo bufferInfo = {
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .size = desc.size,
        .usage = request.usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
    };
    const VkDeviceSize alignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    VkResult res;
    // Shader group addresses must be multiples of the base alignment, so the table's start is
    // aligned too. An alignment of 0 means there is nothing to enforce.
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) && alignment != 0) {
        res = vmaCreateBufferWithAlignment(device->allocator, &bufferInfo, &request.allocation, alignment, &vk,
                                           &allocation, &allocationInfo);
    } else {
        res = vmaCreateBuffer(device->allocator, &bufferInfo, &request.allocation, &vk, &allocation, &allocationInfo);
    }
    if (res != VK_SUCCESS) {
        printVkFailure("vmaCreateBuffer", res);
        vk = VK_NULL_HANDLE;
        allocation = VK_NULL_HANDLE;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) vmaDestroyBuffer(device->allocator, vk, allocation);
}

void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    void* data = nullptr;
    // The whole allocation is mapped, whatever range is passed. VMA counts mappings, so each
    // successful map needs one unmap, and a map that returned null needs none.
    const VkResult res =
        allocation == VK_NULL_HANDLE ? VK_ERROR_MEMORY_MAP_FAILED : vmaMapMemory(device->allocator, allocation, &data);
    if (res != VK_SUCCESS) {
        printVkFailure("vmaMapMemory", res);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) {
    if (allocation != VK_NULL_HANDLE) vmaUnmapMemory(device->allocator, allocation);
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

void VulkanBuffer::setName(const std::string&) {}

uint64_t VulkanBuffer::getDeviceAddress() const {
    // Valid only for a buffer created with the device address usage bit; see the flags in
    // vulkanBufferRequest.
    const VkBufferDeviceAddressInfo info = {.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO, .buffer = vk};
    return vkGetBufferDeviceAddress(device->nativeDevice, &info);
}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format) : buffer(buffer) {
    // The view spans the whole buffer, which must have been created with the FORMATTED flag to
    // carry texel buffer usage.
    const VkBufferViewCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO,
        .buffer = buffer->vk,
        .format = toVkFormat(format),
        .offset = 0,
        .range = buffer->desc.size,
    };
    const VkResult res = vkCreateBufferView(buffer->device->nativeDevice, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateBufferView", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) vkDestroyBufferView(buffer->device->nativeDevice, vk, nullptr);
}

} // namespace drenn
