#pragma once
// The mod registry. This form keeps the registrations (content types, container types, game
// ids, configuration paths, the latest game mode) and opens no mods: every query about a mod
// answers as for a mod that is not there.
#include "vesk/game_entry.h"
#include "vesk/version.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk::mods {

class ModManager;
struct OpenedMod;

// Status of opening a mod; 0 is success.
enum class ModOpenStatus : uint32_t {
    Good = 0,
};
std::string mod_open_status_to_string(ModOpenStatus status);

enum class ModLoadStatus : uint32_t {
    Good = 0,
    InvalidGame = 1,
    ProjectVersionTooOld = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
    RomPatchConflict = 6,
    InvalidRomPatch = 7,
};
std::string mod_load_status_to_string(ModLoadStatus status);

// A mod whose code could not be loaded at boot.
struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadStatus error;
    std::string error_param;
};

struct ModOpenError {
    std::wstring mod_path;
    ModOpenStatus status;
    std::string error_param;
};

struct ContentTypeInfo {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    std::function<void(ModManager&, OpenedMod&)> on_enabled;
    std::function<void(ModManager&, OpenedMod&)> on_disabled;
    std::function<void(ModManager&)> on_reordered;
};

struct ContainerTypeInfo {
    std::vector<uint64_t> supported_content_types;  // empty: every content type
    bool requires_manifest = true;
};

struct ModSummary {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    bool runtime_toggleable = true;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

class ModManager {
public:
    uint64_t register_content_type(ContentTypeInfo info);
    // False, storing nothing, for an unknown content type id, an extension holding a "." or
    // one already registered.
    bool register_container_type(const std::string& extension, const std::vector<uint64_t>& content_types,
                                 bool requires_manifest);
    // An id given again keeps its first index.
    void add_game_id(const std::string& game_id);
    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);

    std::vector<ModOpenError> scan_mods_folder(const std::filesystem::path& mods_folder);
    void load_mods_config();
    void close_mods();
    // Loads the code of the game's enabled mods from load_address up and reports the guest
    // memory they take; with no mod open nothing is loaded and none is taken.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, const std::string& game_mode_id, uint8_t* rdram,
                                               uint32_t load_address, uint32_t& ram_used);

    void enable_mod(const std::string& mod_id, bool enabled, bool save);
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    bool is_mod_version_available(const std::string& mod_id, const Version& version) const;
    bool has_mod(const std::string& mod_id) const;
    std::string get_mod_id_from_filename(const std::wstring& filename) const;
    std::filesystem::path get_mod_path_by_id(const std::string& mod_id) const;
    int64_t get_mod_order_index(const std::string& mod_id) const;
    std::optional<ModSummary> get_mod_details(const std::string& mod_id) const;
    std::vector<ModSummary> get_mod_details_for_game(const std::string& game_id) const;
    uint64_t count_game_mods(const std::string& game_id, bool custom_gamemodes_only) const;
    void set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t index);

    std::string get_latest_game_mode() const;
    void set_latest_game_mode(const std::string& game_mode_id);

private:
    std::vector<ContentTypeInfo> content_types;
    std::map<std::string, ContainerTypeInfo> container_types;
    std::unordered_map<std::string, uint64_t> game_indices;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    std::string latest_game_mode;
};

} // namespace vesk::mods
