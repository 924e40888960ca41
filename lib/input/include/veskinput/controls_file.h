#pragma once
// "controls.json": every profile with its bindings and every known controller with the key
// of its profile. Written through the crash-safe scheme (".temp", then ".bak" and replace).
#include <filesystem>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>

namespace veskinput {

// Creates the single-player profiles and fills the store from the file, or its backup when
// the file cannot be read; true when one of them had the expected layout.
bool load_controls_config(const std::filesystem::path& path);
// True only when the file was written completely and committed.
bool save_controls_config(const std::filesystem::path& path);

// False when the stream is not good or its text does not parse.
bool read_json_file(std::istream& stream, nlohmann::json& value);
// The file, else its backup.
bool read_json_file_with_backup(const std::filesystem::path& path, nlohmann::json& value);
// Safe write with 4-space indentation; false (and nothing committed) when any write fails.
bool write_json_file(const std::filesystem::path& path, const nlohmann::json& value);

} // namespace veskinput
