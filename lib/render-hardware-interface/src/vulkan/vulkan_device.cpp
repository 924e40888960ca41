/*
 * Picks a physical device, creates the logical device with its queues and memory allocator, and
 * then serves as the factory for the back end's objects. The constructor runs in a fixed order:
 * choose the device, sort its extensions, query features, keep the supported ones, choose queue
 * families, create the device, then the allocator and capabilities. A failure up to device
 * creation ends construction early. Querying and enabling share one FeatureRecords object, whose
 * records are linked into Vulkan chains by address. The ray tracing methods check the capability
 * before they touch the extension's functions.
 */
#include "vulkan/vulkan_device.h"

#include "render_backend_records.h"
#include "vulkan/vulkan_acceleration_structure.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_command_fence.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_command_semaphore.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_extensions.h"
#include "vulkan/vulkan_format.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_pool.h"
#include "vulkan/vulkan_query_pool.h"
#include "vulkan/vulkan_sampler.h"
#include "vulkan/vulkan_shader.h"
#include "vulkan/vulkan_texture.h"

#include <bit>
#include <cstring>

namespace drenn {

namespace {

// Ranks devices for the automatic choice. Any other type scores 0, which cannot beat the starting
// best score of 0, so such a device is chosen by name or not at all.
int deviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

RenderDeviceType toRenderDeviceType(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return RenderDeviceType::INTEGRATED;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return RenderDeviceType::DISCRETE;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return RenderDeviceType::VIRTUAL;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return RenderDeviceType::CPU;
    default: return RenderDeviceType::UNKNOWN;
    }
}

// Rounds up by integer division, so the alignment need not be a power of two: 100 with 64 gives
// 163 / 64 * 64 = 128. An alignment of 0 returns the value unchanged instead of dividing by zero.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Links records into a pNext chain in the order given; returns the head or null.
void* linkChain(const std::vector<VkBaseOutStructure*>& records) {
    for (size_t i = 0; i < records.size(); i++) {
        // Overwrites whatever link a record had, which lets the same records be chained once for
        // the query and again, with some left out, for device creation.
        records[i]->pNext = (i + 1 < records.size()) ? records[i + 1] : nullptr;
    }
    return records.empty() ? nullptr : records.front();
}

// volk keeps the entry points in function pointers loaded at run time, so the allocator is handed
// them here instead of linking to them. Members with a KHR suffix take the core functions those
// extensions were promoted to. The pointers are copied as they stand, so volk must have loaded
// them by now.
VmaVulkanFunctions volkFunctionsForAllocator() {
    VmaVulkanFunctions functions = {};
    functions.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
    functions.vkGetDeviceProcAddr = vkGetDeviceProcAddr;
    functions.vkGetPhysicalDeviceProperties = vkGetPhysicalDeviceProperties;
    functions.vkGetPhysicalDeviceMemoryProperties = vkGetPhysicalDeviceMemoryProperties;
    functions.vkAllocateMemory = vkAllocateMemory;
    functions.vkFreeMemory = vkFreeMemory;
    functions.vkMapMemory = vkMapMemory;
    functions.vkUnmapMemory = vkUnmapMemory;
    functions.vkFlushMappedMemoryRanges = vkFlushMappedMemoryRanges;
    functions.vkInvalidateMappedMemoryRanges = vkInvalidateMappedMemoryRanges;
    functions.vkBindBufferMemory = vkBindBufferMemory;
    functions.vkBindImageMemory = vkBindImageMemory;
    functions.vkGetBufferMemoryRequirements = vkGetBufferMemoryRequirements;
    functions.vkGetImageMemoryRequirements = vkGetImageMemoryRequirements;
    functions.vkCreateBuffer = vkCreateBuffer;
    functions.vkDestroyBuffer = vkDestroyBuffer;
    functions.vkCreateImage = vkCreateImage;
    functions.vkDestroyImage = vkDestroyImage;
    functions.vkCmdCopyBuffer = vkCmdCopyBuffer;
    functions.vkGetBufferMemoryRequirements2KHR = vkGetBufferMemoryRequirements2;
    functions.vkGetImageMemoryRequirements2KHR = vkGetImageMemoryRequirements2;
    functions.vkBindBufferMemory2KHR = vkBindBufferMemory2;
    functions.vkBindImageMemory2KHR = vkBindImageMemory2;
    functions.vkGetPhysicalDeviceMemoryProperties2KHR = vkGetPhysicalDeviceMemoryProperties2;
    functions.vkGetDeviceBufferMemoryRequirements = vkGetDeviceBufferMemoryRequirements;
    functions.vkGetDeviceImageMemoryRequirements = vkGetDeviceImageMemoryRequirements;
    return functions;
}

} // namespace

