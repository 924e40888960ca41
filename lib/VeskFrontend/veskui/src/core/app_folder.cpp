#include "veskui/app_folder.h"

#include "veskui/program_config.h"

#include "platform/file_dialog.h"
#include "platform/folders.h"

namespace veskui {

std::filesystem::path get_program_path() { return {}; }

std::filesystem::path get_app_folder_path() {
    if (std::filesystem::exists("portable.txt")) {
        return std::filesystem::current_path();
    }
    const std::filesystem::path data = platform::local_app_data_folder();
    if (data.empty()) {
        return {};
    }
    return data / programconfig::get_program_id();
}

std::filesystem::path get_asset_path(const std::filesystem::path& name) {
    std::filesystem::path assets = get_program_path() / "assets";
    if (name.empty()) {
        return assets += std::filesystem::path::preferred_separator;
    }
    return assets / name;
}

void open_file_dialog(std::function<void(bool success, const std::filesystem::path& path)> callback) {
    const std::string chosen = platform::show_file_dialog(platform::FileDialogKind::OpenFile, {});
    callback(!chosen.empty(), std::filesystem::path(chosen));
}

void open_file_dialog_multiple(
    std::function<void(bool success, const std::vector<std::filesystem::path>& paths)> callback) {
    const std::vector<std::string> chosen = platform::show_file_dialog_multiple({});
    const std::vector<std::filesystem::path> paths(chosen.begin(), chosen.end());
    callback(!paths.empty(), paths);
}

} // namespace veskui
