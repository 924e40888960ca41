#include "veskui/dropped_files.h"

#include "veskui/config/config_modal.h"
#include "veskui/mod_menu.h"
#include "veskui/prompt.h"
#include "veskui/ui_contexts.h"

#include "vesk/current_game.h"
#include "vesk/mod_facade.h"
#include "vesk/mod_install.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace veskui {

namespace {

struct ModReplacement {
    std::string old_name;
    std::string new_name;
    vesk::Version old_version;
    vesk::Version new_version;
};

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += "\n";
        text += lines[i];
    }
    return text;
}

std::string replacement_line(const ModReplacement& r) {
    if (r.old_name != r.new_name) {
        return r.old_name + " (" + r.old_version.to_string() + ") -> " + r.new_name + " (" +
               r.new_version.to_string() + ")";
    }
    return r.old_name + " (" + r.old_version.to_string() + " -> " + r.new_version.to_string() + ")";
}

// One drop at a time is staged: a drop on the window and the files of "Install Mods" come from
// different threads. The flag is held while a drop is handled, so a second one is refused
// rather than waited for; the mutex orders the file work of staging, commits and cancels, which
// the prompt's buttons run on the UI thread. Neither is held across the other's UI calls.
std::atomic<bool> drop_in_progress{false};
std::mutex install_files_mutex;

void cancel(const vesk::mods::PendingModInstall& pending) {
    std::lock_guard lock(install_files_mutex);
    std::vector<std::string> discarded;
    vesk::mods::cancel_mod_install(pending, discarded);
}

// Commits the batch and has the mod menu rescan. A commit that failed in part is said so: the
// menu would otherwise show the old files as if they were the new ones.
void commit(const vesk::mods::PendingModInstall& pending, bool close_opened_mods) {
    std::vector<std::string> errors;
    {
        std::lock_guard lock(install_files_mutex);
        if (close_opened_mods) vesk::mods::close_mods();
        vesk::mods::finish_mod_install(pending, errors);
    }
    {
        const ScopedContext none;
        refresh_mod_menu(true);
    }
    if (!errors.empty()) {
        open_info_prompt("Error Installing Mods", join_lines(errors), "OK", {}, ButtonStyle::Elevated);
    }
}

} // namespace

void drop_files(const std::vector<std::filesystem::path>& paths) {
    if (vesk::is_game_started()) return;
    if (drop_in_progress.exchange(true)) {
        std::printf("[WARN] Mods are already being installed; ignoring %zu dropped file(s).\n", paths.size());
        return;
    }
    struct DropDone {
        ~DropDone() { drop_in_progress = false; }
    } done;
    // A question still open about an earlier batch discards it; hiding the prompt with the other
    // contexts would leave that batch's staged files behind.
    close_prompt();
    config::open_tab("mods");
    hide_all_contexts();
    config::open();
    open_notification("Installing Mods", "Please Wait");

    vesk::mods::PendingModInstall pending;
    {
        std::lock_guard lock(install_files_mutex);
        vesk::mods::install_mods(paths, pending);
    }
    close_prompt();

    if (!pending.error_messages.empty()) {
        open_info_prompt("Error Installing Mods", join_lines(pending.error_messages), "OK", {}, ButtonStyle::Elevated);
        cancel(pending);
        return;
    }

    std::vector<ModReplacement> replacements;
    for (const vesk::mods::ModInstallEntry& entry : pending.entries) {
        if (!entry.overwrites_existing) continue;
        ModReplacement replacement{"?", entry.display_name, vesk::Version{}, entry.mod_version};
        const std::string id = vesk::mods::get_mod_id_from_filename(entry.target_path.filename());
        if (!id.empty()) {
            if (std::optional<vesk::mods::ModSummary> details = vesk::mods::get_mod_details(id)) {
                replacement.old_name = details->display_name;
                replacement.old_version = details->version;
            }
        }
        replacements.push_back(std::move(replacement));
    }
    if (replacements.empty()) {
        commit(pending, false);
        return;
    }

    std::vector<std::string> lines;
    for (const ModReplacement& replacement : replacements) lines.push_back(replacement_line(replacement));
    open_prompt(
        "Overwrite Mods?", join_lines(lines), "Overwrite", "Cancel",
        [pending] { commit(pending, true); },
        [pending] { cancel(pending); },
        ButtonStyle::Success, ButtonStyle::Danger, true);
}

} // namespace veskui