// Returns an index into devices, or -1 when none qualifies. A matching preferred name wins at
// once, whatever its score; if no name matches, the highest score wins and the first device keeps
// a tie. Integrated, discrete, discrete gives index 1.
int chooseVulkanPhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices,
                               const std::string& preferredName) {
    int chosen = -1;
    int bestScore = 0;
    for (size_t i = 0; i < devices.size(); i++) {
        const VkPhysicalDeviceProperties& properties = devices[i];
        // Type values above CPU are unknown to deviceTypeScore and are skipped even when the name
        // matches.
        if (properties.deviceType > VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
        if (!preferredName.empty() && preferredName == properties.deviceName) return static_cast<int>(i);
        const int score = deviceTypeScore(properties.deviceType);
        if (score > bestScore) {
            chosen = static_cast<int>(i);
            bestScore = score;
        }
    }
    return chosen;
}

// Returns the families for graphics, compute and transfer work, in that order. Each search prefers
// the matching family with the fewest capability bits, which favours dedicated ones. Take family 0
// with graphics, compute, transfer and sparse binding, family 1 with transfer and sparse binding,
// and family 2 with compute, transfer and sparse binding: the result is 0, 2, 1.
std::array<uint32_t, 3> chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    constexpr VkQueueFlags needed[3] = {
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_TRANSFER_BIT,
    };
    std::array<uint32_t, 3> indices = {};
    std::vector<bool> used(families.size(), false);
    for (int search = 0; search < 3; search++) {
        int chosen = -1;
        for (size_t i = 0; i < families.size(); i++) {
            const VkQueueFamilyProperties& family = families[i];
            if ((family.queueFlags & needed[search]) != needed[search]) continue;
            if (chosen < 0) {
                chosen = static_cast<int>(i);
                continue;
            }
            const int bits = std::popcount(family.queueFlags);
            const int chosenBits = std::popcount(families[chosen].queueFlags);
            // With equally many bits, a family with more queues wins, and so does an unused one
            // over one taken by an earlier search. Either condition is enough, so an unused family
            // can replace a used one that has more queues.
            if (bits < chosenBits ||
                (bits == chosenBits && (family.queueCount > families[chosen].queueCount || (used[chosen] && !used[i])))) {
                chosen = static_cast<int>(i);
            }
        }
        // Nothing matched, so family 0 is used. The size check below matters when there are no
        // families at all, where index 0 would lie outside used.
        if (chosen < 0) chosen = 0;
        if (static_cast<size_t>(chosen) < used.size()) used[chosen] = true;
        indices[search] = static_cast<uint32_t>(chosen);
    }
    return indices;
}

