#pragma once
// Installing dropped files into the mods folder: each accepted mod, texture pack or native
// library is first copied beside the installed mods under its final name plus ".new"; a commit
// gives the staged files their final names, a cancel deletes them. The installer keeps no
// state; the caller rescans the mods folder after a commit.
#include "vesk/mod_file_handle.h"
#include "vesk/version.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::mods {

struct ModInstallEntry {
    std::string mod_id;
    std::string display_name;
    // All bits set until the container is identified.
    Version mod_version{~0u, ~0u, ~0u, ""};
    std::filesystem::path target_path;
    // Native libraries staged with a mod found inside an archive.
    std::vector<std::filesystem::path> extra_files;
    // The final path or a path of extra_files existed when staging.
    bool overwrites_existing = false;
};

// The result of one drop. Copies refer to the same staged files; end each filled one with
// exactly one finish_mod_install or cancel_mod_install.
struct PendingModInstall {
    std::vector<std::string> error_messages;
    std::vector<ModInstallEntry> entries;
};

// Ends what an install cut short left in the mods folder: staging files of containers and
// libraries are deleted, and a file set aside as "<name>.old" takes its name back when nothing
// took its place (otherwise it is deleted). Run at start and by install_mods; no pending
// installation may be open.
void recover_interrupted_installs();

// Starts from an empty pending installation after recover_interrupted_installs; asks the mod facade (under the mod lock) which
// mods are blocked.
void install_mods(const std::vector<std::filesystem::path>& dropped_paths, PendingModInstall& pending);
// Close every opened mod before committing over existing files.
void finish_mod_install(const PendingModInstall& pending, std::vector<std::string>& error_messages);
void cancel_mod_install(const PendingModInstall& pending, std::vector<std::string>& error_messages);

// A ".nvm" or ".tvz" dropped directly.
void install_mod_container(const std::filesystem::path& dropped_path, ZipModFileHandle& container,
                           PendingModInstall& pending);
// Every container and native library inside an ordinary archive.
void install_mods_from_zip(const std::filesystem::path& dropped_path, ZipModFileHandle& container,
                           PendingModInstall& pending);

} // namespace vesk::mods
