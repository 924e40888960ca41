#pragma once
// The mod registry: registered content and container types and games, the opened mods with
// their lookups, the user's order and enabled sets, "mods.json" and the configuration thread
// that writes it. Callers from outside go through the mod facade, which serialises them.
#include "vesk/config/config.h"
#include "vesk/game_entry.h"
#include "vesk/mod_code.h"
#include "vesk/mod_config_queue.h"
#include "vesk/mod_manifest.h"
#include "vesk/mod_status.h"
#include "vesk/version.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <array>

namespace N64Vesk {
struct TranslationContext;
struct Trampoline;
} // namespace N64Vesk

namespace vesk::mods {

class ModManager;
struct OpenedMod;

struct ContentTypeInfo {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    // The texture pack reader finds its file in any letter case; so does the content check.
    bool content_filename_ignores_case = false;
    std::function<void(ModManager&, OpenedMod&)> on_enabled{};
    std::function<void(ModManager&, OpenedMod&)> on_disabled{};
    std::function<void(ModManager&)> on_reordered{};
};

struct ContainerTypeInfo {
    std::vector<uint64_t> supported_content_types; // empty: every content type
    bool requires_manifest = true;
};

// A known-mod notice. A bound of 0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF without suffix stands for
// every version; otherwise it is the newest affected one.
struct ModStatusEntry {
    int32_t reason = 0; // 0 none, 1 integrated into the game, 2 this version has issues, 3 the mod has issues
    Version version_bound;
};

enum class DependencyStatus : int32_t {
    Met = 0,          // loaded in at least the required version
    NotDeclared = 1,  // the asking mod does not declare it
    Missing = 2,      // declared, but not part of the current load
    WrongVersion = 3, // loaded in an older version than required
};

struct ModSummary {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    bool runtime_toggleable = true;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// One failure of a folder scan.
struct ModOpenError {
    std::filesystem::path mod_path; // for an archive held in memory, its mod id
    ModOpenStatus status = ModOpenStatus::Good;
    std::string error_param;
};

// A mod whose code could not be loaded at boot.
struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadStatus error = ModLoadStatus::Good;
    std::string error_param;
};

struct OpenedMod {
    OpenedMod(ModMetadata manifest, config::Config config, std::vector<size_t> game_indices,
              std::vector<uint64_t> content_types, std::vector<uint8_t> thumbnail, bool runtime_toggleable);
    OpenedMod(OpenedMod&&) noexcept;
    OpenedMod& operator=(OpenedMod&&) noexcept;
    ~OpenedMod();

    ModMetadata manifest;
    config::Config config; // read and changed under the manager's configuration-value lock
    std::unique_ptr<N64Vesk::TranslationContext> translation_context;
    std::vector<uint64_t> content_types; // the content types found in the container
    std::vector<uint8_t> thumbnail;
    std::vector<size_t> game_indices; // of the manifest's game ids, in manifest order
    bool runtime_toggleable = true;
    // Filled when a load reads the mod's symbols.
    std::vector<uint32_t> section_load_addresses; // per section of the translation context
    std::unordered_map<std::string, size_t> exports_by_name; // to function index
    std::unordered_map<std::string, size_t> events_by_name;  // to the mod's own event index
    // Filled when a load gives the mod its code.
    const CompiledCodeTable* compiled_code_table = nullptr; // from the manager's registry
    std::unordered_map<std::string, TranslatedFunction*> native_library_exports;
    std::vector<ModLibrary> loaded_native_libraries; // every library tried, kept until the mod goes
    std::unique_ptr<ModCodeHandle> code_handle;      // always good while installed

    // An export of the mod's code or of its manifest's libraries; needs the code handle.
    bool find_export(const std::string& name, GenericFunction& out) const;
    // The global index of one of the mod's events; needs the code handle.
    bool find_event(const std::string& name, uint64_t& out) const;
    // One library of the manifest, from the container's folder: its exports join
    // native_library_exports.
    CodeLoadStatus load_native_library(const NativeLibraryManifest& entry, std::string& detail);
};

// A hooked base function: (section ROM address, function address, at return).
struct HookKey {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    friend auto operator<=>(const HookKey&, const HookKey&) = default;
};

// Each base function whose table row holds a patch function -> (patch section, patch function).
using BasePatchTable = std::unordered_map<TranslatedFunction*, std::pair<uint64_t, uint64_t>>;

// A hooked place the pipeline hands to base-function patching.
struct BaseHookRecord {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    uint64_t slot = 0;
};

// A base function redirected to a mod function: its first bytes as they were, and the mod.
struct PatchedFunction {
    std::array<uint8_t, 16> saved{}; // the redirect window
    std::string mod_id;
};

// Ends the process with the fatal message of a call into an optional dependency that is not
// loaded; bound holds the import index in its upper and the importing mod in its lower 32 bits.
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, CpuContext* ctx, uint64_t bound);