// Lays the four regions end to end and returns the padded table size. Handle size 32, handle
// alignment 32 and base alignment 64 give a stride of 64; with counts 1, 2, 1 and 0 the offsets
// are 0, 64 and 192, the callable region is empty and the size is 256.
uint64_t layoutVulkanShaderBindingTable(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment,
                                        const uint32_t groupCounts[4], RenderShaderBindingGroupsInfo& groups) {
    // A stride that is a multiple of the base alignment keeps every region start aligned too,
    // because a region begins after a whole number of strides. The buffer's own address must be
    // aligned as well.
    const uint32_t stride =
        static_cast<uint32_t>(alignUp(alignUp(handleSize, handleAlignment), baseAlignment));
    RenderShaderBindingGroupInfo* regions[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    uint64_t end = 0;
    for (int i = 0; i < 4; i++) {
        if (groupCounts[i] == 0) {
            *regions[i] = {};
            continue;
        }
        *regions[i] = {.offset = end, .size = uint64_t(stride) * groupCounts[i], .stride = stride, .startIndex = 0};
        end += regions[i]->size;
    }
    return alignUp(end, 256);
}

// The feature records of the optional extensions that have features: queried together with the
// core features, then the supported ones passed on to device creation.
struct VulkanDevice::FeatureRecords {
    // Must be filled before the has methods are used, since they all look names up here.
    std::set<std::string> present;  // the optional extensions the device has
    VkPhysicalDeviceDescriptorIndexingFeatures indexing = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlock = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentId = {.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceRobustness2FeaturesEXT robustness = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceBufferDeviceAddressFeatures address = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portability = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipeline = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceFeatures2 features = {.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};

    bool has(const char* name) const { return present.count(name) > 0; }
    bool hasIndexing() const { return has("VK_EXT_descriptor_indexing"); }
    bool hasScalar() const { return has("VK_EXT_scalar_block_layout"); }
    // Both are needed: waiting for a present refers to it by the id that the other extension
    // assigns.
    bool hasPresentWait() const { return has("VK_KHR_present_id") && has("VK_KHR_present_wait"); }
    bool hasRobustness() const { return has("VK_EXT_robustness2"); }
    bool hasAddress() const { return has("VK_KHR_buffer_device_address"); }
    bool hasPortability() const { return has("VK_KHR_portability_subset"); }
    bool hasRaytracing() const { return has("VK_KHR_ray_tracing_pipeline") && has("VK_KHR_acceleration_structure"); }
};

namespace {

// Works because each Vulkan feature record begins with sType and pNext, the two members of
// VkBaseOutStructure.
VkBaseOutStructure* chainBase(auto& record) { return reinterpret_cast<VkBaseOutStructure*>(&record); }

} // namespace

// Leaves the choice to chooseVulkanPhysicalDevice and records the winner's handle and description.
// Returns false after a message, without assigning physicalDevice, when there is no device or none
// qualifies.
bool VulkanDevice::choosePhysicalDevice(const std::string& preferredDeviceName) {
    VkInstance instance = renderInterface->instance;
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    if (deviceCount == 0) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return false;
    }
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    std::vector<VkPhysicalDeviceProperties> properties(deviceCount);
    // Filled in the order of physicalDevices, so the chosen index fits both lists.
    for (uint32_t i = 0; i < deviceCount; i++) vkGetPhysicalDeviceProperties(physicalDevices[i], &properties[i]);

    const int chosen = chooseVulkanPhysicalDevice(properties, preferredDeviceName);
    if (chosen < 0) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return false;
    }
    physicalDevice = physicalDevices[chosen];
    description.name = properties[chosen].deviceName;
    description.type = toRenderDeviceType(properties[chosen].deviceType);
    description.vendorId = properties[chosen].vendorID;
    description.driverVersion = properties[chosen].driverVersion;
    return true;
}

bool VulkanDevice::findExtensions(std::set<std::string>& present) {
    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensionProperties(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, extensionProperties.data());
    std::set<std::string> available;
    for (const VkExtensionProperties& extension : extensionProperties) available.insert(extension.extensionName);
    std::set<std::string> missing;
    sortVulkanExtensions(available, RequiredDeviceExtensions, OptionalDeviceExtensions, missing, present);
    if (!missing.empty()) {
        // Every missing name is printed before giving up, so one run shows the full list.
        for (const std::string& name : missing) std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return false;
    }
    return true;
}

