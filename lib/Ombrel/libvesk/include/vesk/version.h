#pragma once
#include <cstdint>
#include <string>

namespace vesk {

struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    std::string suffix; // empty, or beginning with "-" or "+"

    // Decimal major "." minor "." patch, followed by the suffix as stored.
    std::string to_string() const;
};

// The program's own version: recorded when the runtime starts, read by the mod units.
void set_project_version(const Version& version);
Version get_project_version();

} // namespace vesk
