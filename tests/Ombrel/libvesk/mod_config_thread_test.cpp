/*
 * Drives the background thread that stores mods.json and the per-mod configuration files, using a
 * hand-moved clock instead of real waiting. The fixture scans three small mods and loads the
 * configuration, then each test changes the manager and, where the timing matters, moves the clock
 * with pass() before looking at the files. Requests gather until a window has gone by without a
 * new one. A second write of mods.json leaves a .bak beside it, so a missing backup serves as
 * proof of a single write.
 */
#include "mod_manager_fixture.h"

#include <future>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vesk::mods;
using mod_fixtures::ModManagerTest;
using nlohmann::json;
using Ids = std::vector<std::string>;

class ModConfigThread : public ModManagerTest {
protected:
    // mod_a carries the one configurable option and mod_c starts switched off, so with nothing
    // stored the enabled mods are mod_a and mod_b.
    void SetUp() override {
        add_mod("a.nvm", "mod_a", R"("config_schema": {"options": [{"id": "level", "name": "Level", "type": "Number"}]})");
        add_mod("b.nvm", "mod_b");
        add_mod("c.nvm", "mod_c", R"("enabled_by_default": false)");
        ASSERT_TRUE(scan().empty()) << scan_output;
        manager->load_mods_config();
    }

    // Lets the thread take what was queued, then moves its clock on.
    void pass(std::chrono::milliseconds time) {
        clock.settle();
        clock.advance(time);
        // Waits for the thread again, so that a file check right after pass() sees the result of
        // the new time.
        clock.settle();
    }

    json written() { return json::parse(mod_fixtures::read_file(mods_json())); }
    bool backed_up() { return fs::exists(dir / "mods.json.bak"); }
};

// The ten requests span 1000 ms, yet no file appears, because each new one restarts the window.
// After the last, 100 + 899 = 999 ms is still too early and one more millisecond triggers the
// write. Moving mod_c, mod_a and finally mod_b to the front leaves mod_b, mod_a, mod_c.
TEST_F(ModConfigThread, BurstOfReordersIsWrittenOnceAWindowAfterTheLast) {
    const std::string moves[] = {"mod_c", "mod_b", "mod_a", "mod_c", "mod_b", "mod_a", "mod_c", "mod_b", "mod_a", "mod_b"};
    for (const std::string& id : moves) {
        manager->set_mod_index("halvex", id, 0);
        pass(100ms);
        ASSERT_FALSE(fs::exists(mods_json()));
    }
    pass(899ms);
    EXPECT_FALSE(fs::exists(mods_json()));
    pass(1ms);
    ASSERT_TRUE(fs::exists(mods_json()));
    EXPECT_FALSE(backed_up()) << "written once";
    EXPECT_EQ(written()["mod_order"], json(order()));
    EXPECT_EQ(written()["mod_order"], json(Ids{"mod_b", "mod_a", "mod_c"}));
}

// The two changes come 500 ms apart, inside one window, and must land in the same file. The text
// is compared byte for byte: four-space indent, sorted keys and no newline at the end.
TEST_F(ModConfigThread, GameModeAndEnableInOneWindowAreOneWriteInTheFileForm) {
    manager->set_latest_game_mode("mod_c");
    pass(500ms);
    manager->enable_mod("mod_b", false, true);
    pass(mod_config_gathering_window);
    ASSERT_TRUE(fs::exists(mods_json()));
    EXPECT_FALSE(backed_up());
    // The listing order differs between file systems, so the expected text is built from the order
    // the manager reports.
    const Ids ids = order(); // the folder's listing order
    EXPECT_EQ(mod_fixtures::read_file(mods_json()),
              "{\n"
              "    \"enabled_mods\": [\n"
              "        \"mod_a\"\n"
              "    ],\n"
              "    \"latest_game_mode\": \"mod_c\",\n"
              "    \"mod_order\": [\n"
              "        \"" + ids[0] + "\",\n"
              "        \"" + ids[1] + "\",\n"
              "        \"" + ids[2] + "\"\n"
              "    ]\n"
              "}");
    EXPECT_FALSE(fs::exists(dir / "mods.json.temp"));
}

