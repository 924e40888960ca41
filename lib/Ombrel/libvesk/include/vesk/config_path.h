#pragma once
// The application folder, registered once at start-up; the settings, the renderer and the
// mod units build their file names from it.
#include <filesystem>
#include <string>
#include <system_error>

namespace vesk {

void register_config_path(const std::filesystem::path& path);
// A copy of the registered folder (empty before registration).
std::filesystem::path get_config_path();

// The start-up message when a folder of the application cannot be made.
std::string folder_error_text(const std::filesystem::path& folder, std::error_code error);

} // namespace vesk
