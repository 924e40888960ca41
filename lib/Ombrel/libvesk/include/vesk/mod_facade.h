#pragma once
// The runtime core's front to the one mod manager: each function takes the mod mutex for the
// duration of the call. The mutex is not recursive: never call these while holding it.
#include "vesk/mods.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::mods {

// Switches the MIPS decoder to plain instructions, creates "mods" and "mod_config" in the application folder (a failure throws the file-system
// error) and tells the manager where the mod list and the mod configurations live.
void initialize_mods();
// Opens what the "mods" folder holds, prints each mod that failed to open, then applies the
// mod list.
void scan_mods();
// Writes the mod list and mod configurations still waiting to be written, before their folder
// changes or goes.
void flush_mod_config();
std::filesystem::path get_mods_directory();
const char* get_mod_status_reason_text(int32_t reason);

void close_mods();
uint64_t register_mod_content_type(const ContentTypeInfo& info);
bool register_mod_container_type(const std::string& extension, const std::vector<uint64_t>& content_types,
                                 bool requires_manifest);
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
bool is_mod_version_available(const std::string& mod_id, const Version& version);
// A notice of the status table covers this version of the mod.
bool is_mod_blocked(const std::string& mod_id, const Version& version);
// A game registered under that mod game id, so that its mods open.
bool is_mod_game_registered(const std::string& mod_game_id);
int32_t get_mod_status_reason(const std::string& mod_id);
bool has_mod(const std::string& mod_id);
std::string get_latest_game_mode();
// The file name in its native form (a wide copy fails for names outside the locale's encoding).
std::string get_mod_id_from_filename(const std::filesystem::path& filename);
std::filesystem::path get_mod_path_by_id(const std::string& mod_id);
int64_t get_mod_order_index(const std::string& mod_id);
std::optional<ModSummary> get_mod_details(const std::string& mod_id);
std::vector<ModSummary> get_mod_details_for_game(const std::string& game_id);
// Custom game mode mods of the game; active ones only unless include_inactive.
uint64_t count_game_mods(const std::string& game_id, bool include_inactive);
void set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t index);
DependencyStatus get_dependency_status(uint64_t mod_index, const std::string& dependency_id);
std::string get_mod_id(uint64_t mod_index);
std::string get_mod_display_name(uint64_t mod_index);
std::filesystem::path get_mod_path(uint64_t mod_index);
Version get_mod_version(uint64_t mod_index);
// (dependency mod id, imported function name).
std::pair<std::string, std::string> get_mod_import_names(uint64_t mod_index, uint64_t import_index);
// Both references stay valid until the next scan.
const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id);
const std::vector<uint8_t>& get_mod_thumbnail(const std::string& mod_id);
config::Config* get_mod_config(const std::string& mod_id);
// The lock of the mod configurations' values (not the mod mutex); the settings page holds it.
std::recursive_mutex& get_mod_config_mutex();
config::ConfigValue get_mod_config_value(uint64_t mod_index, const std::string& option_id);

} // namespace vesk::mods
