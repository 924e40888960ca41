/*
 * Keeps a set of typed options, their values and the state shown for them, such as disabled or
 * hidden. Options are added first, because callbacks and dependencies are looked up by id and
 * dropped when the id is unknown. A change writes the stored value, or a pending one when the
 * config requires confirmation, then runs the option's callback and re-evaluates the options that
 * depend on it. Pending values are later applied to the stored ones or reverted from them. Changes
 * of state and text are collected in one queue, with options identified by their schema index.
 */
#include "vesk/config/config.h"

#include <stdexcept>
#include <utility>

namespace vesk::config {

namespace {

// The type must match the alternative held in data, or std::get throws std::bad_variant_access.
// None has no data to read and yields a default-constructed value.
ConfigValue default_value_of(const ConfigOption& option) {
    switch (option.type) {
    case ConfigOptionType::Enum:
        return std::get<ConfigOptionEnumData>(option.data).default_value;
    case ConfigOptionType::Number:
        return std::get<ConfigOptionNumberData>(option.data).default_value;
    case ConfigOptionType::String:
        return std::get<ConfigOptionStringData>(option.data).default_value;
    case ConfigOptionType::Bool:
        return std::get<ConfigOptionBoolData>(option.data).default_value;
    case ConfigOptionType::None:
        break;
    }
    return {};
}

std::vector<ConfigValue> enum_values(std::initializer_list<uint32_t> values) {
    return std::vector<ConfigValue>(values.begin(), values.end());
}

// A mod id is free text from its manifest. Its file must lie directly in the folder, so
// separators, ":", "%" and control bytes are percent-escaped ("." and ".." gain ".json").
std::string mod_file_name(const std::string& id) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name;
    for (char c : id) {
        // Where char is signed, bytes from 0x80 up, as in UTF-8 text, would be negative, pass the
        // < 0x20 test and index hex below zero. Unsigned, they are copied unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':' || c == '%') {
            name += '%';
            // The id "a/b" becomes "a%2Fb.json". As "%" is escaped too, the id "a%2Fb" becomes
            // "a%252Fb.json", and the two keep separate files.
            name += hex[byte >> 4];
            name += hex[byte & 0xF];
        } else {
            name += c;
        }
    }
    return name + ".json";
}

} // namespace

Config::Config(std::string name, std::string id, bool requires_confirmation)
    : name_(std::move(name)), requires_confirmation_(requires_confirmation) {
    set_id(id);
}

// is_mod_config_ is initialised before the body calls set_id, which picks the file name rule by
// it. A later set_id replaces the id and the file name together.
Config::Config() : name_("Mod Config"), is_mod_config_(true) { set_id(""); }

// The id of a config that is not a mod's goes into the file name unescaped, so it must already be
// valid there.
void Config::set_id(const std::string& id) {
    id_ = id;
    file_name_ = is_mod_config_ ? mod_file_name(id) : id + ".json";
}

void Config::set_mod_version(const std::string& version) { mod_version_ = version; }

// ---- Schema ----

void Config::add_option(const ConfigOption& option) {
    schema_.options.push_back(option);
    // Taken after the push, so it names the new entry. A repeated id leaves the older option in
    // the list but points lookups at the newer one.
    schema_.option_index_by_id[option.id] = schema_.options.size() - 1;
    // The default also replaces a value set earlier under this id. With confirmation the pending
    // entry must exist from the start, because set_option_value ignores an option without one.
    ConfigValue value = default_value_of(option);
    if (requires_confirmation_) {
        pending_values_[option.id] = value;
    }
    stored_values_[option.id] = std::move(value);
}

void Config::add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                             const EnumOptions& options, uint32_t default_value, bool hidden) {
    add_option(ConfigOption{.id = id,
                            .name = name,
                            .description = description,
                            .hidden = hidden,
                            .type = ConfigOptionType::Enum,
                            .data = ConfigOptionEnumData{.options = options, .default_value = default_value}});
}

void Config::add_number_option(const std::string& id, const std::string& name, const std::string& description,
                               double min, double max, double step, int32_t precision, bool percent,
                               double default_value, bool hidden) {
    add_option(ConfigOption{.id = id,
                            .name = name,
                            .description = description,
                            .hidden = hidden,
                            .type = ConfigOptionType::Number,
                            .data = ConfigOptionNumberData{.min = min,
                                                           .max = max,
                                                           .step = step,
                                                           .precision = precision,
                                                           .percent = percent,
                                                           .default_value = default_value}});
}

