/*
 * Finds enum choices by key or by value and brings numbers into an option's range. Both lookups
 * return the end iterator when nothing matches, so callers compare against it before
 * dereferencing.
 */
#include "vesk/config/config_option.h"

#include <algorithm>
#include <cmath>

namespace vesk::config {

namespace {

// Only 'a' to 'z' fold: keys are matched the same way whatever the locale.
char fold_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The size check comes first because std::equal with three iterators would otherwise read past the
// end of a shorter b.
bool keys_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

} // namespace

EnumOptions::const_iterator find_enum_option_by_key(const EnumOptions& options, std::string_view key) {
    return std::find_if(options.begin(), options.end(),
                        [key](const ConfigOptionEnumOption& option) { return keys_equal(option.key, key); });
}

EnumOptions::const_iterator find_enum_option_by_value(const EnumOptions& options, uint32_t value) {
    return std::find_if(options.begin(), options.end(),
                        [value](const ConfigOptionEnumOption& option) { return option.value == value; });
}

// Both parts must be unused, since each lookup stops at its first match. "low" is refused where
// "LOW" exists.
bool is_enum_option_unique(const EnumOptions& options, std::string_view key, uint32_t value) {
    return find_enum_option_by_key(options, key) == options.end() &&
           find_enum_option_by_value(options, value) == options.end();
}

// NaN is handled first because it compares false with both limits and would pass through
// std::clamp. With a range of 0 to 10, 12 becomes 10. Requires min <= max.
double clamp_to_number_range(const ConfigOptionNumberData& number, double value) {
    return std::isnan(value) ? number.default_value : std::clamp(value, number.min, number.max);
}

} // namespace vesk::config
