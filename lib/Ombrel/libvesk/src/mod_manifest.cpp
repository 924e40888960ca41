/*
 * Turns the JSON bytes of a mod manifest into a ModMetadata record and, when a config is given,
 * enters the mod's options into it. parse_mod_manifest parses the bytes and passes the document to
 * read_manifest_document, which reads the fields in a fixed order and stops at the first failure.
 * The helpers return a ModOpenStatus, and most failures also put the offending key or text in
 * error_param. Options take two passes: the first checks and adds them, the second links them, so
 * that an option may depend on one listed later. After a failure, the manifest and config may be
 * partly filled.
 */
#include "vesk/mod_manifest.h"

#include "vesk/config/config.h"
#include "vesk/json_file.h"

#include <nlohmann/json.hpp>

#include <new>
#include <unordered_set>

namespace vesk::mods {

namespace {

using nlohmann::json;
using config::ConfigOptionType;
using config::ConfigValue;

// These keys are std::string because the get_manifest helpers take that type; the option keys
// below are views, which member accepts directly.
const std::string key_short_description = "short_description";
const std::string key_minimum_vesk_version = "minimum_vesk_version";
const std::string key_enabled_by_default = "enabled_by_default";
const std::string key_optional_dependencies = "optional_dependencies";
const std::string key_native_libraries = "native_libraries";

constexpr std::string_view option_id = "id";
constexpr std::string_view option_name = "name";
constexpr std::string_view option_description = "description";
constexpr std::string_view option_type = "type";
constexpr std::string_view option_options = "options";
constexpr std::string_view option_default = "default";
constexpr std::string_view option_min = "min";
constexpr std::string_view option_max = "max";
constexpr std::string_view option_step = "step";
constexpr std::string_view option_precision = "precision";
constexpr std::string_view option_percent = "percent";
constexpr std::string_view option_disabled_from = "disabled_from";
constexpr std::string_view option_hidden_from = "hidden_from";
constexpr std::string_view option_matches = "matches";

// Type names must match exactly, including case. None has no entry, so a manifest can't ask for
// it.
const std::unordered_map<std::string, ConfigOptionType> option_types = {
    {"Enum", ConfigOptionType::Enum},
    {"Number", ConfigOptionType::Number},
    {"String", ConfigOptionType::String},
    {"Bool", ConfigOptionType::Bool},
};

// Sets the error text and hands the status back, so a caller can do both in one return. The text
// is copied because it may point into the JSON document, which is gone once parsing returns.
ModOpenStatus fail(std::string& error_param, std::string_view param, ModOpenStatus status) {
    error_param = std::string(param);
    return status;
}

// Returns a pointer into the document, or null when the key is absent. A key present with a JSON
// null gives a non-null pointer, so it fails the type checks of the callers instead of counting as
// absent.
const json* member(const json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// On Good, out has been set, either from the document or from the fallback. A value of the wrong
// type is an error even for an optional key, and out then keeps its old content.
ModOpenStatus get_manifest_string(const json& object, const std::string& key, bool required, std::string& out,
                                  const std::string& fallback, std::string& error_param) {
    const json* value = member(object, key);
    if (!value) {
        if (required) return fail(error_param, key, ModOpenStatus::MissingManifestField);
        out = fallback;
        return ModOpenStatus::Good;
    }
    if (!value->is_string()) return fail(error_param, key, ModOpenStatus::IncorrectManifestFieldType);
    out = value->get<std::string>();
    return ModOpenStatus::Good;
}

// All or nothing: an array such as ["a", 1] returns false and leaves out empty, not holding "a".
// An empty array is valid.
bool read_string_array(const json& value, std::vector<std::string>& out) {
    out.clear();
    if (!value.is_array()) return false;
    for (const json& element : value) {
        if (!element.is_string()) {
            out.clear();
            return false;
        }
        out.push_back(element.get<std::string>());
    }
    return true;
}

// An optional key that is absent gives the same result as an empty array: Good, with nothing in
// out.
ModOpenStatus get_manifest_string_array(const json& object, const std::string& key, bool required,
                                        std::vector<std::string>& out, std::string& error_param) {
    const json* value = member(object, key);
    if (!value) {
        out.clear();
        return required ? fail(error_param, key, ModOpenStatus::MissingManifestField) : ModOpenStatus::Good;
    }
    return read_string_array(*value, out) ? ModOpenStatus::Good
                                          : fail(error_param, key, ModOpenStatus::IncorrectManifestFieldType);
}

// The fallback decides what silence means: in this manifest, enabled_by_default is true when
// absent and custom_gamemode is false.
ModOpenStatus get_manifest_bool(const json& object, const std::string& key, bool required, bool& out, bool fallback,
                                std::string& error_param) {
    const json* value = member(object, key);
    if (!value) {
        if (required) return fail(error_param, key, ModOpenStatus::MissingManifestField);
        out = fallback;
        return ModOpenStatus::Good;
    }
    if (!value->is_boolean()) return fail(error_param, key, ModOpenStatus::IncorrectManifestFieldType);
    out = value->get<bool>();
    return ModOpenStatus::Good;
}

// A version field is always required. An absent key or a wrong type is reported as for any string;
// invalid_status covers only text that doesn't parse.
ModOpenStatus get_manifest_version(const json& object, const std::string& key, Version& out,
                                   ModOpenStatus invalid_status, std::string& error_param) {
    std::string text;
    if (ModOpenStatus status = get_manifest_string(object, key, true, text, {}, error_param);
        status != ModOpenStatus::Good) {
        return status;
    }
    // Here error_param gets the bad text rather than the key; the status passed in tells which
    // version field it came from.
    if (!Version::from_string(text, out)) return fail(error_param, text, invalid_status);
    return ModOpenStatus::Good;
}

// Called once for the required and once for the optional list; both append to the same vector and
// differ only in the flag. An absent key adds nothing.
ModOpenStatus read_dependencies(const json& object, const std::string& key, bool optional, ModMetadata& manifest,
                                std::string& error_param) {
    std::vector<std::string> entries;
    if (ModOpenStatus status = get_manifest_string_array(object, key, false, entries, error_param);
        status != ModOpenStatus::Good) {
        return status;
    }
    for (const std::string& entry : entries) {
        ModDependency dependency;
        if (!parse_dependency_string(entry, dependency)) {
            return fail(error_param, entry, ModOpenStatus::InvalidDependencyString);
        }
        // parse_dependency_string leaves this flag alone, since the text doesn't carry it.
        dependency.optional = optional;
        // The size before the append is the index the new entry will get: 0 for the first. The
        // line must also come before the move below, which takes mod_id away.
        manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenStatus::Good;
}

// Accepts ASCII letters, digits and underscores, with no digit in front: "mod_2" passes, while
// "2mod", "my-mod" and an empty text fail.
bool is_identifier(std::string_view text) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (text.empty() || !letter(text.front())) return false;
    for (char c : text) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Choice values named by an array of texts, up to the first text that names no choice.
std::vector<ConfigValue> enum_matches(const json& matches, const config::EnumOptions& choices) {
    std::vector<ConfigValue> values;
    if (!matches.is_array()) return values;
    for (const json& text : matches) {
        // Stopping here keeps the values found so far, so a list whose second text is unknown
        // still yields its first choice; if the first is unknown, the result is empty and the
        // caller rejects it.
        if (!text.is_string()) break;
        auto found = config::find_enum_option_by_key(choices, text.get_ref<const std::string&>());
        if (found == choices.end()) break;
        // The number of the choice is kept, not its text: for the options ["Low", "High"], a match
        // on "High" is stored as 1.
        values.emplace_back(found->value);
    }
    return values;
}

// Enters one "disabled_from" or "hidden_from" object; false when it is invalid.
bool add_option_dependency(const json& entry, config::Config& config, uint64_t option_index,
                           config::ConfigOptionDependencies& table) {
    if (!entry.is_object()) return false;
    const json* id = member(entry, option_id);
    if (!id || !id->is_string()) return false;
    const config::ConfigSchema& schema = config.get_schema();
    auto named = schema.option_index_by_id.find(id->get<std::string>());
    // The option named must already be in the schema, which is why dependencies are read only
    // after all the options have been added.
    if (named == schema.option_index_by_id.end()) return false;
    const json* matches = member(entry, option_matches);
    if (!matches) return false;
    const config::ConfigOption& dependency = schema.options[named->second];
    std::vector<ConfigValue> values;
    // Only Bool and Enum options can control another one. For Number and String, values stays
    // empty and the entry is refused below.
    if (dependency.type == ConfigOptionType::Bool) {
        if (matches->is_boolean()) values.emplace_back(matches->get<bool>());
    } else if (dependency.type == ConfigOptionType::Enum) {
        // std::get throws if the data is of another kind; parse_config_option keeps type and data
        // in step, so an Enum option holds enum data.
        values = enum_matches(*matches, std::get<config::ConfigOptionEnumData>(dependency.data).options);
    }
    // One test covers several cases: a controlling option of an unsupported type, matches of the
    // wrong JSON type, and a list that names no known choice at its start.
    if (values.empty()) return false;
    config::ConfigSchema::add_dependency(table, option_index, named->second, values);
    return true;
}

// The options are read before the default because the default is looked up among them. Without
// options, any default is refused.
ModOpenStatus parse_enum_data(const json& option, config::ConfigOptionEnumData& data, std::string& error_param) {
    if (const json* options = member(option, option_options)) {
        std::vector<std::string> texts;
        if (!read_string_array(*options, texts)) {
            return fail(error_param, option_options, ModOpenStatus::IncorrectConfigSchemaType);
        }
        for (const std::string& text : texts) {
            // Choices are found by their text, so a repeated text would make the second one
            // unreachable.
            if (config::find_enum_option_by_key(data.options, text) != data.options.end()) {
                return fail(error_param, option_options, ModOpenStatus::DuplicateEnumStrings);
            }
            // A choice's value is its position in the list: ["Low", "Mid", "High"] become 0, 1 and
            // 2. Reordering the list in a manifest therefore changes what a stored number means.
            data.options.emplace_back(static_cast<uint32_t>(data.options.size()), text);
        }
    }
    if (const json* fallback = member(option, option_default)) {
        if (!fallback->is_string()) return fail(error_param, option_default, ModOpenStatus::IncorrectConfigSchemaType);
        auto found = config::find_enum_option_by_key(data.options, fallback->get_ref<const std::string&>());
        if (found == data.options.end()) {
            return fail(error_param, option_default, ModOpenStatus::InvalidConfigSchemaDefault);
        }
        // Stored as the number of the choice; with no default in the manifest, the initial value
        // of the data stays.
        data.default_value = found->value;
    }
    return ModOpenStatus::Good;
}

// Every key is optional here, and an absent one leaves the field at its initial value. Integers
// and fractions are both accepted as numbers, so a step of 1 is read as 1.0.
ModOpenStatus parse_number_data(const json& option, config::ConfigOptionNumberData& data, std::string& error_param) {
    const std::pair<std::string_view, double*> numbers[] = {
        {option_min, &data.min}, {option_max, &data.max}, {option_step, &data.step}};
    // The keys are tried in the order min, max, step, so the first bad one of these is the one
    // reported.
    for (const auto& [key, target] : numbers) {
        if (const json* value = member(option, key)) {
            if (!value->is_number()) return fail(error_param, key, ModOpenStatus::IncorrectConfigSchemaType);
            *target = value->get<double>();
        }
    }
    if (const json* value = member(option, option_precision)) {
        if (!value->is_number()) return fail(error_param, option_precision, ModOpenStatus::IncorrectConfigSchemaType);
        // A fraction is cut off; values past the 32-bit range are clamped rather than overflowed.
        const double precision = value->get<double>();
        // The comparison is made in double, before the cast, because casting a double outside the
        // int32_t range is undefined. So 2.9 becomes 2, and 3000000000 becomes INT32_MAX.
        data.precision = precision >= 2147483647.0    ? INT32_MAX
                         : precision <= -2147483648.0 ? INT32_MIN
                                                      : static_cast<int32_t>(precision);
    }
    if (const json* value = member(option, option_percent)) {
        if (!value->is_boolean()) return fail(error_param, option_percent, ModOpenStatus::IncorrectConfigSchemaType);
        data.percent = value->get<bool>();
    }
    if (const json* value = member(option, option_default)) {
        if (!value->is_number()) return fail(error_param, option_default, ModOpenStatus::IncorrectConfigSchemaType);
        data.default_value = value->get<double>();
    }
    return ModOpenStatus::Good;
}

// A required string option key: 9 when absent, 10 when of another type.
ModOpenStatus option_string(const json& option, std::string_view key, bool required, std::string& out,
                            std::string& error_param) {
    const json* value = member(option, key);
    // An optional key that is absent leaves out untouched, so the value the caller started with
    // stands; get_manifest_string writes a fallback instead.
    if (!value) return required ? fail(error_param, key, ModOpenStatus::MissingConfigSchemaField) : ModOpenStatus::Good;
    if (!value->is_string()) return fail(error_param, key, ModOpenStatus::IncorrectConfigSchemaType);
    out = value->get<std::string>();
    return ModOpenStatus::Good;
}

} // namespace

// Reads "id" or "id:version", for example "some_mod:1.2.0". The result is written only after both
// parts have passed, so a false return leaves dependency as it was.
bool parse_dependency_string(const std::string& text, ModDependency& dependency) {
    const size_t colon = text.find(':');
    // Without a colon, find gives npos and substr takes the whole text as the id; the version then
    // stays default-constructed.
    const std::string id = text.substr(0, colon);
    // These two one-character ids are accepted besides identifiers, although is_identifier would
    // refuse them.
    if (id != "*" && id != "." && !is_identifier(id)) return false;
    Version version;
    if (colon != std::string::npos && !Version::from_string(text.substr(colon + 1), version)) return false;
    dependency.mod_id = id;
    dependency.version = version;
    return true;
}

// A null config means check only: the option goes through the same tests but is stored nowhere.
ModOpenStatus parse_config_option(const json& option, config::Config* config, std::string& error_param) {
    // An entry that isn't an object is reported as lacking its id, the first key that would be
    // read from it.
    if (!option.is_object()) return fail(error_param, option_id, ModOpenStatus::MissingConfigSchemaField);
    config::ConfigOption parsed;
    std::string type_name;
    // The order of this list decides which error is reported when several keys are bad. Only the
    // description may be absent. The tuples hold pointers, so writing through out fills parsed and
    // type_name.
    for (auto [key, out, required] : {std::tuple{option_id, &parsed.id, true},
                                      std::tuple{option_name, &parsed.name, true},
                                      std::tuple{option_description, &parsed.description, false},
                                      std::tuple{option_type, &type_name, true}}) {
        if (ModOpenStatus status = option_string(option, key, required, *out, error_param);
            status != ModOpenStatus::Good) {
            return status;
        }
    }
    auto type = option_types.find(type_name);
    // An unknown type name gets the same status as a type that isn't a string.
    if (type == option_types.end()) return fail(error_param, option_type, ModOpenStatus::IncorrectConfigSchemaType);
    parsed.type = type->second;

    ModOpenStatus status = ModOpenStatus::Good;
    // Each case fills data of the kind that fits parsed.type, which later readers of the variant
    // rely on. The data is stored even when its parsing failed; the status check after the switch
    // stops such an option.
    switch (parsed.type) {
    case ConfigOptionType::Enum: {
        config::ConfigOptionEnumData data;
        status = parse_enum_data(option, data, error_param);
        parsed.data = std::move(data);
        break;
    }
    case ConfigOptionType::Number: {
        config::ConfigOptionNumberData data;
        status = parse_number_data(option, data, error_param);
        parsed.data = data;
        break;
    }
    case ConfigOptionType::String: {
        config::ConfigOptionStringData data;
        // The default text is optional, so false is passed and an absent key keeps the initial
        // default.
        status = option_string(option, option_default, false, data.default_value, error_param);
        parsed.data = std::move(data);
        break;
    }
    case ConfigOptionType::Bool: {
        config::ConfigOptionBoolData data;
        if (const json* value = member(option, option_default)) {
            if (!value->is_boolean()) {
                // A bad default doesn't return at once; the status is carried to the common check
                // after the switch.
                status = fail(error_param, option_default, ModOpenStatus::IncorrectConfigSchemaType);
            } else {
                data.default_value = value->get<bool>();
            }
        }
        parsed.data = data;
        break;
    }
    // option_types never yields this value, so the case has nothing to do.
    case ConfigOptionType::None:
        break;
    }
    if (status != ModOpenStatus::Good) return status;
    // Added last, so an option that failed a check never reaches the config. The schema then knows
    // its id, which parse_option_dependencies needs.
    if (config) config->add_option(parsed);
    return ModOpenStatus::Good;
}

// Expects an option that parse_config_option has accepted and added: at and get throw if the id is
// absent or not a string.
ModOpenStatus parse_option_dependencies(const json& option, config::Config& config) {
    config::ConfigSchema& schema = config.get_schema();
    auto own = schema.option_index_by_id.find(option.at(option_id).get<std::string>());
    if (own == schema.option_index_by_id.end()) return ModOpenStatus::InvalidDisableOptionDependency;
    const uint64_t index = own->second;
    // Both keys are optional and have the same form; only the table they fill and the status they
    // return differ. An option may carry both.
    if (const json* entry = member(option, option_disabled_from);
        entry && !add_option_dependency(*entry, config, index, schema.disable_dependencies)) {
        return ModOpenStatus::InvalidDisableOptionDependency;
    }
    if (const json* entry = member(option, option_hidden_from);
        entry && !add_option_dependency(*entry, config, index, schema.hide_dependencies)) {
        return ModOpenStatus::InvalidHideOptionDependency;
    }
    return ModOpenStatus::Good;
}

namespace {

// Reads the whole document. With several faults present, the order of the reads decides which one
// is reported.
ModOpenStatus read_manifest_document(const json& document, ModMetadata& manifest, std::string& error_param,
                                     config::Config* config) {
    if (!document.is_object()) return ModOpenStatus::InvalidManifestSchema;

    std::string game_id;
    ModOpenStatus status = get_manifest_string(document, "game_id", true, game_id, {}, error_param);
    if (status != ModOpenStatus::Good) return status;
    // Appended, as are the dependencies and native libraries further down, so the manifest should
    // come in empty; a second parse into the same one would add to the first.
    manifest.mod_game_ids.push_back(std::move(game_id));

    const std::tuple<const char*, std::string*, bool> strings[] = {
        {"id", &manifest.mod_id, true},
        {"display_name", &manifest.display_name, true},
        {"description", &manifest.description, false},
        {key_short_description.c_str(), &manifest.short_description, false},
    };
    // Optional strings that are absent become empty, as the fallback passed here is an empty
    // string.
    for (const auto& [key, out, required] : strings) {
        status = get_manifest_string(document, key, required, *out, {}, error_param);
        if (status != ModOpenStatus::Good) return status;
    }
    // The chain runs left to right and stops at the first status that isn't Good, which is then
    // the one returned. Required dependencies are read before optional ones, so they come first in
    // the manifest's list.
    if ((status = get_manifest_version(document, "version", manifest.version, ModOpenStatus::InvalidVersionString,
                                       error_param)) != ModOpenStatus::Good ||
        (status = get_manifest_string_array(document, "authors", true, manifest.authors, error_param)) !=
            ModOpenStatus::Good ||
        (status = get_manifest_version(document, key_minimum_vesk_version, manifest.minimum_vesk_version,
                                       ModOpenStatus::InvalidMinimumVeskVersionString, error_param)) !=
            ModOpenStatus::Good ||
        (status = get_manifest_bool(document, key_enabled_by_default, false, manifest.enabled_by_default, true,
                                    error_param)) != ModOpenStatus::Good ||
        (status = get_manifest_bool(document, "custom_gamemode", false, manifest.custom_gamemode, false,
                                    error_param)) != ModOpenStatus::Good ||
        (status = read_dependencies(document, "dependencies", false, manifest, error_param)) != ModOpenStatus::Good ||
        (status = read_dependencies(document, key_optional_dependencies, true, manifest, error_param)) !=
            ModOpenStatus::Good) {
        return status;
    }

    if (const json* libraries = member(document, key_native_libraries)) {
        if (!libraries->is_object()) {
            return fail(error_param, key_native_libraries, ModOpenStatus::IncorrectManifestFieldType);
        }
        // Each key is a library name and its value the list of exported names, as in {"mylib":
        // ["start", "stop"]}. An empty list is accepted, and one bad value fails the manifest.
        for (const auto& [name, exports] : libraries->items()) {
            NativeLibraryManifest library{.name = name};
            if (!read_string_array(exports, library.exports)) {
                return fail(error_param, key_native_libraries, ModOpenStatus::IncorrectManifestFieldType);
            }
            manifest.native_libraries.push_back(std::move(library));
        }
    }

    const json* schema = member(document, "config_schema");
    // A mod without a schema is valid and simply has no options. Once a schema is present, its
    // options array is required, though it may be empty.
    if (!schema) return ModOpenStatus::Good;
    if (!schema->is_object()) return fail(error_param, "config_schema", ModOpenStatus::IncorrectManifestFieldType);
    const json* options = member(*schema, option_options);
    if (!options) return fail(error_param, option_options, ModOpenStatus::MissingConfigSchemaField);
    if (!options->is_array()) return fail(error_param, option_options, ModOpenStatus::IncorrectManifestFieldType);
    // Values are stored and looked up by option id: two options of one id would share one value.
    std::unordered_set<std::string> option_ids;
    for (const json& option : *options) {
        // Only a proper string id is tested for repeats. Anything else passes through to
        // parse_config_option just below, which reports the exact fault.
        if (const json* id = option.is_object() ? member(option, option_id) : nullptr;
            id && id->is_string() && !option_ids.insert(id->get<std::string>()).second) {
            // The repeated id itself goes into error_param, not the key "id".
            return fail(error_param, id->get_ref<const std::string&>(), ModOpenStatus::InvalidManifestSchema);
        }
        if ((status = parse_config_option(option, config, error_param)) != ModOpenStatus::Good) return status;
    }
    // Without a config there is no schema to look ids up in, so disabled_from and hidden_from go
    // unchecked in that case.
    if (!config) return ModOpenStatus::Good;
    // The second pass starts only when every option has been added, so the first option in the
    // list can depend on the last.
    for (const json& option : *options) {
        status = parse_option_dependencies(option, *config);
        // parse_option_dependencies returns a status alone; the matching key is put into
        // error_param here.
        if (status == ModOpenStatus::InvalidDisableOptionDependency) {
            return fail(error_param, option_disabled_from, status);
        }
        if (status == ModOpenStatus::InvalidHideOptionDependency) return fail(error_param, option_hidden_from, status);
    }
    return ModOpenStatus::Good;
}

} // namespace

// A null config leaves the options checked but not stored. Bytes that aren't valid JSON fail
// without touching the manifest or error_param.
ModOpenStatus parse_mod_manifest(ModMetadata& manifest, std::span<const uint8_t> bytes, std::string& error_param,
                                 config::Config* config) {
    // A manifest comes from outside: one that takes more memory than there is fails like one
    // that does not parse, rather than ending the program.
    try {
        json document;
        if (!parse_json(bytes, document)) return ModOpenStatus::FailedToParseManifest;
        // Returned from inside the try block, so running out of memory while fields are copied or
        // options are added is caught as well, not just while parsing.
        return read_manifest_document(document, manifest, error_param, config);
    } catch (const std::bad_alloc&) {
        return ModOpenStatus::FailedToParseManifest;
    }
}

} // namespace vesk::mods