void Config::add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                                double default_value, bool hidden) {
    // The value lies on a scale of 0 to 100 in whole steps, so a default of one half is 50, not
    // 0.5.
    add_number_option(id, name, description, 0.0, 100.0, 1.0, 0, true, default_value, hidden);
}

void Config::add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                             bool default_value, bool hidden) {
    add_option(ConfigOption{.id = id,
                            .name = name,
                            .description = description,
                            .hidden = hidden,
                            .type = ConfigOptionType::Bool,
                            .data = ConfigOptionBoolData{.default_value = default_value}});
}

// Both options must have been added by now, else the dependency is dropped without notice.
// Recording it leaves the dependent's state alone until update_option_dependencies runs for the
// option it depends on.
void Config::add_dependency_by_id(ConfigOptionDependencies& table, const std::string& id,
                                  const std::string& dependency_id, const std::vector<ConfigValue>& values) {
    const uint64_t* dependent = find_index(id);
    const uint64_t* dependency = find_index(dependency_id);
    if (dependent != nullptr && dependency != nullptr) {
        ConfigSchema::add_dependency(table, *dependent, *dependency, values);
    }
}

void Config::add_option_disable_dependency(const std::string& id, const std::string& dependency_id,
                                           const std::vector<ConfigValue>& values) {
    add_dependency_by_id(schema_.disable_dependencies, id, dependency_id, values);
}

void Config::add_option_disable_dependency(const std::string& id, const std::string& dependency_id,
                                           std::initializer_list<uint32_t> values) {
    add_dependency_by_id(schema_.disable_dependencies, id, dependency_id, enum_values(values));
}

void Config::add_option_hide_dependency(const std::string& id, const std::string& dependency_id,
                                        const std::vector<ConfigValue>& values) {
    add_dependency_by_id(schema_.hide_dependencies, id, dependency_id, values);
}

void Config::add_option_hide_dependency(const std::string& id, const std::string& dependency_id,
                                        std::initializer_list<uint32_t> values) {
    add_dependency_by_id(schema_.hide_dependencies, id, dependency_id, enum_values(values));
}

void Config::add_option_change_callback(const std::string& id, OptionChangeCallback callback) {
    // Filed by schema index, so the option must come first. A second callback for the same option
    // replaces the first.
    if (const uint64_t* index = find_index(id)) {
        option_change_callbacks_[*index] = std::move(callback);
    }
}

void Config::set_option_json_reader(const std::string& id, OptionJsonReader reader) {
    // Filed by id rather than index, so a reader can be set before its option is added; the writer
    // below works the same way.
    option_json_readers_[id] = std::move(reader);
}

void Config::set_option_json_writer(const std::string& id, OptionJsonWriter writer) {
    option_json_writers_[id] = std::move(writer);
}

// ---- Queries ----

const uint64_t* Config::find_index(const std::string& id) const {
    // The result points into the map, with null for an unknown id. Use it at once or copy the
    // number, as it lasts only as long as the map's entry.
    auto found = schema_.option_index_by_id.find(id);
    return found == schema_.option_index_by_id.end() ? nullptr : &found->second;
}

