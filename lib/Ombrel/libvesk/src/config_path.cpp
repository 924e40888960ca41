/*
 * Holds the process-wide config directory behind a mutex and words the error for a folder that
 * could not be created. The getter returns a copy made under the lock, which is empty until a path
 * is registered.
 */
#include "vesk/config_path.h"

#include <mutex>

namespace vesk {

namespace {

std::mutex config_path_mutex;
std::filesystem::path config_path;

} // namespace

void register_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(config_path_mutex);
    config_path = path;
}

std::filesystem::path get_config_path() {
    std::lock_guard lock(config_path_mutex);
    return config_path;
}

std::string folder_error_text(const std::filesystem::path& folder, std::error_code error) {
    return "Could not create the folder \"" + folder.string() + "\": " + error.message();
}

} // namespace vesk
