#pragma once
// vesk::config::Config: a named set of typed options with stored and pending values, change
// callbacks, dependencies and a JSON file. A Config holds no lock: a caller that uses one
// Config from several threads serialises the calls itself.
#include "vesk/config/config_schema.h"
#include "vesk/json_file.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vesk::config {

using OptionChangeCallback =
    std::function<void(const ConfigValue& new_value, const ConfigValue& old_value, OptionChangeContext context)>;
using OptionJsonReader = std::function<ConfigValue(const nlohmann::json& value)>;
using OptionJsonWriter = std::function<nlohmann::json(const ConfigValue& value)>;
using ConfigValidator = std::function<bool(const nlohmann::json& document)>;

// Refresh requests for one option, in the order they were queued (repeats kept).
struct ConfigOptionUpdate {
    uint64_t option_index = 0;
    std::vector<uint32_t> types; // ConfigOptionUpdateType values
};

class Config {
public:
    // A settings page's config: file id + ".json" in the application folder.
    Config(std::string name, std::string id, bool requires_confirmation);
    // A mod's config: name "Mod Config", stored under "mod_config".
    Config();

    // The file is id + ".json"; a mod's id has path separators, ":", "%" and control bytes
    // percent-escaped so its file lies directly in "mod_config".
    void set_id(const std::string& id);
    void set_mod_version(const std::string& version);
    const std::string& get_name() const { return name_; }
    const std::string& get_id() const { return id_; }
    const std::string& get_file_name() const { return file_name_; }
    const std::string& get_mod_version() const { return mod_version_; }
    bool get_requires_confirmation() const { return requires_confirmation_; }
    bool get_is_mod_config() const { return is_mod_config_; }

    // ---- Schema (before load) ----
    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const EnumOptions& options, uint32_t default_value, bool hidden = false);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description, double min,
                           double max, double step, int32_t precision, bool percent, double default_value,
                           bool hidden = false);
    // 0 to 100 in steps of 1, no decimals, shown as a percentage.
    void add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                            double default_value, bool hidden = false);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden = false);
    // Option id is disabled (hidden) while option dependency_id has one of values.
    void add_option_disable_dependency(const std::string& id, const std::string& dependency_id,
                                       const std::vector<ConfigValue>& values);
    void add_option_disable_dependency(const std::string& id, const std::string& dependency_id,
                                       std::initializer_list<uint32_t> enum_values);
    void add_option_hide_dependency(const std::string& id, const std::string& dependency_id,
                                    const std::vector<ConfigValue>& values);
    void add_option_hide_dependency(const std::string& id, const std::string& dependency_id,
                                    std::initializer_list<uint32_t> enum_values);
    void add_option_change_callback(const std::string& id, OptionChangeCallback callback);
    void set_option_json_reader(const std::string& id, OptionJsonReader reader);
    void set_option_json_writer(const std::string& id, OptionJsonWriter writer);
    ConfigSchema& get_schema() { return schema_; }
    const ConfigSchema& get_schema() const { return schema_; }

    // ---- Queries ----
    // Throws std::out_of_range for an index past the end or an unknown id.
    const ConfigOption& get_option(uint64_t index) const;
    const ConfigOption& get_option_by_id(const std::string& id) const;
    bool has_option(const std::string& id) const;
    ConfigValue get_option_default_value(const std::string& id) const;
    ConfigValue get_option_value(const std::string& id) const;      // stored
    ConfigValue get_temp_option_value(const std::string& id) const; // pending
    bool has_unapplied_changes() const { return !modified_options_.empty(); }
    bool is_option_disabled(uint64_t index) const;
    bool is_option_hidden(uint64_t index) const;
    bool is_enum_value_disabled(uint64_t index, uint32_t value) const;
    std::string get_option_status_text(uint64_t index) const;

    // ---- Changes ----
    // Writes the current value (pending with confirmation, stored without).
    void set_option_value(const std::string& id, const ConfigValue& value);
    void apply_pending_value(const ConfigOption& option);
    void apply_pending_value_by_id(const std::string& id);
    void revert_pending_values();
    void set_option_disabled(const std::string& id, bool disabled);
    void set_option_status_text(const std::string& id, const std::string& text);
    void set_option_description(const std::string& id, const std::string& text);
    void set_enum_value_disabled(const std::string& id, uint32_t value, bool disabled);

    void update_modified_state(const std::string& id);
    void run_option_change_callback(const std::string& id, const ConfigValue& new_value, const ConfigValue& old_value,
                                    OptionChangeContext context);
    void update_option_dependencies(uint64_t index);
    void queue_option_update(uint64_t index, ConfigOptionUpdateType type);

    // The option page reads the queue once per frame and then clears it.
    const std::vector<ConfigOptionUpdate>& get_option_update_queue() const { return option_update_queue_; }
    void clear_option_update_queue() { option_update_queue_.clear(); }

    // ---- File ----
    // Reads the file, else its ".bak", else keeps the defaults (and writes them for a settings
    // page). False only when validator rejected the document.
    bool load(const ConfigValidator& validator);
    // Applies pending values and writes the file; true when it was written and moved into place.
    bool save();
    nlohmann::json to_json() const;
    nlohmann::json values_to_json() const;
    ConfigValue option_value_from_json(const nlohmann::json& value, const ConfigOption& option) const;
    // The crash-safe write through ".temp" and ".bak"; runs save_callback whatever the result.
    bool write_json_file(const nlohmann::json& document);

    std::function<void()> load_callback; // after a load that read a file
    std::function<void()> save_callback; // after every attempt to write the file

private:
    const uint64_t* find_index(const std::string& id) const;
    void add_dependency_by_id(ConfigOptionDependencies& table, const std::string& id, const std::string& dependency_id,
                              const std::vector<ConfigValue>& values);
    ConfigValue current_value(const ConfigOption& option) const;

    std::string name_;
    std::string id_;
    bool requires_confirmation_ = false;
    bool is_mod_config_ = false;
    std::string file_name_;
    std::string mod_version_;
    ConfigSchema schema_;
    std::unordered_map<std::string, ConfigValue> stored_values_;
    std::unordered_map<std::string, ConfigValue> pending_values_;
    std::unordered_set<uint64_t> modified_options_;
    std::unordered_map<uint64_t, OptionChangeCallback> option_change_callbacks_;
    std::vector<ConfigOptionUpdate> option_update_queue_;
    std::unordered_set<uint64_t> disabled_options_;
    std::unordered_set<uint64_t> hidden_options_;
    std::unordered_map<uint64_t, std::string> option_status_texts_;
    std::unordered_map<uint64_t, std::unordered_set<uint32_t>> disabled_enum_values_;
    std::unordered_map<std::string, OptionJsonReader> option_json_readers_;
    std::unordered_map<std::string, OptionJsonWriter> option_json_writers_;
};

// The application folder, or its "mod_config" folder for mod configurations.
std::filesystem::path get_config_directory(bool is_mod_config);
// Parses one JSON value from a file stream and closes it (vesk/json_file.h).
using vesk::read_json_file;

} // namespace vesk::config
