// The launcher and its game-mode menu, run as the program runs the UI: the program's five
// options, clicks and keys through the UI input, the ROM dialog answered through the platform's
// dialog seam, the ROM check replaced by a fake, and the mod manager filled from a real scan.
#include "ui_driver.h"
#include "ui_state.h"

#include "game_status.h"
#include "mod_fixtures.h"
#include "vesk/current_game.h"
#include "vesk/exit_flag.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"
#include "vesk/rom_store.h"
#include "vesk/version.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "tolvo/render_hooks.h"
#include "test_support/unattended_dialogs.h"
#include "veskui/config/config_modal.h"
#include "veskui/config/page_tabs.h"
#include "veskui/config_page.h"
#include "veskui/container.h"
#include "veskui/document.h"
#include "veskui/game_mod_id.h"
#include "veskui/game_mode_menu.h"
#include "veskui/label.h"
#include "veskui/launcher.h"
#include "veskui/prompt.h"
#include "veskui/tab_set.h"
#include "veskui/tabbed_modal.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"

#include <RmlUi/Core.h>

#include <optional>

namespace fake_rom {
// While this is empty the fake check answers FileUnreadable, so a case that expects an accepted
// ROM has to set Ok itself.
std::optional<vesk::RomCheckResult> result;  // what the check answers
std::vector<std::string> checked;             // the paths it was asked about
// Given for every game id, because the fake query ignores its argument. Cases set it before
// start_launcher, so the launcher is built with the answer in place.
bool stored_rom_valid = false;
} // namespace fake_rom

// The linker sends the launcher's calls of the ROM check and the stored-ROM query here
// (--wrap in this target's link options).
extern "C" vesk::RomCheckResult
__wrap__ZN4vesk10select_romERKNSt10filesystem7__cxx114pathERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::filesystem::path& path, const std::string&) {
    // Recorded before the answer is chosen, so a case can show both that the check got exactly the
    // path taken from the dialog and that it was not called at all.
    fake_rom::checked.push_back(path.string());
    return fake_rom::result.value_or(vesk::RomCheckResult::FileUnreadable);
}
// The name is __wrap_ followed by the mangled signature of the real function, and extern "C" keeps
// the compiler from mangling it a second time. A change to the namespace, name or parameter types
// of either wrapped function therefore has to be made in its fake's name and in the link options
// too.
extern "C" bool __wrap__ZN4vesk12is_rom_validERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(const std::string&) {
    return fake_rom::stored_rom_valid;
}

namespace {

using namespace veskui;

std::string text_of(Element* element) { return element->get_rml_element()->GetInnerRML(); }
// Compared by pointer with get_rml_element(), so a match means the very same element and not one
// that looks alike.
Rml::Element* focused() { return Rml::GetContext("main")->GetFocusElement(); }

// Reads only a colour set on the element itself; one that comes from the style sheet or a parent
// is not found. A missing colour gives {0, 0, 0, 0} instead of following a null pointer.
Color local_color(Element* element) {
    const Rml::Property* color = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::Color);
    if (color == nullptr) return {0, 0, 0, 0};
    const Rml::Colourb c = color->Get<Rml::Colourb>();
    return {c.red, c.green, c.blue, c.alpha};
}
Color theme_color(ThemeColor color) { return get_theme_color(static_cast<uint32_t>(color)); }

// One message box as the sink received it. Cases count these to show that a failure is told once.
struct Box {
    platform::MessageBoxKind kind;
    std::string title, text;
};

const uint8_t game_thumbnail[] = {0x89, 'P', 'N', 'G'};

