/*
 * Moves a Config's option values between memory and a JSON file under the registered config path.
 * Loading turns each schema option's member into a ConfigValue, stores it and announces it through
 * the change callback; saving first applies pending values, then builds the document from the
 * current ones. A mod config nests its values under "storage" beside fields that identify the mod,
 * while other configs keep them at the top level. In both directions a reader or writer set for an
 * option takes precedence over the conversion by type.
 */
#include "vesk/config/config.h"
#include "vesk/config_path.h"
#include "vesk/json_file.h"
#include "platform/number_conversion.h"
#include "vesk/version.h"

#include <nlohmann/json.hpp>

namespace vesk::config {

std::filesystem::path get_config_directory(bool is_mod_config) {
    std::filesystem::path directory = vesk::get_config_path();
    return is_mod_config ? directory / "mod_config" : directory;
}

// Returns false only when the validator refuses the document. A missing or unreadable file counts
// as success.
bool Config::load(const ConfigValidator& validator) {
    const std::filesystem::path path = get_config_directory(is_mod_config_) / file_name_;
    nlohmann::json document;
    // A document that parses but is not an object is treated like an unreadable file, so the
    // backup gets its chance.
    const bool have_document = vesk::read_json_file_with_backup(
        path, document, [](const nlohmann::json& candidate) { return candidate.is_object(); });
    if (!have_document) {
        if (requires_confirmation_) {
            revert_pending_values();
        }
        // Only a config that is not a mod's gets a file written at this point; a mod config
        // without a file stays without one until something saves it.
        if (!is_mod_config_) {
            save();
        }
        for (uint64_t index = 0; index < schema_.options.size(); ++index) {
            update_option_dependencies(index);
        }
        // Whatever was queued up to here is dropped, so loading ends with an empty queue.
        option_update_queue_.clear();
        return true;
    }

    // The validator gets the whole document, for a mod config including the fields around
    // "storage". It runs before any option is touched, so a refusal leaves the values as they
    // were.
    if (validator && !validator(document)) {
        return false;
    }

    // Static because values may still point to it after the block below ends. A mod document
    // without a usable "storage" then reads as one with no members, which gives the options their
    // defaults.
    static const nlohmann::json empty_object = nlohmann::json::object();
    const nlohmann::json* values = &document;
    if (is_mod_config_) {
        auto storage = document.find("storage");
        values = (storage != document.end() && storage->is_object()) ? &*storage : &empty_object;
    }

    // Pending and stored become equal, so nothing stays modified.
    modified_options_.clear();
    for (uint64_t index = 0; index < schema_.options.size(); ++index) {
        const ConfigOption& option = schema_.options[index];
        const std::string id = option.id;
        auto member = values->find(id);
        // A missing member is passed on as JSON null. That fails the type checks and ends in the
        // default, but a custom reader receives the null itself and has to cope with it.
        ConfigValue value = option_value_from_json(member != values->end() ? *member : nlohmann::json(), option);
        if (requires_confirmation_) {
            pending_values_[id] = value;
        }
        stored_values_[id] = value;
        // Before later options are read: a callback that looks at one sees its previous value.
        run_option_change_callback(id, value, value, OptionChangeContext::Load);
    }
    // A separate pass, because an option may depend on one that comes later in the schema and has
    // no loaded value during the first loop.
    for (uint64_t index = 0; index < schema_.options.size(); ++index) {
        update_option_dependencies(index);
    }
    option_update_queue_.clear();
    if (load_callback) {
        load_callback();
    }
    return true;
}

bool Config::save() {
    // Saving is what confirms pending values: they must be applied before to_json() reads the
    // options, and afterwards nothing counts as modified.
    if (requires_confirmation_) {
        for (uint64_t index = 0; index < schema_.options.size(); ++index) {
            apply_pending_value(ConfigOption(schema_.options[index]));
        }
        modified_options_.clear();
    }
    return write_json_file(to_json());
}

nlohmann::json Config::to_json() const {
    if (!is_mod_config_) {
        return values_to_json();
    }
    return nlohmann::json{
        {"mod_id", id_},
        {"mod_version", mod_version_},
        {"vesk_version", vesk::get_project_version().to_string()},
        {"storage", values_to_json()},
    };
}

// A value whose held type does not match the option's type is left out instead of being converted,
// so the next load falls back to the default for it.
nlohmann::json Config::values_to_json() const {
    nlohmann::json values = nlohmann::json::object();
    for (const ConfigOption& option : schema_.options) {
        const ConfigValue value = get_option_value(option.id);
        if (auto writer = option_json_writers_.find(option.id); writer != option_json_writers_.end() && writer->second) {
            values[option.id] = writer->second(value);
            continue;
        }
        switch (option.type) {
        case ConfigOptionType::Enum:
            if (const uint32_t* choice = std::get_if<uint32_t>(&value)) {
                const EnumOptions& options = std::get<ConfigOptionEnumData>(option.data).options;
                // A value that no choice has is left out; loading then gives the default.
                if (auto found = find_enum_option_by_value(options, *choice); found != options.end()) {
                    // The key is stored, not the number, so a choice can be renumbered without
                    // changing what existing files mean.
                    values[option.id] = found->key;
                }
            }
            break;
        case ConfigOptionType::Number:
            if (const double* number = std::get_if<double>(&value)) {
                // With precision 0 the file shows 3 and not 3.0. Loading accepts both forms, since
                // is_number() covers integers and floating point.
                if (std::get<ConfigOptionNumberData>(option.data).precision == 0) {
                    values[option.id] = platform::truncate_to_integer<int32_t>(*number);
                } else {
                    values[option.id] = *number;
                }
            }
            break;
        case ConfigOptionType::String:
            if (const std::string* text = std::get_if<std::string>(&value)) {
                values[option.id] = *text;
            }
            break;
        case ConfigOptionType::Bool:
            if (const bool* flag = std::get_if<bool>(&value)) {
                values[option.id] = *flag;
            }
            break;
        case ConfigOptionType::None:
            break;
        }
    }
    return values;
}

// Inverse of values_to_json() for one option. A member of the wrong JSON type is no error: a
// Number option that finds "5" in quotes gets its default, not 5.
ConfigValue Config::option_value_from_json(const nlohmann::json& value, const ConfigOption& option) const {
    if (auto reader = option_json_readers_.find(option.id); reader != option_json_readers_.end() && reader->second) {
        return reader->second(value);
    }
    const ConfigValue fallback = get_option_default_value(option.id);
    switch (option.type) {
    case ConfigOptionType::Number:
        return value.is_number() ? ConfigValue(value.get<double>()) : fallback;
    case ConfigOptionType::String:
        return value.is_string() ? ConfigValue(value.get<std::string>()) : fallback;
    case ConfigOptionType::Bool:
        return value.is_boolean() ? ConfigValue(value.get<bool>()) : fallback;
    case ConfigOptionType::Enum:
        if (value.is_string()) {
            const EnumOptions& options = std::get<ConfigOptionEnumData>(option.data).options;
            // Keys match without regard to ASCII case, so "high" in an edited file finds the
            // choice "High". An unknown key gives the default.
            if (auto found = find_enum_option_by_key(options, value.get_ref<const std::string&>());
                found != options.end()) {
                return found->value;
            }
        }
        return fallback;
    case ConfigOptionType::None:
        break;
    }
    return {};
}

bool Config::write_json_file(const nlohmann::json& document) {
    const bool result = vesk::write_json_file(get_config_directory(is_mod_config_) / file_name_, document);
    // Runs after a failed write as well; only the returned result tells the two apart.
    if (save_callback) {
        save_callback();
    }
    return result;
}

} // namespace vesk::config
