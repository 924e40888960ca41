/*
 * Derives the games, configuration, ImGui and log paths from one data folder, and finds that
 * folder for an application id.
 */
#include "tolvo/application_paths.h"

#include "platform/folders.h"

namespace Tolvo {

static const std::filesystem::path GamesDirectory = "games";
static const std::filesystem::path UserConfigName = "tolvo.json";
static const std::filesystem::path ImGuiName = "tolvo-imgui.ini";
static const std::filesystem::path LogName = "tolvo.log";

// An empty folder makes isEmpty true but leaves the derived paths as they were, so test isEmpty
// before using them.
void ApplicationPaths::setAppDataPath(const std::filesystem::path &folder) {
    appDataPath = folder;
    if (!folder.empty()) {
        gamesPath = folder / GamesDirectory;
        userConfigPath = folder / UserConfigName;
        imguiPath = folder / ImGuiName;
        logPath = folder / LogName;
    }
}

bool ApplicationPaths::isEmpty() const {
    return appDataPath.empty();
}

std::filesystem::path localAppDataPath(std::string_view applicationId) {
    const std::filesystem::path folder = platform::local_app_data_folder();
    // Without this check the result would be a relative path made of the id alone.
    if (folder.empty()) {
        return {};
    }
    return folder / applicationId;
}

} // namespace Tolvo
