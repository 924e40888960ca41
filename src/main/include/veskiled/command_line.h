#pragma once
// The program's own command line and the folder it runs in.
#include <filesystem>

struct CommandLine {
    bool boot = false;
    int window_width = 1600;
    int window_height = 1200;
    bool window_size_given = false;  // "--window" with at least its width read
};

// "--boot", and "--window" with the next argument read as "%dx%d"; everything else is ignored.
CommandLine parse_command_line(int argc, const char* const* argv);

// When the working directory holds no "assets" folder but executable_folder does, makes that
// folder the working directory.
void choose_working_directory(const std::filesystem::path& executable_folder);