TEST_F(ModConfigThread, TwoSavesOfAModsConfigurationWriteItsFileOnce) {
    vesk::config::Config* config = manager->get_mod_config("mod_a");
    config->set_option_value("level", 3.0);
    manager->save_mod_config("mod_a");
    pass(400ms);
    config->set_option_value("level", 7.0);
    manager->save_mod_config("mod_a");
    // An id that no opened mod has must neither fail nor disturb the save still pending for mod_a.
    manager->save_mod_config("gone");
    // This is 1399 ms after the first save but 999 ms after the second, so the file is still
    // absent: the second request restarted the window. The one write then holds 7, the later
    // value.
    pass(999ms);
    EXPECT_FALSE(fs::exists(config_folder() / "mod_a.json"));
    pass(1ms);
    const json stored = json::parse(mod_fixtures::read_file(config_folder() / "mod_a.json"));
    EXPECT_EQ(stored["mod_id"], "mod_a");
    EXPECT_EQ(stored["mod_version"], "1.0.0");
    EXPECT_EQ(stored["storage"]["level"], 7);
    EXPECT_FALSE(fs::exists(config_folder() / "mod_a.json.bak"));
    EXPECT_FALSE(fs::exists(mods_json())) << "a mod's file alone does not write the mod list";
}

// Three mods are open, so index 3 is one past the last. The read runs on another thread while this
// one holds the mutex, and finishes only if the range check comes before the lock.
TEST_F(ModConfigThread, ValueAtTheOpenedCountIsEmptyWithoutTakingTheLock) {
    std::unique_lock held(ModManagerTestAccess::config_value_mutex(*manager));
    std::future<vesk::config::ConfigValue> value =
        std::async(std::launch::async, [&] { return manager->get_mod_config_value(3, "level"); });
    ASSERT_EQ(value.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(value.get(), vesk::config::ConfigValue());
    // Released first, so that the next read cannot wait for a lock its own thread holds.
    held.unlock();
    EXPECT_EQ(manager->get_mod_config_value(0, "level"), vesk::config::ConfigValue(0.0));
}

TEST_F(ModConfigThread, EndWritesWhatIsPending) {
    manager->set_mod_index("halvex", "mod_c", 0);
    // Taken now because the manager is gone by the time the file is compared.
    const Ids ids = order();
    clock.settle();
    // The clock has not moved, so the window is still open and it is the destructor that has to
    // write the pending order.
    manager.reset();
    ASSERT_TRUE(fs::exists(mods_json()));
    EXPECT_EQ(written()["mod_order"], json(ids));
    EXPECT_EQ(ids.front(), "mod_c");
}

// Both toggles are the opposite of the mods' defaults, so one lost in the rescan would show. The
// clock stands still, which means the window has not run out when the configuration is loaded
// again.
TEST_F(ModConfigThread, RescanKeepsAToggleMadeJustBeforeIt) {
    manager->enable_mod("mod_a", false, true);
    manager->enable_mod("mod_c", true, true);
    scan();
    manager->load_mods_config();
    EXPECT_FALSE(manager->is_mod_enabled("mod_a"));
    EXPECT_TRUE(manager->is_mod_enabled("mod_c"));
}

TEST_F(ModConfigThread, FailedWriteKeepsBothFilesAndTheNextRequestWritesAgain) {
    manager->set_mod_index("halvex", "mod_c", 0);
    pass(mod_config_gathering_window);
    manager->set_mod_index("halvex", "mod_b", 0);
    pass(mod_config_gathering_window);
    const std::string file = mod_fixtures::read_file(mods_json());
    const std::string backup = mod_fixtures::read_file(dir / "mods.json.bak");
    // The two files must differ, or the checks below could not tell an untouched pair from one
    // where the file had been copied over its backup.
    ASSERT_NE(file, backup);

    fs::create_directory(dir / "mods.json.temp"); // the temporary file cannot be opened
    manager->set_mod_index("halvex", "mod_a", 0);
    pass(mod_config_gathering_window);
    EXPECT_EQ(mod_fixtures::read_file(mods_json()), file);
    EXPECT_EQ(mod_fixtures::read_file(dir / "mods.json.bak"), backup);

    fs::remove(dir / "mods.json.temp");
    // Before the failure the order was mod_b, mod_c, mod_a. The failed request made it mod_a,
    // mod_b, mod_c and this one makes it mod_b, mod_a, mod_c. The backup then holds the last order
    // that was really written, not the one that failed.
    manager->set_mod_index("halvex", "mod_a", 1);
    pass(mod_config_gathering_window);
    EXPECT_EQ(written()["mod_order"], json(order()));
    EXPECT_EQ(mod_fixtures::read_file(dir / "mods.json.bak"), file);
}

} // namespace
