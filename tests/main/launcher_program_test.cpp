// The program's launcher and settings window as a player uses them, in a 1280 x 720 window
// under Xvfb, clicked with xdotool. What the program shows is checked against the same screens
// drawn in this process by the program's UI on lavapipe, with the same fonts, size and layout:
// texts are compared as shapes (their bright pixels), so a hover or focus colour does not
// matter, and the points clicked are the laid-out elements' own.
#include "program_runner.h"
#include "ui_driver.h"
#include "x11_windows.h"

#include "veskiled/game_list.h"
#include "veskiled/launcher_hooks.h"

#include "test_cartridge/cartridge.h"
#include "test_support/file_text.h"
#include "test_support/present_harness.h"
#include "tolvo/render_hooks.h"
#include "vesk/version.h"
#include "veskui/button.h"
#include "veskui/config/config_modal.h"
#include "veskui/config_option_element.h"
#include "veskui/config_page.h"
#include "veskui/config_page_options_menu.h"
#include "veskui/document.h"
#include "veskui/launcher.h"
#include "veskui/radio.h"
#include "veskui/tab_set.h"
#include "veskui/tabbed_modal.h"
#include "veskui/ui_contexts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

void create_config_tabs();

namespace {

using namespace veskui;
using program_test::FrontEnd;
using program_test::Program;
namespace fs = std::filesystem;

constexpr int width = 1280, height = 720;

// A part of the window.
struct Box {
    int left, top, width, height;
};

// Where an element is drawn when it is moved by a share of its own size (the launcher's title box
// by half its width and height, its column of options by half its width).
Box drawn_box(Element* element, float shift_x = 0.0f, float shift_y = 0.0f) {
    const float w = element->get_client_width(), h = element->get_client_height();
    return {int(element->get_absolute_left() - shift_x * w), int(element->get_absolute_top() - shift_y * h), int(w),
            int(h)};
}
Box option_box(GameOption* option) { return drawn_box(option, 0.5f); }
// A point inside the element both with and without the column's translation.
struct Point {
    int x, y;
};
Point click_point(Element* element, float across = 0.5f) {
    return {int(element->get_absolute_left() + element->get_client_width() * across),
            int(element->get_absolute_top() + element->get_client_height() / 2)};
}

constexpr Point rest_point = {width - 1, 0};

// Text pixels: far brighter than any background, hovered or focused, the screens use.
bool ink(const test_support::Rgb& p) {
    return std::max({std::abs(p.r - 2), std::abs(p.g - 7), std::abs(p.b - 18)}) > 64;  // the launcher's background
}

int ink_pixels(const test_support::Screenshot& shot, const Box& box) {
    int count = 0;
    for (int y = box.top; y < box.top + box.height; ++y)
        for (int x = box.left; x < box.left + box.width; ++x) count += ink(shot.at(x, y)) ? 1 : 0;
    return count;
}

// The share of the box's text pixels (in either picture) that only one picture has: near 0 for
// the same text in the same place, whatever its colour; near 1 for another text.
double text_difference(const test_support::Screenshot& a, const test_support::Screenshot& b, const Box& box) {
    int either = 0, one = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
        for (int x = box.left; x < box.left + box.width; ++x) {
            const bool in_a = ink(a.at(x, y)), in_b = ink(b.at(x, y));
            either += (in_a || in_b) ? 1 : 0;
            one += (in_a != in_b) ? 1 : 0;
        }
    }
    return either == 0 ? 1.0 : double(one) / double(either);
}
// Texts at rest match to the pixel (the program and this process draw alike); a focused text
// pulses in colour, which moves its edges.
constexpr double same_text = 0.02, same_pulsing_text = 0.15;

// A text the test expects: where it is and how the UI draws it there.
struct Text {
    std::string name;
    Box box;
};

