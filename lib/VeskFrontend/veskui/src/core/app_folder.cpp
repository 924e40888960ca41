/*
 * Works out where the program's data and assets lie, and wraps the platform's file dialog and
 * folder opener so that the player hears when the helper program could not be run. The path
 * functions only build paths and create no folder. Both dialog functions share one helper that
 * returns its answer even after a failure, so their callback runs before they return, whether or
 * not a file was chosen.
 */
#include "veskui/app_folder.h"

#include "veskui/program_config.h"
#include "veskui/prompt.h"

#include "platform/file_dialog.h"
#include "platform/folders.h"

#include <cstdio>
#include <string>

namespace veskui {

// An empty path keeps everything built on it relative to the working directory:
// get_asset_path("a.png") gives "assets/a.png".
std::filesystem::path get_program_path() { return {}; }

// A portable.txt in the working directory makes that directory the data folder. An empty result
// means no data folder was found, so check for it before appending a name.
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
        // += appends without adding a separator of its own, so an empty name gives "assets/",
        // ready for plain string concatenation.
        return assets += std::filesystem::path::preferred_separator;
    }
    return assets / name;
}

namespace {

// Tells the player which program is missing, in the prompt once the UI has one, and always on
// standard error.
void tell_missing_program(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    open_info_prompt(title, text, "OK", {}, ButtonStyle::Elevated);
}

platform::FileDialogAnswer run_file_dialog(bool multiple, const std::vector<platform::FileDialogFilter>& filters) {
    platform::FileDialogAnswer answer = platform::show_file_dialog(
        {.kind = platform::FileDialogKind::OpenFile, .multiple = multiple, .title = programconfig::get_program_name(),
         .filters = filters});
    // A dialog that ran but returned no paths gets no message; the callers report it as success =
    // false.
    if (!answer.ran) {
        const std::string program = platform::file_dialog_program;
        tell_missing_program("No File Dialog", "Choosing files needs the program \"" + program +
                                                   "\", which could not be run. Install it (the package \"" +
                                                   program + "\") and try again.");
    }
    return answer;
}

} // namespace

void open_file_dialog(std::function<void(bool success, const std::filesystem::path& path)> callback,
                      const std::vector<platform::FileDialogFilter>& filters) {
    const platform::FileDialogAnswer answer = run_file_dialog(false, filters);
    const bool chosen = !answer.paths.empty();
    // front() needs a non-empty list, hence the test before it.
    callback(chosen, chosen ? std::filesystem::path(answer.paths.front()) : std::filesystem::path());
}

void open_file_dialog_multiple(
    std::function<void(bool success, const std::vector<std::filesystem::path>& paths)> callback) {
    const platform::FileDialogAnswer answer = run_file_dialog(true, {});
    const std::vector<std::filesystem::path> paths(answer.paths.begin(), answer.paths.end());
    callback(!paths.empty(), paths);
}

// The text of `what` follows "the" in the messages: "mods folder" gives "Could Not Open the mods
// folder".
void open_folder_in_file_manager(const std::filesystem::path& folder, const std::string& what) {
    if (platform::open_folder(folder)) {
        return;
    }
    const std::string program = platform::folder_opener_program;
    tell_missing_program("Could Not Open the " + what,
                         "Opening folders needs the program \"" + program + "\" (the package \"" +
                             platform::folder_opener_package + "\"), which could not be run. The " + what +
                             " is \"" + folder.string() + "\".");
}

} // namespace veskui
