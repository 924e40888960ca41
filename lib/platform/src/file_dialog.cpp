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

// zenity exits 0 with its answer and a line feed; 1 on cancel, other codes on failure. Empty
// when there is no answer.
std::string run_dialog(const std::vector<std::string>& args) {
    FileDialogRunner run;
    {
        std::lock_guard lock(runner_mutex);
        run = runner;
    }
    const ProcessResult result = run ? run(args) : run_process(args);
    if (!result.started || result.exit_code != 0) {
        return {};
    }
    std::string answer = result.output;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
        answer.pop_back();
    }
    return answer;
}

} // namespace

std::string show_file_dialog(FileDialogKind kind, const std::vector<FileDialogFilter>& filters) {
    return run_dialog(file_dialog_arguments(kind, filters));
}

std::vector<std::string> show_file_dialog_multiple(const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> args = file_dialog_arguments(FileDialogKind::OpenFile, filters);
    // One path per line: a line feed is far less likely in a file name than zenity's "|".
    args.insert(args.begin() + 2, {"--multiple", "--separator=\n"});
    const std::string answer = run_dialog(args);
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = answer.find('\n', start);
        if (end == std::string::npos) {
            end = answer.size();
        }
        if (end > start) {
            paths.push_back(answer.substr(start, end - start));
        }
        start = end + 1;
    }
    return paths;
}

void set_file_dialog_runner(FileDialogRunner replacement) {
    std::lock_guard lock(runner_mutex);
    runner = std::move(replacement);
}

} // namespace platform