// True when have is version need or newer; suffixes take no part.
bool version_at_least(const Version& have, const Version& need);

class ModManager {
public:
    // Registers "mod_syms.bin", "patch.bps" and ".nvm" and starts the configuration thread,
    // which waits through wait (the steady clock when null).
    explicit ModManager(std::unique_ptr<ModConfigWait> wait = nullptr);
    // Ends the configuration thread after it wrote what is pending.
    ~ModManager();
    ModManager(const ModManager&) = delete;
    ModManager& operator=(const ModManager&) = delete;

    // ---- Registration (before the first scan) ----
    uint64_t register_content_type(ContentTypeInfo info);
    // False, storing nothing, for an unknown content type id, an extension holding a "." or
    // one already registered.
    bool register_container_type(const std::string& extension, const std::vector<uint64_t>& content_types,
                                 bool requires_manifest);
    // An id given again keeps its first index.
    void add_game_id(const std::string& game_id);
    bool has_game_id(const std::string& game_id) const { return game_indices.contains(game_id); }
    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);

    // ---- Discovery and opening ----
    // Writes pending state, empties the registry and opens every container and folder of
    // mods_folder; the failures in the order found.
    std::vector<ModOpenError> scan_mods_folder(const std::filesystem::path& mods_folder);
    ModOpenStatus open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                     const std::vector<uint64_t>& supported_content_types, bool requires_manifest);
    ModOpenStatus open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                       const std::vector<uint64_t>& supported_content_types, bool requires_manifest);
    ModOpenStatus open_mod(ModMetadata& manifest, std::string& error_param,
                           const std::vector<uint64_t>& supported_content_types, bool requires_manifest);
    void close_mods();

    // ---- Opened mods (an opened index must be below the number of opened mods) ----
    std::string get_mod_id(size_t mod_index) const;
    std::string get_mod_display_name(size_t mod_index) const;
    std::filesystem::path get_mod_path(size_t mod_index) const;
    Version get_mod_version(size_t mod_index) const;
    // (dependency mod id, imported function name) of one import of the mod's symbol file.
    std::pair<std::string, std::string> get_mod_import_names(size_t mod_index, size_t import_index) const;
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    std::filesystem::path get_mod_path_by_id(const std::string& mod_id) const;
    // All bits set for an id no opened mod has.
    size_t get_mod_order_index(const std::string& mod_id) const;
    size_t get_mod_order_position(size_t mod_index) const;
    std::optional<ModSummary> get_mod_details(const std::string& mod_id) const;
    // In mod order; an empty game id lists every mod.
    std::vector<ModSummary> get_mod_details_for_game(const std::string& game_id) const;
    // Custom game mode mods of the game (every game when empty), active ones only unless
    // include_inactive.
    size_t count_game_mods(const std::string& game_id, bool include_inactive) const;
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    config::Config* get_mod_config(const std::string& mod_id);
    // Held around every read or change of a mod configuration's values once other threads run.
    std::recursive_mutex& get_mod_config_mutex() const { return mod_config_mutex; }
    const std::vector<uint8_t>& get_mod_thumbnail(const std::string& mod_id) const;

    // ---- State sets and notices ----
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    bool is_mod_blocked(const std::string& mod_id, const Version& version) const;
    int32_t get_mod_status_reason(const std::string& mod_id) const;
    DependencyStatus get_dependency_status(size_t mod_index, const std::string& dependency_id) const;
    std::string get_latest_game_mode() const;

    // ---- Enabling and order ----
    // Applies "mods.json" (or its backup) after a scan.
    void load_mods_config();
    // With save, queues a write of "mods.json" for every call that may switch the mod.
    void enable_mod(const std::string& mod_id, bool enabled, bool save);
    // Moves the mod to position among the mods of game_id (all mods when empty).
    void set_mod_index(const std::string& game_id, const std::string& mod_id, size_t position);

    // ---- Configuration values ----
    void set_latest_game_mode(const std::string& game_mode_id);
    // The empty value for an index past the opened mods or an option the mod lacks.
    config::ConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id) const;
    config::ConfigValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id) const;
    // Asks for a write of the mod's stored configuration file.
    void save_mod_config(const std::string& mod_id);
    // Writes every change still waiting for the configuration thread, and returns once written.
    void flush_config();

    // ---- Loading (on the game start thread, under the runtime's mod mutex) ----
    // Selects the game's active mods, checks their program versions, applies the one ROM patch,
    // checks dependencies, places the code mods' sections, sizes the event and hook tables and
    // gives every code mod its code. An empty result keeps the load in force, and a later call fails;
    // any failure undoes the load, the ROM patch included, and lists the failing stage's errors.
    // ram_used is the guest memory above load_address the mod code takes.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, const std::string& game_mode_id, uint8_t* rdram,
                                               uint32_t load_address, uint32_t& ram_used);
    // 0, or MinimumVeskVersionNotMet with the minimum version; a passing mod's content types
    // are enabled for the load.
    ModLoadStatus check_minimum_vesk_version(OpenedMod& mod, std::string& detail);
    // The required dependencies the load lacks or holds in an older version.
    void check_dependencies(OpenedMod& mod, std::vector<std::pair<ModLoadStatus, std::string>>& errors);
    void unload_mods();
    // Reads the mod's symbol and code files, places its sections in guest memory from
    // load_address and applies its data relocations; size is the guest memory taken, the gap
    // after the last section included. Nothing is written unless the whole mod fits below the
    // top of the committed guest memory. The map gives each base section's number by its ROM
    // address: the mod's references into the game name sections by number.
    CodeLoadStatus load_mod_symbols(OpenedMod& mod, uint8_t* rdram,
                                    const std::unordered_map<uint32_t, uint16_t>& section_number_map,
                                    uint32_t load_address, bool rom_view_present, uint32_t& size);
    // Gives the mod its code handle (compiled-in, its ".offline.nvm" library, or a live
    // translation), loads its manifest's libraries and enters its functions into the function
    // lookup at their loaded addresses.
    CodeLoadStatus init_mod_code(OpenedMod& mod, uint32_t base_event_index, std::string& detail);
    // Binds the mod's calls into the game, its imports, callbacks, hooks and section addresses,
    // then redirects the base functions it replaces.
    CodeLoadStatus resolve_code_dependencies(OpenedMod& mod, size_t mod_index, const BasePatchTable& base_patches,
                                             std::string& detail);
    // Translates the hooked base functions again with their hooks and redirects them; records in
    // any order. Failures are appended. The translation reads rom_view, the image before any
    // patch, where it lies: it holds the bytes while it runs and gives them back.
    void patch_base_functions(std::vector<ModLoadErrorDetails>& errors, const std::vector<BaseHookRecord>& records,
                              const std::unordered_map<uint32_t, uint16_t>& section_index_map,
                              const BasePatchTable& base_patches, std::vector<uint8_t>& rom_view);
    // Code compiled into the program for the mod whose files have this key (mod_code_key);
    // the table must outlive the manager.
    void register_compiled_code(uint64_t key, const CompiledCodeTable& table);

