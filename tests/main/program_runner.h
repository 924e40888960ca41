#pragma once
// The program run as a child process under an X server, as a user starts it, and the ways the
// tests drive it: xdotool clicks and keys, screenshots, a stand-in zenity.
#include "test_support/screenshot.h"
#include "test_support/temp_dir.h"
#include "test_support/x_server.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace program_test {

inline constexpr const char* title = "Halvex: Veskiled";

// How long a test waits for the program to get somewhere: a bound on a hang, not a speed check,
// so a machine busy with other builds and tests stays well inside it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::seconds wait_limit{180}; // the program boots many times slower there
#else
inline constexpr std::chrono::seconds wait_limit{60};
#endif

// One run of the program in a folder of its own, which holds "portable.txt" so that the folder
// is also its application folder (unless it is not portable), and an "assets" folder so that it
// stays the working directory.
class Program {
public:
    explicit Program(const test_support::TempDir& dir, bool portable = true);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The given variables, then the test's own but for those and the audio driver.
    void start(const char* executable, std::vector<std::string> args, std::vector<std::string> env = {});

    pid_t pid() const { return pid_; }
    std::string out() const;
    std::string err() const;

    // Polls until ready holds, for at most wait_limit.
    bool wait_until(const std::function<bool()>& ready) const;
    bool wait_for_error_text(const std::string& text) const;

    // The exit status once the program has ended by itself (128 + the signal when a signal ended
    // it). A program still running after wait_limit fails the test and is ended; -1 then.
    int wait_for_exit();
    // True once the program has ended by itself, with its exit status in status; never blocks.
    bool has_ended(int& status);
    // Asks the program to quit as the desktop does when its session ends (SIGTERM), and waits.
    int quit();

private:
    // SIGTERM, then SIGKILL after end_grace; its status, or -1 when it had ended already.
    int end();
    bool reap_within(std::chrono::steady_clock::duration limit, int& status);

    static constexpr std::chrono::seconds end_grace{5};
    const test_support::TempDir& dir_;
    pid_t pid_ = -1;
};

// Copies the test cartridge into the folder as the stored ROM of its game.
void store_cartridge(const test_support::TempDir& dir);
// Starts the program on the cartridge stored in its folder, its sound going to "sound.raw".
void boot_stored_cartridge(Program& program, const test_support::TempDir& dir, std::vector<std::string> env = {});
// True once the cartridge's sound is out; its game loop starts right after.
bool wait_for_sound(const Program& program, const test_support::TempDir& dir);
// The sound frames the cartridge plays at the output's 48 kHz.
double expected_sound_frames();

// Runs xdotool with these arguments on the display of the test; true when it succeeded.
bool run_xdotool(std::vector<std::string> args);
// Focuses the program's window and presses the key there, as a user at the keyboard does.
bool press_key_in_program(const char* key);

// The front end as a player uses it, on an X server of the test's own whose screen the
// window fills: clicks from xdotool, the screen read back, and dialogs answered by a stand-in
// zenity on PATH that logs its arguments to "zenity.txt" (message boxes too), answers file
// dialogs with the code mod until told otherwise and closes message boxes with OK.
class FrontEnd {
public:
    explicit FrontEnd(const test_support::TempDir& dir) : dir_(dir) {}

    bool start(std::string& error);
    std::string path_variable() const;
    // What the file dialogs answer from now on.
    void answer_dialog(const std::filesystem::path& path) const;

    // A left click at a point of the window (which lies at the screen's origin).
    static bool click(int x, int y);

    struct Probe {
        int x, y;
        test_support::Rgb expected;
    };
    // True once one screenshot shows every probe within 4 of its colour; the last one seen goes
    // into seen.
    bool shows(const std::vector<Probe>& probes, std::string& seen) const;

    test_support::XServer server;

private:
    const test_support::TempDir& dir_;
};

// Window points at 1280 x 720 (the UI's lengths scale with the window's height) and the colours
// the UI shows there.
inline constexpr test_support::Rgb launcher_background = {2, 7, 18};
inline constexpr test_support::Rgb dimmed_launcher = {19, 20, 23};  // under the settings window
inline constexpr test_support::Rgb settings_body = {4, 8, 18};
inline constexpr test_support::Rgb details_panel = {23, 27, 39};
inline constexpr test_support::Rgb selected_entry = {53, 55, 61};
inline constexpr int mods_option[] = {640, 457}, exit_option[] = {640, 508};
inline constexpr int install_button[] = {136, 642}, close_button[] = {1213, 68};

// An X server of the test's own, which it can take away while the program runs.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The screen's colour of an RGBA 5551 colour: the swap chain encodes linear values as sRGB.
test_support::Rgb screen_colour(uint16_t rgba5551);

} // namespace program_test
