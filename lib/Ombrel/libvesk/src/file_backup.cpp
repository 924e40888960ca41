#include "vesk/file_backup.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// Pushes a file's data (or a folder's entries) to stable storage so a crash right after
// cannot leave the renamed file empty.
bool sync_path(const std::filesystem::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::filesystem::path backup_path(const std::filesystem::path& path) { return with_suffix(path, ".bak"); }
std::filesystem::path temporary_path(const std::filesystem::path& path) { return with_suffix(path, ".temp"); }

std::ifstream open_backup_input_file(const std::filesystem::path& path, std::ios::openmode mode) {
    return std::ifstream(backup_path(path), mode | std::ios::in);
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode) {
    std::ifstream stream(path, mode | std::ios::in);
    if (stream.good()) {
        return stream;
    }
    stream.close();
    return open_backup_input_file(path, mode);
}

std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode) {
    return std::ofstream(temporary_path(path), mode | std::ios::out | std::ios::trunc);
}

bool finalize_output_file_with_backup(const std::filesystem::path& path) {
    const std::filesystem::path backup = backup_path(path);
    const std::filesystem::path temp = temporary_path(path);
    std::error_code ec;

    if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::regular) {
        // The backup is a copy, so the file itself stays in place until the rename below.
        std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "Failed to back up %s: %s\n", path.c_str(), ec.message().c_str());
            return false;
        }
    }

    if (!sync_path(temp, O_RDONLY)) {
        return false;
    }
    // A rename replaces the file atomically: a crash leaves either the old or the new content,
    // where copying over it could leave a torn file.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::fprintf(stderr, "Failed to replace %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    std::filesystem::path folder = path.parent_path();
    sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace vesk