// Fixture with the Controls and Mods tabs added, message boxes collected in boxes, the file dialog
// answered from dialog_answer and a column of five options built by the init hook. SetUp does not
// start the UI: each case calls start_launcher itself, so it can change the fakes or the hook
// first.
class Launcher : public ui_test::LiveUi {
protected:
    // Otherwise LiveUi::SetUp would finalize the settings with the General tab alone, before SetUp
    // below has added Controls and Mods.
    Launcher() { finalize_at_set_up = false; }
    void SetUp() override {
        LiveUi::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        vesk::set_project_version({0, 1, 12, ""});
        config::create_controls_tab("Controls");
        config::create_mods_tab("Mods");
        // Comes after all three tabs are created: General in LiveUi::SetUp, then Controls and Mods
        // here.
        config::finalize();
        platform::set_message_box_sink([this](platform::MessageBoxKind kind, const std::string& title,
                                              const std::string& text) { boxes.push_back({kind, title, text}); });
        // The answer is read at the time of the call, so a case can change dialog_answer between
        // two clicks and get a different outcome from the same launcher.
        platform::set_file_dialog_runner([this](const std::vector<std::string>& args) {
            dialog_opened++;
            dialog_arguments = args;
            return dialog_answer;
        });
        // The order of the add calls fixes the indexes that cases pass to option(): 0 is Load ROM
        // or Start Game, 1 Controls, 2 Settings, 3 Mods and 4 Exit. An option inserted here shifts
        // those after it.
        set_launcher_init_callback([this](LauncherMenu* launcher) {
            menu = launcher;
            // "cart" and "halvex" are the game id and mod game id that register_halvex_game also
            // uses. The mode menu needs them to agree, since the fixture's mods are written for
            // "halvex".
            GameOptionsMenu* column = launcher->add_game_options_menu("cart", "halvex", "Cartridge", game_thumbnail, 1);
            column->add_start_game_or_load_rom_option("Load ROM", "Start Game");
            column->add_setup_controls_option("Controls");
            column->add_settings_option("Settings");
            column->add_mods_option("Mods");
            column->add_exit_option("Exit");
        });
        set_launcher_update_callback([this](LauncherMenu*) { updates++; });
    }
    void TearDown() override {
        test_support::use_unattended_dialogs();
        // Both launcher hooks capture this fixture, so they are cleared before it is destroyed and
        // cannot be called with a dangling pointer.
        set_launcher_init_callback(nullptr);
        set_launcher_update_callback(nullptr);
        // The fakes are globals that outlive the fixture, so an answer or a recorded path left
        // here would leak into the next case.
        fake_rom::result.reset();
        fake_rom::checked.clear();
        fake_rom::stored_rom_valid = false;
        LiveUi::TearDown();
    }
    // With the init hook in place, menu and its column are set once this returns. A case that
    // removes the hook has to find the launcher by itself, as menu stays null.
    void start_launcher() {
        start();
        frame();
        frame();
    }
    GameOptionsMenu* column() const { return menu->get_options_menu(); }
    // Has no range check and needs a launcher with a column, so it is for use after start_launcher
    // with an index from 0 to 4.
    GameOption* option(int index) const { return column()->get_options()[size_t(index)]; }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (GameOption* entry : column()->get_options()) out.push_back(entry->get_title());
        return out;
    }
    static bool launcher_shown() { return is_context_shown(get_launcher_context()); }
    static bool settings_shown() { return is_context_shown(config::get_modal_context()); }

    LauncherMenu* menu = nullptr;
    std::vector<Box> boxes;
    int dialog_opened = 0;
    std::vector<std::string> dialog_arguments;
    // The fields are whether the dialog program ran, its exit code and its output. {true, 0, path}
    // is a choice, {true, 1, ""} a cancel and {false, -1, ""} a program that could not be run. The
    // line break after the path has to be cut off by the launcher: the check is expected to see
    // "/roms/cart.z64".
    platform::ProcessResult dialog_answer{true, 0, "/roms/cart.z64\n"};
    int updates = 0;
};

