/*
 * Offers the mod system to the rest of the program as free functions over one shared ModManager.
 * Most calls go through locked, which holds mod_mutex() while a lambda runs on the manager and
 * passes its result back. initialize_mods has to run before scan_mods, as it creates the folders
 * and sets the paths that scanning and loading use. A few functions skip that lock because they
 * wait for the config thread or rely on the manager's own locks.
 */
#include "vesk/mod_facade.h"

#include "N64Vesk/instruction.h"
#include "mod_state.h"
#include "vesk/config_path.h"
#include "vesk/mod_install.h"

#include <cstdio>
#include <limits>
#include <memory>

namespace vesk::mods {

// A function-local static is built on first use, even when several threads arrive together, and
// lives until the program exits.
ModManager& mod_manager() {
    static const std::unique_ptr<ModManager> instance = std::make_unique<ModManager>();
    return *instance;
}

// This is not the mod_mutex member inside ModManager, which its methods lock separately. It is not
// recursive, so code running under it, such as a content type callback started by enable_mod, must
// use the ModManager it is given and not call back into these functions. It is created before the
// manager and so destroyed after it.
std::mutex& mod_mutex() {
    static std::mutex mutex;
    return mutex;
}

namespace {

// Both exist before the program entry runs.
[[maybe_unused]] ModManager& created_at_start = (mod_mutex(), mod_manager());

// decltype(auto) lets a lambda that declares a reference return type pass the reference through.
// Other lambdas return by value, and that copy is made before the lock is released.
template <typename Call>
decltype(auto) locked(Call call) {
    std::lock_guard lock(mod_mutex());
    return call(mod_manager());
}

} // namespace

void initialize_mods() {
    // Mod code is decoded as plain instructions.
    N64Vesk::disable_pseudo_instructions();
    const std::filesystem::path folder = get_config_path();
    // create_directories accepts folders that already exist but throws if one cannot be made.
    // Interrupted installs are dealt with last, once the folders and paths are in place.
    std::filesystem::create_directories(folder / "mods");
    std::filesystem::create_directories(folder / "mod_config");
    mod_manager().set_mods_config_path(folder / "mods.json");
    mod_manager().set_mod_config_directory(folder / "mod_config");
    recover_interrupted_installs();
}

void scan_mods() {
    // The scan waits for the config thread through flush_config while this lock is held, so that
    // thread must not take mod_mutex(). It gets by with the manager's own locks.
    const std::vector<ModOpenError> errors = locked([](ModManager& m) { return m.scan_mods_folder(get_mods_directory()); });
    for (const ModOpenError& error : errors) {
        std::printf("Error opening mod %s: %s (%s)\n", error.mod_path.c_str(), mod_open_status_to_string(error.status).c_str(),
                    error.error_param.c_str());
    }
    // Has to follow the scan, because saved ids are matched against the mods now opened. It locks
    // the manager's own mutex where needed.
    mod_manager().load_mods_config();
}

// Waits for the config thread without holding mod_mutex(), so other threads can go on using the
// mods meanwhile.
void flush_mod_config() { mod_manager().flush_config(); }

std::filesystem::path get_mods_directory() { return get_config_path() / "mods"; }

// Codes outside 1 to 3, including 0, get the general text.
const char* get_mod_status_reason_text(int32_t reason) {
    switch (reason) {
    case 1: return "This mod has already been integrated into the game";
    case 2: return "This version of the mod is known to cause issues. Please update it";
    case 3: return "This mod is known to cause issues. Please uninstall it";
    default: return "Reason is unknown";
    }
}

void close_mods() {
    locked([](ModManager& m) { m.close_mods(); });
}

uint64_t register_mod_content_type(const ContentTypeInfo& info) {
    return locked([&](ModManager& m) { return m.register_content_type(info); });
}

bool register_mod_container_type(const std::string& extension, const std::vector<uint64_t>& content_types,
                                 bool requires_manifest) {
    return locked([&](ModManager& m) { return m.register_container_type(extension, content_types, requires_manifest); });
}

// Passes true for save, so a change made here is written to the config file, unlike the calls made
// by load_mods_config.
void enable_mod(const std::string& mod_id, bool enabled) {
    locked([&](ModManager& m) { m.enable_mod(mod_id, enabled, true); });
}

bool is_mod_enabled(const std::string& mod_id) {
    return locked([&](ModManager& m) { return m.is_mod_enabled(mod_id); });
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    return locked([&](ModManager& m) { return m.is_mod_auto_enabled(mod_id); });
}

// False for a mod that is not there, and otherwise true from the given version upwards.
bool is_mod_version_available(const std::string& mod_id, const Version& version) {
    return locked([&](ModManager& m) {
        const std::optional<ModSummary> details = m.get_mod_details(mod_id);
        return details && version_at_least(details->version, version);
    });
}

bool is_mod_blocked(const std::string& mod_id, const Version& version) {
    return locked([&](ModManager& m) { return m.is_mod_blocked(mod_id, version); });
}

bool is_mod_game_registered(const std::string& mod_game_id) {
    return locked([&](ModManager& m) { return m.has_game_id(mod_game_id); });
}

int32_t get_mod_status_reason(const std::string& mod_id) {
    return locked([&](ModManager& m) { return m.get_mod_status_reason(mod_id); });
}

// The manager answers with the largest size_t for an id it cannot place.
bool has_mod(const std::string& mod_id) {
    return locked([&](ModManager& m) { return m.get_mod_order_index(mod_id) != std::numeric_limits<size_t>::max(); });
}

std::string get_latest_game_mode() {
    return locked([](ModManager& m) { return m.get_latest_game_mode(); });
}

std::string get_mod_id_from_filename(const std::filesystem::path& filename) {
    return locked([&](ModManager& m) { return m.get_mod_id_from_filename(filename); });
}

std::filesystem::path get_mod_path_by_id(const std::string& mod_id) {
    return locked([&](ModManager& m) { return m.get_mod_path_by_id(mod_id); });
}

// The cast turns the manager's "not found" value, the largest size_t, into -1.
int64_t get_mod_order_index(const std::string& mod_id) {
    return locked([&](ModManager& m) { return static_cast<int64_t>(m.get_mod_order_index(mod_id)); });
}

// The summary is returned by value, so it can be used after the lock is gone.
std::optional<ModSummary> get_mod_details(const std::string& mod_id) {
    return locked([&](ModManager& m) { return m.get_mod_details(mod_id); });
}

std::vector<ModSummary> get_mod_details_for_game(const std::string& game_id) {
    return locked([&](ModManager& m) { return m.get_mod_details_for_game(game_id); });
}

uint64_t count_game_mods(const std::string& game_id, bool include_inactive) {
    return locked([&](ModManager& m) { return m.count_game_mods(game_id, include_inactive); });
}

void set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t index) {
    locked([&](ModManager& m) { m.set_mod_index(game_id, mod_id, index); });
}