// The device's properties, its features through one record per present extension that has
// features, and the extended properties ray tracing and sample locations need.
void VulkanDevice::queryFeatures(FeatureRecords& records) {
    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);
    std::vector<VkBaseOutStructure*> queried;
    // Only records of present extensions are chained, since a driver need not know the others. A
    // record left out keeps its zeroed features and so reads as unsupported.
    if (records.hasIndexing()) queried.push_back(chainBase(records.indexing));
    if (records.hasScalar()) queried.push_back(chainBase(records.scalarBlock));
    if (records.hasPresentWait()) {
        queried.push_back(chainBase(records.presentId));
        queried.push_back(chainBase(records.presentWait));
    }
    if (records.hasRobustness()) queried.push_back(chainBase(records.robustness));
    if (records.hasAddress()) queried.push_back(chainBase(records.address));
    if (records.hasPortability()) queried.push_back(chainBase(records.portability));
    if (records.hasRaytracing()) {
        queried.push_back(chainBase(records.rtPipeline));
        queried.push_back(chainBase(records.acceleration));
    }
    // The chain holds addresses of members of records, so that object must not be moved or copied
    // until device creation has read them.
    records.features.pNext = linkChain(queried);
    vkGetPhysicalDeviceFeatures2(physicalDevice, &records.features);

    VkPhysicalDeviceProperties2 properties2 = {.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    if (records.hasRaytracing()) {
        rtPipelineProperties = {.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
        properties2.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    }
    if (records.has("VK_EXT_sample_locations")) {
        sampleLocationProperties = {.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT};
        // Takes the place of the ray tracing record, if there was one, which its own query has
        // already filled.
        properties2.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    }
}

// The creation chain keeps the records whose features are supported, as reported, and the
// capabilities say which.
std::vector<VkBaseOutStructure*> VulkanDevice::enableFeatures(FeatureRecords& records) {
    std::vector<VkBaseOutStructure*> enabled;
    // An extension can be present while its feature is off, so both are tested. Ray tracing is
    // enabled as a pair: pipelines without acceleration structures would have nothing to trace.
    if (records.hasRaytracing() && records.rtPipeline.rayTracingPipeline && records.acceleration.accelerationStructure) {
        enabled.push_back(chainBase(records.rtPipeline));
        enabled.push_back(chainBase(records.acceleration));
        capabilities.raytracing = true;
    }
    const VkPhysicalDeviceDescriptorIndexingFeatures& indexing = records.indexing;
    // Demands the features that boundless ranges rest on: unwritten elements, a size chosen at
    // allocation and unsized shader arrays. If one is missing, the record stays out of the chain
    // and none of its features are enabled.
    if (records.hasIndexing() && indexing.descriptorBindingPartiallyBound &&
        indexing.descriptorBindingVariableDescriptorCount && indexing.runtimeDescriptorArray) {
        enabled.push_back(chainBase(records.indexing));
        capabilities.descriptorIndexing = true;
    }
    if (records.hasScalar() && records.scalarBlock.scalarBlockLayout) {
        enabled.push_back(chainBase(records.scalarBlock));
        capabilities.scalarBlockLayout = true;
    }
    if (records.hasPresentWait() && records.presentId.presentId && records.presentWait.presentWait) {
        enabled.push_back(chainBase(records.presentId));
        enabled.push_back(chainBase(records.presentWait));
        capabilities.presentWait = true;
    }
    if (records.hasRobustness() && records.robustness.nullDescriptor) {
        enabled.push_back(chainBase(records.robustness));
        nullDescriptorSupported = true;
    }
    if (records.hasAddress() && records.address.bufferDeviceAddress) {
        enabled.push_back(chainBase(records.address));
        capabilities.bufferDeviceAddress = true;
    }
    // Vulkan requires this extension to be enabled wherever a device lists it, so its record goes
    // in without a feature test.
    if (records.hasPortability()) enabled.push_back(chainBase(records.portability));
    capabilities.samplerMirrorClampToEdge = records.has("VK_KHR_sampler_mirror_clamp_to_edge");
    capabilities.displayTiming = records.has("VK_GOOGLE_display_timing");
    // Read from the property record, so queryFeatures has to run first.
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    loadStoreOpNoneSupported = records.has("VK_EXT_load_store_op_none");
    return enabled;
}

// One family for each command-list type, and up to four queues of every family in use.
std::vector<VkDeviceQueueCreateInfo> VulkanDevice::requestQueues(const std::vector<VkQueueFamilyProperties>& families,
                                                                 const std::vector<float>& priorities) {
    const auto familyCount = uint32_t(families.size());
    queueFamilyIndices = chooseVulkanQueueFamilies(families);
    queueFamilies.resize(familyCount);
    std::vector<bool> familyUsed(familyCount, false);
    // Types can share a family, but each family may appear in just one create info, so the indices
    // are first reduced to flags: 0, 2, 0 yields two infos, for 0 and 2. The bound check covers an
    // empty family list.
    for (uint32_t index : queueFamilyIndices) {
        if (index < familyCount) familyUsed[index] = true;
    }
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (uint32_t i = 0; i < familyCount; i++) {
        if (!familyUsed[i]) continue;
        const uint32_t count = vulkanQueueCountForFamily(families[i].queueCount);
        queueInfos.push_back({
            .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
            .queueFamilyIndex = i,
            .queueCount = count,
            .pQueuePriorities = priorities.data(),
        });
        // Families not in use keep an empty list, so the fetching loop in createNativeDevice
        // passes over them.
        queueFamilies[i].queues.resize(count);
    }
    return queueInfos;
}

// The device with its queues fetched; false, with no native device, when creation fails.
bool VulkanDevice::createNativeDevice(const FeatureRecords& records, const std::vector<VkBaseOutStructure*>& enabled,
                                      const std::vector<VkDeviceQueueCreateInfo>& queueInfos) {
    std::vector<const char*> extensions;
    for (const std::string& name : RequiredDeviceExtensions) extensions.push_back(name.c_str());
    // These are pointers into the strings of records.present, not copies, so the set must stay
    // unchanged until vkCreateDevice returns.
    for (const std::string& name : records.present) extensions.push_back(name.c_str());

    // The core features go in through pEnabledFeatures as the device reported them, so all
    // supported ones are on. Vulkan forbids combining that with a VkPhysicalDeviceFeatures2 in the
    // chain, so records.features itself must stay out of enabled.
    VkDeviceCreateInfo createInfo = {
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
        .pNext = linkChain(enabled),
        .queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size()),
        .pQueueCreateInfos = queueInfos.data(),
        .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data(),
        .pEnabledFeatures = &records.features.features,
    };
    const VkResult res = vkCreateDevice(physicalDevice, &createInfo, nullptr, &nativeDevice);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateDevice", res);
        nativeDevice = VK_NULL_HANDLE;
        return false;
    }
    // The indices stay within the counts requested at creation, because requestQueues sized each
    // list to match its create info.
    for (uint32_t family = 0; family < queueFamilies.size(); family++) {
        for (uint32_t i = 0; i < queueFamilies[family].queues.size(); i++) {
            vkGetDeviceQueue(nativeDevice, family, i, &queueFamilies[family].queues[i].nativeQueue);
        }
    }
    return true;
}

