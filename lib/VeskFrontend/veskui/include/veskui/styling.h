#pragma once
// The base style sheet every UI document carries: the built-in rules followed by those of the
// user's style sheet file.
#include <filesystem>

namespace veskui {

// Builds the base sheet from the built-in rules and the file at `path` (a missing or unreadable
// file leaves the built-in rules alone, with a message), then makes every document RmlUi loads
// or creates from now on take it. Called once at UI start-up, before any context exists.
void init_styling(const std::filesystem::path& path);

} // namespace veskui
