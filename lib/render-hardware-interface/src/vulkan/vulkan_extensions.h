#pragma once
// The extension names the Vulkan back end requires and the ones it enables when present.
#include <set>
#include <string>

namespace drenn {

extern const std::set<std::string> RequiredInstanceExtensions;
extern const std::set<std::string> OptionalInstanceExtensions;
extern const std::set<std::string> RequiredDeviceExtensions;
extern const std::set<std::string> OptionalDeviceExtensions;

// Splits available names into the required ones that are missing and the optional ones present.
void sortVulkanExtensions(const std::set<std::string>& available, const std::set<std::string>& required,
                          const std::set<std::string>& optional, std::set<std::string>& missing,
                          std::set<std::string>& presentOptional);

} // namespace drenn
