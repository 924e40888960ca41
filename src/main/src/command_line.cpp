/*
 * Reads the program's options and settles the working directory, from which the "assets" folder is
 * found by relative path.
 */
#include "veskiled/command_line.h"

#include <cstdio>
#include <cstring>
#include <system_error>

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--boot") == 0) {
            line.boot = true;
        } else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
            // A malformed size keeps what was not read.
            line.window_size_given =
                std::sscanf(argv[++i], "%dx%d", &line.window_width, &line.window_height) >= 1;
        }
    }
    return line;
}

void choose_working_directory(const std::filesystem::path& executable_folder) {
    std::error_code error;
    // The error_code overloads report failure as false instead of throwing.
    if (std::filesystem::is_directory("assets", error)) return;
    if (!executable_folder.empty() && std::filesystem::is_directory(executable_folder / "assets", error)) {
        std::filesystem::current_path(executable_folder, error);
    }
}
