/*
 * Checks the mod functions that the rest of the program calls, using real folders and archives in
 * a temporary directory. The folder tests share an order: the config path is registered first,
 * then initialize_mods creates or finds the folders below it, and scan_mods fills the list that
 * the queries read. Path, games and content types are registered through free functions, so each
 * of those tests sets its own path before initializing.
 */
#include "N64Vesk/instruction.h"
#include "mod_fixtures.h"
#include "test_cartridge/cartridge.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace mods = vesk::mods;

// Codes 1 to 3 have their own text; 0, the first code past the range (4) and a negative code fall
// back to the unknown text.
TEST(ModFacade, StatusReasonTexts) {
    const std::pair<int32_t, const char*> texts[] = {
        {0, "Reason is unknown"},
        {1, "This mod has already been integrated into the game"},
        {2, "This version of the mod is known to cause issues. Please update it"},
        {3, "This mod is known to cause issues. Please uninstall it"},
        {4, "Reason is unknown"},
        {-1, "Reason is unknown"},
    };
    for (const auto& [reason, text] : texts) EXPECT_STREQ(mods::get_mod_status_reason_text(reason), text) << reason;
}

// Neither "app" nor "folder" exists yet, so initialize_mods has to create the parents as well as
// the two folders. An empty scan must print nothing and leave the lookups at their not-found
// values.
TEST(ModFacade, StartingWithoutModFoldersCreatesThemBeforeScanning) {
    test_support::TempDir dir;
    vesk::register_config_path(dir / "app" / "folder");
    mods::initialize_mods();
    // Mod code decodes as plain instructions from now on: "move v0, a1" is an or.
    EXPECT_EQ(N64Vesk::Instruction(0x00a01025, 0x80000000).id(), N64Vesk::InstrId::Or);
    EXPECT_TRUE(fs::is_directory(dir / "app" / "folder" / "mods"));
    EXPECT_TRUE(fs::is_directory(dir / "app" / "folder" / "mod_config"));
    EXPECT_EQ(mods::get_mods_directory(), dir / "app" / "folder" / "mods");

    testing::internal::CaptureStdout();
    mods::scan_mods();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(mods::has_mod("anything"));
    EXPECT_EQ(mods::get_mod_order_index("anything"), -1);
    EXPECT_FALSE(mods::get_mod_details("anything").has_value());
}

TEST(ModFacade, ScanPrintsEachFailureAndQueriesReachTheManager) {
    test_support::TempDir dir;
    vesk::register_config_path(dir.path());
    mods::initialize_mods();
    ASSERT_TRUE(vesk::register_game(test_cartridge::game_entry()));
    const std::string game = test_cartridge::game_entry().mod_game_id;
    // The extra members replace the manifest's defaults: game_id "halvex" becomes the registered
    // game's id and version 1.0.0 becomes 1.2.0. Without the first, the mod would belong to a game
    // this test does not register.
    mod_fixtures::write_zip(
        dir / "mods" / "good.nvm",
        {{"mod.json", mod_fixtures::manifest("good", R"("game_id": ")" + game + R"(", "version": "1.2.0",
            "dependencies": ["dep"],
            "config_schema": {"options": [{"id": "o", "name": "O", "type": "Bool", "default": true}]})")},
         {"thumb.png", "png"}});
    mod_fixtures::write_file(dir / "mods" / "broken.nvm", "no zip");

    testing::internal::CaptureStdout();
    mods::scan_mods();
    // The output is searched rather than compared whole, because the folder may list the two files
    // in either order.
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Opening mod good\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Error opening mod " + (dir / "mods" / "broken.nvm").string() +
                          ": Mod is an invalid zip file (Not a zip archive)\n"),
              std::string::npos)
        << output;

    EXPECT_TRUE(mods::has_mod("good"));
    EXPECT_TRUE(mods::is_mod_enabled("good"));
    // Index 0 is known to be "good" because the broken file never becomes a mod.
    EXPECT_EQ(mods::get_mod_id(0), "good");
    EXPECT_EQ(mods::get_mod_display_name(0), "good name");
    EXPECT_EQ(mods::get_mod_path(0), dir / "mods" / "good.nvm");
    EXPECT_EQ(mods::get_mod_version(0), (vesk::Version{1, 2, 0, ""}));
    // With 1.2.0 installed, a request for 1.1.9 is met and one for 1.2.1 is not.
    EXPECT_TRUE(mods::is_mod_version_available("good", {1, 1, 9, ""}));
    EXPECT_FALSE(mods::is_mod_version_available("good", {1, 2, 1, ""}));
    EXPECT_EQ(mods::get_mod_config_schema("good").options.size(), 1u);
    EXPECT_EQ(mods::get_mod_config("good")->get_id(), "good");
    EXPECT_EQ(mods::get_mod_thumbnail("good").size(), 3u);
    // No value was saved for "o", so the schema's default, true, comes back.
    EXPECT_EQ(mods::get_mod_config_value(0, "o"), vesk::config::ConfigValue(true));
    EXPECT_EQ(mods::get_dependency_status(0, "dep"), mods::DependencyStatus::Missing);
    EXPECT_EQ(mods::get_mod_order_index("good"), 0);
    EXPECT_EQ(mods::count_game_mods(game, true), 0u);
}

TEST(ModFacade, UncreatableModFolderRaisesTheFileSystemError) {
    test_support::TempDir dir;
    // The temporary stream closes at the end of this statement, so the file is on disk before
    // initialization tries to make a folder of that name.
    std::ofstream(dir / "mods") << "a file where the folder belongs";
    vesk::register_config_path(dir.path());
    EXPECT_THROW(mods::initialize_mods(), fs::filesystem_error);
}

// Ids are handed out consecutively, which makes second + 1 an id that nobody holds yet. The
// refused "pak" must not reserve its extension, since the last call registers it successfully.
TEST(ModFacade, ContainerTypesNeedKnownContentTypesAndAPlainNewExtension) {
    const uint64_t first = mods::register_mod_content_type({.content_filename = "tolvo.json", .allow_runtime_toggle = true});
    const uint64_t second = mods::register_mod_content_type({.content_filename = "other.bin"});
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(mods::register_mod_container_type("tvz", {first}, false));
    EXPECT_FALSE(mods::register_mod_container_type("tvz", {first}, true)) << "registered twice";
    EXPECT_FALSE(mods::register_mod_container_type(".zip", {}, true)) << "holds a dot";
    EXPECT_FALSE(mods::register_mod_container_type("z.ip", {}, true)) << "holds a dot";
    EXPECT_FALSE(mods::register_mod_container_type("pak", {second + 1}, true)) << "unknown content type";
    EXPECT_TRUE(mods::register_mod_container_type("pak", {}, true));
}

TEST(ModFacade, GameModeListShowsCustomGameModesOnly) {
    std::vector<mods::ModSummary> summaries(2);
    summaries[0].mod_id = "hard_mode";
    summaries[0].display_name = "Hard Mode";
    summaries[0].custom_gamemode = true;
    summaries[1].mod_id = "texture_fix";
    summaries[1].display_name = "Texture Fix";
    testing::internal::CaptureStderr();
    vesk::print_game_mode_list(summaries);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\"hard_mode\" (Hard Mode) (Disabled)\n");
}

} // namespace
