/*
 * Runs create_config_tabs against an application folder inside a temporary directory, then reads
 * the registry back to check the tabs, their order and two options. The data directory, the
 * program id and the config path have to be set in that order first, because the folder path is
 * derived from them.
 */
#include "veskiled/game_list.h"

#include "vesk/config_path.h"
#include "veskui/app_folder.h"
#include "veskui/config/config_registry.h"
#include "veskui/config/general_settings.h"
#include "veskui/program_config.h"

#include "registry_state.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ConfigTabsTest : public testing::Test {
protected:
    // The registry outlives a test, so tabs left in it would leak into the next one.
    void TearDown() override { veskui::config::detail::reset_registry(); }
};

TEST_F(ConfigTabsTest, CreatesTheApplicationFolderAndTheTabsInOrder) {
    test_support::TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    veskui::programconfig::set_program_id("HalvexVeskiled");
    const std::filesystem::path app_folder = veskui::get_app_folder_path();
    // An assertion that stops the test, so a wrong path never reaches the steps that create files.
    ASSERT_EQ(app_folder, dir / "data" / "HalvexVeskiled");
    vesk::register_config_path(app_folder);

    create_config_tabs();

    EXPECT_TRUE(std::filesystem::is_directory(app_folder));
    std::vector<std::string> names;
    for (const veskui::config::RegisteredTab& tab : veskui::config::get_registered_tabs()) names.push_back(tab.name);
    EXPECT_EQ(names, (std::vector<std::string>{"General", "Controls", "Graphics", "Sound", "Mods"}));
    EXPECT_TRUE(veskui::config::has_rumble_option());
    EXPECT_TRUE(veskui::config::has_mouse_aim_option());
    // Loaded once: a second load is refused.
    EXPECT_THROW(veskui::config::finalize(), std::runtime_error);
}

} // namespace
