// Feeds "mod.json" bytes to the manifest parser, once without a config and once entering the
// config schema into a mod config, whose dependency tables and file form are then walked. Each
// accepted option must own its id and hold a value of its own kind, as the config pages assume.
#include "vesk/config/config.h"
#include "vesk/mod_manifest.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::string error_param;
    vesk::mods::ModMetadata checked;
    vesk::mods::parse_mod_manifest(checked, bytes, error_param, nullptr);

    vesk::mods::ModMetadata manifest;
    vesk::config::Config config;
    if (vesk::mods::parse_mod_manifest(manifest, bytes, error_param, &config) != vesk::mods::ModOpenStatus::Good)
        return 0;
    config.set_id(manifest.mod_id);
    config.set_mod_version(manifest.version.to_string());
    const vesk::config::ConfigSchema& schema = config.get_schema();
    for (uint64_t index = 0; index < schema.options.size(); ++index) {
        config.update_option_dependencies(index);
        config.is_option_disabled(index);
        config.is_option_hidden(index);
        const vesk::config::ConfigOption& option = schema.options[index];
        if (schema.option_index_by_id.at(option.id) != index ||
            config.get_option_value(option.id).index() != static_cast<size_t>(option.type))
            std::abort();
        config.set_option_value(option.id, config.option_value_from_json(nlohmann::json(), option));
    }
    config.to_json().dump();
    return 0;
}
