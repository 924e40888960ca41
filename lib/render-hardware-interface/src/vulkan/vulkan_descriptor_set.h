#pragma once
#include "drenn/render_descriptor_set.h"
#include "vulkan/vulkan_common.h"

#include <map>
#include <memory>
#include <vector>

namespace drenn {

struct VulkanDevice;

VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type);

// One range of a set in flat descriptor indices.
struct VulkanDescriptorRange {
    uint32_t first = 0;    // flat index of its first descriptor
    uint32_t count = 0;
    uint32_t binding = 0;  // position of the range in the description and in setBindings
};

// The ranges of a set of this description in flat indices, one after the other; a boundless
// last range holds boundlessRangeSize descriptors, at least one, whatever count it declares.
std::vector<VulkanDescriptorRange> vulkanDescriptorRanges(const RenderDescriptorSetDesc& desc);
// The range holding a flat index, or null past the last one.
const VulkanDescriptorRange* findVulkanDescriptorRange(const std::vector<VulkanDescriptorRange>& ranges,
                                                       uint32_t descriptorIndex);

// A descriptor set layout, owned by a pipeline layout or a descriptor set.
struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;  // one per range, in range order
    VulkanDevice* device = nullptr;

    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout&) = delete;
    VulkanDescriptorSetLayout& operator=(const VulkanDescriptorSetLayout&) = delete;
};

// Descriptors of each Vulkan type a set of this description needs.
std::map<VkDescriptorType, uint32_t> vulkanDescriptorTypeCounts(const RenderDescriptorSetDesc& desc);

// A pool for one set with the given descriptor counts; null after printing the failure. flags
// are added to the pool's own (the free-set flag for a user that frees its set).
VkDescriptorPool createVulkanDescriptorPool(VulkanDevice* device,
                                            const std::map<VkDescriptorType, uint32_t>& descriptorTypeCounts,
                                            bool boundless, VkDescriptorPoolCreateFlags flags = 0);

struct VulkanDescriptorSet final : RenderDescriptorSet {
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    std::vector<VulkanDescriptorRange> ranges;

    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

private:
    // Fills binding, array element and type of a write to a flat index; false when out of range.
    bool prepareWrite(uint32_t descriptorIndex, VkWriteDescriptorSet& write) const;
};

} // namespace drenn
