#pragma once
// "controls.json": every profile with its bindings and every known controller with the key
// of its profile. Written through the crash-safe scheme (".temp", then ".bak" and replace).
#include "vesk/json_file.h"

#include <filesystem>

namespace veskinput {

// Creates the single-player profiles and fills the store from the file, or its backup when
// the file cannot be read; true when one of them had the expected layout.
bool load_controls_config(const std::filesystem::path& path);
// True only when the file was written completely and committed.
bool save_controls_config(const std::filesystem::path& path);

// The JSON file functions, shared with the settings files (vesk/json_file.h).
using vesk::read_json_file;
using vesk::read_json_file_with_backup;
using vesk::write_json_file;

} // namespace veskinput
