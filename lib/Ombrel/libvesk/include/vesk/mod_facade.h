#pragma once
// The runtime core's front to the one mod manager: each function takes the mod mutex for the
// duration of the call. The mutex is not recursive: never call these while holding it.
#include "vesk/mods.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::mods {

// Switches the MIPS decoder to plain instructions, creates "mods" and "mod_config" in the application folder (a failure throws the file-system
// error) and tells the manager where the mod list and the mod configurations live.
void initialize_mods();
// Opens what the "mods" folder holds, prints each mod that failed to open, then applies the
// mod list.
void scan_mods();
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
bool has_mod(const std::string& mod_id);
std::string get_latest_game_mode();
std::string get_mod_id_from_filename(const std::wstring& filename);
std::filesystem::path get_mod_path_by_id(const std::string& mod_id);
int64_t get_mod_order_index(const std::string& mod_id);
std::optional<ModSummary> get_mod_details(const std::string& mod_id);
std::vector<ModSummary> get_mod_details_for_game(const std::string& game_id);
uint64_t count_game_mods(const std::string& game_id, bool custom_gamemodes_only);
void set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t index);

} // namespace vesk::mods
