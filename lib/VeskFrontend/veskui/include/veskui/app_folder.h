#pragma once
// Where the program's files are: its own (assets, controller database) and the player's
// (settings, ROM, saves, mods).
#include <filesystem>

namespace veskui {

// The base folder of program files: the working directory, as an empty relative path.
std::filesystem::path get_program_path();
// The working directory when it holds "portable.txt", otherwise the folder named after the
// program id under the user's local application data.
std::filesystem::path get_app_folder_path();
// "assets" under the program path, joined with name; an empty name gives the folder followed
// by a separator.
std::filesystem::path get_asset_path(const std::filesystem::path& name);

} // namespace veskui
