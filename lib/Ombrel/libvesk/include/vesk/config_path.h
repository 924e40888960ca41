#pragma once
// The application folder, registered once at start-up; the settings, the renderer and the
// mod units build their file names from it.
#include <filesystem>

namespace vesk {

void register_config_path(const std::filesystem::path& path);
// A copy of the registered folder (empty before registration).
std::filesystem::path get_config_path();

} // namespace vesk
