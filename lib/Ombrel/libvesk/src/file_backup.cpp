#include "vesk/file_backup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
// cannot leave the renamed file empty. On failure errno holds the reason.
bool sync_path(const std::filesystem::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool fail_with(std::string* reason, const std::string& text) {
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}

// The file a write replaces: the path itself, or the file its symbolic links lead to, so that the
// links stay in place.
std::filesystem::path write_target(const std::filesystem::path& path, const BackupNames& names) {
    constexpr int max_links = 40; // as the kernel follows
    std::filesystem::path target = path;
    if (!names.follow_links) {
        return target;
    }
    std::error_code ec;
    for (int link = 0; link < max_links && std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++link) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) {
            break;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

} // namespace

std::ifstream open_regular_input_file(const std::filesystem::path& path, std::ios::openmode mode) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        std::ifstream none;
        none.setstate(std::ios::failbit); // as a failed open leaves it
        return none;
    }
    return std::ifstream(path, mode | std::ios::in);
}

std::filesystem::path backup_path(const std::filesystem::path& path, const BackupNames& names) {
    return with_suffix(path, names.backup);
}
std::filesystem::path temporary_path(const std::filesystem::path& path, const BackupNames& names) {
    return with_suffix(write_target(path, names), names.temporary);
}

std::ifstream open_backup_input_file(const std::filesystem::path& path, std::ios::openmode mode) {
    return open_regular_input_file(backup_path(path), mode);
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode) {
    std::ifstream stream = open_regular_input_file(path, mode);
    if (stream.good()) {
        return stream;
    }
    return open_backup_input_file(path, mode);
}

std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode,
                                           const BackupNames& names, std::string* reason) {
    const std::filesystem::path temp = temporary_path(path, names);
    std::error_code ec;
    // One left by a failed write has the permissions of the file it was to replace, which may
    // forbid writing it again.
    if (!names.follow_links ||
        std::filesystem::symlink_status(temp, ec).type() == std::filesystem::file_type::regular) {
        std::filesystem::remove(temp, ec);
    }
    errno = 0;
    std::ofstream stream(temp, mode | std::ios::out | std::ios::trunc);
    if (!stream.is_open()) {
        fail_with(reason, std::strerror(errno != 0 ? errno : EIO));
    }
    // The file keeps the permissions it had; set before any content is written.
    const std::filesystem::file_status target =
        names.follow_links ? std::filesystem::status(path, ec) : std::filesystem::symlink_status(path, ec);
    if (stream.is_open() && !ec && target.type() == std::filesystem::file_type::regular) {
        std::filesystem::permissions(temp, target.permissions(), ec);
    }
    return stream;
}

bool finalize_output_file_with_backup(const std::filesystem::path& path, const BackupNames& names,
                                      std::string* reason) {
    const std::filesystem::path target = write_target(path, names);
    const std::filesystem::path backup = backup_path(path, names);
    const std::filesystem::path temp = temporary_path(path, names);
    std::error_code ec;

    const std::filesystem::file_status current =
        names.follow_links ? std::filesystem::status(path, ec) : std::filesystem::symlink_status(path, ec);
    if (current.type() == std::filesystem::file_type::regular) {
        // A backup of a read-only file is read-only too: it is replaced rather than written over.
        // Without following links, a link at the backup's name goes too: the copy would write
        // through it to wherever it leads.
        const std::filesystem::file_type backup_type = std::filesystem::symlink_status(backup, ec).type();
        if (backup_type == std::filesystem::file_type::regular ||
            (!names.follow_links && backup_type == std::filesystem::file_type::symlink)) {
            std::filesystem::remove(backup, ec);
        }
        // The backup is a copy, so the file itself stays in place until the rename below.
        std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "Failed to back up %s: %s\n", path.c_str(), ec.message().c_str());
            return fail_with(reason, ec.message());
        }
    }

    if (!sync_path(temp, O_RDONLY)) {
        return fail_with(reason, std::strerror(errno));
    }
    // A rename replaces the file atomically: a crash leaves either the old or the new content,
    // where copying over it could leave a torn file.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::fprintf(stderr, "Failed to replace %s: %s\n", target.c_str(), ec.message().c_str());
        return fail_with(reason, ec.message());
    }
    std::filesystem::path folder = target.parent_path();
    sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace vesk