private:
    friend struct ModManagerTestAccess;
    friend void mod_config_thread(ModManager& manager);
    friend void on_code_mod_enabled(ModManager& manager, OpenedMod& mod);

    std::vector<ModLoadErrorDetails> end_load(std::vector<ModLoadErrorDetails> errors);
    // The stages of load_mods, in order; each appends its failures to errors.
    std::vector<size_t> select_mods(size_t game_index, const std::string& game_mode_id,
                                    std::vector<ModLoadErrorDetails>& errors);
    void apply_rom_patch(const std::vector<size_t>& load_list, std::vector<ModLoadErrorDetails>& errors);
    void check_load_dependencies(const std::vector<size_t>& load_list, std::vector<ModLoadErrorDetails>& errors);
    // Each code mod's first event index, by opened index.
    std::vector<uint32_t> place_code_mods(uint8_t* rdram, uint32_t load_address, bool rom_view_present,
                                          uint32_t& ram_used, std::vector<ModLoadErrorDetails>& errors);
    void size_event_and_hook_tables();
    void create_code_handles(const std::vector<uint32_t>& base_event_indices,
                             std::vector<ModLoadErrorDetails>& errors);
    void link_code_mods(const BasePatchTable& base_patches, std::vector<ModLoadErrorDetails>& errors);
    void hook_base_functions(const GameEntry& game, std::vector<uint8_t>& callback_view,
                             const BasePatchTable& base_patches, std::vector<ModLoadErrorDetails>& errors);
    CodeLoadStatus replace_base_functions(const OpenedMod& mod, const BasePatchTable& base_patches,
                                          std::string& detail);
    // Puts back every function this load redirected, replaced or hooked.
    void restore_redirects();
    void add_opened_mod(ModMetadata manifest, config::Config config, std::vector<size_t> game_indices,
                        std::vector<uint64_t> content_types, std::vector<uint8_t> thumbnail);
    const OpenedMod* find_mod(const std::string& mod_id) const;
    bool is_mod_active(const std::string& mod_id) const;
    bool has_game_index(const OpenedMod& mod, int64_t game_index) const;
    int64_t find_game_index(const std::string& game_id) const;
    void rebuild_mod_order_positions();
    // Required, not blocked dependencies of mod_id and of theirs, added to into.
    void collect_required_dependencies(const std::string& mod_id, std::unordered_set<std::string>& into,
                                       bool run_enable_callbacks);
    void run_enabled_callbacks(OpenedMod& mod);
    void run_disabled_callbacks(OpenedMod& mod);
    void queue_config_message(ModConfigQueueVariant message);
    // Writes what the configuration thread gathered: the mods' files, then "mods.json".
    void write_config_snapshot(std::unordered_set<std::string>& pending_mod_saves, bool& mods_config_pending);

    std::vector<ContentTypeInfo> content_types;
    std::map<std::string, ContainerTypeInfo> container_types;
    std::unordered_map<std::string, size_t> game_indices;
    std::vector<OpenedMod> opened_mods;
    std::unordered_map<std::string, size_t> mod_ids;
    std::unordered_map<std::string, size_t> mod_file_names;
    std::vector<size_t> mod_order;
    std::vector<size_t> mod_order_positions;
    mutable std::mutex mod_mutex;
    std::unordered_set<std::string> opened_mod_ids;
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    std::unordered_map<std::string, ModStatusEntry> mod_status_table;
    std::unordered_map<std::string, size_t> loaded_mod_ids;
    std::vector<size_t> code_mods;
    std::unique_ptr<ModConfigWait> config_wait;
    ModConfigQueue config_queue;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    mutable std::recursive_mutex mod_config_mutex;
    config::ConfigSchema empty_config_schema;
    std::vector<uint8_t> empty_thumbnail;
    uint64_t code_content_type = 0;
    uint64_t patch_content_type = 0;
    int64_t active_game_index = -1;
    uint64_t next_event_index = 0;          // base events, then each code mod's events
    std::map<HookKey, size_t> hook_table;   // to hook slot, numbered in the order first met
    std::vector<bool> served_hooks;         // per hook slot: a replacing mod function runs it
    std::unordered_map<uint64_t, const CompiledCodeTable*> compiled_code_tables;
    std::vector<N64Vesk::Trampoline> trampolines; // made while linking, freed by unload_mods
    // Replaced base functions of the current load.
    std::unordered_map<TranslatedFunction*, PatchedFunction> patched_functions;
    // Hooked functions redirected into the patch handles, with their bytes from before.
    std::vector<std::pair<TranslatedFunction*, std::array<uint8_t, 16>>> hook_redirects;
    std::unique_ptr<ModCodeHandle> base_patch_handle;           // hooked base functions
    std::unique_ptr<ModCodeHandle> patch_function_patch_handle; // hooked patch functions
    // The ROM image before this load's patch, until the load succeeds or is undone.
    std::optional<std::vector<uint8_t>> unpatched_rom;
    std::string latest_game_mode;
    std::thread config_thread; // last: it starts once everything it reads exists
};

// Body of the configuration thread.
void mod_config_thread(ModManager& manager);

// "mods.json": false when neither the file nor its backup could be read; outputs then untouched.
bool parse_mods_config(const std::filesystem::path& path, std::string& latest_game_mode,
                       std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order);
// True when the file was written and put in place; otherwise the file and its backup stay.
bool save_mods_config(const std::filesystem::path& path, const std::string& latest_game_mode,
                      const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order);

// on_enabled of "mod_syms.bin": a mod of the current load joins the code mods.
void on_code_mod_enabled(ModManager& manager, OpenedMod& mod);

} // namespace vesk::mods
