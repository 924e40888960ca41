#pragma once
// Crash-safe replacement of state files. New content goes to "<file>.temp"; only a temporary
// file written and closed without error replaces the file, after the previous content has been
// kept as "<file>.bak". Readers that cannot use the file read the backup.
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>

namespace vesk {

// The suffixes of a kind of crash-safe file and how it treats a symbolic link in its place.
struct BackupNames {
    const char* temporary = ".temp";
    const char* backup = ".bak";
    // Write through a link to the file it leads to, keeping the link; when false a link at the
    // file's, the temporary file's or the backup's name is itself replaced, and nothing is
    // written where it leads.
    bool follow_links = true;
};

// "<path>.bak" and "<path>.temp": the suffix is appended to the whole file name. When path is a
// symbolic link that is followed, writes replace the file it leads to and leave the link: the
// temporary file is then "<target>.temp", beside that file.
std::filesystem::path backup_path(const std::filesystem::path& path, const BackupNames& names = {});
std::filesystem::path temporary_path(const std::filesystem::path& path, const BackupNames& names = {});

// An input stream on path (mode plus in); not good unless path is a file or a link to one: a
// folder in its place would open with only its reads failing, and a pipe would wait for a writer.
std::ifstream open_regular_input_file(const std::filesystem::path& path, std::ios::openmode mode = {});
// An input stream on the backup of path (mode plus in); not good unless the backup is a file.
std::ifstream open_backup_input_file(const std::filesystem::path& path, std::ios::openmode mode = {});
// An input stream on path when it is a file that opens, otherwise on its backup.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode = {});
// An output stream on the temporary file of path (mode plus out, truncated), with the
// permission bits of the file it replaces. A temporary file left by an earlier write is removed
// first; without following links, whatever stands at the temporary name is, so a link there is
// not written through. When it does not open, reason (if given) receives the system's reason.
std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode = {},
                                           const BackupNames& names = {}, std::string* reason = nullptr);
// Call after the stream from open_output_file_with_backup was written and closed without
// error. True when path now holds the temporary file's content; otherwise reason (if given)
// receives the system's reason.
bool finalize_output_file_with_backup(const std::filesystem::path& path, const BackupNames& names = {},
                                      std::string* reason = nullptr);

} // namespace vesk
