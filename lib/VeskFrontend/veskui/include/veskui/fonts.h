#pragma once
// The UI's font files, loaded from the assets folder when the UI starts.
#include <string>
#include <vector>

namespace veskui {

void register_primary_font(const std::string& file_name, const std::string& family_name);
void register_extra_font(const std::string& file_name);

struct RegisteredFonts {
    std::string primary_file;
    std::string primary_family;
    std::vector<std::string> extra_files;
};
RegisteredFonts get_registered_fonts();

} // namespace veskui
