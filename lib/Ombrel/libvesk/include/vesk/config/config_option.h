#pragma once
#include "vesk/config/config_value.h"

#include <string_view>
#include <utility>
#include <vector>

namespace vesk::config {

// One choice of an enum option.
struct ConfigOptionEnumOption {
    ConfigOptionEnumOption(uint32_t value, std::string key, std::string name)
        : value(value), key(std::move(key)), name(std::move(name)) {}
    ConfigOptionEnumOption(uint32_t value, const std::string& text) : value(value), key(text), name(text) {}

    uint32_t value;
    std::string key;  // the text stored in files, matched without regard to ASCII case
    std::string name; // the label shown to the player
};

using EnumOptions = std::vector<ConfigOptionEnumOption>;

struct ConfigOptionEnumData {
    EnumOptions options;
    uint32_t default_value = 0;
};

struct ConfigOptionNumberData {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0; // decimals shown; 0 also stores a whole number in files
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionStringData {
    std::string default_value;
};

struct ConfigOptionBoolData {
    bool default_value = false;
};

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false; // never shown; hide dependencies do not apply
    ConfigOptionType type = ConfigOptionType::None;
    // Holds the record that matches type.
    std::variant<ConfigOptionEnumData, ConfigOptionNumberData, ConfigOptionStringData, ConfigOptionBoolData> data;
};

// The first choice whose key equals key with 'a'-'z' folded onto 'A'-'Z', or options.end().
EnumOptions::const_iterator find_enum_option_by_key(const EnumOptions& options, std::string_view key);
EnumOptions::const_iterator find_enum_option_by_value(const EnumOptions& options, uint32_t value);
// True when options is empty or neither key (case-insensitively) nor value is taken yet.
bool is_enum_option_unique(const EnumOptions& options, std::string_view key, uint32_t value);

// value kept to the number option's min and max, NaN giving its default. Loading does not
// clamp, so whatever reads a number for use clamps it here first.
double clamp_to_number_range(const ConfigOptionNumberData& number, double value);

} // namespace vesk::config
