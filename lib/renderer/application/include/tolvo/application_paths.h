#pragma once

// The renderer's own folder and the names of its files in it.

#include <filesystem>
#include <string_view>

namespace Tolvo {

struct ApplicationPaths {
    // Empty when the renderer keeps no files.
    std::filesystem::path appDataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path userConfigPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    // An empty folder leaves the four file paths as they were.
    void setAppDataPath(const std::filesystem::path &folder);
    bool isEmpty() const;
};

// The user's local application data folder joined with the id; empty when there is none.
std::filesystem::path localAppDataPath(std::string_view applicationId);

} // namespace Tolvo
