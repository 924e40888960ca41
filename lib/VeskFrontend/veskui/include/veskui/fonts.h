#pragma once
// The UI's font files, relative to the assets folder; registered before the UI starts, which
// loads the built-in faces first, then the primary font, then the extra fonts in order.
#include <string>
#include <vector>

namespace veskui {

void register_primary_font(const std::string& file_name, const std::string& family_name);
void register_extra_font(const std::string& file_name);
std::string get_primary_font_family();

struct RegisteredFonts {
    std::string primary_file;
    std::string primary_family;
    std::vector<std::string> extra_files;
};
RegisteredFonts get_registered_fonts();

// The built-in faces, loaded before all others: the fallback for symbols and emoji, and the
// face of the input prompts (family "promptfont").
struct BuiltInFont {
    const char* file;
    bool fallback;
};
inline constexpr BuiltInFont built_in_fonts[] = {{"NotoEmoji-Regular.ttf", true}, {"promptfont/promptfont.ttf", false}};

} // namespace veskui