DependencyStatus get_dependency_status(uint64_t mod_index, const std::string& dependency_id) {
    return locked([&](ModManager& m) { return m.get_dependency_status(mod_index, dependency_id); });
}

// A mod index is a place in the list of opened mods, so one kept from before a new scan may mean
// another mod.
std::string get_mod_id(uint64_t mod_index) {
    return locked([&](ModManager& m) { return m.get_mod_id(mod_index); });
}

std::string get_mod_display_name(uint64_t mod_index) {
    return locked([&](ModManager& m) { return m.get_mod_display_name(mod_index); });
}

std::filesystem::path get_mod_path(uint64_t mod_index) {
    return locked([&](ModManager& m) { return m.get_mod_path(mod_index); });
}

Version get_mod_version(uint64_t mod_index) {
    return locked([&](ModManager& m) { return m.get_mod_version(mod_index); });
}

std::pair<std::string, std::string> get_mod_import_names(uint64_t mod_index, uint64_t import_index) {
    return locked([&](ModManager& m) { return m.get_mod_import_names(mod_index, import_index); });
}

// The return type is spelled out because the lambda would otherwise return a copy, and the
// function a reference to a temporary. The lock covers the lookup but not later reads through the
// reference.
const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) {
    return locked([&](ModManager& m) -> const config::ConfigSchema& { return m.get_mod_config_schema(mod_id); });
}

const std::vector<uint8_t>& get_mod_thumbnail(const std::string& mod_id) {
    return locked([&](ModManager& m) -> const std::vector<uint8_t>& { return m.get_mod_thumbnail(mod_id); });
}

// A second lock, for the option values alone. It is recursive, so a thread that holds it can call
// functions that take it again.
std::recursive_mutex& get_mod_config_mutex() { return mod_manager().get_mod_config_mutex(); }

// The pointer is used after the lock here has ended. Hold get_mod_config_mutex() while reading or
// changing values through it, since the config thread reads them under that mutex.
config::Config* get_mod_config(const std::string& mod_id) {
    return locked([&](ModManager& m) { return m.get_mod_config(mod_id); });
}

// Takes mod_mutex() first and the config mutex inside the manager second.
config::ConfigValue get_mod_config_value(uint64_t mod_index, const std::string& option_id) {
    return locked([&](ModManager& m) { return m.get_mod_config_value(mod_index, option_id); });
}

} // namespace vesk::mods
