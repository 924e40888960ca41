// The program's start-up as main runs it (its settings tabs and finalize, its launcher hooks, the
// UI hooks of the renderer) on a window under Xvfb with lavapipe: what the launcher and the
// settings window show; and the one-shot start of --boot on the first launcher frame.
#include "ui_driver.h"
#include "ui_state.h"

#include "veskiled/game_list.h"
#include "veskiled/launcher_hooks.h"

#include "test_support/present_harness.h"
#include "tolvo/render_hooks.h"
#include "vesk/current_game.h"
#include "vesk/version.h"
#include "veskui/binding_button.h"
#include "veskui/config/config_modal.h"
#include "veskui/document.h"
#include "veskui/launcher.h"
#include "veskui/tab_set.h"
#include "veskui/tabbed_modal.h"
#include "veskui/ui_contexts.h"

#include <RmlUi/Core.h>

#include <algorithm>
#include <functional>

bool stored_rom_valid = false;

// The linker sends the stored-ROM query here (--wrap in this target's link options).
extern "C" bool __wrap__ZN4vesk12is_rom_validERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(const std::string&) {
    return stored_rom_valid;
}

namespace {

using namespace veskui;

class ProgramStart : public ui_test::LiveUi {
protected:
    ProgramStart() { finalize_at_set_up = false; }
    void SetUp() override {
        LiveUi::SetUp();
        if (HasFatalFailure()) return;
        config::detail::reset_registry();
        vesk::set_project_version({0, 1, 12, ""});
        create_config_tabs();  // the program's tabs, then finalize
        set_launcher_init_callback(on_launcher_init);
        set_launcher_update_callback(on_launcher_update);
    }
};

// Pixels clearly brighter than the launcher's background (2, 7, 18) inside an element's box: its text.
int lit_pixels(const test_support::Screenshot& shot, Element* element) {
    int lit = 0;
    const int x0 = int(element->get_absolute_left()), y0 = int(element->get_absolute_top());
    const int w = int(element->get_client_width()), h = int(element->get_client_height());
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0 - w; x < x0 + w; ++x) {  // the column is translated by half its width
            const test_support::Rgb p = shot.at(x, y);
            if (p.r + p.g + p.b > 2 + 7 + 18 + 90) lit++;
        }
    return lit;
}

TEST_F(ProgramStart, ScreenshotsShowTheLauncherAndThenTheSettingsWindowWithItsTabs) {
    // The harness brings up SDL video itself, with its own window.
    set_window(nullptr);
    SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    register_ui_hooks();
    test_support::PresentHarness harness;
    std::string error;
    ASSERT_TRUE(harness.open(0, 0, 1280, 720, error)) << error;
    started = true;
    const drenn::RenderColor clear = {0.8f, 0.1f, 0.1f, 1.0f};
    for (int frame = 0; frame < 4; frame++) ASSERT_TRUE(harness.present_frame(clear));
    ASSERT_TRUE(is_context_shown(get_launcher_context()));
    std::string mismatch;
    const test_support::Rgb background1 = {2, 7, 18};
    EXPECT_TRUE(harness.wait_for_screen({{4, 4, background1}, {1270, 360, background1}}, mismatch)) << mismatch;

    // The launcher's elements, found from its root.
    Element* root = get_launcher_context().get_root_element();
    auto* launcher = dynamic_cast<LauncherMenu*>(root->get_children()[0]);
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->get_title_box()->get_children()[0]->get_rml_element()->GetInnerRML(), "Halvex: Veskiled");
    GameOptionsMenu* column = launcher->get_options_menu();
    ASSERT_NE(column, nullptr);
    std::vector<std::string> titles;
    for (GameOption* option : column->get_options()) titles.push_back(option->get_title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Mods", "Exit"}));
    EXPECT_EQ(launcher->get_version_label()->get_rml_element()->GetInnerRML(), "v0.1.12");

    test_support::Screenshot shot;
    ASSERT_TRUE(harness.screen.screenshot(shot));
    EXPECT_GT(lit_pixels(shot, launcher->get_title_box()), 50) << "the program name";
    for (GameOption* option : column->get_options())
        EXPECT_GT(lit_pixels(shot, option), 20) << option->get_title();
    EXPECT_GT(lit_pixels(shot, launcher->get_version_label()), 10) << "the version";
    EXPECT_LT(launcher->get_version_label()->get_absolute_left(), 16.0f);
    EXPECT_GT(launcher->get_version_label()->get_absolute_top(), 660.0f);

    // "Settings" through the window's mouse events.
    GameOption* settings = column->get_options()[2];
    const int x = int(settings->get_absolute_left() + settings->get_client_width() * 0.25f);
    const int y = int(settings->get_absolute_top() + settings->get_client_height() / 2);
    queue_event(ui_test::mouse_event(SDL_MOUSEMOTION, x, y));
    queue_event(ui_test::mouse_event(SDL_MOUSEBUTTONDOWN, x, y));
    queue_event(ui_test::mouse_event(SDL_MOUSEBUTTONUP, x, y));
    for (int frame = 0; frame < 4; frame++) ASSERT_TRUE(harness.present_frame(clear));
    EXPECT_FALSE(is_context_shown(get_launcher_context()));
    ASSERT_TRUE(is_context_shown(config::get_modal_context()));
    TabbedModal& modal = config::get_modal();
    ASSERT_EQ(modal.get_tab_set()->get_tabs().size(), 5u);
    EXPECT_EQ(modal.get_selected_tab(), 0);
    test_support::Screenshot second;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(harness.present_frame(clear));
        ASSERT_TRUE(harness.screen.screenshot(second));
        if (lit_pixels(second, modal.get_tab_set()->get_tabs()[0]) > 20) break;
    }
    for (Tab* tab : modal.get_tab_set()->get_tabs())
        EXPECT_GT(lit_pixels(second, tab), 20) << tab->get_rml_element()->GetInnerRML();
    // The dimmed overlay: the launcher's background is gone behind it at the window's corner.
    const test_support::Rgb corner = second.at(2, 2);
    EXPECT_FALSE(test_support::near(corner, background1, 1)) << corner.r << " " << corner.g << " " << corner.b;
    harness.close();
    started = false;
    EXPECT_EQ(harness.validation_messages(), 0);
    Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
}