const ConfigOption& Config::get_option(uint64_t index) const {
    // A bad index throws std::out_of_range, whereas the state queries such as is_option_disabled
    // answer false for one.
    if (index >= schema_.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema_.options[index];
}

const ConfigOption& Config::get_option_by_id(const std::string& id) const {
    const uint64_t* index = find_index(id);
    if (index == nullptr) {
        throw std::out_of_range("Option ID not found: " + id);
    }
    return schema_.options[*index];
}

bool Config::has_option(const std::string& id) const { return find_index(id) != nullptr; }

// An unknown id yields a default-constructed value here, where get_option_by_id throws. The two
// value getters below inherit this through their fallback.
ConfigValue Config::get_option_default_value(const std::string& id) const {
    const uint64_t* index = find_index(id);
    return index == nullptr ? ConfigValue{} : default_value_of(schema_.options[*index]);
}

ConfigValue Config::get_option_value(const std::string& id) const {
    auto found = stored_values_.find(id);
    return found == stored_values_.end() ? get_option_default_value(id) : found->second;
}

// The fallback is the default, not the stored value. Without confirmation neither add_option nor
// set_option_value makes a pending entry, so code that serves both kinds of config should go
// through current_value.
ConfigValue Config::get_temp_option_value(const std::string& id) const {
    auto found = pending_values_.find(id);
    return found == pending_values_.end() ? get_option_default_value(id) : found->second;
}

// Dependencies are judged by this value, so with confirmation a dependent option reacts to a
// choice before it is applied.
ConfigValue Config::current_value(const ConfigOption& option) const {
    return requires_confirmation_ ? get_temp_option_value(option.id) : get_option_value(option.id);
}

bool Config::is_option_disabled(uint64_t index) const { return disabled_options_.contains(index); }

// Two sources count: the fixed flag in the schema and the set kept by hide dependencies. Clearing
// the second does not show an option that has the first.
bool Config::is_option_hidden(uint64_t index) const {
    return (index < schema_.options.size() && schema_.options[index].hidden) || hidden_options_.contains(index);
}

bool Config::is_enum_value_disabled(uint64_t index, uint32_t value) const {
    auto found = disabled_enum_values_.find(index);
    return found != disabled_enum_values_.end() && found->second.contains(value);
}

std::string Config::get_option_status_text(uint64_t index) const {
    auto found = option_status_texts_.find(index);
    return found == option_status_texts_.end() ? std::string() : found->second;
}

// ---- Changes ----

void Config::set_option_value(const std::string& id, const ConfigValue& value) {
    // With confirmation the stored value stays untouched until the pending one is applied.
    auto& values = requires_confirmation_ ? pending_values_ : stored_values_;
    auto entry = values.find(id);
    const uint64_t* index = find_index(id);
    // An id without an option or an entry is ignored. The value is stored as given, so the caller
    // must pass the type that the option uses.
    if (entry == values.end() || index == nullptr) {
        return;
    }
    ConfigValue old_value = std::move(entry->second);
    entry->second = value;
    if (requires_confirmation_) {
        // Marked before the callback runs, so a callback that reads the config finds both the new
        // value and its modified state.
        update_modified_state(id);
        run_option_change_callback(id, value, old_value, OptionChangeContext::Pending);
    } else {
        run_option_change_callback(id, value, old_value, OptionChangeContext::Stored);
    }
    // Comes after the callback and reads the value afresh: if the callback has set this option to
    // something else, dependents follow that value.
    update_option_dependencies(*index);
}

void Config::apply_pending_value(const ConfigOption& option) {
    auto pending = pending_values_.find(option.id);
    if (pending == pending_values_.end()) {
        return;
    }
    ConfigValue new_value = pending->second;
    ConfigValue& stored = stored_values_[option.id];
    // Stored before the callback runs, so a callback that reads the config gets the new value. The
    // pending entry stays, now equal to the stored one, and an equal value is not announced.
    ConfigValue old_value = std::exchange(stored, new_value);
    if (new_value != old_value) {
        run_option_change_callback(option.id, new_value, old_value, OptionChangeContext::Stored);
    }
}

void Config::apply_pending_value_by_id(const std::string& id) {
    const uint64_t* index = find_index(id);
    if (index == nullptr) {
        return;
    }
    // A copy of the index stays usable after the callback that apply_pending_value may run,
    // whatever that callback changes in the map.
    const uint64_t option_index = *index;
    apply_pending_value(schema_.options[option_index]);
    modified_options_.erase(option_index);
}

void Config::revert_pending_values() {
    if (!requires_confirmation_) {
        return;
    }
    modified_options_.clear();
    for (uint64_t index = 0; index < schema_.options.size(); ++index) {
        // A copy, because the callback below may add options, which can move the vector's elements
        // and leave a reference dangling.
        const std::string id = schema_.options[index].id;
        ConfigValue stored = get_option_value(id);
        ConfigValue previous = std::exchange(pending_values_[id], stored);
        // The callback runs in the middle of the pass: options with a higher index still hold
        // their pending values at this point.
        if (stored != previous) {
            run_option_change_callback(id, stored, previous, OptionChangeContext::Pending);
        }
    }
    // Every option is queued, changed or not, and only once the values are back.
    for (uint64_t index = 0; index < schema_.options.size(); ++index) {
        queue_option_update(index, ConfigOptionUpdateType::Value);
    }
    // Last, so that dependencies are judged by the values that remain after the callbacks of the
    // first pass.
    for (uint64_t index = 0; index < schema_.options.size(); ++index) {
        update_option_dependencies(index);
    }
}

void Config::set_option_disabled(const std::string& id, bool disabled) {
    const uint64_t* index = find_index(id);
    // An unchanged state queues nothing. The set is shared with the disable dependencies, so a
    // later change to an option that this one depends on can override what is set here.
    if (index == nullptr || is_option_disabled(*index) == disabled) {
        return;
    }
    if (disabled) {
        disabled_options_.insert(*index);
    } else {
        disabled_options_.erase(*index);
    }
    queue_option_update(*index, ConfigOptionUpdateType::Disabled);
}

void Config::set_option_status_text(const std::string& id, const std::string& text) {
    if (const uint64_t* index = find_index(id)) {
        option_status_texts_[*index] = text;
        queue_option_update(*index, ConfigOptionUpdateType::StatusText);
    }
}

void Config::set_option_description(const std::string& id, const std::string& text) {
    if (const uint64_t* index = find_index(id)) {
        // Overwrites the schema's own text, so the earlier description is gone; a status text is
        // kept apart from the schema.
        schema_.options[*index].description = text;
        queue_option_update(*index, ConfigOptionUpdateType::Description);
    }
}

void Config::set_enum_value_disabled(const std::string& id, uint32_t value, bool disabled) {
    const uint64_t* index = find_index(id);
    if (index == nullptr) {
        return;
    }
    // Creates an empty set on first use, which is_enum_value_disabled treats like no set. The
    // update is queued even when the value already had this state.
    auto& values = disabled_enum_values_[*index];
    if (disabled) {
        values.insert(value);
    } else {
        values.erase(value);
    }
    queue_option_update(*index, ConfigOptionUpdateType::EnumValueDisabled);
}

void Config::update_modified_state(const std::string& id) {
    const uint64_t* index = find_index(id);
    if (index == nullptr) {
        return;
    }
    // Compares with the stored value, not the previous pending one: with 2 stored, choosing 5
    // marks the option and choosing 2 again clears the mark.
    if (get_temp_option_value(id) != get_option_value(id)) {
        modified_options_.insert(*index);
    } else {
        modified_options_.erase(*index);
    }
}

void Config::run_option_change_callback(const std::string& id, const ConfigValue& new_value,
                                        const ConfigValue& old_value, OptionChangeContext context) {
    const uint64_t* index = find_index(id);
    if (index == nullptr) {
        return;
    }
    auto found = option_change_callbacks_.find(*index);
    // An equal value is passed over except during a load, when the callback runs even if the value
    // did not change. An empty callback counts as none.
    if (found == option_change_callbacks_.end() || !found->second ||
        (context != OptionChangeContext::Load && new_value == old_value)) {
        return;
    }
    // Copies: the callback may change the config, this callback included.
    OptionChangeCallback callback = found->second;
    callback(ConfigValue(new_value), ConfigValue(old_value), context);
}

void Config::update_option_dependencies(uint64_t index) {
    // Throws std::out_of_range for an index outside the schema, through get_option.
    const ConfigValue value = current_value(get_option(index));
    // Updates the options listed for this one and does not call itself for them, so their own
    // dependents are left alone. Options already in the right state are skipped, which keeps
    // needless updates out of the queue.
    for (auto [dependent, should_disable] :
         ConfigSchema::evaluate_dependencies(schema_.disable_dependencies, index, value)) {
        if (should_disable == is_option_disabled(dependent)) {
            continue;
        }
        if (should_disable) {
            disabled_options_.insert(dependent);
        } else {
            disabled_options_.erase(dependent);
        }
        queue_option_update(dependent, ConfigOptionUpdateType::Disabled);
    }
    for (auto [dependent, should_hide] :
         ConfigSchema::evaluate_dependencies(schema_.hide_dependencies, index, value)) {
        // is_option_hidden is true for such an option whatever the set holds, so without this
        // check a dependency that says "show" would queue an update that changes nothing.
        if (dependent < schema_.options.size() && schema_.options[dependent].hidden) {
            continue;
        }
        if (should_hide == is_option_hidden(dependent)) {
            continue;
        }
        if (should_hide) {
            hidden_options_.insert(dependent);
        } else {
            hidden_options_.erase(dependent);
        }
        queue_option_update(dependent, ConfigOptionUpdateType::Hidden);
    }
}

void Config::queue_option_update(uint64_t index, ConfigOptionUpdateType type) {
    // One entry per option, found by a linear search, with types in the order they came and
    // repeats kept: Value and then Disabled for option 2 give a single entry with two types.
    for (ConfigOptionUpdate& update : option_update_queue_) {
        if (update.option_index == index) {
            update.types.push_back(static_cast<uint32_t>(type));
            return;
        }
    }
    option_update_queue_.push_back(ConfigOptionUpdate{.option_index = index, .types = {static_cast<uint32_t>(type)}});
}

} // namespace vesk::config