// The device address flag is valid only if that feature was enabled on the device, so it follows
// the capability set by enableFeatures. The function table can be a local because the allocator
// copies it.
void VulkanDevice::createAllocator() {
    const VmaVulkanFunctions functions = volkFunctionsForAllocator();
    VmaAllocatorCreateInfo allocatorInfo = {
        .flags = capabilities.bufferDeviceAddress ? VmaAllocatorCreateFlags(VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT)
                                                  : 0u,
        .physicalDevice = physicalDevice,
        .device = nativeDevice,
        .pVulkanFunctions = &functions,
        .instance = renderInterface->instance,
        .vulkanApiVersion = VK_API_VERSION_1_2,
    };
    const VkResult res = vmaCreateAllocator(&allocatorInfo, &allocator);
    if (res != VK_SUCCESS) printVkFailure("vmaCreateAllocator", res);
}

// The dedicated video memory from the device-local heaps, and the capabilities the core features
// and limits give.
void VulkanDevice::fillCapabilities(const VkPhysicalDeviceFeatures& features) {
    VkPhysicalDeviceMemoryProperties memoryProperties;
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        const VkMemoryHeap& heap = memoryProperties.memoryHeaps[i];
        // Takes the largest device-local heap, not their sum: heaps of 8 GiB and 256 MiB give 8
        // GiB.
        if ((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) && heap.size > description.dedicatedVideoMemory) {
            description.dedicatedVideoMemory = heap.size;
        }
    }
    capabilities.geometryShader = features.geometryShader;
    capabilities.dualSourceBlending = features.dualSrcBlend;
    capabilities.preferredSwapChainFormat = RenderFormat::B8G8R8A8_UNORM;
    capabilities.specializedShaders = true;
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    // Strictly above 512 MiB, so exactly that much gives false. It depends on the heap loop having
    // run.
    capabilities.preferHDR = description.dedicatedVideoMemory > 512ull * 1024 * 1024;
}

