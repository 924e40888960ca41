#include "platform/file_dialog.h"

#include <mutex>

namespace platform {

namespace {

std::mutex runner_mutex;
FileDialogRunner runner;

// "zip,rtz" becomes "*.zip *.rtz".
std::string zenity_patterns(const std::string& extensions) {
    std::string patterns;
    size_t start = 0;
    while (start <= extensions.size()) {
        size_t end = extensions.find(',', start);
        if (end == std::string::npos) {
            end = extensions.size();
        }
        if (end > start) {
            if (!patterns.empty()) {
                patterns += ' ';
            }
            patterns += "*." + extensions.substr(start, end - start);
        }
        start = end + 1;
    }
    return patterns;
}

std::vector<std::string> file_dialog_arguments(FileDialogKind kind, const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (kind == FileDialogKind::SaveFile) {
        args.emplace_back("--save");
    } else if (kind == FileDialogKind::PickFolder) {
        args.emplace_back("--directory");
    }
    if (kind != FileDialogKind::PickFolder) {
        for (const FileDialogFilter& filter : filters) {
            args.push_back("--file-filter=" + filter.name + " | " + zenity_patterns(filter.extensions));
        }
    }
    return args;
}

} // namespace

std::string show_file_dialog(FileDialogKind kind, const std::vector<FileDialogFilter>& filters) {
    const std::vector<std::string> args = file_dialog_arguments(kind, filters);
    FileDialogRunner run;
    {
        std::lock_guard lock(runner_mutex);
        run = runner;
    }
    const ProcessResult result = run ? run(args) : run_process(args);
    // zenity exits 0 with the path and a line feed; 1 on cancel, other codes on failure.
    if (!result.started || result.exit_code != 0) {
        return {};
    }
    std::string path = result.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
        path.pop_back();
    }
    return path;
}

void set_file_dialog_runner(FileDialogRunner replacement) {
    std::lock_guard lock(runner_mutex);
    runner = std::move(replacement);
}

} // namespace platform
