/*
 * Converts versions between text and major, minor, patch and suffix parts, and keeps the project's
 * version behind a mutex for use from several threads.
 */
#include "vesk/version.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>

namespace vesk {

namespace {

constexpr uint32_t max_component = 0xFFFF;

std::mutex project_version_mutex;
Version project_version;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole run of decimal digits with a value that fits in 16 bits.
std::optional<uint32_t> parse_component(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both limits matter: from_chars reports a value beyond 32 bits, and the last test rejects
    // 65536 and up. Leading zeros are accepted, so "007" gives 7.
    if (error != std::errc{} || end != text.data() + text.size() || value > max_component) return std::nullopt;
    return value;
}

} // namespace

bool Version::from_string(const std::string& text, Version& out) {
    const std::string_view view = text;
    const size_t first_dot = view.find('.');
    if (first_dot == std::string_view::npos) return false;
    const size_t second_dot = view.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || second_dot + 1 == view.size()) return false;

    const auto major = parse_component(view.substr(0, first_dot));
    const auto minor = parse_component(view.substr(first_dot + 1, second_dot - first_dot - 1));
    const std::string_view rest = view.substr(second_dot + 1);
    // Later dots belong to the suffix: "1.2.3-rc.1" leaves "3-rc.1" here, which splits into patch
    // 3 and suffix "-rc.1".
    size_t digits = 0;
    while (digits < rest.size() && is_digit(rest[digits])) ++digits;
    const auto patch = parse_component(rest.substr(0, digits));
    if (!major || !minor || !patch) return false;
    const std::string_view suffix = rest.substr(digits);
    // The suffix keeps its leading sign, so to_string can append it unchanged; "1.2.3beta" is
    // refused.
    if (!suffix.empty() && suffix.front() != '-' && suffix.front() != '+') return false;

    // Written only after all checks have passed, so a failed parse leaves the caller's value
    // untouched.
    out.major = *major;
    out.minor = *minor;
    out.patch = *patch;
    out.suffix = std::string(suffix);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

void set_project_version(const Version& version) {
    std::lock_guard lock(project_version_mutex);
    project_version = version;
}

// Returns a copy made under the lock, so a later set_project_version does not affect it.
Version get_project_version() {
    std::lock_guard lock(project_version_mutex);
    return project_version;
}

} // namespace vesk