// A constructor has no return value, so a failed step prints its reason and returns before a
// native device exists. The order matters: features depend on the extensions found, the allocator
// on the device and its enabled features, and nullBuffer on all of them.
VulkanDevice::VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName)
    : renderInterface(renderInterface) {
    if (!choosePhysicalDevice(preferredDeviceName)) return;
    FeatureRecords records;
    if (!findExtensions(records.present)) return;
    queryFeatures(records);
    const std::vector<VkBaseOutStructure*> enabled = enableFeatures(records);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    // One priority for each of the at most four queues a family is asked for. The list lives here
    // because queueInfos points into it until createNativeDevice has run.
    const std::vector<float> priorities(4, 1.0f);
    const std::vector<VkDeviceQueueCreateInfo> queueInfos = requestQueues(families, priorities);
    if (!createNativeDevice(records, enabled, queueInfos)) return;

    createAllocator();
    fillCapabilities(records.features.features);
    if (!nullDescriptorSupported) {
        // Vulkan accepts null vertex buffer bindings only with the nullDescriptor feature, so a
        // device without it gets a small real vertex buffer.
        nullBuffer = createBuffer({.size = 16, .heapType = RenderHeapType::DEFAULT, .flags = RenderBufferFlag::VERTEX});
    }
}

// Teardown runs opposite to creation: the buffer goes while the allocator still exists, the
// allocator releases its memory through the device, and the device goes last. The null checks
// cover construction that stopped early. Objects made by the factory methods must be gone before
// this runs.
VulkanDevice::~VulkanDevice() {
    nullBuffer.reset();
    if (allocator != VK_NULL_HANDLE) vmaDestroyAllocator(allocator);
    if (nativeDevice != VK_NULL_HANDLE) vkDestroyDevice(nativeDevice, nullptr);
}

// The set keeps a pointer to this device, which must outlive it. A native failure does not show in
// the returned pointer; the set prints it and keeps a null vk.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

// Shared gate of the ray tracing methods: it names the refused call on standard error, so a caller
// only has to return when the result is false.
bool VulkanDevice::checkRaytracing(const char* call) const {
    if (!capabilities.raytracing) {
        std::fprintf(stderr, "%s refused: the device has no ray tracing.\n", call);
    }
    return capabilities.raytracing;
}

