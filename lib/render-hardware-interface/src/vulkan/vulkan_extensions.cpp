/*
 * Names the Vulkan extensions the back end asks for and compares such lists with what a driver
 * reports. The sets are constants, and the sorting function works on whichever lists it is given.
 */
#include "vulkan/vulkan_extensions.h"

namespace drenn {

// The X11 surface stands in for the Win32 one: swap chains present to the SDL window's X11 window.
const std::set<std::string> RequiredInstanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
const std::set<std::string> OptionalInstanceExtensions = {};
const std::set<std::string> RequiredDeviceExtensions = {"VK_KHR_swapchain"};
const std::set<std::string> OptionalDeviceExtensions = {
    "VK_EXT_descriptor_indexing", "VK_EXT_scalar_block_layout", "VK_EXT_robustness2",
    "VK_KHR_buffer_device_address", "VK_KHR_sampler_mirror_clamp_to_edge", "VK_KHR_acceleration_structure",
    "VK_KHR_ray_tracing_pipeline", "VK_KHR_pipeline_library", "VK_KHR_deferred_host_operations",
    "VK_EXT_sample_locations", "VK_EXT_load_store_op_none", "VK_KHR_present_id", "VK_KHR_present_wait",
    "VK_GOOGLE_display_timing", "VK_KHR_portability_subset",
};

void sortVulkanExtensions(const std::set<std::string>& available, const std::set<std::string>& required,
                          const std::set<std::string>& optional, std::set<std::string>& missing,
                          std::set<std::string>& presentOptional) {
    // Every required name starts out as missing and is struck off when found, so an empty result
    // means all are present. missing must not be the same set as available, because names are
    // erased while that one is walked.
    missing = required;
    presentOptional.clear();
    for (const std::string& name : available) {
        missing.erase(name);
        if (optional.count(name) > 0) presentOptional.insert(name);
    }
}

} // namespace drenn
