#pragma once
// Vulkan test harness: loads the loader through volk, selects lavapipe and counts every
// message of the Khronos validation layer, so a test can require that none was raised.
#include <volk.h>

#include <atomic>
#include <string>
#include <vector>

namespace test_support {

// Points the loader at Mesa's lavapipe for every instance created afterwards in this process.
// Instances enable VK_LAYER_KHRONOS_validation themselves and chain validation_messenger_info().
void use_lavapipe_with_validation();

// Messages of severity warning or error seen by messengers made from validation_messenger_info().
struct ValidationLog {
    std::atomic<int> count{0};
    std::vector<std::string> messages;  // guarded by the callback's own lock
};
ValidationLog& validation_log();

// A debug-utils messenger create-info that feeds validation_log().
VkDebugUtilsMessengerCreateInfoEXT validation_messenger_info();

} // namespace test_support
