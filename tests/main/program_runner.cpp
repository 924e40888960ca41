/*
 * Runs the program under test as a child process and drives it from outside. Program builds the
 * arguments and environment, forks, sends the child's output to two files in the test's folder,
 * and later reads those files and collects the exit status. Waiting is polling under a time limit,
 * and the process id doubles as state: above zero while there is a child to reap, -1 otherwise.
 * The free functions and FrontEnd prepare that folder before the start, then act through xdotool
 * and screenshots. PrivateXServer runs an Xvfb whose lifetime the test controls.
 */
#include "program_runner.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/os_program.h"

#include "test_support/file_text.h"

#include "disk_sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace program_test {

using namespace std::chrono_literals;

// Only a reference to the folder is kept, so the folder must outlive this object.
Program::Program(const test_support::TempDir& dir, bool portable) : dir_(dir) {
    if (portable) test_support::write_file_text(dir / "portable.txt", "");
    std::filesystem::create_directory(dir / "assets");
}

Program::~Program() { end(); }

// Also the destructor's path, so a test that leaves early on a failed assertion still takes its
// child down.
int Program::end() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!reap_within(end_grace, status)) {
        kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so the long limit just means waiting until the child is
        // reaped.
        reap_within(std::chrono::hours(1), status);
    }
    return status;
}

// The child is checked before the clock, so a zero limit still makes one check; has_ended relies
// on that.
bool Program::reap_within(std::chrono::steady_clock::duration limit, int& status) {
    for (auto end = std::chrono::steady_clock::now() + limit;;) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            // After reaping, the system may give the number to another process; clearing it keeps
            // later calls from signalling that one.
            pid_ = -1;
            // A SIGTERM death, signal 15, gives 143.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

void Program::start(const char* executable, std::vector<std::string> args, std::vector<std::string> env) {
    // These come after the caller's variables, and the first entry of a name wins below: a
    // caller's SDL_AUDIODRIVER=disk beats this dummy.
    env.emplace_back("SDL_AUDIODRIVER=dummy");
    env.emplace_back("LSAN_OPTIONS=suppressions=" LEAK_SUPPRESSIONS);
#if defined(__SANITIZE_ADDRESS__)
    // The Vulkan loader unloads lavapipe when the renderer ends, and the leak check then
    // finds the blocks the driver's globals held. Kept loaded, they are seen as reachable.
    env.emplace_back("LD_PRELOAD=libvulkan_lvp.so");
    env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    std::vector<std::string> environment;
    // Compares names up to and including the equals sign, so PATH= does not match PATHEXT=.
    auto given = [&](const char* variable) {
        for (const std::string& e : environment) {
            if (std::strncmp(variable, e.c_str(), e.find('=') + 1) == 0) return true;
        }
        return false;
    };
    for (const std::string& e : env) {
        if (!given(e.c_str())) environment.push_back(e);
    }
    for (char** e = environ; *e != nullptr; ++e) {
        if (!given(*e)) environment.emplace_back(*e);
    }
    args.insert(args.begin(), executable);
    // These arrays point into the strings of args and environment, which must not change from here
    // on. They are built before the fork because allocating memory in the child is not
    // async-signal-safe.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : environment) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const std::string out_path = (dir_ / "stdout.txt").string(), err_path = (dir_ / "stderr.txt").string();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec. The program ends with the test process, also
        // when a timeout kills that: no program outlives the run.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, its death signal would never come; a
        // changed parent id reveals that.
        if (getppid() != parent) _exit(127);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir_.path().c_str()) != 0) _exit(127);
        // Runs after the chdir and searches no PATH, so a relative executable path would be
        // resolved in the test's folder. A failure up to here shows as exit status 127.
        execve(executable, argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "cannot start " << executable;
}

std::string Program::out() const { return test_support::read_file_text(dir_ / "stdout.txt"); }
std::string Program::err() const { return test_support::read_file_text(dir_ / "stderr.txt"); }

// The limit is checked only between calls, so a slow ready can overrun it.
bool Program::wait_until(const std::function<bool()>& ready) const {
    for (auto end = std::chrono::steady_clock::now() + wait_limit; std::chrono::steady_clock::now() < end;) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool Program::wait_for_error_text(const std::string& text) const {
    return wait_until([&] { return err().find(text) != std::string::npos; });
}

int Program::wait_for_exit() {
    if (pid_ <= 0) return -1;
    int status = 0;
    if (reap_within(wait_limit, status)) return status;
    // The output is read into the message before end() stops the child.
    ADD_FAILURE() << "the program has not ended within " << wait_limit.count() << " s; it is ended now.\nstdout:\n"
                  << out() << "\nstderr:\n" << err();
    end();
    return -1;
}

// Reports the end once: the child is reaped by then, so later calls return false and leave status
// alone.
bool Program::has_ended(int& status) { return pid_ > 0 && reap_within({}, status); }

int Program::quit() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return wait_for_exit();
}

void store_cartridge(const test_support::TempDir& dir) {
    const GameEntry& game = test_cartridge::game_entry();
    std::filesystem::copy_file(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian), dir / (game.game_id + ".z64"));
}

