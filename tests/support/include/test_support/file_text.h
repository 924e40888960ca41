#pragma once
#include <filesystem>
#include <string>

namespace test_support {

// The whole file as bytes (empty when it cannot be read).
std::string read_file_text(const std::filesystem::path& path);
// Replaces the file with exactly these bytes.
void write_file_text(const std::filesystem::path& path, const std::string& text);

} // namespace test_support
