#include "test_support/vulkan_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace test_support {

namespace {
std::mutex log_mutex;

VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        std::lock_guard lock(log_mutex);
        ValidationLog& log = validation_log();
        log.count.fetch_add(1);
        log.messages.emplace_back(data->pMessage != nullptr ? data->pMessage : "");
        std::fprintf(stderr, "[validation] %s\n", data->pMessage != nullptr ? data->pMessage : "");
    }
    return VK_FALSE;
}
} // namespace

void use_lavapipe_with_validation() {
    const char* icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    if (std::filesystem::exists(icd)) {
        setenv("VK_ICD_FILENAMES", icd, 1);
        setenv("VK_DRIVER_FILES", icd, 1);
    }
}

ValidationLog& validation_log() {
    static ValidationLog log;
    return log;
}

VkDebugUtilsMessengerCreateInfoEXT validation_messenger_info() {
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = on_message;
    return info;
}

} // namespace test_support
