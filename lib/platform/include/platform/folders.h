#pragma once
#include <filesystem>

namespace platform {

// The user's local application data folder: $XDG_DATA_HOME when set to an absolute path,
// otherwise $HOME/.local/share. Empty when neither can be found.
std::filesystem::path local_app_data_folder();
// The folder holding the running executable.
std::filesystem::path executable_folder();
// The program that opens folders, and the Debian package that has it.
inline constexpr const char* folder_opener_program = "xdg-open";
inline constexpr const char* folder_opener_package = "xdg-utils";
// Opens a folder in the desktop's file manager (xdg-open as a child process, no shell).
// Returns false when the child could not be started.
bool open_folder(const std::filesystem::path& folder);

} // namespace platform
