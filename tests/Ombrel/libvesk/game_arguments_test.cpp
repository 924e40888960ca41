/*
 * Runs launch argument lists through the handler and compares both the text it prints on stderr
 * and the current game id afterwards. The fixture registers two games once per process and gives
 * only one of them a ROM file, in a folder made anew for each test. It also captures the printed
 * game list, so that the expected messages can embed the list instead of spelling it out.
 */
#include "test_cartridge/cartridge.h"
#include "test_support/temp_dir.h"
#include "vesk/current_game.h"
#include "vesk/files.h"
#include "vesk/game_arguments.h"
#include "vesk/game_registry.h"

#include <gtest/gtest.h>

namespace {

const std::string cart_id = test_cartridge::game_entry().game_id;

class GameArguments : public testing::Test {
protected:
    void SetUp() override {
        // A static initialised by a lambda runs once per process, so the second test does not
        // register the same two ids again.
        static const bool registered = [] {
            vesk::register_game(test_cartridge::game_entry());
            GameEntry no_rom = test_cartridge::game_entry();
            no_rom.game_id = "veskiled.test.norom";
            no_rom.mod_game_id = "norom";
            no_rom.display_name = "No ROM Yet";
            return vesk::register_game(no_rom);
        }();
        (void)registered;
        vesk::register_config_path(dir.path());
        // The ROM is stored under its game id in the registered folder, and has to be there before
        // the scan on the next line looks for valid ROMs.
        ASSERT_TRUE(vesk::write_file(dir / (cart_id + ".z64"), test_cartridge::rom_bytes()));
        vesk::find_valid_roms();
        testing::internal::CaptureStderr();
        vesk::print_game_list();
        game_list = testing::internal::GetCapturedStderr();
    }

    // Runs the arguments; returns what they printed.
    std::string run(std::vector<std::string> args) {
        // The handler gets an argv as main does, with the program name first. The pointers lead
        // into the strings of args, which the by-value parameter keeps alive through the call.
        args.insert(args.begin(), "program");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        testing::internal::CaptureStderr();
        vesk::handle_game_arguments(static_cast<int>(argv.size()), argv.data());
        return testing::internal::GetCapturedStderr();
    }

    test_support::TempDir dir;
    std::string game_list;
};

TEST_F(GameArguments, ChoicesThatStartNothingSayWhy) {
    // Gives every case a known current game: an argument list that starts nothing must leave
    // "before" in place.
    vesk::start_game("before", "");
    struct Case {
        std::vector<std::string> args;
        std::string printed;
    };
    const Case cases[] = {
        {{}, ""},
        {{"--window", "640x480"}, ""},
        {{"--game"}, "No argument was specified for the game. Possible options are:\n" + game_list},
        {{"--game-mode"}, "No argument was specified for the game mode. The game must be specified first to show the options.\n"},
        {{"--game-mode", "hard"}, ""},
        {{"--game", "nothing"}, "Game \"nothing\" is not available. Possible options are:\n" + game_list},
        // The game id is not the name the option takes.
        {{"--game", cart_id}, "Game \"" + cart_id + "\" is not available. Possible options are:\n" + game_list},
        {{"--game", "norom"},
         "Game \"norom\" does not have a valid ROM. Please select a ROM on the launcher first.\n"
         "Game \"norom\" is not available. Possible options are:\n" + game_list},
        {{"--game", "vesktest", "--game-mode"}, "No argument was specified for the game mode. Possible options are:\n"},
        {{"--game", "vesktest", "--game-mode", "hard"}, "Game mode \"hard\" is not available. Possible options are:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run(c.args), c.printed);
        EXPECT_EQ(vesk::get_current_game_id(), "before");
    }
}

TEST_F(GameArguments, AValidGameStarts) {
    // The option is found although another argument comes before it. It takes the short name
    // "vesktest", while the game that becomes current is known by its full id.
    EXPECT_EQ(run({"--boot", "--game", "vesktest"}), "");
    EXPECT_EQ(vesk::get_current_game_id(), cart_id);
    EXPECT_TRUE(vesk::is_game_started());
}

} // namespace