TEST_F(Launcher, ShowsTheProgramNameTheFiveOptionsAndTheVersionBottomLeft) {
    start_launcher();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(launcher_shown());
    EXPECT_EQ(text_of(menu->get_title_box()->get_children()[0]), "Halvex: Veskiled");
    // The title centred over the column: both boxes start at the middle of the window and are
    // moved back by half their width, and the title's box is as wide as its text, not as the
    // room to its right (which left the text 40 to 130 px left of centre).
    Element* title = menu->get_title_box();
    Element* name = title->get_children()[0];
    // The window is 1280 wide, so its middle is 1280 / 2 = 640. Both boxes read 640 because this
    // value does not include the move back by half the width.
    EXPECT_NEAR(title->get_absolute_left(), 640.0f, 1.0f);
    EXPECT_NEAR(column()->get_absolute_left(), 640.0f, 1.0f);
    EXPECT_LT(title->get_client_width(), 600.0f);
    EXPECT_GT(title->get_client_width(), 200.0f);
    EXPECT_FLOAT_EQ(name->get_client_width(), title->get_client_width());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Mods", "Exit"}));
    for (GameOption* entry : column()->get_options()) EXPECT_EQ(text_of(entry->get_title_label()), entry->get_title());
    Element* version = menu->get_version_label();
    EXPECT_EQ(text_of(version), "v0.1.12");
    // Bottom left means within 40 px of the left edge and, in a window 720 high, starting below
    // 720 - 60 = 660.
    EXPECT_LT(version->get_absolute_left(), 40.0f);
    EXPECT_GT(version->get_absolute_top(), 720.0f - 60.0f);
    EXPECT_EQ(get_launcher_context().get_autofocus_element(), option(0));
}

// Without an init hook the launcher takes the first game the program registered.
TEST_F(Launcher, WithoutAnInitHookTheFirstRegisteredGameGetsTheFiveOptions) {
    struct Case {
        std::vector<std::string> registered;  // game ids, in registration order
        std::string column_game;              // empty: no column
    };
    // "zeta" before "alpha" and "alpha" before "zeta" together show that registration order
    // decides, not the alphabet. With no game registered the launcher still has to come up, just
    // without a column.
    const Case cases[] = {{{}, ""}, {{"zeta", "alpha", "mid"}, "zeta"}, {{"alpha", "zeta"}, "alpha"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.registered));
        // A child for each row keeps the registered games and the started UI from reaching the
        // next row.
        test_support::run_in_child([&] {
            set_launcher_init_callback({});
            for (const std::string& id : c.registered) {
                GameEntry game;
                game.display_name = "Game " + id;
                game.game_id = id;
                // Differs from the game id, so the check of get_game_mod_id below shows that the
                // mod id was taken over and not the game id.
                game.mod_game_id = id + "_mods";
                vesk::register_game(game);
            }
            start_launcher();
            // Without the hook nothing fills in menu, so the launcher is looked up as the first
            // child of the context's root. The cast gives null if that child is of another type.
            auto* launcher = dynamic_cast<LauncherMenu*>(get_launcher_context().get_root_element()->get_children().at(0));
            ASSERT_NE(launcher, nullptr);
            if (c.column_game.empty()) {
                EXPECT_EQ(launcher->get_options_menu(), nullptr);
                return;
            }
            menu = launcher;
            EXPECT_EQ(titles(), (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Mods", "Exit"}));
            EXPECT_EQ(get_game_mod_id(), c.column_game + "_mods");
            EXPECT_EQ(get_launcher_context().get_autofocus_element(), option(0));
        });
    }
}

TEST_F(Launcher, WithAValidStoredRomTheFirstOptionStartsTheGame) {
    // Starting a game changes state of the whole process that TearDown has no step to undo, so
    // cases that start one do it in a child.
    test_support::run_in_child([this] {
        fake_rom::stored_rom_valid = true;
        start_launcher();
        EXPECT_EQ(option(0)->get_title(), "Start Game");
        ui_test::click_element(option(0), 0.25f);
        EXPECT_TRUE(vesk::is_game_started());
        EXPECT_EQ(vesk::get_current_game_id(), "cart");
        // No custom mode exists in this case, so the press starts the game directly, with the
        // empty mode that stands for the game itself.
        EXPECT_EQ(vesk::mods::get_latest_game_mode(), "");
        // The launcher stays drawn until a frame shows the game's first picture.
        frame();
        EXPECT_TRUE(launcher_shown());
        // Reports the first game picture as presented. The frame drawn after it is the one that
        // takes the launcher away.
        Tolvo::count_game_picture_presented();
        frame();
        EXPECT_FALSE(launcher_shown());
        EXPECT_EQ(dialog_opened, 0);
    });
}

// Every failed check: one error box with the result's text, and the option keeps "Load ROM".
TEST_F(Launcher, EachFailedRomCheckShowsOneBoxWithItsText) {
    start_launcher();
    for (uint32_t result = 1; result <= 7; ++result) {
        SCOPED_TRACE(result);
        // Emptied for each result, so a size of 1 below means one box for this failure and not a
        // sum over the earlier ones.
        boxes.clear();
        fake_rom::result = vesk::RomCheckResult(result);
        ui_test::click_element(option(0), 0.25f);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, platform::MessageBoxKind::Error);
        EXPECT_EQ(boxes[0].title, "Halvex: Veskiled");
        EXPECT_EQ(boxes[0].text, vesk::rom_check_result_message(vesk::RomCheckResult(result)));
        EXPECT_EQ(option(0)->get_title(), "Load ROM");
        // The stored title and the drawn label are checked apart, since either could change
        // without the other.
        EXPECT_EQ(text_of(option(0)->get_title_label()), "Load ROM");
        EXPECT_FALSE(column()->get_has_rom());
    }
    // Seven failures give seven checks, so a failed attempt does not stop the next click from
    // asking again.
    EXPECT_EQ(fake_rom::checked, std::vector<std::string>(7, "/roms/cart.z64"));
    EXPECT_FALSE(vesk::is_game_started());
}

