#pragma once
#include <filesystem>
#include <vector>

namespace veskui {

// Installs the files dropped on the window as mods.
void drop_files(const std::vector<std::filesystem::path>& paths);

} // namespace veskui
