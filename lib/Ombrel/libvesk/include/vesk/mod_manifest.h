#pragma once
// "mod.json": the records a mod's manifest is read into and the parser. The parser stops at the
// first problem and reports it as a status with the key, value or text that caused it.
#include "vesk/mod_file_handle.h"
#include "vesk/mod_status.h"
#include "vesk/version.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk::config {
class Config;
}

namespace vesk::mods {

struct ModDependency {
    std::string mod_id;
    Version version; // the lowest acceptable version
    bool optional = false;
};

struct NativeLibraryManifest {
    std::string name; // base name of the library
    std::vector<std::string> exports{};
};

struct ModMetadata {
    std::filesystem::path mod_root_path; // empty for an archive held in memory
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies; // required ones first, then optional ones
    std::unordered_map<std::string, size_t> dependencies_by_id; // first entry of each id
    Version minimum_vesk_version;
    Version version;
    bool enabled_by_default = true;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries; // by ascending name
    std::unique_ptr<ModFileHandle> file_handle;
};

// Fills manifest from the bytes of "mod.json". Options of "config_schema" are entered into
// config when it is given; without one they are checked only, and option dependencies not at all.
// Two options of one id make an invalid schema, with the id as error_param. On failure
// error_param names the cause and manifest is partly filled.
ModOpenStatus parse_mod_manifest(ModMetadata& manifest, std::span<const uint8_t> bytes, std::string& error_param,
                                 config::Config* config);
// "id" or "id:version"; the id is "*", "." or a letter or "_" followed by letters, digits and "_".
bool parse_dependency_string(const std::string& text, ModDependency& dependency);
ModOpenStatus parse_config_option(const nlohmann::json& option, config::Config* config, std::string& error_param);
ModOpenStatus parse_option_dependencies(const nlohmann::json& option, config::Config& config);

} // namespace vesk::mods
