#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

enum class FileDialogKind { OpenFile, SaveFile, PickFolder };

struct FileDialogFilter {
    std::string name;
    std::string extensions;  // comma-separated, without dots: "zip,rtz"
};

// Shows a native file dialog (zenity as a child process, no shell) and blocks until it closes.
// Returns the chosen path, or an empty string when the user cancelled or the dialog failed.
std::string show_file_dialog(FileDialogKind kind, const std::vector<FileDialogFilter>& filters);
// An open dialog that takes several existing files; the chosen paths in the order zenity lists
// them, none when the user cancelled or the dialog failed.
std::vector<std::string> show_file_dialog_multiple(const std::vector<FileDialogFilter>& filters);

using FileDialogRunner = std::function<ProcessResult(const std::vector<std::string>& args)>;
// Replaces (or, with an empty function, restores) the process runner the dialogs use, so tests
// can answer for the user.
void set_file_dialog_runner(FileDialogRunner runner);

} // namespace platform
