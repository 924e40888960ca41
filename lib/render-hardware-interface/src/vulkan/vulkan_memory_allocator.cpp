// The one translation unit that holds the memory allocator's implementation. Its Vulkan entry
// points come from volk through VmaVulkanFunctions (see the device).
#include "vulkan/vulkan_common.h"

#define VMA_STATIC_VULKAN_FUNCTIONS 0
#define VMA_DYNAMIC_VULKAN_FUNCTIONS 0
#define VMA_IMPLEMENTATION
#include <vk_mem_alloc.h>