TEST_F(Launcher, ACancelledDialogShowsNothingAndChecksNothing) {
    start_launcher();
    // The dialog ran but ended with exit code 1, which the launcher takes as a cancel.
    dialog_answer = {true, 1, ""};
    ui_test::click_element(option(0), 0.25f);
    EXPECT_EQ(dialog_opened, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(fake_rom::checked.empty());
    EXPECT_EQ(option(0)->get_title(), "Load ROM");
}

// The ROM dialog is the program's own: its name as title, and ROM images offered first.
TEST_F(Launcher, TheRomDialogIsTitledAndFilteredAndAMissingDialogProgramIsTold) {
    start_launcher();
    dialog_answer = {true, 1, ""};
    ui_test::click_element(option(0), 0.25f);
    EXPECT_EQ(dialog_arguments,
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Halvex: Veskiled",
                                        "--file-filter=ROM images | *.z64 *.n64 *.v64 *.Z64 *.N64 *.V64",
                                        "--file-filter=All files | *"}));
    EXPECT_FALSE(is_context_shown(get_prompt_elements().context)) << "a cancel says nothing";

    dialog_answer = {false, -1, ""};  // no zenity on PATH
    ui_test::click_element(option(0), 0.25f);
    // This failure is told in the UI's own prompt, not through the message box sink. The labels
    // below are read only if that prompt is shown.
    ASSERT_TRUE(is_context_shown(get_prompt_elements().context));
    EXPECT_EQ(text_of(get_prompt_elements().title_label), "No File Dialog");
    EXPECT_NE(text_of(get_prompt_elements().text_label).find("\"zenity\""), std::string::npos);
    EXPECT_TRUE(fake_rom::checked.empty());
    EXPECT_EQ(option(0)->get_title(), "Load ROM");
}