// The binding cells under an element, in document order.
void find_binding_buttons(Element* element, std::vector<BindingButton*>& found) {
    if (auto* button = dynamic_cast<BindingButton*>(element)) found.push_back(button);
    for (Element* child : element->get_children()) find_binding_buttons(child, found);
}

// The glyph of a binding cell as the screen shows it: which pixels of the cell's box stand out
// from its background (the colour most of the box has), and how far the ink reaches.
struct GlyphPicture {
    int width = 0, height = 0;
    std::vector<bool> ink;
    int ink_pixels = 0;
    int ink_width = 0, ink_height = 0;
};

GlyphPicture glyph_picture(const test_support::Screenshot& shot, Element* cell) {
    GlyphPicture picture;
    // Inside the cell's border and padding, so only the glyph is seen.
    const int inset = 3;
    const int x0 = int(cell->get_absolute_left()) + inset, y0 = int(cell->get_absolute_top()) + inset;
    picture.width = int(cell->get_client_width()) - 2 * inset;
    picture.height = int(cell->get_client_height()) - 2 * inset;
    const test_support::Rgb background = shot.at(x0 + 1, y0 + 1);
    int left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const test_support::Rgb p = shot.at(x0 + x, y0 + y);
            const bool ink = std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 90;
            picture.ink.push_back(ink);
            if (!ink) continue;
            picture.ink_pixels++;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    picture.ink_width = right - left + 1;
    picture.ink_height = bottom - top + 1;
    return picture;
}

// The controls page draws every binding as the key or button it is, in the prompt face: two
// different keys give different pictures, and each picture is large and inked enough to read.
TEST_F(ProgramStart, TheControlsPageShowsEachBindingAsAReadableGlyphOfItsOwn) {
    // A process of its own: the settings window is built once per process.
    test_support::run_in_child([this] {
        test_support::PresentHarness harness;
        std::string error;
        ASSERT_TRUE(start_on(harness, 0, 0, 1280, 720, error)) << error;
        const drenn::RenderColor clear = {0.8f, 0.1f, 0.1f, 1.0f};
        for (int frame = 0; frame < 4; frame++) ASSERT_TRUE(harness.present_frame(clear));
        config::open_tab("controls");
        config::open();
        std::vector<BindingButton*> cells;
        std::vector<GlyphPicture> pictures;
        for (int attempt = 0; attempt < 20; ++attempt) {
            ASSERT_TRUE(harness.present_frame(clear));
            cells.clear();
            {
                const ContextId context = config::get_modal_context();
                context.open();
                find_binding_buttons(&config::get_modal(), cells);
                context.close();
            }
            // The first two rows' first cells: Up (W) and Down (S) on the keyboard.
            if (cells.size() < 4) continue;
            test_support::Screenshot shot;
            ASSERT_TRUE(harness.screen.screenshot(shot));
            pictures = {glyph_picture(shot, cells[0]), glyph_picture(shot, cells[2])};
            if (pictures[0].ink_pixels > 0 && pictures[1].ink_pixels > 0) break;
        }
        ASSERT_EQ(pictures.size(), 2u) << cells.size() << " binding cells";
        EXPECT_NE(cells[0]->get_binding(), cells[2]->get_binding());
        for (const GlyphPicture& picture : pictures) {
            // A key cap about as tall as the page's 32 dp text at this window's scale.
            EXPECT_GE(picture.ink_height, 16) << picture.ink_pixels << " in " << picture.ink_width << "x" << picture.ink_height;
            EXPECT_GE(picture.ink_width, 14) << picture.ink_pixels;
            // Ink enough for a shape and a letter, and not a filled block.
            EXPECT_GT(picture.ink_pixels, 80);
            EXPECT_LT(picture.ink_pixels, picture.ink_width * picture.ink_height * 3 / 4);
        }
        ASSERT_EQ(pictures[0].ink.size(), pictures[1].ink.size());
        int differing = 0;
        for (size_t i = 0; i < pictures[0].ink.size(); ++i) differing += pictures[0].ink[i] != pictures[1].ink[i];
        EXPECT_GT(differing, 30) << "two keys, two pictures";
        harness.close();
        started = false;
        EXPECT_EQ(harness.validation_messages(), 0);
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
    });
}

TEST_F(ProgramStart, BootWithAValidStoredRomStartsOnTheFirstLauncherFrame) {
    test_support::run_in_child([this] {
        stored_rom_valid = true;
        set_boot_requested(true);
        start();
        frame();
        EXPECT_TRUE(vesk::is_game_started());
        EXPECT_TRUE(ui_state()->shown_contexts.empty());
    });
}

TEST_F(ProgramStart, BootWithoutAValidStoredRomSaysSoOnceAndTheLauncherStays) {
    test_support::run_in_child([this] {
        set_boot_requested(true);
        start();
        testing::internal::CaptureStderr();
        frame();
        frame();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "--boot: no valid stored ROM, staying in the launcher\n");
        EXPECT_FALSE(vesk::is_game_started());
        EXPECT_TRUE(is_context_shown(get_launcher_context()));
    });
}

} // namespace
