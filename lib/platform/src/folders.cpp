/*
 * Finds the user's data folder and the program's own folder, giving an empty path on failure, and
 * hands folders to the desktop's opener.
 */
#include "platform/folders.h"

#include "platform/process.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

std::filesystem::path local_app_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore relative values.
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the password database entry of the real user id.
    if (home == nullptr || home[0] == '\0') {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') {
        return {};
    }
    return std::filesystem::path(home) / ".local" / "share";
}

std::filesystem::path executable_folder() {
    std::error_code ec;
    // The link names the running binary itself, whatever the working directory or argv[0].
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

bool open_folder(const std::filesystem::path& folder) {
    return spawn_detached({folder_opener_program, folder.string()});
}

} // namespace platform
