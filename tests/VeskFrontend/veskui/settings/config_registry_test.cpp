/*
 * These tests cover the registry that holds configurations by ID and the ordered list of tabs that
 * shows them. They create tabs, load them from JSON files in the test's folder, and check lookups,
 * load order, the write on leaving a tab and the round trip through the files. The registry is
 * global, so reset_registry stands in for a program restart. Graphics settings handed to the
 * renderer collect in the fixture's received list, which such a reset does not empty.
 */
#include "settings_fixture.h"
#include "vesk/config/config.h"

#include <map>
#include <stdexcept>

namespace {

using settings_test::read_file_text;

class ConfigRegistry : public settings_test::SettingsTest {};

TEST_F(ConfigRegistry, UnknownIdThrowsItsText) {
    try {
        veskui::config::get_config("video");
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Could not find config with ID 'video'.");
    }
    EXPECT_THROW(veskui::config::get_config_mutex("video"), std::runtime_error);
}

TEST_F(ConfigRegistry, ConfigurationsKeepTheirAddressesAndTabsTheirOrder) {
    vesk::config::Config& first = veskui::config::create_config_tab("First", "first", false);
    first.add_bool_option("flag", "Flag", "", true);
    // Forty more configurations would make a growing vector move its elements, so the reference
    // taken above shows whether addresses stay put.
    for (int i = 0; i < 40; ++i) {
        veskui::config::create_config_tab("More", "more" + std::to_string(i), false);
    }
    veskui::config::add_tab("Controls", "controls", {}, {}, {});
    // Reusing an ID adds a tab but keeps the existing configuration, with its name and options.
    // The count is 1 + 40 + 1 + 1 = 43 tabs, with Controls at index 41.
    veskui::config::create_config_tab("First again", "first", true);

    EXPECT_EQ(&veskui::config::get_config("first"), &first);
    EXPECT_EQ(first.get_name(), "First");
    EXPECT_TRUE(first.has_option("flag"));
    const auto& tabs = veskui::config::get_registered_tabs();
    ASSERT_EQ(tabs.size(), 43u);
    EXPECT_EQ(tabs.front().id, "first");
    EXPECT_EQ(tabs[41].name, "Controls");
    EXPECT_FALSE(tabs[41].on_close);
}

TEST_F(ConfigRegistry, LeavingATabWritesOnlyConfigurationsWithoutConfirmation) {
    create_program_settings();
    load_program_settings();
    // Loading has just written the default files. They are removed so that a file found later can
    // only come from on_close.
    std::filesystem::remove(folder / "general.json");
    std::filesystem::remove(folder / "graphics.json");
    {
        std::lock_guard lock(veskui::config::get_config_mutex("graphics"));
        veskui::config::get_config("graphics").set_option_value("res_option", uint32_t{0});
    }
    for (const auto& tab : veskui::config::get_registered_tabs()) {
        tab.on_close(veskui::TabCloseContext::CloseModal);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "general.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "graphics.json"));
    EXPECT_TRUE(veskui::config::get_config("graphics").has_unapplied_changes());
}

TEST_F(ConfigRegistry, FinalizeLoadsEveryConfigurationOnceInCreationOrder) {
    std::vector<std::string> loaded;
    // The IDs are not in alphabetical order, so loading by sorted key would give alpha, mid, zeta
    // and fail.
    for (const char* id : {"zeta", "alpha", "mid"}) {
        vesk::config::Config& config = veskui::config::create_config_tab(id, id, false);
        config.add_percent_option("level", "Level", "", 10);
        // The ID is captured by value because the callback runs in finalize, after the loop
        // variable is gone.
        config.load_callback = [&loaded, id] { loaded.push_back(id); };
        settings_test::write_file_text(folder / (std::string(id) + ".json"), R"({"level": 30})");
    }
    veskui::config::finalize();
    EXPECT_EQ(loaded, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(veskui::config::get_config("alpha").get_option_value("level"), vesk::config::ConfigValue(30.0));

    // The file now differs from the loaded value, so a level still at 30 shows that the refused
    // second call read nothing.
    settings_test::write_file_text(folder / "alpha.json", R"({"level": 70})");
    try {
        veskui::config::finalize();
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Configurations have already been loaded.");
    }
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_EQ(veskui::config::get_config("alpha").get_option_value("level"), vesk::config::ConfigValue(30.0));
}

TEST_F(ConfigRegistry, DefaultFilesReadBackToTheSameValuesAndBytes) {
    create_program_settings();
    load_program_settings();
    std::map<std::string, std::string> first_texts;
    for (const char* id : {"general", "graphics", "sound"}) {
        first_texts[id] = read_file_text(folder / (std::string(id) + ".json"));
    }

    // The next start reads the files instead of writing them.
    veskui::config::detail::reset_registry();
    create_program_settings();
    load_program_settings();
    for (const auto& [id, text] : first_texts) {
        std::lock_guard lock(veskui::config::get_config_mutex(id));
        vesk::config::Config& config = veskui::config::get_config(id);
        for (const auto& option : config.get_schema().options) {
            EXPECT_EQ(config.get_option_value(option.id), config.get_option_default_value(option.id)) << option.id;
        }
        // Saving unchanged values must give the same bytes, so key order and number format have to
        // be stable.
        ASSERT_TRUE(config.save());
        EXPECT_EQ(read_file_text(folder / (id + ".json")), text) << id;
    }
    ASSERT_EQ(received.size(), 3u); // first start, second start, the save
    EXPECT_EQ(received[1], received[0]);
    EXPECT_EQ(received[2], received[0]);
}

} // namespace
