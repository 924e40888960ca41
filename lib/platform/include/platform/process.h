#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;  // false when the program could not be run at all
    int exit_code = -1;    // meaningful when started and not killed by a signal
    std::string output;    // what the child wrote to its standard output
};

// Runs a program found on PATH with an argument vector (no shell is involved), waits for it
// and collects its standard output. args[0] is the program. started, when given, learns the
// child's process id once it runs, before the wait.
ProcessResult run_process(const std::vector<std::string>& args, const std::function<void(pid_t)>& started = {});
// Starts a program without waiting for it. Returns false when it could not be started.
bool spawn_detached(const std::vector<std::string>& args);

} // namespace platform
