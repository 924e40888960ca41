/*
 * Shows the platform's file dialogs and tells the rest of the program while one is open. The three
 * public functions differ only in the kind and filters they pass to show.
 */
#include "tolvo/file_dialog.h"

#include "platform/file_dialog.h"

namespace Tolvo::FileDialog {

// Atomic because the event filter reads it, possibly on another thread, to keep input from the
// inspector.
std::atomic<bool> isOpen = false;

static std::string show(platform::FileDialogKind kind, const std::vector<FileDialogFilter> &filters) {
    // A plain flag, not a count: with two dialogs at once, the first to close would clear it for
    // both.
    isOpen = true;
    std::vector<platform::FileDialogFilter> platformFilters;
    platformFilters.reserve(filters.size());
    for (const FileDialogFilter &filter : filters) {
        platformFilters.push_back({filter.description, filter.extensions});
    }
    std::string path = platform::show_file_dialog(kind, platformFilters);
    isOpen = false;
    return path;
}

// The dialogs run as child processes: nothing to set up or tear down.
void initialize() {}
void finish() {}

std::string pickFolder() {
    return show(platform::FileDialogKind::PickFolder, {});
}

std::string openFile(const std::vector<FileDialogFilter> &filters) {
    return show(platform::FileDialogKind::OpenFile, filters);
}

std::string saveFile(const std::vector<FileDialogFilter> &filters) {
    return show(platform::FileDialogKind::SaveFile, filters);
}

} // namespace Tolvo::FileDialog
