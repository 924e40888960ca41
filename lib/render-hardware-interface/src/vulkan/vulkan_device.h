#pragma once
#include "drenn/render_buffer.h"
#include "drenn/render_device.h"
#include "vulkan/vulkan_common.h"

#include <vk_mem_alloc.h>

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace drenn {

struct VulkanCommandQueue;
struct VulkanInterface;

// One native queue; its mutex serialises every submission and present on it.
struct VulkanQueue {
    VkQueue nativeQueue = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> submitMutex;  // made when the first command queue binds
    std::set<VulkanCommandQueue*> commandQueues;
};

struct VulkanQueueFamily {
    std::vector<VulkanQueue> queues;  // empty for a family no command-list type uses
};

// The device choice: the index of the device named preferredName, else of the best-scored type
// (discrete, integrated, virtual, CPU; type other only by name); -1 when none qualifies.
int chooseVulkanPhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices,
                               const std::string& preferredName);

// The families for DIRECT, COMPUTE and COPY command queues, in that order.
std::array<uint32_t, 3> chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);

// Native queues created in a family that gets used.
inline uint32_t vulkanQueueCountForFamily(uint32_t familyQueueCount) { return std::min(familyQueueCount, 4u); }

struct VulkanDevice final : RenderDevice {
    VkDevice nativeDevice = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    VmaAllocator allocator = VK_NULL_HANDLE;
    std::array<uint32_t, 3> queueFamilyIndices = {};
    std::vector<VulkanQueueFamily> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    std::unique_ptr<RenderBuffer> nullBuffer;
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;

    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;

    // Without ray tracing its entry points are not loaded: prints that the call is refused and
    // returns false.
    bool checkRaytracing(const char* call) const;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets) override;
    const RenderDeviceCapabilities& getCapabilities() const override;
    const RenderDeviceDescription& getDescription() const override;
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;

private:
    // The construction's steps, in order; a step that fails prints why and the device stays
    // without a native device.
    struct FeatureRecords;
    bool choosePhysicalDevice(const std::string& preferredDeviceName);
    bool findExtensions(std::set<std::string>& present);
    void queryFeatures(FeatureRecords& records);
    std::vector<VkBaseOutStructure*> enableFeatures(FeatureRecords& records);
    std::vector<VkDeviceQueueCreateInfo> requestQueues(const std::vector<VkQueueFamilyProperties>& families,
                                                       const std::vector<float>& priorities);
    bool createNativeDevice(const FeatureRecords& records, const std::vector<VkBaseOutStructure*>& enabled,
                            const std::vector<VkDeviceQueueCreateInfo>& queueInfos);
    void createAllocator();
    void fillCapabilities(const VkPhysicalDeviceFeatures& features);
};

} // namespace drenn

namespace drenn {

// The regions of a shader binding table (ray generation, miss, hit group, callable, one after
// the other) for the given group counts; returns the table size rounded up to 256 bytes.
uint64_t layoutVulkanShaderBindingTable(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment,
                                        const uint32_t groupCounts[4], RenderShaderBindingGroupsInfo& groups);

} // namespace drenn