TEST_F(Launcher, AnAcceptedRomTurnsTheOptionIntoStartGameAndTheNextPressStarts) {
    test_support::run_in_child([this] {
        start_launcher();
        // stored_rom_valid stays false, so the change to "Start Game" can only come from the
        // accepted check.
        fake_rom::result = vesk::RomCheckResult::Ok;
        ui_test::click_element(option(0), 0.25f);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(option(0)->get_title(), "Start Game");
        EXPECT_EQ(text_of(option(0)->get_title_label()), "Start Game");
        EXPECT_FALSE(vesk::is_game_started()) << "nothing starts yet";
        EXPECT_TRUE(launcher_shown());
        ui_test::click_element(option(0), 0.25f);
        EXPECT_TRUE(vesk::is_game_started());
        EXPECT_EQ(vesk::get_current_game_id(), "cart");
        Tolvo::count_game_picture_presented();
        frame();
        EXPECT_TRUE(ui_state()->shown_contexts.empty());
        // The second press went straight to the start; a count of 2 would mean it had asked for a
        // ROM again.
        EXPECT_EQ(dialog_opened, 1);
    });
}

TEST_F(Launcher, ControlsSettingsAndModsOpenTheirTabAndClosingBringsTheLauncherBack) {
    start_launcher();
    // Option index and the id of the tab it has to open. Settings leads to the tab with the id
    // "general".
    const std::pair<int, const char*> rows[] = {{1, "controls"}, {2, "general"}, {3, "mods"}};
    for (const auto& [index, tab_id] : rows) {
        SCOPED_TRACE(tab_id);
        ui_test::click_element(option(index), 0.25f);
        EXPECT_FALSE(launcher_shown());
        ASSERT_TRUE(settings_shown());
        TabbedModal& modal = config::get_modal();
        const int selected = modal.get_selected_tab();
        // The selected tab is used as an index below, and a negative value cast to size_t would
        // become a huge one.
        ASSERT_GE(selected, 0);
        EXPECT_EQ(config::get_registered_tabs()[size_t(selected)].id, tab_id);
        // Taken after the settings are open, so the two frames that follow must leave the count as
        // it is. Only the frame after closing may raise it.
        const int before = updates;
        frame();
        frame();
        EXPECT_EQ(updates, before) << "the update hook waits while the settings are shown";
        ui_test::click_element(modal.header->right->get_children()[1]);  // the X icon
        EXPECT_FALSE(settings_shown());
        frame();
        EXPECT_TRUE(launcher_shown());
        EXPECT_GT(updates, before);
    }
}

TEST_F(Launcher, FocusWrapsAroundTheColumnAndTheFocusedOptionPulses) {
    start_launcher();
    ui_test::press_key(SDL_SCANCODE_A);  // keyboard mode: the autofocus option
    ASSERT_EQ(focused(), option(0)->get_rml_element());
    ui_test::press_key(SDL_SCANCODE_UP);
    EXPECT_EQ(focused(), option(4)->get_rml_element()) << "up from the first reaches Exit";
    ui_test::press_key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), option(0)->get_rml_element()) << "down from Exit wraps";

    // The focused option's text pulses with the clock; the one left returns to TextDim.
    const Color first = local_color(option(0));
    advance_ms(200);
    frame();
    const Color later = local_color(option(0));
    EXPECT_NE(first, later);
    // The second reading must also differ from the resting colour, or a highlight that had merely
    // gone out would pass for a pulse.
    EXPECT_NE(later, theme_color(ThemeColor::TextDim));
    ui_test::press_key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(focused(), option(1)->get_rml_element());
    EXPECT_EQ(local_color(option(0)), theme_color(ThemeColor::TextDim));
}

TEST_F(Launcher, ADisabledOptionIsDimmedSkippedByFocusAndIgnoresClicks) {
    start_launcher();
    get_launcher_context().open();
    // The option is changed between open and close of its context, and the frame that follows
    // draws the new state.
    option(2)->set_enabled(false);  // "Settings"
    get_launcher_context().close();
    frame();
    const Rml::Property* opacity = option(2)->get_rml_element()->GetLocalProperty(Rml::PropertyId::Opacity);
    ASSERT_NE(opacity, nullptr);
    EXPECT_FLOAT_EQ(opacity->Get<float>(), 0.5f);
    ui_test::click_element(option(2), 0.25f);
    EXPECT_FALSE(settings_shown());
    EXPECT_TRUE(launcher_shown());
    // The first key only brings the focus to option 0. From there Down goes to 1 and then to 3,
    // passing over the disabled 2.
    ui_test::press_key(SDL_SCANCODE_A);
    ui_test::press_key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(focused(), option(1)->get_rml_element());
    ui_test::press_key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), option(3)->get_rml_element()) << "Settings is skipped";
}

