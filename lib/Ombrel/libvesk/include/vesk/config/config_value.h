#pragma once
// Values and option records of the option model; the model knows nothing about the UI that
// shows the options or the subsystems that read them.
#include <cstdint>
#include <string>
#include <variant>

namespace vesk::config {

// The alternative index equals the ConfigOptionType of the options that hold it. Equality is
// std::variant's: same alternative and equal contents, so a NaN never equals anything.
using ConfigValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

enum class ConfigOptionType : uint32_t {
    None = 0,
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

// Why a change callback runs.
enum class OptionChangeContext : uint32_t {
    Load = 0,    // the value was read from the file or the defaults in its place
    Pending = 1, // the pending value of a config that requires confirmation changed
    Stored = 2,  // the stored value changed
};

// What the option page refreshes for an option.
enum class ConfigOptionUpdateType : uint32_t {
    Disabled = 0,          // enabled state
    Hidden = 1,            // visibility
    StatusText = 2,        // status text
    EnumValueDisabled = 3, // which choices can be picked
    Value = 4,             // the shown value
    Description = 5,       // the description text
};

} // namespace vesk::config
