#pragma once
// Where the program's files are: its own (assets, controller database) and the player's
// (settings, ROM, saves, mods); and the open-file dialogs.
#include "platform/file_dialog.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace veskui {

// The base folder of program files: the working directory, as an empty relative path.
std::filesystem::path get_program_path();
// The working directory (absolute) when it holds "portable.txt", otherwise the folder named after
// the program id under the user's local application data; empty when there is no such data
// folder. Does not create it.
std::filesystem::path get_app_folder_path();
// "assets" under the program path, joined with name; an empty name gives the folder followed
// by a separator.
std::filesystem::path get_asset_path(const std::filesystem::path& name);

// Block until the user closes the dialog, then call back once on this thread; a cancelled or
// failed dialog gives false and an empty result. The dialogs carry the program's name as title;
// a dialog program that cannot be run is told in the prompt.
void open_file_dialog(std::function<void(bool success, const std::filesystem::path& path)> callback,
                      const std::vector<platform::FileDialogFilter>& filters = {});
void open_file_dialog_multiple(
    std::function<void(bool success, const std::vector<std::filesystem::path>& paths)> callback);
// Opens a folder in the desktop's file manager; an opener that cannot be run is told in the
// prompt, with the folder's path.
void open_folder_in_file_manager(const std::filesystem::path& folder, const std::string& what);

} // namespace veskui
