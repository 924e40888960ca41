/*
 * Turns a dialog request into a zenity command line, runs it and reads the chosen paths back from
 * its standard output. The request goes through the argument builder, then to the installed runner
 * or run_process, and the output is split into lines or trimmed as one path, depending on whether
 * several files were asked for. The single-path overload takes the same route. The shared state is
 * the replaceable runner, guarded by a mutex.
 */
#include "platform/file_dialog.h"

#include <mutex>

namespace platform {

namespace {

std::mutex runner_mutex;
FileDialogRunner runner;

// "zip,rtz" becomes "*.zip *.rtz"; "*" stays "*".
std::string zenity_patterns(const std::string& extensions) {
    std::string patterns;
    size_t start = 0;
    while (start <= extensions.size()) {
        size_t end = extensions.find(',', start);
        if (end == std::string::npos) {
            end = extensions.size();
        }
        // Empty pieces add nothing: "zip,,rtz" has the pieces 0-3, 4-4 and 5-8 and gives "*.zip
        // *.rtz".
        if (end > start) {
            if (!patterns.empty()) {
                patterns += ' ';
            }
            const std::string extension = extensions.substr(start, end - start);
            patterns += extension == "*" ? extension : "*." + extension;
        }
        start = end + 1;
    }
    return patterns;
}

std::vector<std::string> file_dialog_arguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {file_dialog_program, "--file-selection"};
    if (request.multiple) {
        // One path per line: a line feed is far less likely in a file name than zenity's "|".
        args.insert(args.end(), {"--multiple", "--separator=\n"});
    }
    if (request.kind == FileDialogKind::SaveFile) {
        args.emplace_back("--save");
    } else if (request.kind == FileDialogKind::PickFolder) {
        args.emplace_back("--directory");
    }
    if (!request.title.empty()) {
        args.push_back("--title=" + request.title);
    }
    if (request.kind != FileDialogKind::PickFolder) {
        for (const FileDialogFilter& filter : request.filters) {
            args.push_back("--file-filter=" + filter.name + " | " + zenity_patterns(filter.extensions));
        }
    }
    return args;
}

// Blank lines are skipped, and the closing line feed adds no path: "/a\n/b\n" gives "/a" and "/b",
// then start is 6 and the loop ends.
std::vector<std::string> answer_lines(const std::string& answer) {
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

} // namespace

// zenity exits 0 with its answer and a line feed; 1 on cancel, other codes on failure.
FileDialogAnswer show_file_dialog(const FileDialogRequest& request) {
    // Copied under the lock and called after its release, so an open dialog doesn't hold up
    // set_file_dialog_runner, and a runner may even replace itself.
    FileDialogRunner run;
    {
        std::lock_guard lock(runner_mutex);
        run = runner;
    }
    const std::vector<std::string> args = file_dialog_arguments(request);
    const ProcessResult result = run ? run(args) : run_process(args);
    FileDialogAnswer answer;
    answer.ran = result.started;
    if (result.started && result.exit_code == 0) {
        if (request.multiple) {
            answer.paths = answer_lines(result.output);
        } else {
            std::string path = result.output;
            // Only line ends at the very end go; one inside a single path is kept.
            while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
                path.pop_back();
            }
            if (!path.empty()) {
                answer.paths.push_back(std::move(path));
            }
        }
    }
    return answer;
}

std::string show_file_dialog(FileDialogKind kind, const std::vector<FileDialogFilter>& filters) {
    FileDialogRequest request;
    request.kind = kind;
    request.filters = filters;
    FileDialogAnswer answer = show_file_dialog(request);
    // multiple stays false in this request, so there is at most one path to take.
    return answer.paths.empty() ? std::string() : std::move(answer.paths.front());
}

void set_file_dialog_runner(FileDialogRunner replacement) {
    std::lock_guard lock(runner_mutex);
    runner = std::move(replacement);
}

} // namespace platform