TEST_F(Launcher, ExitQuits) {
    // The exit flag belongs to the whole process, so it is raised in a child and stays clear for
    // the cases after this one.
    test_support::run_in_child([this] {
        start_launcher();
        ui_test::click_element(option(4), 0.25f);
        EXPECT_TRUE(vesk::is_exit_flag_set());
    });
}

// ---- the game-mode menu -------------------------------------------------------------------------

class GameModes : public Launcher {
protected:
    // Adds a registered game, three mods and a valid stored ROM. The first option is then Start
    // Game, and because a custom mode is available, pressing it opens the menu instead of
    // starting.
    void SetUp() override {
        Launcher::SetUp();
        if (HasFatalFailure()) return;
        ui_test::register_halvex_game();
        // Writes a mod as a zip with its manifest and a thumbnail. The custom flag decides whether
        // the mod counts as a game mode.
        const auto mod = [this](const std::string& id, bool custom) {
            const std::string extra = std::string(R"("game_id": "halvex", "custom_gamemode": )") +
                                      (custom ? "true" : "false");
            mod_fixtures::write_zip(folder.path() / "mods" / (id + ".nvm"),
                                    {{"mod.json", mod_fixtures::manifest(id, extra)}, {"thumb.png", "thumb of " + id}});
        };
        // One mod for each outcome: hard_mode is listed, plain is left out as it is no custom
        // mode, and off_mode is left out because it is disabled below.
        mod("hard_mode", true);
        mod("plain", false);
        mod("off_mode", true);
        // Keeps what the scan prints out of the test output. The zips have to be written before
        // the scan, and off_mode can be switched off only after the scan has found it.
        testing::internal::CaptureStdout();
        vesk::mods::scan_mods();
        testing::internal::GetCapturedStdout();
        vesk::mods::enable_mod("off_mode", false);
        fake_rom::stored_rom_valid = true;
    }
    GameModeMenu* mode_menu() const { return menu->get_game_mode_menu(); }
    std::vector<std::string> entries() const {
        // Each entry becomes "mode id|label". The game itself has an empty id, so it reads
        // "|Cartridge", while a mod reads "hard_mode|hard_mode name".
        std::vector<std::string> out;
        for (GameModeOption* entry : mode_menu()->get_options())
            out.push_back(entry->get_mode_id() + "|" + text_of(entry->get_title_label()));
        return out;
    }
    // Needs a started launcher whose first option is Start Game. Afterwards the menu has had two
    // frames to appear and take the focus.
    void open_menu() {
        ui_test::click_element(option(0), 0.25f);
        frame();
        frame();
    }
    bool menu_displayed() const {
        // Hiding is seen as a local display of none on the element itself, so with no local value
        // the menu counts as displayed.
        const Rml::Property* display = mode_menu()->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display);
        return display == nullptr || display->Get<int>() != int(Rml::Style::Display::None);
    }
    bool column_displayed() const {
        const Rml::Property* display = column()->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display);
        return display == nullptr || display->Get<int>() != int(Rml::Style::Display::None);
    }
};

