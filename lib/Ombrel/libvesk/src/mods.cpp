#include "vesk/mods.h"

namespace vesk::mods {

std::string mod_open_status_to_string(ModOpenStatus status) {
    switch (status) {
    case ModOpenStatus::Good: return "Good";
    }
    return "Unknown";
}

std::string mod_load_status_to_string(ModLoadStatus status) {
    switch (status) {
    case ModLoadStatus::Good: return "Good";
    case ModLoadStatus::InvalidGame: return "Invalid game";
    case ModLoadStatus::ProjectVersionTooOld: return "Mod requires a newer version of this project";
    case ModLoadStatus::MissingDependency: return "Missing dependency";
    case ModLoadStatus::WrongDependencyVersion: return "Wrong dependency version";
    case ModLoadStatus::FailedToLoadCode: return "Failed to load mod code";
    case ModLoadStatus::RomPatchConflict: return "ROM patch mod conflict";
    case ModLoadStatus::InvalidRomPatch: return "Invalid ROM patch";
    }
    return "Unknown";
}

uint64_t ModManager::register_content_type(ContentTypeInfo info) {
    content_types.push_back(std::move(info));
    return content_types.size() - 1;
}

bool ModManager::register_container_type(const std::string& extension, const std::vector<uint64_t>& ids,
                                         bool requires_manifest) {
    for (uint64_t id : ids) {
        if (id >= content_types.size()) return false;
    }
    if (extension.find('.') != std::string::npos) return false;
    return container_types.emplace("." + extension, ContainerTypeInfo{ids, requires_manifest}).second;
}

void ModManager::add_game_id(const std::string& game_id) { game_indices.emplace(game_id, game_indices.size()); }

void ModManager::set_mods_config_path(const std::filesystem::path& path) { mods_config_path = path; }

void ModManager::set_mod_config_directory(const std::filesystem::path& path) { mod_config_directory = path; }

std::vector<ModOpenError> ModManager::scan_mods_folder(const std::filesystem::path&) { return {}; }

void ModManager::load_mods_config() {}

void ModManager::close_mods() {}

std::vector<ModLoadErrorDetails> ModManager::load_mods(const GameEntry&, const std::string&, uint8_t*, uint32_t,
                                                       uint32_t& ram_used) {
    ram_used = 0;
    return {};
}

void ModManager::enable_mod(const std::string&, bool, bool) {}

bool ModManager::is_mod_enabled(const std::string&) const { return false; }

bool ModManager::is_mod_auto_enabled(const std::string&) const { return false; }

bool ModManager::is_mod_version_available(const std::string&, const Version&) const { return false; }

bool ModManager::has_mod(const std::string&) const { return false; }

std::string ModManager::get_mod_id_from_filename(const std::wstring&) const { return {}; }

std::filesystem::path ModManager::get_mod_path_by_id(const std::string&) const { return {}; }

int64_t ModManager::get_mod_order_index(const std::string&) const { return -1; }

std::optional<ModSummary> ModManager::get_mod_details(const std::string&) const { return std::nullopt; }

std::vector<ModSummary> ModManager::get_mod_details_for_game(const std::string&) const { return {}; }

uint64_t ModManager::count_game_mods(const std::string&, bool) const { return 0; }

void ModManager::set_mod_index(const std::string&, const std::string&, uint64_t) {}

std::string ModManager::get_latest_game_mode() const { return latest_game_mode; }

void ModManager::set_latest_game_mode(const std::string& game_mode_id) { latest_game_mode = game_mode_id; }

} // namespace vesk::mods