// The program's start-up in this process (its settings tabs, launcher hooks and version) on a
// present harness at the program's window size, for the pictures and points the program is
// checked against.
class LauncherProgram : public ui_test::LiveUi {
protected:
    LauncherProgram() { finalize_at_set_up = false; }
    void SetUp() override {
        LiveUi::SetUp();
        if (HasFatalFailure()) return;
        test_support::write_file_text(folder / "portable.txt", "");  // the settings stay in the folder
        config::detail::reset_registry();
        vesk::set_project_version({0, 1, 12, ""});
        create_config_tabs();
        set_launcher_init_callback(on_launcher_init);
        set_launcher_update_callback(on_launcher_update);
        std::string error;
        ASSERT_TRUE(start_on(harness, 0, 0, width, height, error)) << error;
        // The pointer in the window's corner, away from every element: the UI takes mouse input.
        queue_event(ui_test::mouse_event(SDL_MOUSEMOTION, rest_point.x, rest_point.y));
        present(4);
        launcher = dynamic_cast<LauncherMenu*>(get_launcher_context().get_root_element()->get_children()[0]);
        ASSERT_NE(launcher, nullptr);
        options = launcher->get_options_menu()->get_options();
        ASSERT_EQ(options.size(), 5u);
    }
    void TearDown() override {
        if (started) {
            EXPECT_EQ(harness.validation_messages(), 0);
            harness.close();
            started = false;
            Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
        }
        LiveUi::TearDown();
    }

    void present(int frames) {
        const drenn::RenderColor clear = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < frames; ++i) ASSERT_TRUE(harness.present_frame(clear));
    }
    // The screen once the text in every box has stopped changing (fonts and fades settle).
    test_support::Screenshot settled_screen(const std::vector<Box>& boxes) {
        test_support::Screenshot previous, shot;
        for (int attempt = 0; attempt < 40; ++attempt) {
            present(2);
            advance_ms(100);
            EXPECT_TRUE(harness.screen.screenshot(shot));
            bool same = attempt > 0;
            for (const Box& box : boxes) same = same && text_difference(previous, shot, box) < 0.01;
            if (same) break;
            previous = shot;
        }
        return shot;
    }
    void click(Element* element, float across = 0.5f) {
        const Point p = click_point(element, across);
        queue_event(ui_test::mouse_event(SDL_MOUSEMOTION, p.x, p.y));
        queue_event(ui_test::mouse_event(SDL_MOUSEBUTTONDOWN, p.x, p.y));
        queue_event(ui_test::mouse_event(SDL_MOUSEBUTTONUP, p.x, p.y));
        present(4);
    }

    // The program in the test's folder on an X server of the test's own, the stand-in dialog
    // answering what answer_dialog gave it.
    bool start_program(std::string& error) {
        if (!front_end.start(error)) return false;
        program.start(PROGRAM_PATH, {"--window", std::to_string(width) + "x" + std::to_string(height)},
                      {front_end.path_variable()});
        // Once the window is there, the pointer goes where the reference has it.
        const std::string window_title = std::string("^") + program_test::title + "$";
        if (!program.wait_until([&] { return program_test::run_xdotool({"search", "--name", window_title}); }) ||
            !program_test::run_xdotool({"mousemove", std::to_string(rest_point.x), std::to_string(rest_point.y)})) {
            error = "no window to point at: " + program.err();
            return false;
        }
        return true;
    }
    // True once one screenshot of the program shows each text as the reference does; what the
    // last one showed goes into seen.
    bool program_shows(const test_support::Screenshot& reference, const std::vector<Text>& texts, std::string& seen,
                       double tolerance = same_pulsing_text) {
        return program.wait_until([&] {
            test_support::Screenshot shot;
            if (!front_end.server.screenshot(shot)) return false;
            bool all = true;
            seen.clear();
            for (const Text& text : texts) {
                const double difference = text_difference(reference, shot, text.box);
                all = all && difference < tolerance;
                seen += text.name + ": " + std::to_string(difference) + "; ";
            }
            return all;
        });
    }
    static bool click_in_program(const Point& p) { return FrontEnd::click(p.x, p.y); }

    test_support::PresentHarness harness;
    LauncherMenu* launcher = nullptr;
    std::vector<GameOption*> options;
    test_support::TempDir program_dir;
    FrontEnd front_end{program_dir};
    Program program{program_dir};
};