TEST_F(GameModes, StartGameListsTheGameAndEnabledCustomModesOnly) {
    start_launcher();
    open_menu();
    EXPECT_FALSE(vesk::is_game_started());
    ASSERT_NE(mode_menu(), nullptr);
    EXPECT_TRUE(menu_displayed());
    EXPECT_FALSE(column_displayed());
    EXPECT_EQ(entries(), (std::vector<std::string>{"|Cartridge", "hard_mode|hard_mode name"}));
    // Holds a source for each listed entry and none for the two mods left out.
    EXPECT_EQ(mode_menu()->get_image_sources(),
              (std::set<std::string>{"?/game/cart/thumb", "?/mods/hard_mode/thumb"}));
    const auto source_of = [](GameModeOption* entry) {
        return entry->get_thumbnail_image()->get_rml_element()->GetAttribute<Rml::String>("src", "");
    };
    EXPECT_EQ(source_of(mode_menu()->get_options()[0]), "?/game/cart/thumb");
    EXPECT_EQ(source_of(mode_menu()->get_options()[1]), "?/mods/hard_mode/thumb");
    EXPECT_EQ(focused(), mode_menu()->get_options()[0]->get_rml_element()) << "no latest mode: the game";
}

TEST_F(GameModes, GoBackBackAndEscapeReturnToTheColumnAndReleaseTheThumbnails) {
    start_launcher();
    // The ways out in order: the menu's own button, then F15, then Escape. The button is found by
    // its place in the element tree, so rearranging the menu's children breaks that path.
    const std::function<void()> leaves[] = {
        [this] { ui_test::click_element(mode_menu()->get_children()[0]->get_children()[2]->get_children()[0]->get_children()[0]); },
        [] { ui_test::press_key(SDL_SCANCODE_F15); },
        [] { ui_test::press_key(SDL_SCANCODE_ESCAPE); },
    };
    for (size_t i = 0; i < std::size(leaves); ++i) {
        SCOPED_TRACE(i);
        // Opened afresh on each pass, which also shows that the menu can be used again after each
        // way out.
        open_menu();
        ASSERT_TRUE(menu_displayed());
        ASSERT_FALSE(mode_menu()->get_image_sources().empty());
        if (i > 0) ui_test::press_key(SDL_SCANCODE_A);  // keys go to the focused entry
        leaves[i]();
        EXPECT_FALSE(menu_displayed());
        EXPECT_TRUE(column_displayed());
        // The sources have to go when the menu closes, not only when a game starts.
        EXPECT_TRUE(mode_menu()->get_image_sources().empty());
        EXPECT_EQ(focused(), option(0)->get_rml_element());
        EXPECT_FALSE(vesk::is_game_started());
    }
}

TEST_F(GameModes, ChoosingAnEntryStartsInItsModeAndTheNextListFocusesIt) {
    test_support::run_in_child([this] {
        start_launcher();
        open_menu();
        ui_test::click_element(mode_menu()->get_options()[1]);
        EXPECT_TRUE(vesk::is_game_started());
        EXPECT_EQ(vesk::mods::get_latest_game_mode(), "hard_mode");
        Tolvo::count_game_picture_presented();
        frame();
        EXPECT_TRUE(ui_state()->shown_contexts.empty());
        EXPECT_TRUE(mode_menu()->get_image_sources().empty());

        // The list opened after this focuses entry 1, as the latest mode is still "hard_mode".
        // Choosing the game then has to replace that mode with the empty one.
        vesk::return_to_idle();  // the game ended: the launcher is shown again
        frame();
        ASSERT_TRUE(launcher_shown());
        open_menu();
        EXPECT_EQ(focused(), mode_menu()->get_options()[1]->get_rml_element());
        // The base game passes an empty mode.
        ui_test::click_element(mode_menu()->get_options()[0]);
        EXPECT_EQ(vesk::mods::get_latest_game_mode(), "");
    });
}

TEST_F(GameModes, OpeningTheMenuAgainRebuildsItFromTheCurrentMods) {
    start_launcher();
    open_menu();
    ASSERT_EQ(entries().size(), 2u);
    ui_test::press_key(SDL_SCANCODE_ESCAPE);
    // One mode goes and another comes while the menu is closed. The list keeps its size of 2, so
    // the entries themselves are compared: a stale list would still show hard_mode.
    vesk::mods::enable_mod("hard_mode", false);
    vesk::mods::enable_mod("off_mode", true);
    open_menu();
    EXPECT_EQ(entries(), (std::vector<std::string>{"|Cartridge", "off_mode|off_mode name"}));
}

} // namespace