// The second parameter is unnamed and has no effect; the pipeline is built from desc alone.
// Without ray tracing the result is null, so callers must check it.
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline*) {
    if (!checkRaytracing("createRaytracingPipeline")) return nullptr;
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    if (!checkRaytracing("createAccelerationStructure")) return nullptr;
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

// Fills buildInfo with one Vulkan geometry record per mesh, kept as raw bytes, and with the sizes
// the driver asks for, from which the structure and scratch buffers can be allocated. Without ray
// tracing it comes back reset to its defaults.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    buildInfo = {};
    if (!checkRaytracing("setBottomLevelASBuildInfo")) return;
    // Both vectors get their final size before pointers into them are taken; a later resize could
    // move the records and leave geometries dangling.
    buildInfo.buildData.resize(sizeof(VkAccelerationStructureGeometryKHR) * meshCount);
    buildInfo.primitiveCounts.resize(meshCount);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    uint32_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        // vulkanGeometryRecord reports the mesh's primitive count through its second argument.
        // Meshes of 12 and 30 primitives give those two counts and a total of 42.
        geometries[i] = vulkanGeometryRecord(meshes[i], buildInfo.primitiveCounts[i]);
        primitiveCount += buildInfo.primitiveCounts[i];
    }
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;

    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR,
        .type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR,
        .flags = vulkanBuildFlags(preferFastBuild, preferFastTrace),
        .mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR,
        .geometryCount = meshCount,
        .pGeometries = geometries,
    };
    VkAccelerationStructureBuildSizesInfoKHR sizes = {.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // Vulkan reads one maximum primitive count per geometry, so primitiveCounts must follow the
    // order of geometries.
    vkGetAccelerationStructureBuildSizesKHR(nativeDevice, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                            &geometryInfo, buildInfo.primitiveCounts.data(), &sizes);
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    // Vulkan wants acceleration structures at offsets that are multiples of 256, so padded sizes
    // can be packed one after another: 300 becomes 512.
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

// A top level has a single geometry whose primitives are the instances. The packed instance
// records are returned in buildInfo as bytes for a buffer, next to the sizes for the structure and
// its scratch memory.
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    buildInfo = {};
    if (!checkRaytracing("setTopLevelASBuildInfo")) return;
    // The bytes have the role of Vulkan instance records, so the portable record must have the
    // same size; a mismatch stops the build.
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == sizeof(RenderInstanceRecord));
    buildInfo.instancesBufferData.resize(sizeof(RenderInstanceRecord) * instanceCount);
    auto* records = reinterpret_cast<RenderInstanceRecord*>(buildInfo.instancesBufferData.data());
    for (uint32_t i = 0; i < instanceCount; i++) records[i] = packInstanceRecord(instances[i]);
    // The instance buffer address stays zero: Vulkan ignores it when only sizes are asked for, so
    // that buffer need not exist yet.
    VkAccelerationStructureGeometryKHR geometry = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR,
        .geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR,
        .geometry = {.instances = {.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR}},
    };
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR,
        .type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR,
        .flags = vulkanBuildFlags(preferFastBuild, preferFastTrace),
        .mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR,
        .geometryCount = 1,
        .pGeometries = &geometry,
    };
    VkAccelerationStructureBuildSizesInfoKHR sizes = {.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    vkGetAccelerationStructureBuildSizesKHR(nativeDevice, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                            &geometryInfo, &instanceCount, &sizes);
    // The sizes hold for a build with the same flags and no more instances, so count and
    // preferences are stored along with them.
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

// Builds the shader binding table in host memory: fetches the pipeline's group handles, lets
// layoutVulkanShaderBindingTable place the regions, then copies each handle to its record. The
// table stays empty when ray tracing is unavailable, pipeline is null or the handles cannot be
// fetched. pipeline is cast without a check, so it must be a ray tracing pipeline; the descriptor
// sets are ignored.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet**) {
    tableInfo = {};
    if (!checkRaytracing("setShaderBindingTableInfo") || pipeline == nullptr) return;
    const auto* raytracingPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    std::vector<uint8_t>& handles = threadScratch<uint8_t, struct GroupHandlesTag>();
    // The driver packs handles tightly, so group g begins at g * handleSize, whatever stride the
    // table uses.
    handles.resize(size_t(raytracingPipeline->groupCount) * handleSize);
    const VkResult res = vkGetRayTracingShaderGroupHandlesKHR(nativeDevice, raytracingPipeline->vk, 0,
                                                             raytracingPipeline->groupCount, handles.size(),
                                                             handles.data());
    if (res != VK_SUCCESS) {
        printVkFailure("vkGetRayTracingShaderGroupHandlesKHR", res);
        return;
    }

    // lists, counts and regions share the order used by layoutVulkanShaderBindingTable; changing
    // it in one place alone would put handles into the wrong region.
    const RenderShaderBindingGroup* lists[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    const uint32_t counts[4] = {groups.rayGen.pipelineProgramsCount, groups.miss.pipelineProgramsCount,
                                groups.hitGroup.pipelineProgramsCount, groups.callable.pipelineProgramsCount};
    const uint64_t tableSize =
        layoutVulkanShaderBindingTable(handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                       rtPipelineProperties.shaderGroupBaseAlignment, counts, tableInfo.groups);
    // Padding between records, and records skipped below, stay zero.
    tableInfo.tableBufferData.assign(tableSize, 0);
    const RenderShaderBindingGroupInfo* regions[4] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss,
                                                      &tableInfo.groups.hitGroup, &tableInfo.groups.callable};
    for (int region = 0; region < 4; region++) {
        for (uint32_t i = 0; i < counts[region]; i++) {
            const uint32_t group = lists[region]->pipelinePrograms[i];
            // An index past the pipeline's groups would read beyond handles, so its record is left
            // as it is.
            if (group >= raytracingPipeline->groupCount) continue;
            // With handle size 32, stride 64 and one ray generation record, the miss region starts
            // at 64; its second entry, naming group 3, copies bytes 96 to 127 of handles to offset
            // 128.
            std::memcpy(tableInfo.tableBufferData.data() + regions[region]->offset + uint64_t(regions[region]->stride) * i,
                        handles.data() + size_t(group) * handleSize, handleSize);
        }
    }
}

const RenderDeviceCapabilities& VulkanDevice::getCapabilities() const { return capabilities; }

const RenderDeviceDescription& VulkanDevice::getDescription() const { return description; }

// Answers from the device's general framebuffer limits, split only into depth and colour, so the
// three depth formats share one mask and every other format gets the colour mask.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    const bool depth = format == RenderFormat::D32_FLOAT || format == RenderFormat::D32_FLOAT_S8_UINT ||
                       format == RenderFormat::D16_UNORM;
    // The Vulkan sample-count bits are the RenderSampleCounts bits.
    return depth ? limits.framebufferDepthSampleCounts : limits.framebufferColorSampleCounts;
}

} // namespace drenn
