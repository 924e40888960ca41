/*
 * Runs programs through posix_spawnp, either collecting their standard output until they finish or
 * leaving them to run on their own. Both entry points share the argument conversion, reject an
 * empty list and pass on the current environment. Failure shows in the returned value.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The pointers borrow from args, which must stay alive and unchanged while the result is used.
std::vector<char*> make_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& args, const std::function<void(pid_t)>& started) {
    ProcessResult result;
    if (args.empty()) {
        return result;
    }
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of the new program; the dup2 copy on its stdout lacks the
    // flag and survives.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "pipe2: %s\n", std::strerror(errno));
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<char*> argv = make_argv(args);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the read loop would never see end of file.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        std::fprintf(stderr, "posix_spawnp %s: %s\n", argv[0], std::strerror(rc));
        return result;
    }
    if (started) {
        started(pid);
    }
    char buffer[4096];
    ssize_t n;
    // Drained before waitpid, since a child blocked on a full pipe would never exit.
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program posix_spawnp found but could not execute exits 127 from the child.
    result.started = true;
    // Exit status 3 gives 3; death by signal gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool spawn_detached(const std::vector<std::string>& args) {
    if (args.empty()) {
        return false;
    }
    std::vector<char*> argv = make_argv(args);
    // Double fork so the child is reparented and never left as a zombie.
    pid_t middle = fork();
    if (middle < 0) {
        std::fprintf(stderr, "fork: %s\n", std::strerror(errno));
        return false;
    }
    if (middle == 0) {
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        // _exit skips the atexit handlers and stdio flushing inherited from the parent; the code
        // carries the spawn result.
        _exit(rc == 0 ? 0 : 127);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace platform
