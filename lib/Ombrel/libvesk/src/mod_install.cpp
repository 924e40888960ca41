/*
 * Installs dropped mod files in two phases. install_mods opens each dropped archive, checks it and
 * writes what it accepts next to the final path as a staging file, recording it in a
 * PendingModInstall. The caller then passes that record to finish_mod_install, which renames the
 * staging files into place, or to cancel_mod_install, which deletes them. Problems are gathered as
 * messages, and one bad archive does not stop the others. Leftovers of an interrupted run are
 * cleared before anything new is staged.
 */
#include "vesk/mod_install.h"

#include "vesk/mod_facade.h"
#include "vesk/mod_manifest.h"
#include "vesk/mod_status.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>

namespace vesk::mods {

namespace {

namespace fs = std::filesystem;

// The longest entry name taken from an archive (the name buffer holds 1023 bytes and a NUL).
constexpr size_t max_entry_name = 1023;
constexpr size_t extract_chunk = 64 * 1024;

// The suffix is appended, so "a.nvm" becomes "a.nvm.new" in the same folder. That keeps the later
// rename within one folder, and the new ending is no longer a container extension.
// installed_path_of reverses this.
fs::path staging_path(const fs::path& final_path) {
    fs::path path = final_path;
    path += ".new";
    return path;
}

std::string file_name_text(const fs::path& path) { return path.filename().string(); }

bool has_dll_extension(const fs::path& path) { return path.extension() == ".dll"; }

// The comparison is exact, so a file ending in ".NVM" is handled as an ordinary zip that may
// contain mods.
bool is_container_extension(const fs::path& path) {
    const fs::path extension = path.extension();
    return extension == ".nvm" || extension == ".tvz";
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Entry names come from outside: a name that could leave the mods folder under either path
// convention, or that does not fit the name buffer whole, is no entry of ours.
bool is_safe_entry_name(std::string_view name) {
    // A leading separator makes a path absolute, and joining an absolute path to the mods folder
    // would drop the folder altogether.
    if (name.empty() || name.size() > max_entry_name || is_separator(name.front())) return false;
    const bool drive_letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (name.size() >= 2 && drive_letter && name[1] == ':') return false;
    size_t start = 0;
    // Splits at both separators and compares whole components: "a/..\b" gives "a", ".." and "b"
    // and is refused, while "a..b" is one component and passes. A trailing separator yields a last
    // empty component with start equal to the size, which substr accepts.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

void remove_ignoring_errors(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The zip reader's sink for one entry: false in a failed state ends the extraction.
size_t zip_entry_write_callback(std::ostream& stream, uint64_t offset, const char* bytes, size_t count) {
    // A stream that has already failed ignores the seek and the write, so one failure carries
    // through to the return value.
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(bytes, static_cast<std::streamsize>(count));
    // The caller only passes counts above zero, so 0 always differs from what it expects.
    return stream.fail() ? 0 : count;
}

// Streams entry index into out; false when the entry cannot be read, is shorter or longer than
// its header claims, fails its CRC, claims more than max_mod_file_size or cannot be written.
bool extract_entry(zip* archive, zip_uint64_t index, std::ostream& out) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size must be known and within the limit before anything is written, because the loop
    // below measures the data against it.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > max_mod_file_size) {
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return false;
    std::vector<char> chunk(extract_chunk);
    uint64_t offset = 0;
    bool ok = true;
    while (true) {
        const zip_int64_t got = zip_fread(file, chunk.data(), chunk.size());
        // Checked before writing, so the output never exceeds the claimed size. With a claim of
        // 100000 bytes, reads of 65536 and 34464 bring offset to 100000, and one more byte fails.
        if (got < 0 || offset + static_cast<uint64_t>(got) > stat.size) {
            ok = false;
            break;
        }
        if (got == 0) break;
        const size_t count = static_cast<size_t>(got);
        if (zip_entry_write_callback(out, offset, chunk.data(), count) != count) {
            ok = false;
            break;
        }
        offset += count;
    }
    // Closing checks the CRC of an entry read to its end.
    if (zip_fclose(file) != 0 || offset != stat.size) ok = false;
    return ok;
}

// Extracts into the staging file S; on any failure S is gone afterwards.
bool extract_to_staging(zip* archive, zip_uint64_t index, std::ofstream& out, const fs::path& staging) {
    // The stream is closed before its state is checked, since the last buffered bytes are written
    // only then and a full disk may show up there. Closing first also matters for the removal,
    // because Windows does not delete a file that is open this way.
    const bool extracted = extract_entry(archive, index, out);
    out.close();
    if (!extracted || out.fail()) {
        remove_ignoring_errors(staging);
        return false;
    }
    return true;
}

// Fills id, name and version from "mod.json", or from the file name for a texture pack
// without one. False when the container is neither, or when its manifest names a game this
// program has not registered: refusal then holds the scan's message for it.
bool identify_container(ModFileHandle& container, const fs::path& final_path, ModInstallEntry& entry,
                        std::string& refusal) {
    bool exists = false;
    const std::vector<uint8_t> bytes = container.read_file("mod.json", exists);
    if (exists) {
        ModMetadata manifest;
        std::string error_param;
        // A manifest that is present but does not parse ends the matter here. It does not fall
        // back to the texture pack rule below.
        if (parse_mod_manifest(manifest, bytes, error_param, nullptr) != ModOpenStatus::Good) return false;
        // Every listed game has to be registered, and the first unknown one is named in the
        // refusal. An empty list passes.
        for (const std::string& game_id : manifest.mod_game_ids) {
            if (!is_mod_game_registered(game_id)) {
                refusal = file_name_text(final_path) + ": " + mod_open_status_to_string(ModOpenStatus::WrongGame) +
                          " (" + game_id + ")";
                return false;
            }
        }
        // Filled only after all the games have passed, so a refused manifest leaves entry as it
        // was.
        entry.mod_id = manifest.mod_id;
        entry.display_name = manifest.display_name;
        entry.mod_version = manifest.version;
        return true;
    }
    // The container extension must match exactly, while the case of "tolvo.json" does not matter.
    if (final_path.extension() == ".tvz" && container.file_exists_ignoring_case("tolvo.json")) {
        // Without a manifest, "Pack.tvz" gets "Pack" as both id and display name, and a default
        // version.
        entry.mod_id = final_path.stem().string();
        entry.display_name = entry.mod_id;
        entry.mod_version = Version{};
        return true;
    }
    return false;
}

// The message for a blocked mod, or none.
std::optional<std::string> blocked_message(const ModInstallEntry& entry, const fs::path& named) {
    if (!is_mod_blocked(entry.mod_id, entry.mod_version)) return std::nullopt;
    return "Ignoring " + file_name_text(named) + " for installation. " +
           get_mod_status_reason_text(get_mod_status_reason(entry.mod_id));
}

// Whether this batch already stages final_path (libraries: those of the archive being read): a
// second copy would overwrite the first one's staging file.
bool is_staged(const PendingModInstall& pending, const std::vector<fs::path>& libraries, const fs::path& final_path) {
    // Covers the main files and attached libraries of everything staged so far, including those
    // from archives handled earlier in the batch.
    for (const ModInstallEntry& entry : pending.entries) {
        if (entry.target_path == final_path ||
            std::find(entry.extra_files.begin(), entry.extra_files.end(), final_path) != entry.extra_files.end()) {
            return true;
        }
    }
    // Libraries join an entry only after their archive has been read through, so until then this
    // list is the only record of them.
    return std::find(libraries.begin(), libraries.end(), final_path) != libraries.end();
}

std::string staged_twice_message(const fs::path& final_path) {
    return "Only one " + file_name_text(final_path) + " can be installed at a time.";
}

// One rename replaces an installed file: a crash leaves either the old file or the new one.
void commit_staged_file(std::vector<std::string>& error_messages, const fs::path& final_path) {
    const fs::path staging = staging_path(final_path);
    std::error_code error;
    fs::rename(staging, final_path, error);
    if (!error) return;
    // The installed file, if there was one, stays as it was, and dropping the staging file leaves
    // no leftover behind.
    remove_ignoring_errors(staging);
    error_messages.push_back("Unable to rename " + file_name_text(final_path) + ".");
}

// The final path a staging or old file of ours stands for, or empty for any other file.
fs::path installed_path_of(const fs::path& path, std::string_view suffix) {
    const std::string name = path.filename().string();
    if (!name.ends_with(suffix)) return {};
    // For "a.nvm.new" and ".new" this keeps 9 - 4 = 5 characters, "a.nvm". A file such as
    // "notes.new" reduces to "notes", which has none of our extensions, so the result is empty and
    // the file is left alone.
    const fs::path installed = path.parent_path() / name.substr(0, name.size() - suffix.size());
    return is_container_extension(installed) || has_dll_extension(installed) ? installed : fs::path();
}

} // namespace

void recover_interrupted_installs() {
    const fs::path mods_folder = get_mods_directory();
    // Paths are collected first because it is unspecified whether a directory iterator notices
    // files removed or renamed while it runs.
    std::vector<fs::path> leftovers;
    std::error_code error;
    for (fs::directory_iterator it(mods_folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        // symlink_status does not follow links, so links and folders are left untouched.
        // Subfolders are not searched.
        if (it->symlink_status(type_error).type() == fs::file_type::regular) leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers) {
        // A ".new" file was staged but never committed, so it is dropped whether or not an
        // installed file exists.
        if (!installed_path_of(leftover, ".new").empty()) {
            remove_ignoring_errors(leftover);
        } else if (const fs::path installed = installed_path_of(leftover, ".old"); !installed.empty()) {
            // Set aside by an earlier commit that never put the new file in its place.
            std::error_code status_error;
            // If "a.nvm" is missing, "a.nvm.old" is moved back in its place. If "a.nvm" is there,
            // the old copy is no longer needed.
            if (fs::symlink_status(installed, status_error).type() == fs::file_type::not_found) {
                fs::rename(leftover, installed, status_error);
            } else {
                remove_ignoring_errors(leftover);
            }
        }
    }
}

void install_mods(const std::vector<fs::path>& dropped_paths, PendingModInstall& pending) {
    pending = PendingModInstall{};
    // Has to run before anything is staged, since it deletes the ".new" files in the mods folder.
    // For the same reason a new call drops what an earlier, unfinished install had staged there.
    recover_interrupted_installs();
    // All paths are checked before the first one is handled, so a single library among them
    // refuses the whole drop with nothing staged.
    for (const fs::path& path : dropped_paths) {
        if (has_dll_extension(path)) {
            pending.error_messages.push_back(
                "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP "
                "file(s) directly.");
            return;
        }
    }
    for (const fs::path& path : dropped_paths) {
        ModOpenStatus status = ModOpenStatus::Good;
        ZipModFileHandle container(path, status);
        if (status != ModOpenStatus::Good) {
            pending.error_messages.push_back(file_name_text(path) + " is not a valid zip or mod.");
            // Only this path is given up. The remaining ones are still tried.
            continue;
        }
        // A container is itself the mod and is copied whole. Any other archive is searched for
        // containers and libraries to extract.
        if (is_container_extension(path)) {
            install_mod_container(path, container, pending);
        } else {
            install_mods_from_zip(path, container, pending);
        }
    }
}

void install_mod_container(const fs::path& dropped_path, ZipModFileHandle& container, PendingModInstall& pending) {
    const fs::path final_path = get_mods_directory() / dropped_path.filename();
    const fs::path staging = staging_path(final_path);
    ModInstallEntry entry;
    std::string refusal;
    // Identified from the dropped file itself, so a refused container is never copied into the
    // mods folder.
    const bool identified = identify_container(container, final_path, entry, refusal);
    if (identified) entry.target_path = final_path;
    if (std::optional<std::string> blocked = blocked_message(entry, dropped_path)) {
        pending.error_messages.push_back(*blocked);
        return;
    }
    if (!identified) {
        pending.error_messages.push_back(!refusal.empty() ? refusal : dropped_path.string() + " is not a mod.");
        remove_ignoring_errors(staging);
        return;
    }
    std::error_code error;
    // With copy_options::none the copy fails if the staging file already exists. Two dropped
    // containers with the same file name therefore end in an error message for the second, not in
    // a silent replacement of the first.
    if (!fs::copy_file(dropped_path, staging, fs::copy_options::none, error) || error) {
        pending.error_messages.push_back("Unable to install " + file_name_text(dropped_path) + " to mod directory.");
        return;
    }
    // Tests the final path, which staging has not touched. The installed file is replaced only by
    // the rename in finish_mod_install.
    entry.overwrites_existing = path_exists(final_path);
    pending.entries.push_back(std::move(entry));
}

void install_mods_from_zip(const fs::path& dropped_path, ZipModFileHandle& container, PendingModInstall& pending) {
    zip* archive = container.zip_archive();
    const fs::path mods_folder = get_mods_directory();
    const std::string archive_name = file_name_text(dropped_path);
    const std::string failed_install = "Failed to install " + archive_name + " to mod directory.";
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<fs::path> libraries;
    std::optional<size_t> first_nvm;
    bool container_seen = false;

    for (zip_int64_t index = 0; index < count; ++index) {
        const zip_uint64_t entry_index = static_cast<zip_uint64_t>(index);
        const char* name = zip_get_name(archive, entry_index, 0);
        // Unusable names are skipped without a message, and the rest of the archive is still read.
        if (!name || !is_safe_entry_name(name)) continue;
        const fs::path final_path = mods_folder / fs::path(name);
        const fs::path staging = staging_path(final_path);

        if (is_container_extension(final_path)) {
            // Set before the checks below, so an archive whose containers all fail reports those
            // failures and not also that it holds no mods.
            container_seen = true;
            // Must come before the stream is opened, because trunc would empty the file already
            // staged under that name.
            if (is_staged(pending, libraries, final_path)) {
                pending.error_messages.push_back(staged_twice_message(final_path));
                continue;
            }
            std::ofstream out(staging, std::ios::binary | std::ios::trunc);
            if (!out) {
                pending.error_messages.push_back("Unable to write to mod directory.");
                continue;
            }
            if (!extract_to_staging(archive, entry_index, out, staging)) {
                pending.error_messages.push_back(failed_install);
                continue;
            }
            const std::string invalid = "Invalid mod (" + file_name_text(final_path) + ") in " + archive_name + ".";
            ModOpenStatus status = ModOpenStatus::Good;
            // The extracted container is reopened from disk so that it is read in the same way as
            // a dropped one. The optional lets the handle be closed at a chosen moment, before the
            // staging file is removed.
            std::optional<ZipModFileHandle> staged(std::in_place, staging, status);
            if (status != ModOpenStatus::Good) {
                staged.reset();
                pending.error_messages.push_back(invalid);
                remove_ignoring_errors(staging);
                continue;
            }
            ModInstallEntry entry;
            std::string refusal;
            const bool identified = identify_container(*staged, final_path, entry, refusal);
            entry.target_path = final_path;
            // The message is built as a string of its own, so it stays usable after the container
            // is closed in the next step.
            std::optional<std::string> blocked = blocked_message(entry, final_path);
            staged.reset();
            if (blocked || !identified) {
                pending.error_messages.push_back(blocked ? *blocked : !refusal.empty() ? refusal : invalid);
                remove_ignoring_errors(staging);
                continue;
            }
            entry.overwrites_existing = path_exists(final_path);
            // The size before the push is the index the new entry will get: with two entries from
            // earlier archives, the first .nvm here gets index 2. An index stays valid when the
            // vector grows, where a pointer would not.
            if (!first_nvm && final_path.extension() == ".nvm") first_nvm = pending.entries.size();
            pending.entries.push_back(std::move(entry));
        } else if (has_dll_extension(final_path)) {
            if (is_staged(pending, libraries, final_path)) {
                pending.error_messages.push_back(staged_twice_message(final_path));
                continue;
            }
            std::ofstream out(staging, std::ios::binary | std::ios::trunc);
            if (!out || !extract_to_staging(archive, entry_index, out, staging)) {
                pending.error_messages.push_back(failed_install);
                continue;
            }
            // Remembered for now, since the .nvm it will belong to may come later in the archive.
            libraries.push_back(final_path);
        }
    }

    // The archive's libraries all go to its first .nvm entry, so they are committed or cancelled
    // together with it. When no .nvm was accepted, they have no owner and their staging files are
    // removed.
    for (const fs::path& library : libraries) {
        if (first_nvm) {
            ModInstallEntry& entry = pending.entries[*first_nvm];
            entry.extra_files.push_back(library);
            // Replacing a library counts as overwriting too, even when the mod file itself is new.
            if (path_exists(library)) entry.overwrites_existing = true;
        } else {
            remove_ignoring_errors(staging_path(library));
        }
    }
    if (!container_seen) pending.error_messages.push_back("No mods found in " + archive_name + ".");
}

void finish_mod_install(const PendingModInstall& pending, std::vector<std::string>& error_messages) {
    error_messages.clear();
    // Each file is committed on its own, the mod first and then its libraries. A failed rename
    // adds a message and the remaining files are still moved.
    for (const ModInstallEntry& entry : pending.entries) {
        commit_staged_file(error_messages, entry.target_path);
        for (const fs::path& extra : entry.extra_files) commit_staged_file(error_messages, extra);
    }
}

void cancel_mod_install(const PendingModInstall& pending, std::vector<std::string>& error_messages) {
    error_messages.clear();
    // Needs the same record that install_mods filled, as the staging names are derived from its
    // paths. Files already gone are ignored and no messages are added, so error_messages ends up
    // empty.
    for (const ModInstallEntry& entry : pending.entries) {
        remove_ignoring_errors(staging_path(entry.target_path));
        for (const fs::path& extra : entry.extra_files) remove_ignoring_errors(staging_path(extra));
    }
}

} // namespace vesk::mods
