/*
 * Gathers Vulkan validation messages by two routes. Within the process, a debug messenger callback
 * adds warnings and errors to one shared log. For the layer enabled through environment variables,
 * a settings file written into a folder directs its messages to a text file there, and the
 * remaining functions find, delete or read that file from the same folder path.
 */
#include "test_support/vulkan_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace test_support {

namespace {
// Vulkan runs the callback on whichever thread made the call, so appending to the shared messages
// needs a lock.
std::mutex log_mutex;

std::filesystem::path layer_log_path(const std::filesystem::path& folder) { return folder / "validation.txt"; }

VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // Severity bits grow with seriousness, so this comparison takes warnings and errors and drops
    // info and verbose.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        std::lock_guard lock(log_mutex);
        ValidationLog& log = validation_log();
        log.count.fetch_add(1);
        log.messages.emplace_back(data->pMessage != nullptr ? data->pMessage : "");
        std::fprintf(stderr, "[validation] %s\n", data->pMessage != nullptr ? data->pMessage : "");
    }
    // VK_FALSE lets the Vulkan call that raised the message carry on.
    return VK_FALSE;
}
} // namespace

void use_lavapipe_with_validation() {
    const char* icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    if (std::filesystem::exists(icd)) {
        // The loader reads these when an instance is created, so they must be set before that.
        // Without the manifest the environment stays as it was.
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

std::vector<std::string> layer_validation_environment(const std::filesystem::path& folder) {
    // The stream closes on return, so the settings are on disk before a caller uses the returned
    // variables.
    std::ofstream settings(folder / "vk_layer_settings.txt");
    settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
             << "khronos_validation.report_flags = error,warn,perf\n"
             << "khronos_validation.log_filename = " << layer_log_path(folder).string() << "\n";
    return {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "VK_LAYER_SETTINGS_PATH=" + folder.string()};
}

void enable_layer_validation(const std::filesystem::path& folder) {
    for (const std::string& entry : layer_validation_environment(folder)) {
        // Splits at the first '=', so a folder path containing another one stays whole.
        const size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

// Only the file's existence counts, so a log left by an earlier run must be cleared first.
bool layer_validation_ran(const std::filesystem::path& folder) { return std::filesystem::exists(layer_log_path(folder)); }

void clear_layer_validation_log(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(layer_log_path(folder), ignored);
}

std::string layer_validation_messages(const std::filesystem::path& folder) {
    std::ifstream log(layer_log_path(folder));
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
}

} // namespace test_support
