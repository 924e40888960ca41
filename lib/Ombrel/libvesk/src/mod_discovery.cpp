/*
 * Finds mods on disk or in memory and turns each one into an opened mod with its games, content
 * types, stored settings and thumbnail. scan_mods_folder empties the registry and passes each
 * candidate to open_mod_from_path, which chooses an archive or folder handle; open_mod_from_memory
 * does the same for a byte buffer. Both end in open_mod, which reads files through that handle and
 * hands the result to add_opened_mod. A mod that fails yields a status and an error parameter, and
 * the scan goes on to the next one.
 */
#include "vesk/mods.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <new>

namespace vesk::mods {

namespace {

namespace fs = std::filesystem;

// A stored configuration belongs to the mod when "mod_id" names it and "storage" is an object.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    return config.load([&mod_id](const nlohmann::json& document) {
        auto id = document.find("mod_id");
        auto storage = document.find("storage");
        // The type test has to come before get_ref, which throws when the value is not a string.
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

bool has_content(ModFileHandle& handle, const ContentTypeInfo& type) {
    return type.content_filename_ignores_case ? handle.file_exists_ignoring_case(type.content_filename)
                                              : handle.file_exists(type.content_filename);
}

} // namespace

std::vector<ModOpenError> ModManager::scan_mods_folder(const fs::path& mods_folder) {
    // Changes not yet written would be lost when the registry empties.
    flush_config();

    close_mods();
    std::vector<ModOpenError> errors;
    std::error_code error;
    // The error_code forms don't throw, so a missing or unreadable folder ends the loop and gives
    // an empty error list. The order of entries is up to the file system.
    for (fs::directory_iterator it(mods_folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        // A folder keeps these defaults: the empty list makes open_mod look for each registered
        // content type, and a manifest is required.
        std::vector<uint64_t> supported;
        bool requires_manifest = true;
        std::error_code type_error;
        if (it->is_regular_file(type_error)) {
            // extension() includes the leading dot, so the registered keys need it as well.
            auto type = container_types.find(path.extension().string());
            if (type == container_types.end()) {
                std::printf("Skipping non-mod %s%s\n", path.stem().c_str(), path.extension().c_str());
                continue;
            }
            supported = type->second.supported_content_types;
            requires_manifest = type->second.requires_manifest;
        } else if (!it->is_directory(type_error)) {
            std::printf("Skipping non-mod %s%s\n", path.stem().c_str(), path.extension().c_str());
            continue;
        }
        std::printf("Opening mod %s\n", path.stem().c_str());
        std::string error_param;
        ModOpenStatus status = ModOpenStatus::Good;
        // Running out of memory on one mod's files is that mod's error; the others still open.
        try {
            status = open_mod_from_path(path, error_param, supported, requires_manifest);
        } catch (const std::bad_alloc&) {
            status = ModOpenStatus::FileError;
        }
        if (status != ModOpenStatus::Good) errors.push_back({path, status, std::move(error_param)});
    }
    return errors;
}

ModOpenStatus ModManager::open_mod_from_path(const fs::path& path, std::string& error_param,
                                             const std::vector<uint64_t>& supported, bool requires_manifest) {
    ModMetadata manifest;
    manifest.mod_root_path = path;
    error_param.clear();
    std::error_code error;
    static_cast<void>(fs::status(path, error));
    if (error) return ModOpenStatus::DoesNotExist;
    // status follows symbolic links, so a link to a folder opens as a folder.
    const fs::file_status status = fs::status(path, error);
    if (error) return ModOpenStatus::FileError;
    ModOpenStatus handle_status = ModOpenStatus::Good;
    if (fs::is_regular_file(status)) {
        auto archive = std::make_unique<ZipModFileHandle>(path, handle_status);
        // Read before the move below, which leaves archive null. It is copied even when opening
        // failed, because the caller reports it together with the status.
        error_param = archive->open_error();
        manifest.file_handle = std::move(archive);
    } else if (fs::is_directory(status)) {
        manifest.file_handle = std::make_unique<LooseModFileHandle>(path, handle_status);
    } else {
        return ModOpenStatus::NotAFileOrFolder;
    }
    if (handle_status != ModOpenStatus::Good) return handle_status;
    return open_mod(manifest, error_param, supported, requires_manifest);
}

// Works on an archive held in memory, so mod_root_path is not set here. Whatever went wrong in
// opening the archive is reported as InvalidZip.
ModOpenStatus ModManager::open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                               const std::vector<uint64_t>& supported, bool requires_manifest) {
    ModMetadata manifest;
    error_param.clear();
    ModOpenStatus handle_status = ModOpenStatus::Good;
    manifest.file_handle = std::make_unique<ZipModFileHandle>(bytes, handle_status);
    if (handle_status != ModOpenStatus::Good) return ModOpenStatus::InvalidZip;
    return open_mod(manifest, error_param, supported, requires_manifest);
}

// The manifest must arrive with its file_handle set. On success its contents have been moved into
// the registry, so the caller cannot use it afterwards.
ModOpenStatus ModManager::open_mod(ModMetadata& manifest, std::string& error_param,
                                   const std::vector<uint64_t>& supported, bool requires_manifest) {
    config::Config config;
    bool exists = false;
    // exists also comes back false for a manifest that is there but cannot be read, which is why
    // file_exists is asked before the mod is treated as having none.
    const std::vector<uint8_t> manifest_bytes = manifest.file_handle->read_file("mod.json", exists);
    if (exists) {
        const ModOpenStatus status = parse_mod_manifest(manifest, manifest_bytes, error_param, &config);
        if (status != ModOpenStatus::Good) return status;
    } else if (manifest.file_handle->file_exists("mod.json")) {
        // Too large to read, or damaged.
        return ModOpenStatus::FailedToParseManifest;
    } else if (requires_manifest) {
        return ModOpenStatus::NoManifest;
    } else {
        // A mod without a manifest counts as made for each registered game. The list is sized
        // first because the loop writes each id at its game's index, not in map order. The mod id
        // comes from the file name, so "night_sky.zip" becomes "night_sky".
        manifest.mod_game_ids.resize(game_indices.size());
        for (const auto& [game_id, index] : game_indices) manifest.mod_game_ids[index] = game_id;
        manifest.mod_id = manifest.mod_root_path.stem().string();
        manifest.display_name = manifest.mod_id;
        manifest.authors = {"Unknown"};
    }

    // The id is claimed before the games are checked. A mod refused below with WrongGame therefore
    // still holds its id, and a second one with that id gets DuplicateMod.
    if (opened_mod_ids.contains(manifest.mod_id)) {
        error_param = manifest.mod_id;
        return ModOpenStatus::DuplicateMod;
    }
    opened_mod_ids.insert(manifest.mod_id);

    std::vector<size_t> indices;
    // One unknown game is enough to refuse the mod, even if the others are registered.
    for (const std::string& game_id : manifest.mod_game_ids) {
        auto found = game_indices.find(game_id);
        if (found == game_indices.end()) {
            error_param = game_id;
            return ModOpenStatus::WrongGame;
        }
        indices.push_back(found->second);
    }

    std::vector<uint64_t> found_types;
    // A content type is its index in content_types, so the values in supported must be below that
    // size. A mod may match several types or none.
    auto check = [&](uint64_t type) {
        if (has_content(*manifest.file_handle, content_types[type])) found_types.push_back(type);
    };
    if (supported.empty()) {
        for (uint64_t type = 0; type < content_types.size(); ++type) check(type);
    } else {
        for (uint64_t type : supported) check(type);
    }

    // Id and version are set before the stored values are loaded. The result of the load is
    // ignored, so a mod with no stored settings, or with settings of another mod, still opens.
    config.set_id(manifest.mod_id);
    config.set_mod_version(manifest.version.to_string());
    parse_mod_config_storage(manifest.mod_id, config);

    // The DDS image is preferred and the PNG is read just when that is absent. Having neither is
    // no error.
    std::vector<uint8_t> thumbnail = manifest.file_handle->read_file("thumb.dds", exists);
    if (!exists) thumbnail = manifest.file_handle->read_file("thumb.png", exists);

    add_opened_mod(std::move(manifest), std::move(config), std::move(indices), std::move(found_types),
                   std::move(thumbnail));
    return ModOpenStatus::Good;
}

} // namespace vesk::mods
