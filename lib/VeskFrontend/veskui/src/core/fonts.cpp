/*
 * Keeps the registered font names for the whole process behind one mutex; the getters return
 * copies made under the lock, so callers can read them freely while other threads register more
 * fonts.
 */
#include "veskui/fonts.h"

#include <mutex>

namespace veskui {

namespace {

std::mutex fonts_mutex;
RegisteredFonts fonts;

} // namespace

void register_primary_font(const std::string& file_name, const std::string& family_name) {
    std::lock_guard lock(fonts_mutex);
    fonts.primary_file = file_name;
    fonts.primary_family = family_name;
}

void register_extra_font(const std::string& file_name) {
    std::lock_guard lock(fonts_mutex);
    fonts.extra_files.push_back(file_name);
}

std::string get_primary_font_family() {
    std::lock_guard lock(fonts_mutex);
    return fonts.primary_family;
}

RegisteredFonts get_registered_fonts() {
    std::lock_guard lock(fonts_mutex);
    return fonts;
}

} // namespace veskui
