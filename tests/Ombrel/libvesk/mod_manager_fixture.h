#pragma once
// A mod manager over a temporary application folder, a manual clock for its configuration
// thread, and access to the load state that only a game start fills.
#include "N64Vesk/live_translation.h"
#include "mod_fixtures.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/mods.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace vesk::mods {

struct ModManagerTestAccess {
    static void set_notice(ModManager& m, const std::string& id, ModStatusEntry entry) {
        m.mod_status_table[id] = std::move(entry);
    }
    static void mark_loaded(ModManager& m, const std::string& id) { m.loaded_mod_ids[id] = m.mod_ids.at(id); }
    static size_t game_index(const ModManager& m, const std::string& id) { return m.game_indices.at(id); }
    // Undoes the last add_game_id.
    static void remove_game_id(ModManager& m, const std::string& id) { m.game_indices.erase(id); }
    static const OpenedMod& mod(const ModManager& m, const std::string& id) { return m.opened_mods[m.mod_ids.at(id)]; }
    static size_t index(const ModManager& m, const std::string& id) { return m.mod_ids.at(id); }
    static std::recursive_mutex& config_value_mutex(ModManager& m) { return m.mod_config_mutex; }
    static void set_active_game(ModManager& m, int64_t index) { m.active_game_index = index; }
    static const std::map<HookKey, size_t>& hook_table(const ModManager& m) { return m.hook_table; }
    static const std::vector<bool>& served_hooks(const ModManager& m) { return m.served_hooks; }
    static size_t trampoline_count(const ModManager& m) { return m.trampolines.size(); }
    static size_t patched_count(const ModManager& m) { return m.patched_functions.size(); }
    static std::vector<std::string> order(const ModManager& m) {
        std::vector<std::string> ids;
        for (size_t index : m.mod_order) ids.push_back(m.opened_mods[index].manifest.mod_id);
        return ids;
    }
};

} // namespace vesk::mods

namespace mod_fixtures {

// Time of the configuration thread stands still until advance; settle returns once the thread
// has taken every queued message and waits with nothing left to do at the current time.
class ManualClock {
public:
    void advance(std::chrono::milliseconds step) {
        std::lock_guard lock(state->mutex);
        state->now += step;
        state->changed.notify_all();
    }
    void settle() {
        std::unique_lock lock(state->mutex);
        const uint64_t target = ++state->pokes;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->seen >= target; });
    }
    std::unique_ptr<vesk::mods::ModConfigWait> make_wait();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::chrono::milliseconds now{0};
        uint64_t pokes = 0;
        uint64_t seen = 0;
    };
    class Wait;
    std::shared_ptr<State> state = std::make_shared<State>();
};

class ManualClock::Wait final : public vesk::mods::ModConfigWait {
public:
    explicit Wait(std::shared_ptr<State> state) : state(std::move(state)) {}
    bool next(vesk::mods::ModConfigQueue& queue, vesk::mods::ModConfigQueueVariant& out,
              std::optional<std::chrono::milliseconds> timeout) override {
        std::unique_lock lock(state->mutex);
        const std::chrono::milliseconds start = state->now;
        while (true) {
            if (queue.try_dequeue(out)) return true;
            if (timeout && state->now - start >= *timeout) return false;
            state->seen = state->pokes;
            state->changed.notify_all();
            // Polls too: messages arrive without a notification.
            state->changed.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

private:
    std::shared_ptr<State> state;
};

inline std::unique_ptr<vesk::mods::ModConfigWait> ManualClock::make_wait() { return std::make_unique<Wait>(state); }

// An application folder with "mods" and "mod_config", a manager for game "halvex" and a
// manual clock.
class ModManagerTest : public testing::Test {
protected:
    ModManagerTest() {
        std::filesystem::create_directories(mods_folder());
        std::filesystem::create_directories(config_folder());
        vesk::register_config_path(dir.path());
        manager->set_mods_config_path(mods_json());
        manager->set_mod_config_directory(config_folder());
        manager->add_game_id("halvex");
    }

    std::filesystem::path mods_folder() const { return dir / "mods"; }
    std::filesystem::path config_folder() const { return dir / "mod_config"; }
    std::filesystem::path mods_json() const { return dir / "mods.json"; }

    // A ".nvm" holding "mod.json" for id, with extra manifest members and files.
    void add_mod(const std::string& file, const std::string& id, const std::string& extra = "",
                 std::vector<Entry> files = {}) {
        files.push_back({"mod.json", manifest(id, extra)});
        write_zip(mods_folder() / file, files);
    }

    std::vector<vesk::mods::ModOpenError> scan() {
        testing::internal::CaptureStdout();
        std::vector<vesk::mods::ModOpenError> errors = manager->scan_mods_folder(mods_folder());
        scan_output = testing::internal::GetCapturedStdout();
        return errors;
    }

    std::vector<std::string> order() const { return vesk::mods::ModManagerTestAccess::order(*manager); }

    test_support::TempDir dir;
    ManualClock clock;
    std::unique_ptr<vesk::mods::ModManager> manager = std::make_unique<vesk::mods::ModManager>(clock.make_wait());
    std::string scan_output;
};

} // namespace mod_fixtures
