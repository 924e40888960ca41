/*
 * Moves whole files to and from strings in binary mode, so no line ending is translated.
 */
#include "test_support/file_text.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    // A failed open inserts nothing, leaving the string empty.
    text << stream.rdbuf();
    return text.str();
}

void write_file_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

} // namespace test_support
