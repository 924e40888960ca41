/*
 * Keeps the list of opened mods and answers questions about them: lookup by id or file name, place
 * in the order, enabled state, version blocks and dependency checks. add_opened_mod appends a mod
 * to opened_mods, and the id, file name and order tables refer to it by its index there, so they
 * must change together with that list; close_mods empties them in one go. The constructor
 * registers the built-in content types and starts the config thread, and the destructor ends that
 * thread. Changes to the mod list are made under mod_mutex.
 */
#include "vesk/mods.h"

#include "N64Vesk/live_translation.h"
#include "N64Vesk/translation_context.h"

#include <limits>

namespace vesk::mods {

namespace {

// Tells callers of get_mod_order_index that a mod has no place in the order; no real position can
// reach this value.
constexpr size_t no_position = std::numeric_limits<size_t>::max();
// As a signed value this is -1, which would rank below version 0, so is_mod_blocked must test for
// it before it calls compare_versions.
constexpr uint32_t every_version = 0xFFFFFFFF;

// runtime_toggleable comes from the opened mod and not from its manifest, because add_opened_mod
// works it out from the mod's content types.
ModSummary summary_of(const OpenedMod& mod) {
    const ModMetadata& manifest = mod.manifest;
    return ModSummary{.mod_id = manifest.mod_id,
                      .display_name = manifest.display_name,
                      .description = manifest.description,
                      .short_description = manifest.short_description,
                      .version = manifest.version,
                      .authors = manifest.authors,
                      .dependencies = manifest.dependencies,
                      .runtime_toggleable = mod.runtime_toggleable,
                      .enabled_by_default = manifest.enabled_by_default,
                      .custom_gamemode = manifest.custom_gamemode};
}

// Compares as signed 32-bit values, major first; suffixes take no part.
int compare_versions(const Version& a, const Version& b) {
    // The first part that differs decides. For 1.10.0 against 1.9.5 the majors tie, 10 beats 9,
    // and the result is 1 without a look at the patch numbers.
    const std::pair<uint32_t, uint32_t> parts[] = {{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}};
    for (const auto& [x, y] : parts) {
        const int32_t sx = static_cast<int32_t>(x);
        const int32_t sy = static_cast<int32_t>(y);
        if (sx != sy) return sx < sy ? -1 : 1;
    }
    return 0;
}

} // namespace

// The translation context sits behind a unique_ptr, so its address stays the same when the
// OpenedMod that owns it is moved.
OpenedMod::OpenedMod(ModMetadata manifest_in, config::Config config_in, std::vector<size_t> game_indices_in,
                     std::vector<uint64_t> content_types_in, std::vector<uint8_t> thumbnail_in, bool toggleable)
    : manifest(std::move(manifest_in)),
      config(std::move(config_in)),
      translation_context(std::make_unique<N64Vesk::TranslationContext>()),
      content_types(std::move(content_types_in)),
      thumbnail(std::move(thumbnail_in)),
      game_indices(std::move(game_indices_in)),
      runtime_toggleable(toggleable) {}

// Defined here because destroying the unique_ptr needs the full TranslationContext type, which
// this file includes.
OpenedMod::OpenedMod(OpenedMod&&) noexcept = default;
OpenedMod& OpenedMod::operator=(OpenedMod&&) noexcept = default;
OpenedMod::~OpenedMod() = default;

// Because suffixes are ignored, 1.2.0 with any suffix satisfies a need for 1.2.0.
bool version_at_least(const Version& have, const Version& need) { return compare_versions(have, need) >= 0; }

// Runs as the on_enabled callback of the code content type. It turns the mod id into an index
// through loaded_mod_ids; a mod that is not in that table yet is passed over, so its id must be
// recorded before the callback runs.
void on_code_mod_enabled(ModManager& manager, OpenedMod& mod) {
    auto loaded = manager.loaded_mod_ids.find(mod.manifest.mod_id);
    if (loaded != manager.loaded_mod_ids.end()) manager.code_mods.push_back(loaded->second);
}

ModManager::ModManager(std::unique_ptr<ModConfigWait> wait)
    : config_wait(wait ? std::move(wait) : make_steady_config_wait()), config_queue(192) {
    code_content_type = register_content_type({.content_filename = "mod_syms.bin", .on_enabled = on_code_mod_enabled});
    patch_content_type = register_content_type({.content_filename = "patch.bps"});
    // The extension is given without its dot, and the empty id list ties the container to no
    // particular content type.
    register_container_type("nvm", {}, true);
    // Started last, because the thread gets a reference to this manager and may use its members at
    // once. std::ref is needed since std::thread would otherwise try to copy the manager.
    config_thread = std::thread(mod_config_thread, std::ref(*this));
}

ModManager::~ModManager() {
    // The end message has to go in before the join, which waits for the thread to finish so that
    // it can't touch members that are being destroyed.
    queue_config_message(ModConfigQueueEnd{});
    config_thread.join();
}

// The returned id is the type's position in content_types. Mods and containers store these ids, so
// entries must not be removed or reordered.
uint64_t ModManager::register_content_type(ContentTypeInfo info) {
    content_types.push_back(std::move(info));
    return content_types.size() - 1;
}

bool ModManager::register_container_type(const std::string& extension, const std::vector<uint64_t>& ids,
                                         bool requires_manifest) {
    // One unknown id rejects the whole registration before anything is stored, so content types
    // must be registered before the containers that name them.
    for (uint64_t id : ids) {
        if (id >= content_types.size()) return false;
    }
    if (extension.find('.') != std::string::npos) return false;
    // "nvm" is stored as ".nvm", the form std::filesystem::path::extension returns. emplace
    // doesn't overwrite, so a second registration of an extension returns false and the first one
    // stays.
    return container_types.emplace("." + extension, ContainerTypeInfo{ids, requires_manifest}).second;
}

// The first id gets 0, the next 1. A repeated id keeps its old index and uses up no number.
void ModManager::add_game_id(const std::string& game_id) { game_indices.emplace(game_id, game_indices.size()); }

// The config thread reads both paths while it writes; they change under the mod lock.
void ModManager::set_mods_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(mod_mutex);
    mods_config_path = path;
}