void boot_stored_cartridge(Program& program, const test_support::TempDir& dir, std::vector<std::string> env) {
    store_cartridge(dir);
    env.emplace_back("SDL_AUDIODRIVER=disk");
    env.emplace_back("SDL_DISKAUDIOFILE=" + (dir / "sound.raw").string());
    program.start(PROGRAM_PATH, {"--boot"}, env);
}

double expected_sound_frames() {
    using test_cartridge::os_program::audio_frequency;
    using test_cartridge::os_program::audio_samples;
    // Two samples, left and right, make a frame. At 32000 Hz, for example, 3200 frames become 4800
    // at 48 kHz.
    return audio_samples / 2 * 48000.0 / audio_frequency;
}

bool wait_for_sound(const Program& program, const test_support::TempDir& dir) {
    // The buffer's last two frames wait for a next buffer that never comes.
    const double frames = expected_sound_frames();
    // At 32 kHz the two held frames are 3 output frames, so a margin of 8 covers them.
    return program.wait_until([&] { return game_test::read_disk_sound(dir / "sound.raw").size() / 2 >= frames - 8; });
}

bool run_xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool press_key_in_program(const char* key) {
    // The anchors keep out windows whose title merely contains this one, and --sync waits for the
    // focus before the key is sent.
    return run_xdotool({"search", "--name", std::string("^") + title + "$", "windowfocus", "--sync", "key", key});
}

bool FrontEnd::start(std::string& error) {
    if (!server.start(1280, 720, error)) return false;
    // The program's assets, so that the UI has its fonts and style sheet.
    std::filesystem::remove(dir_ / "assets");
    std::filesystem::create_directory_symlink(PROGRAM_ASSETS_DIR, dir_ / "assets");
    std::filesystem::create_directory(dir_ / "bin");
    // A file dialog answers what answer_dialog gave; a message box (SDL asks zenity for those
    // first) is answered with its OK button, which zenity names and ends with status 1.
    test_support::write_file_text(dir_ / "bin" / "zenity", "#!/bin/sh\n"
                                                            "echo \"$@\" >> '" + (dir_ / "zenity.txt").string() + "'\n"
                                                            "case \"$1\" in\n"
                                                            "--file-selection) cat '" + (dir_ / "dialog-answer.txt").string() + "' ;;\n"
                                                            "*) echo OK; exit 1 ;;\n"
                                                            "esac\n");
    answer_dialog(COUNTER_MOD);
    // Without the execute permission the script could not be run as zenity.
    std::filesystem::permissions(dir_ / "bin" / "zenity", std::filesystem::perms::owner_all);
    return true;
}

// The script reads this file at each file dialog, so the answer can change while the program runs.
void FrontEnd::answer_dialog(const std::filesystem::path& path) const {
    test_support::write_file_text(dir_ / "dialog-answer.txt", path.string() + "\n");
}

std::string FrontEnd::path_variable() const {
    const char* path = std::getenv("PATH");
    return "PATH=" + (dir_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

bool FrontEnd::click(int x, int y) { return run_xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

bool FrontEnd::shows(const std::vector<Probe>& probes, std::string& seen) const {
    test_support::Screenshot shot;
    if (!server.screenshot(shot)) return false;
    bool all = true;
    seen.clear();
    for (const Probe& p : probes) {
        const test_support::Rgb c = shot.at(p.x, p.y);
        // No early exit on a mismatch: seen then lists every probe's colour for the failure
        // message.
        all = all && test_support::near(c, p.expected, 4);
        seen += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + "): " + std::to_string(c.r) + " " +
                std::to_string(c.g) + " " + std::to_string(c.b) + "; ";
    }
    return all;
}

PrivateXServer::PrivateXServer() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    // Xvfb picks a free display and writes its number to the given descriptor.
    const std::string fd = std::to_string(pipe_fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps just the write end, under the same number that its -displayfd argument
    // names.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, the read below would never see end of file if the server died
    // without writing a number.
    close(pipe_fds[1]);
    if (!spawned) pid_ = -1;
    std::string number;
    char c;
    while (spawned && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    // A server that writes 7 gives ":7".
    if (!number.empty()) display_ = ":" + number;
}

// Safe to repeat, as the destructor calls it again after a test has.
void PrivateXServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

namespace {
int srgb_of(uint32_t five_bits) {
    // Repeating the top bits widens 0..31 to the full 0..255: 31 gives 255, and 16 gives 132,
    // which the sRGB curve turns into 190.
    const double linear = double((five_bits << 3) | (five_bits >> 2)) / 255.0;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return int(std::lround(encoded * 255.0));
}
} // namespace

test_support::Rgb screen_colour(uint16_t rgba5551) {
    // Red is the top five bits, then green, then blue; the lowest bit, alpha, is dropped. 0xF801
    // gives 255, 0, 0.
    return {srgb_of(rgba5551 >> 11), srgb_of((rgba5551 >> 6) & 31), srgb_of((rgba5551 >> 1) & 31)};
}

} // namespace program_test
