#pragma once
#include <cstdint>
#include <string>

namespace vesk {

// A program or mod version: major.minor.patch with an optional suffix.
struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    std::string suffix; // empty, or beginning with "-" or "+"

    // Parses "1.2.3", "1.2.3-beta" or "1.2.3+build7"; each number fits in 16 bits. On false
    // out is left as it was.
    static bool from_string(const std::string& text, Version& out);
    // Decimal major "." minor "." patch, followed by the suffix as stored.
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
};

// The program's own version: recorded when the runtime starts, read by the mod units.
void set_project_version(const Version& version);
Version get_project_version();

} // namespace vesk