void ModManager::set_mod_config_directory(const std::filesystem::path& path) {
    std::lock_guard lock(mod_mutex);
    mod_config_directory = path;
}

void ModManager::close_mods() {
    std::lock_guard lock(mod_mutex);
    mod_ids.clear();
    mod_file_names.clear();
    // Pointers and references handed out by find_mod, get_mod_config, get_mod_config_schema and
    // get_mod_thumbnail for these mods end here.
    opened_mods.clear();
    mod_order.clear();
    mod_order_positions.clear();
    opened_mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
}

void ModManager::add_opened_mod(ModMetadata manifest, config::Config config, std::vector<size_t> indices,
                                std::vector<uint64_t> types, std::vector<uint8_t> thumbnail) {
    std::lock_guard lock(mod_mutex);
    // The index is taken before the append, and both maps are filled while the manifest still
    // holds its strings, since it is moved from further down. If an id or file name repeats, the
    // map keeps the earlier mod.
    const size_t index = opened_mods.size();
    mod_ids.emplace(manifest.mod_id, index);
    mod_file_names.emplace(manifest.mod_root_path.filename().native(), index);
    bool toggleable = true;
    // A single content type that forbids runtime toggling makes the whole mod non-toggleable; a
    // mod without types stays toggleable. The ids index content_types unchecked, so they must come
    // from register_content_type.
    for (uint64_t type : types) toggleable = toggleable && content_types[type].allow_runtime_toggle;
    opened_mods.emplace_back(std::move(manifest), std::move(config), std::move(indices), std::move(types),
                             std::move(thumbnail), toggleable);
    mod_order.push_back(index);
}

const OpenedMod* ModManager::find_mod(const std::string& mod_id) const {
    auto found = mod_ids.find(mod_id);
    return found == mod_ids.end() ? nullptr : &opened_mods[found->second];
}

// This and the other getters that take a mod_index do no range check; the caller must pass an
// index of a mod that is open.
std::string ModManager::get_mod_id(size_t mod_index) const { return opened_mods[mod_index].manifest.mod_id; }

std::string ModManager::get_mod_display_name(size_t mod_index) const {
    return opened_mods[mod_index].manifest.display_name;
}

std::filesystem::path ModManager::get_mod_path(size_t mod_index) const {
    return opened_mods[mod_index].manifest.mod_root_path;
}

Version ModManager::get_mod_version(size_t mod_index) const { return opened_mods[mod_index].manifest.version; }

std::pair<std::string, std::string> ModManager::get_mod_import_names(size_t mod_index, size_t import_index) const {
    const N64Vesk::TranslationContext& context = *opened_mods[mod_index].translation_context;
    // Two steps: the import record gives its own name and an index into the context's
    // dependencies, which supplies the first string of the pair.
    const N64Vesk::ImportRecord& import = context.imports[import_index];
    return {context.dependencies[import.dependency_index], import.name};
}

std::string ModManager::get_mod_id_from_filename(const std::filesystem::path& filename) const {
    // The map is keyed by the bare file name, so a path with a directory in front finds nothing
    // and gives an empty string.
    auto found = mod_file_names.find(filename.native());
    return found == mod_file_names.end() ? std::string() : opened_mods[found->second].manifest.mod_id;
}

std::filesystem::path ModManager::get_mod_path_by_id(const std::string& mod_id) const {
    const OpenedMod* mod = find_mod(mod_id);
    return mod ? mod->manifest.mod_root_path : std::filesystem::path();
}

size_t ModManager::get_mod_order_index(const std::string& mod_id) const {
    auto found = mod_ids.find(mod_id);
    if (found == mod_ids.end()) return no_position;
    // The result is a place in mod_order, not an index into opened_mods: with mod_order {2, 0, 1},
    // the mod at index 0 has position 1.
    for (size_t position = 0; position < mod_order.size(); ++position) {
        if (mod_order[position] == found->second) return position;
    }
    return no_position;
}

size_t ModManager::get_mod_order_position(size_t mod_index) const { return mod_order_positions[mod_index]; }

