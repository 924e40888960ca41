// The settings window built at UI start-up from the registered tabs (General and Graphics, as the
// program registers them): tab switches and closing through the mouse, the apply-or-discard
// prompt, the files written, the header's icons, and the order its functions must be called in.
#include "ui_driver.h"

#include "test_support/file_text.h"

#include "vesk/current_game.h"
#include "vesk/exit_flag.h"
#include "veskui/button.h"
#include "veskui/config/config_modal.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/config_page.h"
#include "veskui/config_page_options_menu.h"
#include "veskui/container.h"
#include "veskui/label.h"
#include "veskui/launcher.h"
#include "veskui/prompt.h"
#include "veskui/radio.h"
#include "veskui/save_failures.h"
#include "veskui/tab_set.h"
#include "veskui/tabbed_modal.h"
#include "veskui/ui_contexts.h"

#include <RmlUi/Core.h>

namespace {

using namespace veskui;
namespace fs = std::filesystem;

// Naming style through the derived class satisfies the access rule for a protected member of
// Button. The pointer formed has the type ButtonStyle Button::*, so it can be applied to a plain
// Button, and no StyleOf object is needed.
struct StyleOf : Button {
    static ButtonStyle of(Button* button) { return button->*(&StyleOf::style); }
};

std::string text_of(Element* element) { return element->get_rml_element()->GetInnerRML(); }

class SettingsWindow : public ui_test::LiveUi {
protected:
    // The registry must still be open when SetUp below adds the Graphics tab, so the base fixture
    // is told not to finalize it.
    SettingsWindow() { finalize_at_set_up = false; }
    void SetUp() override {
        LiveUi::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only; without this check
        // the steps below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The order matters: the tab is registered first, finalize() then loads the
        // configurations, and start() comes last because building the window before finalize()
        // throws, as the first row of MisuseThrowsItsText shows.
        config::create_graphics_tab("Graphics");
        config::finalize();
        start();
        frame();
    }
    static TabbedModal& modal() { return config::get_modal(); }
    // Indexes follow the order of the tabs: 0 is General and 1 is Graphics. The range is not
    // checked.
    static Tab* tab(int index) { return modal().get_tab_set()->get_tabs()[size_t(index)]; }
    static bool window_shown() { return is_context_shown(config::get_modal_context()); }
    static bool prompt_shown() { return is_context_shown(get_prompt_elements().context); }
    static void open_on(const std::string& id) {
        config::open_tab(id);
        config::open();
        frame();
        frame();
    }
    // The page the window shows now.
    static ConfigPageOptionsMenu* page() {
        // Searches the window's body for a child of the options page type and gives null if there
        // is none, so tests assert the result first. A pointer taken before a tab switch may not
        // be the page shown after it.
        for (Element* child : modal().body->get_children())
            if (auto* found = dynamic_cast<ConfigPageOptionsMenu*>(child)) return found;
        return nullptr;
    }
    // Index 0 is the quit icon and 1 the X that closes the window.
    static Element* header_icon(int index) { return modal().header->right->get_children()[size_t(index)]; }
    // Picks another choice of the page's first shown enum option with the mouse; returns its id.
    static std::string change_an_option() {
        for (ConfigOptionElement* element : page()->get_option_elements()) {
            auto* choice = dynamic_cast<ConfigOptionEnum*>(element);
            if (choice == nullptr || !choice->is_enabled()) continue;
            // Clicking the choice already selected would change nothing, so index 0 goes to 1 and
            // any other index goes to 0: a radio at 2, for example, gets a click on option 0. The
            // radio needs at least two options.
            const uint32_t now = choice->radio->get_index();
            ui_test::click_element(choice->radio->get_options()[now == 0 ? 1 : 0]);
            return element->get_option_id();
        }
        // No enabled enum option was found. Callers assert that the id is not empty before they
        // look up its value.
        return {};
    }
    static vesk::config::ConfigValue graphics_value(const std::string& id, bool pending) {
        // The lock is held until the value to return has been read, so the lookup and the read see
        // one state of the config.
        std::lock_guard lock(config::get_config_mutex("graphics"));
        vesk::config::Config& graphics = config::get_config("graphics");
        // The temp value is the choice made on the page and not yet applied; the option value is
        // the stored one that Discard goes back to.
        return pending ? graphics.get_temp_option_value(id) : graphics.get_option_value(id);
    }
};

TEST_F(SettingsWindow, LeavingGraphicsWithAChangeAsksAndDiscardRestoresTheStoredValues) {
    open_on("graphics");
    ASSERT_EQ(modal().get_selected_tab(), 1);
    ASSERT_NE(page(), nullptr);
    const std::string changed = change_an_option();
    ASSERT_FALSE(changed.empty());
    const vesk::config::ConfigValue stored = graphics_value(changed, false);
    // This difference between the pending and the stored value is what makes leaving the tab ask,
    // so the test would prove nothing without it.
    ASSERT_NE(graphics_value(changed, true), stored);

    ui_test::press_key(SDL_SCANCODE_A);  // keyboard mode: the prompt's focus shows
    config::open_tab("general");         // as the launcher leaves a tab
    frame();
    ASSERT_TRUE(prompt_shown());
    const PromptElements prompt = get_prompt_elements();
    EXPECT_EQ(text_of(prompt.title_label), "Graphics options have unapplied changes.");
    EXPECT_EQ(text_of(prompt.text_label), "Would you like to apply or discard the changes?");
    // The buttons are searched for their word, so further markup inside them does no harm, while
    // the two labels above must match exactly.
    EXPECT_NE(text_of(prompt.confirm_button).find("Apply"), std::string::npos);
    EXPECT_NE(text_of(prompt.cancel_button).find("Discard"), std::string::npos);
    EXPECT_EQ(StyleOf::of(prompt.confirm_button), ButtonStyle::Success);
    EXPECT_EQ(StyleOf::of(prompt.cancel_button), ButtonStyle::Danger);
    EXPECT_EQ(Rml::GetContext("main")->GetFocusElement(), prompt.cancel_button->get_rml_element());
    // The switch is held back while the prompt is up: the selected index and the active mark both
    // stay on Graphics.
    EXPECT_EQ(modal().get_selected_tab(), 1);
    EXPECT_TRUE(tab(1)->is_active());

    ui_test::click_element(prompt.cancel_button);
    EXPECT_FALSE(prompt_shown());
    EXPECT_EQ(graphics_value(changed, true), stored);
    EXPECT_TRUE(window_shown()) << "a switch keeps the window";
    // Discard has made the pending value equal to the stored one, so leaving Graphics now finds
    // nothing to ask about.
    ui_test::click_element(tab(0));
    EXPECT_FALSE(prompt_shown());
    EXPECT_EQ(modal().get_selected_tab(), 0);
}

// F11 and Alt+Return switch the window mode while the Graphics page is shown: the page follows.
TEST_F(SettingsWindow, TheWindowModeHotKeyShowsOnTheOpenGraphicsPage) {
    open_on("graphics");
    ASSERT_NE(page(), nullptr);
    ConfigOptionEnum* window_mode = nullptr;
    for (ConfigOptionElement* element : page()->get_option_elements())
        if (element->get_option_id() == "wm_option") window_mode = dynamic_cast<ConfigOptionEnum*>(element);
    // Null means that the page has no wm_option or that the option is not an enum.
    ASSERT_NE(window_mode, nullptr);
    ASSERT_EQ(window_mode->radio->get_index(), 0u);  // Windowed
    // The first toggle must take the radio from 0 to 1 and the second back to 0, with the pending
    // value following both times.
    for (const uint32_t shown : {1u, 0u}) {
        config::toggle_window_mode();
        frame();
        EXPECT_EQ(window_mode->radio->get_index(), shown);
        EXPECT_EQ(graphics_value("wm_option", true), vesk::config::ConfigValue(shown));
    }
}

TEST_F(SettingsWindow, ClosingWithChangesAndApplyWritesGraphicsAndClosesTheWindow) {
    open_on("graphics");
    // Removed first, so that the file's presence after the click on Apply proves a new write.
    fs::remove(folder.path() / "graphics.json");
    const std::string changed = change_an_option();
    ASSERT_FALSE(changed.empty());
    // Read before the prompt is answered, to be compared with the stored value once Apply has run.
    const vesk::config::ConfigValue chosen = graphics_value(changed, true);
    ui_test::click_element(header_icon(1));  // the X icon
    ASSERT_TRUE(prompt_shown());
    EXPECT_TRUE(window_shown()) << "held open behind the prompt";
    EXPECT_FALSE(fs::exists(folder.path() / "graphics.json"));
    ui_test::click_element(get_prompt_elements().confirm_button);
    EXPECT_TRUE(fs::exists(folder.path() / "graphics.json"));
    EXPECT_EQ(graphics_value(changed, false), chosen);
    EXPECT_FALSE(window_shown());
    frame();
    EXPECT_TRUE(is_context_shown(get_launcher_context())) << "no game runs: the launcher is back";
}

// General is written on leaving without a prompt. Each step deletes general.json just before the
// action under test, so the file's return can be credited to that action.
TEST_F(SettingsWindow, LeavingGeneralWritesItEveryTimeAlsoWhenReopenedOnIt) {
    const fs::path general = folder.path() / "general.json";
    open_on("general");
    fs::remove(general);
    ui_test::click_element(tab(1));
    EXPECT_TRUE(fs::exists(general)) << "nothing changed, written all the same";
    ui_test::click_element(tab(0));
    // Deleted only after the switch back to General, so that the next write can come from the X
    // icon alone.
    fs::remove(general);
    ui_test::click_element(header_icon(1));
    EXPECT_FALSE(window_shown());
    EXPECT_TRUE(fs::exists(general)) << "closing leaves the tab";
    fs::remove(general);
    // The window was closed on General, which is still the current tab, so opening it again writes
    // the file with no tab clicked.
    config::open();
    frame();
    EXPECT_TRUE(fs::exists(general)) << "opening asks the current tab";
}

TEST_F(SettingsWindow, TheQuitIconWritesThePageAndEndsAtOnceWithoutAGameAndAsksDuringOne) {
    const fs::path general = folder.path() / "general.json";
    // The exit flag and a started game are state of the whole process, so each part runs in a
    // child and leaves nothing behind for the next.
    test_support::run_in_child([&] {
        open_on("general");
        // The value is set before the file is deleted, so the 40 found later was written by the
        // click on the quit icon.
        set_general("joystick_deadzone", 40.0);
        fs::remove(general);
        ui_test::click_element(header_icon(0));
        EXPECT_TRUE(vesk::is_exit_flag_set());
        EXPECT_FALSE(prompt_shown());
        EXPECT_NE(test_support::read_file_text(general).find("\"joystick_deadzone\": 40"), std::string::npos)
            << "the shown page is written before the program ends";
    });
    test_support::run_in_child([&] {
        // With a game running, the same icon must write the page as before but ask first and leave
        // the exit flag unset.
        vesk::start_game("test", "");
        open_on("general");
        fs::remove(general);
        ui_test::click_element(header_icon(0));
        EXPECT_TRUE(fs::exists(general));
        EXPECT_FALSE(vesk::is_exit_flag_set());
        ASSERT_TRUE(prompt_shown());
        EXPECT_NE(text_of(get_prompt_elements().title_label).find("Are you sure you want to quit?"), std::string::npos);
        // Escape answers the prompt with its cancel button and leaves the window as it was.
        ui_test::press_key(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(prompt_shown());
        EXPECT_TRUE(window_shown());
        EXPECT_FALSE(vesk::is_exit_flag_set());
    });
    // Over the running game with the window closed, Escape cancels the prompt instead of
    // opening the window under it.
    test_support::run_in_child([] {
        vesk::start_game("test", "");
        open_quit_game_prompt();
        frame();
        ASSERT_TRUE(prompt_shown());
        ui_test::press_key(SDL_SCANCODE_ESCAPE);
        frame();
        EXPECT_FALSE(prompt_shown());
        EXPECT_FALSE(window_shown());
        ui_test::press_key(SDL_SCANCODE_ESCAPE);
        EXPECT_TRUE(window_shown()) << "with no prompt up the key opens the window again";
    });
}

// A folder where general.json belongs cannot be replaced by the written file (the tests run as
// root, for whom a read-only folder is no obstacle).
TEST_F(SettingsWindow, ASettingThatCannotBeSavedIsToldOncePerFileAndKeptForTheSession) {
    // Reporting is stopped in a destructor because a failed ASSERT returns from the test early; a
    // plain call at the end would then be skipped.
    struct Reporting {
        Reporting() { report_save_failures(); }
        ~Reporting() { stop_reporting_save_failures(); }
    } reporting;
    const fs::path general = folder.path() / "general.json";
    // A regular file of this name would keep create_directories from making a folder in its place.
    fs::remove(general);
    // The subfolder keeps general.json from being an empty folder, which could simply be removed,
    // and its survival is checked at the end.
    fs::create_directories(general / "kept");
    open_on("general");
    // The value changes in memory, while leaving the tab below tries to write it to the folder and
    // fails.
    set_general("joystick_deadzone", 40.0);
    ui_test::click_element(tab(1));
    frame();
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(text_of(get_prompt_elements().title_label), "Settings Not Saved");
    const std::string text = text_of(get_prompt_elements().text_label);
    EXPECT_NE(text.find(general.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Is a directory"), std::string::npos) << text;
    EXPECT_NE(text.find("stay in effect until you quit"), std::string::npos) << text;
    ui_test::click_element(get_prompt_elements().cancel_button);
    EXPECT_FALSE(prompt_shown());
    EXPECT_EQ(config::get_joystick_deadzone(), 40.0) << "the value stays in effect";

    // The same file failing again is not told again.
    ui_test::click_element(tab(0));
    // Leaving General a second time repeats the failed write, which must stay silent now that this
    // file has been reported.
    ui_test::click_element(tab(1));
    frame();
    EXPECT_FALSE(prompt_shown());
    EXPECT_TRUE(fs::is_directory(general / "kept"));
}

TEST_F(SettingsWindow, ASecondWindowIsRefused) {
    try {
        // SetUp has already built the window through start(), so this call is the second one.
        config::init_modal();
        FAIL() << "built twice";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Config modal has already been initialized.");
    }
}

// Out of order: each call throws its text (each row in a fresh registry and process).
TEST(SettingsWindowOrder, MisuseThrowsItsText) {
    struct Case {
        const char* name;
        std::function<void()> call;
        // A std::string, so that the == against what() below compares the characters and not two
        // pointers.
        std::string text;
    };
    const Case cases[] = {
        {"window before finalize", [] { config::init_modal(); },
         "Configurations have not been loaded. Call veskui::config::finalize() first."},
        {"open before the window", [] { config::open(); }, "Config modal has not been initialized."},
        {"modal before the window", [] { config::get_modal(); }, "Config modal has not been initialized."},
        {"context before the window", [] { config::get_modal_context(); }, "Config modal has not been initialized."},
        {"tab before the window", [] { config::open_tab("graphics"); },
         "No tab with ID 'graphics' has been added to the config modal."},
        {"page of a dropped config",
         [] {
             config::create_config_tab("Gone", "gone", false);
             // The tab is copied before the registry is reset, because a reference into the list
             // would not outlive it. Its create_contents then looks for a config that is gone and
             // must throw before it uses the null context.
             const config::RegisteredTab tab = config::get_registered_tabs().back();
             config::detail::reset_registry();
             tab.create_contents(ContextId::null(), nullptr);
         },
         "No config with ID 'gone' has been added to the config modal."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The block runs in a process of its own and reports through its exit code: 0 for the
        // expected text, 2 for another text, 3 if the call returned without throwing.
        EXPECT_EXIT(
            {
                config::detail::reset_registry();
                try {
                    row.call();
                } catch (const std::runtime_error& error) {
                    // The text goes to stderr so that a row ending with code 2 shows what was
                    // thrown instead.
                    std::fprintf(stderr, "%s", error.what());
                    // _Exit ends the process without the usual clean-up and need not flush open
                    // streams, so the message is flushed by hand.
                    std::fflush(stderr);
                    std::_Exit(error.what() == row.text ? 0 : 2);
                }
                std::_Exit(3);
            },
            testing::ExitedWithCode(0), "")
            << row.text;
    }
}

} // namespace
