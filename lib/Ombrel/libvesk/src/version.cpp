#include "vesk/version.h"

#include <mutex>

namespace vesk {

namespace {

std::mutex project_version_mutex;
Version project_version;

} // namespace

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

void set_project_version(const Version& version) {
    std::lock_guard lock(project_version_mutex);
    project_version = version;
}

Version get_project_version() {
    std::lock_guard lock(project_version_mutex);
    return project_version;
}

} // namespace vesk