TEST_F(LauncherProgram, ShowsTheProgramNameTheFiveOptionsAndTheVersion) {
    std::vector<Text> texts = {{"program name", drawn_box(launcher->get_title_box(), 0.5f, 0.5f)},
                               {"version", drawn_box(launcher->get_version_label())}};
    for (GameOption* option : options) texts.push_back({option->get_title(), option_box(option)});
    std::vector<Box> boxes;
    for (const Text& text : texts) boxes.push_back(text.box);
    const test_support::Screenshot reference = settled_screen(boxes);
    for (const Text& text : texts) ASSERT_GT(ink_pixels(reference, text.box), 40) << text.name;

    std::string error;
    ASSERT_TRUE(start_program(error)) << error;
    std::string seen;
    EXPECT_TRUE(program_shows(reference, texts, seen, same_text)) << seen << program.out() << program.err();
    EXPECT_EQ(program.quit(), 0) << program.err();
}

TEST_F(LauncherProgram, LoadRomRefusesAWrongFileThenStoresTheTestRomAndOffersStartGame) {
    const Text load = {"Load ROM", option_box(options[0])};
    const test_support::Screenshot load_reference = settled_screen({load.box});
    get_launcher_context().open();
    options[0]->set_title("Start Game");
    get_launcher_context().close();
    const Text start = {"Start Game", load.box};
    const test_support::Screenshot start_reference = settled_screen({start.box});
    // The comparison tells the two apart.
    ASSERT_GT(text_difference(load_reference, start_reference, load.box), 0.5);
    const Point option = click_point(options[0], 0.25f);

    std::string error;
    ASSERT_TRUE(start_program(error)) << error;
    std::string seen;
    ASSERT_TRUE(program_shows(load_reference, {load}, seen)) << seen << program.err();

    // A file that is no ROM: the error box, titled with the program's name (zenity shows it,
    // here the stand-in), and the option stays.
    const fs::path wrong = program_dir / "notes.z64";
    test_support::write_file_text(wrong, "these are notes, not a cartridge");
    front_end.answer_dialog(wrong);
    ASSERT_TRUE(click_in_program(option));
    const fs::path dialogs = program_dir / "zenity.txt";
    ASSERT_TRUE(program.wait_until([&] { return test_support::read_file_text(dialogs).find("--error") != std::string::npos; }))
        << "dialogs: " << test_support::read_file_text(dialogs) << "\nwindows: " << window_list() << "\n" << program.err();
    const std::string box = test_support::read_file_text(dialogs);
    // The ROM dialog: the program's name as title, ROM images offered before all files.
    EXPECT_EQ(box.rfind("--file-selection --title=Halvex: Veskiled --file-filter=ROM images | *.z64 *.n64 *.v64 *.Z64 "
                        "*.N64 *.V64 --file-filter=All files | *\n",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("\n--error --title=Halvex: Veskiled --text=This is not a valid ROM file. --no-markup\n"), std::string::npos)
        << box;
    EXPECT_NE(program.out().find("[ERROR] This is not a valid ROM file.\n"), std::string::npos) << program.out();
    ASSERT_TRUE(program_shows(load_reference, {load}, seen)) << seen << program.err();
    const GameEntry& game = test_cartridge::game_entry();
    EXPECT_FALSE(fs::exists(program_dir / (game.game_id + ".z64")));

    // The test ROM: stored in the application folder under the game's id, and the option starts it.
    front_end.answer_dialog(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian));
    ASSERT_TRUE(click_in_program(option));
    ASSERT_TRUE(program_shows(start_reference, {start}, seen)) << seen << program.out() << program.err();
    EXPECT_EQ(test_support::read_file_text(program_dir / (game.game_id + ".z64")),
              test_support::read_file_text(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian)));
    EXPECT_EQ(program.quit(), 0) << program.err();
}

// The settings window's page of the tab shown now.
ConfigPageOptionsMenu* shown_page() {
    for (Element* child : config::get_modal().body->get_children())
        if (auto* page = dynamic_cast<ConfigPageOptionsMenu*>(child)) return page;
    return nullptr;
}
// An enum option of the shown page.
ConfigOptionEnum* enum_option(const std::string& option_id) {
    for (ConfigOptionElement* element : shown_page()->get_option_elements())
        if (element->get_option_id() == option_id) return dynamic_cast<ConfigOptionEnum*>(element);
    return nullptr;
}

nlohmann::json read_json(const fs::path& path) {
    return nlohmann::json::parse(test_support::read_file_text(path), nullptr, false);
}

