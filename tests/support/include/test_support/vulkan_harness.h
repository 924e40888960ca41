#pragma once
// Vulkan test harness: loads the loader through volk, selects lavapipe and counts every
// message of the Khronos validation layer, so a test can require that none was raised.
#include <volk.h>

#include <atomic>
#include <filesystem>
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

// For instances the code under test creates itself, with no messenger to hand them: the loader
// enables the validation layer from the environment and the layer writes its warnings and errors
// to a log file in folder (each instance it starts empties the file). The environment entries,
// for a child process; the layer's settings file is written into folder.
std::vector<std::string> layer_validation_environment(const std::filesystem::path& folder);
// The same entries set in this process, for instances created afterwards.
void enable_layer_validation(const std::filesystem::path& folder);
// The layer makes its log file when an instance starts, even when it has nothing to say.
bool layer_validation_ran(const std::filesystem::path& folder);
// What the layer logged in folder; empty when nothing was (or no instance ran).
std::string layer_validation_messages(const std::filesystem::path& folder);
// Removes the log, so that layer_validation_ran tells of instances started from now on.
void clear_layer_validation_log(const std::filesystem::path& folder);

} // namespace test_support
