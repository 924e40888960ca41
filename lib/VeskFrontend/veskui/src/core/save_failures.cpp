/*
 * Collects failed writes and tells the user about each path once, through an info prompt. The
 * handler installed by report_save_failures() queues the first failure of each path under a lock,
 * and show_waiting_save_failure() takes one from the front per call, when no other prompt is up.
 * Stopping removes the handler before it empties the shared state, so a path can be reported again
 * after a restart.
 */
#include "veskui/save_failures.h"

#include "veskui/prompt.h"
#include "veskui/ui_contexts.h"

#include "vesk/json_file.h"

#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace veskui {

namespace {

struct SaveFailure {
    std::filesystem::path path;
    std::string reason;
};

struct SaveFailures {
    std::mutex lock;
    // Paths stay here after their prompt was shown, so a file that keeps failing raises one
    // prompt, not one per write.
    std::set<std::filesystem::path> reported;
    std::deque<SaveFailure> waiting;
};

SaveFailures failures;

void note_failure(const std::filesystem::path& path, const std::string& reason) {
    std::lock_guard lock(failures.lock);
    if (failures.reported.insert(path).second) {
        failures.waiting.push_back({path, reason});
    }
}

std::string save_failure_text(const std::filesystem::path& path, const std::string& reason) {
    return "\"" + path.string() + "\" could not be saved: " + reason +
           ". Your changes stay in effect until you quit, but will be lost then.";
}

} // namespace

void report_save_failures() { vesk::set_write_failure_handler(note_failure); }

void stop_reporting_save_failures() {
    vesk::set_write_failure_handler({});
    std::lock_guard lock(failures.lock);
    failures.reported.clear();
    failures.waiting.clear();
}

void show_waiting_save_failure() {
    // A prompt that is up keeps its question; this one waits until it is answered. Asked before
    // the lock: a write that fails under the UI's lock takes this one after it.
    const ContextId prompt = get_prompt_elements().context;
    if (prompt == ContextId::null() || is_context_shown(prompt)) {
        return;
    }
    SaveFailure shown;
    {
        std::lock_guard lock(failures.lock);
        if (failures.waiting.empty()) {
            return;
        }
        shown = std::move(failures.waiting.front());
        failures.waiting.pop_front();
    }
    // Opened after the lock is released: std::mutex is not recursive, so a write failing on this
    // thread while the prompt opens could not enter note_failure() otherwise.
    open_info_prompt("Settings Not Saved", save_failure_text(shown.path, shown.reason), "OK", {},
                     ButtonStyle::Elevated);
}

} // namespace veskui