std::optional<ModSummary> ModManager::get_mod_details(const std::string& mod_id) const {
    const OpenedMod* mod = find_mod(mod_id);
    if (!mod) return std::nullopt;
    return summary_of(*mod);
}

// An unknown game gives -1, which has_game_index matches to no mod, so a filter on an unknown game
// yields nothing instead of everything.
int64_t ModManager::find_game_index(const std::string& game_id) const {
    auto found = game_indices.find(game_id);
    return found == game_indices.end() ? -1 : static_cast<int64_t>(found->second);
}

bool ModManager::has_game_index(const OpenedMod& mod, int64_t game_index) const {
    for (size_t index : mod.game_indices) {
        if (static_cast<int64_t>(index) == game_index) return true;
    }
    return false;
}

bool ModManager::is_mod_active(const std::string& mod_id) const {
    return enabled_mods.contains(mod_id) || auto_enabled_mods.contains(mod_id);
}

std::vector<ModSummary> ModManager::get_mod_details_for_game(const std::string& game_id) const {
    const int64_t game_index = find_game_index(game_id);
    std::vector<ModSummary> summaries;
    // Walking mod_order returns the summaries in mod order.
    for (size_t index : mod_order) {
        const OpenedMod& mod = opened_mods[index];
        // An empty game_id turns the filter off and takes in mods of all games.
        if (!game_id.empty() && !has_game_index(mod, game_index)) continue;
        summaries.push_back(summary_of(mod));
    }
    return summaries;
}

size_t ModManager::count_game_mods(const std::string& game_id, bool include_inactive) const {
    const int64_t game_index = find_game_index(game_id);
    size_t count = 0;
    for (const OpenedMod& mod : opened_mods) {
        if (!game_id.empty() && !has_game_index(mod, game_index)) continue;
        if (!mod.manifest.custom_gamemode) continue;
        // Mods enabled automatically count as active too.
        if (include_inactive || is_mod_active(mod.manifest.mod_id)) ++count;
    }
    return count;
}

const config::ConfigSchema& ModManager::get_mod_config_schema(const std::string& mod_id) const {
    const OpenedMod* mod = find_mod(mod_id);
    // The shared empty schema gives the returned reference something to bind to when the id is
    // unknown.
    return mod ? mod->config.get_schema() : empty_config_schema;
}

config::Config* ModManager::get_mod_config(const std::string& mod_id) {
    auto found = mod_ids.find(mod_id);
    return found == mod_ids.end() ? nullptr : &opened_mods[found->second].config;
}

const std::vector<uint8_t>& ModManager::get_mod_thumbnail(const std::string& mod_id) const {
    const OpenedMod* mod = find_mod(mod_id);
    return mod ? mod->thumbnail : empty_thumbnail;
}

bool ModManager::is_mod_enabled(const std::string& mod_id) const { return enabled_mods.contains(mod_id); }

bool ModManager::is_mod_auto_enabled(const std::string& mod_id) const { return auto_enabled_mods.contains(mod_id); }

bool ModManager::is_mod_blocked(const std::string& mod_id, const Version& version) const {
    auto found = mod_status_table.find(mod_id);
    // A listed mod with reason 0 is not blocked, whatever its version bound says.
    if (found == mod_status_table.end() || found->second.reason == 0) return false;
    const Version& bound = found->second.version_bound;
    if (bound.major == every_version && bound.minor == every_version && bound.patch == every_version &&
        bound.suffix.empty()) {
        return true;
    }
    // The bound itself is blocked: with a bound of 1.4.0, versions 1.3.9 and 1.4.0 are blocked and
    // 1.4.1 is not.
    return compare_versions(version, bound) <= 0;
}

int32_t ModManager::get_mod_status_reason(const std::string& mod_id) const {
    auto found = mod_status_table.find(mod_id);
    return found == mod_status_table.end() ? 0 : found->second.reason;
}

// Tests run from declaration to presence to version, so a dependency the mod never declared gives
// NotDeclared even when it is loaded.
DependencyStatus ModManager::get_dependency_status(size_t mod_index, const std::string& dependency_id) const {
    const ModMetadata& manifest = opened_mods[mod_index].manifest;
    auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) return DependencyStatus::NotDeclared;
    // Looks in loaded_mod_ids, not mod_ids: a dependency that is opened but not loaded counts as
    // Missing.
    auto loaded = loaded_mod_ids.find(dependency_id);
    if (loaded == loaded_mod_ids.end()) return DependencyStatus::Missing;
    const Version& required = manifest.dependencies[declared->second].version;
    // Newer versions are accepted. If 2.1.0 is required, 2.3.0 is Met and 2.0.9 is WrongVersion.
    return version_at_least(opened_mods[loaded->second].manifest.version, required) ? DependencyStatus::Met
                                                                                     : DependencyStatus::WrongVersion;
}

std::string ModManager::get_latest_game_mode() const {
    std::lock_guard lock(mod_mutex);
    // The copy is made while the lock is held, so the caller's string is unaffected by later
    // changes.
    return latest_game_mode;
}

} // namespace vesk::mods
