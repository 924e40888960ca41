#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

enum class FileDialogKind { OpenFile, SaveFile, PickFolder };

struct FileDialogFilter {
    std::string name;
    std::string extensions;  // comma-separated, without dots: "zip,rtz"; "*" for every file
};

// The program that shows the dialogs.
inline constexpr const char* file_dialog_program = "zenity";

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::OpenFile;
    bool multiple = false;  // an open dialog that takes several existing files
    std::string title;      // zenity's own when empty
    std::vector<FileDialogFilter> filters;
};

// What a dialog gave: the chosen paths in the order zenity lists them (none when the user
// cancelled or the dialog failed), and whether the dialog program could be run at all.
struct FileDialogAnswer {
    bool ran = false;
    std::vector<std::string> paths;
};

// Shows a native file dialog (zenity as a child process, no shell) and blocks until it closes.
FileDialogAnswer show_file_dialog(const FileDialogRequest& request);
// A single path, or an empty string when the user cancelled or the dialog failed.
std::string show_file_dialog(FileDialogKind kind, const std::vector<FileDialogFilter>& filters);

using FileDialogRunner = std::function<ProcessResult(const std::vector<std::string>& args)>;
// Replaces (or, with an empty function, restores) the process runner the dialogs use, so tests
// can answer for the user.
void set_file_dialog_runner(FileDialogRunner runner);

} // namespace platform
