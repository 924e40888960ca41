/*
 * Parses colour values in RmlUi style sheets, adding the theme's colour names to the usual
 * notations. ParseValue sends a value by its first characters to the hex reader, the rgb reader or
 * the name table. That table is shared by the whole file and filled by the parser's constructor,
 * so lookups give the theme colours as they were when the parser was built.
 */
#include "veskui/color_parser.h"

#include "veskui/theme.h"

#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheetSpecification.h>

#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace veskui {
namespace {

std::unordered_map<Rml::String, Rml::Colourb> color_names;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes #rgb, #rgba, #rrggbb and #rrggbbaa, the lengths counting the '#'. Any other length or a
// non-hex character fails and leaves out unchanged.
bool parse_hex(const Rml::String& value, Rml::Colourb& out) {
    const size_t length = value.size();
    if (length != 4 && length != 5 && length != 7 && length != 9) {
        return false;
    }
    const bool short_form = length <= 5;
    const size_t channels = short_form ? length - 1 : (length - 1) / 2;
    // Alpha starts at 255, so forms without an alpha digit come out opaque.
    int values[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < channels; ++i) {
        if (short_form) {
            const int d = hex_digit(value[1 + i]);
            if (d < 0) return false;
            // Times 17 doubles the digit, as d * 16 + d: "#f80" gives 255, 136, 0, the same as
            // "#ff8800".
            values[i] = d * 17;
        } else {
            const int high = hex_digit(value[1 + 2 * i]);
            const int low = hex_digit(value[2 + 2 * i]);
            if (high < 0 || low < 0) return false;
            values[i] = high * 16 + low;
        }
    }
    out = Rml::Colourb(Rml::byte(values[0]), Rml::byte(values[1]), Rml::byte(values[2]), Rml::byte(values[3]));
    return true;
}

// Truncated to an integer and clamped to 0..255; NaN gives 0.
Rml::byte clamp_channel(double value) {
    // The comparison is negated so that NaN, which fails every comparison, ends here too instead
    // of reaching the integer conversion, where it would be undefined.
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<Rml::byte>(static_cast<int>(value));
}

bool ends_in_percent(const Rml::String& part) { return !part.empty() && part.back() == '%'; }

float real_number(const Rml::String& part) { return std::strtof(part.c_str(), nullptr); }

// A whole number: sign and digits from the start, 0 when none.
long whole_number(const Rml::String& part) { return std::strtol(part.c_str(), nullptr, 10); }

// Reads what stands between the first '(' and the last ')'; without a closing bracket, the rest of
// the string is taken. "rgba" demands exactly four parts and "rgb" exactly three.
bool parse_rgb(const Rml::String& value, Rml::Colourb& out) {
    const size_t open = value.find('(');
    if (open == Rml::String::npos) {
        return false;
    }
    const size_t close = value.rfind(')');
    const size_t end = close == Rml::String::npos || close < open ? value.size() : close;
    Rml::StringList parts;
    Rml::StringUtilities::ExpandString(parts, value.substr(open + 1, end - open - 1), ',');
    const bool has_alpha = value.size() > 3 && value[3] == 'a';
    if (has_alpha ? parts.size() != 4 : parts.size() != 3) {
        return false;
    }
    if (!has_alpha) {
        // Filled in so that all four channels exist below. It passes through the alpha formula as
        // 255 * 255 = 65025, which clamps to 255, opaque.
        parts.emplace_back("255");
    }
    Rml::byte channels[4];
    for (int i = 0; i < 3; ++i) {
        // A percentage scales by 2.55, so "50%" gives 127; a plain number is read as an integer,
        // so "12.9" gives 12 and "300" clamps to 255.
        channels[i] = ends_in_percent(parts[i]) ? clamp_channel(real_number(parts[i]) * 2.55f)
                                                : clamp_channel(static_cast<double>(whole_number(parts[i])));
    }
    // Alpha is a fraction rather than 0..255: "0.5" gives 127.5, cut to 127, and anything from 1
    // up is opaque.
    channels[3] = ends_in_percent(parts[3]) ? clamp_channel(real_number(parts[3]) * 2.55f)
                                            : clamp_channel(real_number(parts[3]) * 255.0);
    out = Rml::Colourb(channels[0], channels[1], channels[2], channels[3]);
    return true;
}

} // namespace

PropertyParserColorHack::PropertyParserColorHack() {
    const std::pair<const char*, Rml::Colourb> keywords[] = {
        {"black", {0, 0, 0, 255}},        {"silver", {192, 192, 192, 255}}, {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},   {"white", {255, 255, 255, 255}},  {"maroon", {128, 0, 0, 255}},
        {"red", {255, 0, 0, 255}},        {"orange", {255, 165, 0, 255}},   {"purple", {128, 0, 128, 255}},
        {"fuchsia", {255, 0, 255, 255}},  {"green", {0, 128, 0, 255}},      {"lime", {0, 255, 0, 255}},
        {"olive", {128, 128, 0, 255}},    {"yellow", {255, 255, 0, 255}},   {"navy", {0, 0, 128, 255}},
        {"blue", {0, 0, 255, 255}},       {"teal", {0, 128, 128, 255}},     {"aqua", {0, 255, 255, 255}},
        {"transparent", {0, 0, 0, 0}},    {"whitesmoke", {245, 245, 245, 255}},
    };
    for (const auto& [name, colour] : keywords) {
        color_names[name] = colour;
    }
    // Runs after the keywords, so a theme colour with the same name replaces the keyword. Names
    // are stored in lower case because ParseValue lowers its input before the lookup.
    for (uint32_t i = 0; i < theme_color_count; ++i) {
        const Color c = get_theme_color(i);
        color_names[Rml::StringUtilities::ToLower(Rml::String(get_theme_color_name(i)))] = Rml::Colourb(c.r, c.g, c.b, c.a);
    }
}

PropertyParserColorHack::~PropertyParserColorHack() = default;

// Returns false without touching property when the value can't be read. Names match in any case,
// but the "rgb" prefix must be in lower case, otherwise the value is looked up as a name and not
// found.
bool PropertyParserColorHack::ParseValue(Rml::Property& property, const Rml::String& value,
                                         const Rml::ParameterMap&) const {
    if (value.empty()) {
        return false;
    }
    Rml::Colourb colour;
    if (value[0] == '#') {
        if (!parse_hex(value, colour)) return false;
    } else if (value.compare(0, 3, "rgb") == 0) {
        if (!parse_rgb(value, colour)) return false;
    } else {
        auto it = color_names.find(Rml::StringUtilities::ToLower(value));
        if (it == color_names.end()) return false;
        colour = it->second;
    }
    property.value = colour;
    property.unit = Rml::Unit::COLOUR;
    return true;
}

// Registered rather than patched into the toolkit's own parser object: every colour property
// looks its parser up by name.
void register_color_parser() {
    // Built on the first call, which is when the theme's colours are read, and never deleted, so
    // the pointer handed to RmlUi stays valid until the process ends.
    static PropertyParserColorHack* parser = new PropertyParserColorHack;
    Rml::StyleSheetSpecification::RegisterParser("color", parser);
}

} // namespace veskui
