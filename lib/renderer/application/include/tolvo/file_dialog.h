#pragma once

// Native open, save and folder dialogs for the renderer's developer tools.

#include <atomic>
#include <string>
#include <vector>

#include "tolvo/file_dialog_filter.h"

namespace Tolvo::FileDialog {

// Set while a dialog is on screen; the window and event filters leave input alone then.
extern std::atomic<bool> isOpen;

void initialize();
void finish();
// Each blocks until the dialog closes and returns the chosen path, or "" on cancel or failure.
std::string pickFolder();
std::string openFile(const std::vector<FileDialogFilter> &filters);
std::string saveFile(const std::vector<FileDialogFilter> &filters);

} // namespace Tolvo::FileDialog