TEST_F(LauncherProgram, AGeneralAndAnAppliedGraphicsChangeAreInTheirFilesAfterExit) {
    // The same steps in this process give the points to click and what each step shows.
    const Text exit_text = {"Exit", option_box(options[4])};
    const test_support::Screenshot launcher_reference = settled_screen({exit_text.box});
    const Point settings = click_point(options[2], 0.25f), exit_point = click_point(options[4], 0.25f);
    click(options[2], 0.25f);
    ASSERT_TRUE(is_context_shown(config::get_modal_context()));
    ASSERT_NE(shown_page(), nullptr);
    ConfigOptionEnum* input_mode = enum_option("background_input_mode");  // On by default
    ASSERT_NE(input_mode, nullptr);
    const Text general_page = {"Background Input Mode", drawn_box(input_mode)};
    const test_support::Screenshot general_reference = settled_screen({general_page.box});
    const Point off = click_point(input_mode->radio->get_options()[0]);
    Tab* graphics_tab = config::get_modal().get_tab_set()->get_tabs()[2];
    const Point graphics = click_point(graphics_tab);
    click(graphics_tab);
    ASSERT_EQ(config::get_modal().get_selected_tab(), 2);
    ConfigOptionEnum* aspect = enum_option("ar_option");  // Expand by default
    ASSERT_NE(aspect, nullptr);
    const Text graphics_page = {"Aspect Ratio", drawn_box(aspect)};
    const test_support::Screenshot graphics_reference = settled_screen({graphics_page.box});
    RadioOption* original = aspect->radio->get_options()[0];
    const Point aspect_original = click_point(original);
    click(original);
    Button* apply = shown_page()->get_apply_button();
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(apply->is_enabled());
    const Point apply_point = click_point(apply);
    const Point close = click_point(config::get_modal().header->right->get_children()[1]);  // the X icon

    std::string error;
    ASSERT_TRUE(start_program(error)) << error;
    std::string seen;
    ASSERT_TRUE(program.wait_until([&] { return fs::exists(program_dir / "graphics.json"); })) << program.err();
    const nlohmann::json first_graphics = read_json(program_dir / "graphics.json");
    ASSERT_EQ(first_graphics.value("ar_option", ""), "Expand") << first_graphics.dump();
    ASSERT_TRUE(program_shows(launcher_reference, {exit_text}, seen)) << seen << program.err();

    ASSERT_TRUE(click_in_program(settings));
    ASSERT_TRUE(program_shows(general_reference, {general_page}, seen)) << seen << program.err();
    ASSERT_TRUE(click_in_program(off));
    ASSERT_TRUE(click_in_program(graphics));
    ASSERT_TRUE(program_shows(graphics_reference, {graphics_page}, seen)) << seen << program.err();
    // Leaving General stored it.
    EXPECT_EQ(read_json(program_dir / "general.json").value("background_input_mode", ""), "Off");
    ASSERT_TRUE(click_in_program(aspect_original));
    ASSERT_TRUE(click_in_program(apply_point));
    ASSERT_TRUE(program.wait_until([&] { return read_json(program_dir / "graphics.json").value("ar_option", "") == "Original"; }))
        << test_support::read_file_text(program_dir / "graphics.json");

    // The window closes without asking (nothing is unapplied), and the launcher's Exit ends it.
    ASSERT_TRUE(click_in_program(close));
    ASSERT_TRUE(program_shows(launcher_reference, {exit_text}, seen)) << seen;
    ASSERT_TRUE(click_in_program(exit_point));
    int status = -1;
    ASSERT_TRUE(program.wait_until([&] { return program.has_ended(status); })) << program.err();
    EXPECT_EQ(status, 0) << program.err();

    const nlohmann::json general = read_json(program_dir / "general.json");
    const nlohmann::json graphics_file = read_json(program_dir / "graphics.json");
    EXPECT_EQ(general.value("background_input_mode", ""), "Off") << general.dump();
    EXPECT_EQ(graphics_file.value("ar_option", ""), "Original") << graphics_file.dump();
    // The rest as it was.
    nlohmann::json unchanged = graphics_file;
    unchanged["ar_option"] = "Expand";
    EXPECT_EQ(unchanged, first_graphics);
}

} // namespace
