/*
 * These tests check the general and sound settings through their typed getters, the way the rest
 * of the program reads them. A test writes JSON files into its folder or leaves it empty, creates
 * the tabs, loads them, and then compares what the getters return and what the files hold. The
 * order matters: getters throw before their tab exists, and give defaults between creation and
 * loading. Raw stored values and getter results may differ, because the getters bring numbers into
 * range while loading leaves the file alone.
 */
#include "registered_front_end.h"
#include "settings_fixture.h"
#include "vesk/config/config.h"
#include "veskinput/controllers.h"

#include <cmath>
#include <functional>

#include <stdexcept>

namespace {

using settings_test::read_file_text;
using settings_test::write_file_text;
using vesk::config::ConfigValue;

class GeneralSettings : public settings_test::SettingsTest {};

// Returns the message so that a failed comparison prints both texts. Only std::runtime_error is
// caught; any other exception type leaves the helper and fails the test.
template <typename Function>
std::string error_text(Function&& function) {
    try {
        function();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(GeneralSettings, GettersBeforeCreationThrowTheirTexts) {
    const std::string general = "General config has not been created yet. Call create_general_tab() first.";
    EXPECT_EQ(error_text(veskui::config::has_rumble_option), general);
    EXPECT_EQ(error_text(veskui::config::get_rumble_strength), general);
    EXPECT_EQ(error_text(veskui::config::has_mouse_aim_option), general);
    EXPECT_EQ(error_text(veskui::config::get_mouse_sensitivity), general);
    EXPECT_EQ(error_text(veskui::config::get_joystick_deadzone), general);
    EXPECT_EQ(error_text(veskui::config::get_background_input_mode), general);
    EXPECT_EQ(error_text(veskui::config::get_debug_mode), general);
    EXPECT_EQ(error_text(veskui::config::get_main_volume),
              "sound config has not been created yet. Call create_sound_tab() first.");
}

TEST_F(GeneralSettings, FreshFolderGetsTheDefaultFiles) {
    create_program_settings();
    // Between creation and loading the getters give the defaults.
    EXPECT_EQ(veskui::config::get_main_volume(), 100.0);
    load_program_settings();

    // The text is compared byte for byte: keys in alphabetical order, four spaces of indent, no
    // newline at the end, and whole percentages without a decimal point, so 25 rather than 25.0.
    EXPECT_EQ(read_file_text(folder / "general.json"), "{\n"
                                                  "    \"background_input_mode\": \"On\",\n"
                                                  "    \"debug_mode\": false,\n"
                                                  "    \"gyro_sensitivity\": 25,\n"
                                                  "    \"joystick_deadzone\": 5,\n"
                                                  "    \"mouse_sensitivity\": 0,\n"
                                                  "    \"rumble_strength\": 25\n"
                                                  "}");
    EXPECT_EQ(read_file_text(folder / "sound.json"), "{\n    \"main_volume\": 100\n}");
    EXPECT_TRUE(veskui::config::has_rumble_option());
    EXPECT_TRUE(veskui::config::has_mouse_aim_option());
    EXPECT_EQ(veskui::config::get_rumble_strength(), 25.0);
    EXPECT_EQ(veskui::config::get_mouse_sensitivity(), 0.0);
    EXPECT_EQ(veskui::config::get_joystick_deadzone(), 5.0);
    EXPECT_TRUE(veskui::config::get_background_input_mode());
    EXPECT_FALSE(veskui::config::get_debug_mode());
    EXPECT_FALSE(veskui::config::get_config("general").get_requires_confirmation());
}

TEST_F(GeneralSettings, StoredFilesAreReadBack) {
    // The lower-case "off" must match although files are written with a capital, as in "On". The
    // default is On, so a false result can only come from the file. Keys left out of the file,
    // such as mouse_sensitivity, do not stop the others from being read.
    write_file_text(folder / "general.json",
               R"({"background_input_mode": "off", "debug_mode": true, "joystick_deadzone": 12.5, "rumble_strength": 80})");
    write_file_text(folder / "sound.json", R"({"main_volume": 35})");
    create_program_settings();
    load_program_settings();
    EXPECT_FALSE(veskui::config::get_background_input_mode());
    EXPECT_TRUE(veskui::config::get_debug_mode());
    EXPECT_EQ(veskui::config::get_joystick_deadzone(), 12.5);
    EXPECT_EQ(veskui::config::get_rumble_strength(), 80.0);
    EXPECT_EQ(veskui::config::get_main_volume(), 35.0);
}

TEST_F(GeneralSettings, MissingFeatureFlagsLeaveTheirOptionsOut) {
    veskui::config::create_general_tab({.has_rumble = false, .has_gyro = false, .has_mouse_aim = false}, "General");
    load("general");
    EXPECT_FALSE(veskui::config::has_rumble_option());
    EXPECT_FALSE(veskui::config::has_mouse_aim_option());
    // The getter finds no number for an option that was left out and throws, so a caller has to
    // ask has_rumble_option first.
    EXPECT_THROW(veskui::config::get_rumble_strength(), std::bad_variant_access);
    const std::string text = read_file_text(folder / "general.json");
    for (const char* key : {"rumble_strength", "gyro_sensitivity", "mouse_sensitivity"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
}

TEST_F(GeneralSettings, EditsReachTheGettersAtOnce) {
    create_program_settings();
    load_program_settings();
    {
        std::lock_guard lock(veskui::config::get_config_mutex("sound"));
        // The getter must give 40 straight after this call, before anything is saved. The lock is
        // held only for the edit and is released before the getter runs.
        veskui::config::get_config("sound").set_option_value("main_volume", 40.0);
    }
    EXPECT_EQ(veskui::config::get_main_volume(), 40.0);
    // Leaving a tab without confirmation writes its file, changed or not.
    const auto& tabs = veskui::config::get_registered_tabs();
    for (const auto& tab : tabs) {
        if (tab.id == "sound") {
            tab.on_close(veskui::TabCloseContext::SwitchTab);
        }
    }
    EXPECT_EQ(read_file_text(folder / "sound.json"), "{\n    \"main_volume\": 40\n}");
}

// Loading keeps a hand-edited number as it is; every getter gives it within its option's range.
TEST_F(GeneralSettings, HandEditedPercentagesReachTheirReadersInRange) {
    struct Row {
        const char* file_value;
        double read;
    };
    // Values below the range become 0 and values above it become 100: -5 reads as 0, 250 as 100,
    // and 37.5 passes unchanged. The two 1e300 rows are finite doubles far beyond any integer
    // type, so the limits have to be applied to the double itself.
    const Row rows[] = {{"-5", 0.0}, {"-1e300", 0.0}, {"250", 100.0}, {"1e300", 100.0}, {"37.5", 37.5}};
    const std::pair<const char*, std::function<double()>> getters[] = {
        {"rumble_strength", veskui::config::get_rumble_strength},
        {"mouse_sensitivity", veskui::config::get_mouse_sensitivity},
        {"joystick_deadzone", veskui::config::get_joystick_deadzone},
        {"main_volume", veskui::config::get_main_volume},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file_value);
        // Each row needs a fresh registry, because the same tabs are created and loaded again. The
        // folder stays, and both files are overwritten below.
        veskui::config::detail::reset_registry();
        // One value serves all three keys. For the first row the text is {"rumble_strength": -5,
        // "mouse_sensitivity": -5, "joystick_deadzone": -5}.
        const std::string general = std::string(R"({"rumble_strength": )") + row.file_value +
                                    R"(, "mouse_sensitivity": )" + row.file_value + R"(, "joystick_deadzone": )" +
                                    row.file_value + "}";
        write_file_text(folder / "general.json", general);
        write_file_text(folder / "sound.json", std::string(R"({"main_volume": )") + row.file_value + "}");
        create_program_settings();
        load_program_settings();
        for (const auto& [id, get] : getters) {
            EXPECT_EQ(get(), row.read) << id;
        }
        // The file is left as the player wrote it.
        EXPECT_EQ(read_file_text(folder / "general.json"), general);
    }
    // A value set in code can be NaN, which no file holds: the option's default.
    {
        std::lock_guard lock(veskui::config::get_config_mutex("general"));
        // NaN compares false with both ends of a range, so a plain clamp would let it through. The
        // last row left 37.5 stored, so the 25 expected below is the default and not an old value.
        veskui::config::get_config("general").set_option_value("rumble_strength", std::nan(""));
    }
    EXPECT_EQ(veskui::config::get_rumble_strength(), 25.0);
}

TEST_F(GeneralSettings, ANegativeDeadzoneLeavesACentredStickCentred) {
    // The front end object lives to the end of the test, so it is still there for both deadzone
    // calls.
    const ui_test::RegisteredFrontEnd front_end;
    write_file_text(folder / "general.json", R"({"joystick_deadzone": -50})");
    create_program_settings();
    load_program_settings();
    // Starting from NaN makes the test fail if the call leaves an output unwritten, since NaN
    // equals nothing.
    float x = NAN;
    float y = NAN;
    veskinput::apply_joystick_deadzone(0.0f, 0.0f, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // A deadzone of -50 counts as 0, so stick positions come back unchanged, with no rescaling at
    // the middle or at full tilt.
    veskinput::apply_joystick_deadzone(0.5f, -1.0f, &x, &y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, -1.0f);
}

} // namespace
