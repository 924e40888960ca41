#include "veskui/app_folder.h"

#include "veskui/program_config.h"

#include "platform/folders.h"

#include <system_error>

namespace veskui {

std::filesystem::path get_program_path() { return {}; }

std::filesystem::path get_asset_path(const std::filesystem::path& name) {
    std::filesystem::path assets = get_program_path() / "assets";
    if (name.empty()) {
        return assets += std::filesystem::path::preferred_separator;
    }
    return assets / name;
}

std::filesystem::path get_app_folder_path() {
    std::error_code error;
    if (std::filesystem::exists("portable.txt", error)) {
        return std::filesystem::current_path(error);
    }
    return platform::local_app_data_folder() / programconfig::get_program_id();
}

} // namespace veskui
