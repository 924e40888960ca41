#include "settings_fixture.h"
#include "vesk/config/config.h"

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
    for (int i = 0; i < 40; ++i) {
        veskui::config::create_config_tab("More", "more" + std::to_string(i), false);
    }
    veskui::config::add_tab("Controls", "controls", {}, {}, {});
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

} // namespace
