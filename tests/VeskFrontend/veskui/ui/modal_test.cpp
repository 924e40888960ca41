// Modals and the tabbed modal run as the program runs the UI: their own contexts shown over the
// rest, menu keys through the UI input, prompts from the players' bindings; and the page frame and
// tab row they are built from.
#include "live_ui.h"
#include "ui_state.h"

#include "test_support/present_harness.h"
#include "tolvo/render_hooks.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"
#include "veskui/button.h"
#include "veskui/config_page.h"
#include "veskui/container.h"
#include "veskui/document.h"
#include "veskui/label.h"
#include "veskui/modal.h"
#include "veskui/tab_set.h"
#include "veskui/tabbed_modal.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"

#include <RmlUi/Core.h>

#include <type_traits>

namespace {

using namespace veskui;
using veskinput::GameInput;
using veskinput::InputDevice;
using veskinput::InputField;
using veskinput::InputType;

// Builds a key event with scancode and keycode both set, the keycode taken from SDL's current
// layout. The other fields stay zero from the initialiser, so the event carries no modifiers and
// is no key repeat.
SDL_Event key(SDL_Scancode scancode, bool down = true) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}
// The device id in `which` of the SDL event stays 0; the parameter of the same name is the button,
// an SDL_CONTROLLER_BUTTON_* value.
SDL_Event pad_button(int which, bool down = true) {
    SDL_Event event{};
    event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    event.cbutton.button = static_cast<uint8_t>(which);
    return event;
}

std::string inner(Element* e) { return e->get_rml_element()->GetInnerRML(); }

// The captions and glyph texts of the prompt row, entry by entry.
std::vector<std::vector<std::string>> prompts(Modal* modal) {
    // A modal with no prompt row and one whose row has no entries both give an empty list, so a
    // test for empty() doesn't tell them apart.
    std::vector<std::vector<std::string>> out;
    if (modal->get_prompt_row() == nullptr) return out;
    for (Element* entry : modal->get_prompt_row()->get_children()) {
        std::vector<std::string> texts;
        for (Element* label : entry->get_children()) texts.push_back(inner(label));
        out.push_back(texts);
    }
    return out;
}

// Fixture that gives the UI one keyboard and one controller profile holding just the bindings set
// here, so the expected prompts can be written out exactly. Tests make a modal with make_modal(),
// show it with open(), and send input through run() or the press helpers, which end in one frame.
class ModalTest : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before going on without a running UI.
        if (HasFatalFailure()) return;
        keyboard = veskinput::add_input_profile("modal-test-kb", "Keys", InputDevice::Keyboard, true);
        pad = veskinput::add_input_profile("modal-test-pad", "Pad", InputDevice::Controller, true);
        veskinput::set_sp_profiles(keyboard, pad);
        // Player 0 gets the controller profile while the single player pair holds both. In single
        // player mode the prompts can therefore show keyboard glyphs although this profile is the
        // pad's.
        veskinput::set_player_input_profile(0, pad, InputDevice::Controller);  // the menu buttons' profile
        veskinput::set_single_player_mode(true);
        // Emptied first, so that no binding a new profile may start with can add a prompt or turn
        // a test button into a menu input.
        for (int profile : {keyboard, pad})
            for (uint32_t input = 0; input < veskinput::game_input_count; input++)
                veskinput::clear_input_bindings(profile, GameInput(input));
        bind(keyboard, GameInput::TOGGLE_MENU, 0, {InputType::Keyboard, SDL_SCANCODE_ESCAPE});
        // A second slot on the same input: the tests expect one caption and one glyph per entry,
        // so drawing this slot as well would break the comparison.
        bind(keyboard, GameInput::TOGGLE_MENU, 1, {InputType::Keyboard, SDL_SCANCODE_F15});  // never shown
        bind(keyboard, GameInput::BACK_MENU, 0, {InputType::Keyboard, SDL_SCANCODE_BACKSPACE});
        bind(keyboard, GameInput::TAB_LEFT_MENU, 0, {InputType::Keyboard, SDL_SCANCODE_Q});
        bind(keyboard, GameInput::TAB_RIGHT_MENU, 0, {InputType::Keyboard, SDL_SCANCODE_E});
        bind(keyboard, GameInput::TAB_RIGHT_MENU, 1, {InputType::Keyboard, SDL_SCANCODE_F17});  // never shown
        bind(pad, GameInput::TOGGLE_MENU, 0, {InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_START});
        bind(pad, GameInput::TAB_LEFT_MENU, 0, {InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_LEFTSHOULDER});
        bind(pad, GameInput::TAB_RIGHT_MENU, 0, {InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER});
        // A derived fixture can put off the start by clearing the flag in its constructor, as the
        // screenshot test does to start on its own harness.
        if (start_at_set_up) start();
    }
    static void bind(int profile, GameInput input, int slot, InputField field) {
        veskinput::set_input_binding(profile, input, slot, field);
    }
    static std::string glyph(InputType type, int id) { return veskinput::get_input_field_glyph({type, id}); }
    // Queues the events in the order given and runs a single frame, so a press and its release are
    // handled in the same frame. Steps that need a frame between them take separate calls.
    static void run(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& event : events) queue_event(event);
        frame();
    }
    static void press(SDL_Scancode scancode) { run({key(scancode), key(scancode, false)}); }
    // A controller button bound to a menu input reaches the UI as that input's menu key.
    static void press_button(SDL_GameControllerButton which) { run({pad_button(which), pad_button(which, false)}); }

    template <typename T>
    T* make_modal() {
        // Returns a modal that has been built and updated once but not shown. Its context is open
        // while elements are made and closed again on return, so callers reopen it around later
        // changes to the elements.
        T* modal = T::create_modal(ModalType::Default);
        modal->context.open();
        // A tabbed modal gets no button, since its body belongs to the tabs and opening it puts
        // the focus on a tab. For that type focus_target stays null.
        if constexpr (std::is_same_v<T, Modal>) {
            // Something in the box takes the focus, so the menu keys reach the modal.
            focus_target = create_element<Button>(modal->context, modal->body, "Here");
        }
        // The context is not shown yet: its first updates (and the prompt texts) by hand.
        modal->context.process_updates();
        modal->context.close();
        return modal;
    }
    // Two different kinds of open: context.open() and context.close() bracket changes to the
    // elements, while modal->open() shows the modal. Closing the context at the end leaves the
    // modal on screen.
    static void open(Modal* modal) {
        modal->context.open();
        modal->open();
        modal->context.close();
    }

    int keyboard = -1, pad = -1;
    Button* focus_target = nullptr;
    bool start_at_set_up = true;
};

TEST_F(ModalTest, PromptRowShowsTheBindingsOfTheDeviceInUseAsAtItsLastBuild) {
    Modal* modal = make_modal<Modal>();
    // The row already exists before the modal is shown, built by the update made by hand in
    // make_modal().
    EXPECT_EQ(prompts(modal),
              (std::vector<std::vector<std::string>>{{"Close:", glyph(InputType::Keyboard, SDL_SCANCODE_ESCAPE)}}));
    open(modal);
    frame();
    // A changed binding alone leaves the row as it was built.
    bind(keyboard, GameInput::TOGGLE_MENU, 0, {InputType::Keyboard, SDL_SCANCODE_X});
    frame();
    EXPECT_EQ(prompts(modal)[0][1], glyph(InputType::Keyboard, SDL_SCANCODE_ESCAPE));
    // The controller in use: the next Update builds the row from the controller profile.
    run({pad_button(SDL_CONTROLLER_BUTTON_Y), pad_button(SDL_CONTROLLER_BUTTON_Y, false)});
    // One more frame after the input: run() handles the event that changes the device in use, and
    // this frame leaves room for the rebuild that follows from it.
    frame();
    EXPECT_EQ(prompts(modal), (std::vector<std::vector<std::string>>{
                                  {"Close:", glyph(InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_START)}}));
    // And back to the keys, with the new binding.
    press(SDL_SCANCODE_Z);
    frame();
    EXPECT_EQ(prompts(modal)[0][1], glyph(InputType::Keyboard, SDL_SCANCODE_X));
    // The glyphs are drawn in the prompt face.
    Element* glyph_label = modal->get_prompt_row()->get_children()[0]->get_children()[1];
    // The first entry's children are the caption and then the glyph label. The property is read
    // from the element itself, so a font inherited from a parent would not satisfy the check.
    const Rml::Property* family = glyph_label->get_rml_element()->GetLocalProperty(Rml::PropertyId::FontFamily);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->Get<std::string>(), "promptfont");
}

TEST_F(ModalTest, ActionsRunTheirCallbacksAndEmptyLabelsHaveNoPrompt) {
    Modal* modal = make_modal<Modal>();
    std::vector<std::string> ran;
    modal->context.open();
    // Back is set twice to show that the later call replaces both callback and label: one "Return"
    // prompt, and one "back 2" when the key is pressed.
    modal->set_menu_action_callback(MenuAction::Back, [&] { ran.push_back("back 1"); }, "Back");
    modal->set_menu_action_callback(MenuAction::Back, [&] { ran.push_back("back 2"); }, "Return");
    modal->set_menu_action_callback(MenuAction::Apply, [&] { ran.push_back("apply"); }, "");
    // Apply gets a real key so that its missing prompt can be put down to the empty label and not
    // to a missing binding.
    bind(keyboard, GameInput::APPLY_MENU, 0, {InputType::Keyboard, SDL_SCANCODE_A});
    // The row doesn't follow a changed binding by itself, and the modal isn't shown yet, so both
    // the rebuild and the update are asked for here.
    modal->update_prompt_row();
    modal->context.process_updates();
    modal->context.close();
    // Return stands before Close although the modal had its Close action before this test added
    // Back, so the entries don't follow the order in which they were set.
    EXPECT_EQ(prompts(modal), (std::vector<std::vector<std::string>>{
                                  {"Return:", glyph(InputType::Keyboard, SDL_SCANCODE_BACKSPACE)},
                                  {"Close:", glyph(InputType::Keyboard, SDL_SCANCODE_ESCAPE)}}));
    open(modal);
    frame();
    modal->context.open();
    ASSERT_TRUE(focus_target->focus());
    modal->context.close();
    // The keys of the menu table (F15 for Back, F for Apply) reach the modal as its actions.
    press(SDL_SCANCODE_F15);
    press(SDL_SCANCODE_F);
    EXPECT_EQ(ran, (std::vector<std::string>{"back 2", "apply"}));
}

TEST_F(ModalTest, TheToggleKeyClosesAndRunsOnCloseButAClickOnTheOverlayDoesNot) {
    Modal* modal = make_modal<Modal>();
    int closed = 0;
    modal->set_on_close_callback([&] { closed++; });
    open(modal);
    frame();
    EXPECT_TRUE(is_context_shown(modal->context));
    // A click on the dimmed overlay, outside the box.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 10;
    motion.motion.y = 10;
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    // The motion comes first because the button event has no position set; it puts the pointer at
    // (10, 10) before the press. The release follows in its own frame.
    run({motion, down});
    run({up});
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_EQ(closed, 0);
    modal->context.open();
    // The click may have moved the focus out of the box, so it is set again; the toggle key
    // reaches the modal through its focused element.
    ASSERT_TRUE(focus_target->focus());
    modal->context.close();
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(is_context_shown(modal->context));
    EXPECT_EQ(closed, 1);
}

TEST_F(ModalTest, WithoutADeviceOrWithoutAProfileThePromptRowStaysEmpty) {
    // Single player mode has to be left first: there the row would draw on the profiles given to
    // set_sp_profiles() and would not be empty.
    veskinput::set_single_player_mode(false);
    veskinput::start_player_assignment();
    veskinput::add_keyboard_player();
    veskinput::finish_player_assignment();
    ASSERT_FALSE(veskinput::is_single_player_mode());
    // Player 0 on the keyboard, with no profile.
    veskinput::set_player_input_profile(0, -1, InputDevice::Keyboard);
    // Makes sure the device is present, so that the empty row below comes from the missing profile
    // alone.
    ASSERT_EQ(veskinput::get_player_device(0, false), InputDevice::Keyboard);
    Modal* with_device = make_modal<Modal>();
    EXPECT_TRUE(prompts(with_device).empty());
    // Player 0 holding no device.
    veskinput::get_player_slot(0, false) = {};
    // A new modal is needed for the second case, since a row stays as it was at its last build;
    // make_modal() builds this one under the changed slot.
    Modal* without = make_modal<Modal>();
    EXPECT_TRUE(prompts(without).empty());
}

// ---- tabbed modal ---------------------------------------------------------------------------------

struct Guard {
    // The two flags are the answers the tab's guard gives, one per reason for leaving. The list
    // records, in order, both the questions and the notices that follow a granted one.
    bool allow_switch = true;
    bool allow_close = true;
    std::vector<std::string> calls;
};

// Fixture for a modal with three tabs whose callbacks write to the fixture: `built` lists the
// pages created, and guards[i] lists what tab i was asked and told. Tests compare these lists to
// prove the order of calls.
class TabbedModalTest : public ModalTest {
protected:
    TabbedModal* build() {
        TabbedModal* modal = make_modal<TabbedModal>();
        modal->context.open();
        const char* names[] = {"General", "Graphics", "Sound"};
        for (int i = 0; i < 3; ++i) {
            // The callbacks run long after this loop, so they refer to the fixture's own guard,
            // which outlives the modal's use in the test, and hold the name by copy.
            Guard& g = guards[i];
            const std::string name = names[i];
            // The three callbacks are, in order, the page builder, the guard whose result allows
            // or refuses leaving, and the notice sent once leaving was allowed.
            modal->add_tab(
                name, "id" + std::to_string(i),
                [this, name](ContextId context, Element* body) {
                    built.push_back(name);
                    create_element<Label>(context, body, name + " page", LabelStyle::Normal);
                },
                [&g, name](TabCloseContext why) {
                    g.calls.push_back(name + (why == TabCloseContext::SwitchTab ? " can switch" : " can close"));
                    return why == TabCloseContext::SwitchTab ? g.allow_switch : g.allow_close;
                },
                [&g, name](TabCloseContext why) {
                    g.calls.push_back(name + (why == TabCloseContext::SwitchTab ? " left" : " closed"));
                });
        }
        modal->context.close();
        return modal;
    }
    static Rml::Element* focused() { return Rml::GetContext("main")->GetFocusElement(); }

    Guard guards[3];
    std::vector<std::string> built;
};

TEST_F(TabbedModalTest, TheFirstOpenSelectsTabZeroWithoutGuardsAndTheNextUpdateFillsTheBody) {
    TabbedModal* modal = build();
    // Two separate states: the tab set's highlight is at 0 as soon as the tabs exist, while the
    // modal's selection stays -1 until it is opened, even after an explicit set_selected_tab(0).
    EXPECT_EQ(modal->get_tab_set()->active_tab, 0);
    EXPECT_EQ(modal->get_selected_tab(), -1);
    modal->context.open();
    modal->set_selected_tab(0);
    modal->context.close();
    EXPECT_EQ(modal->get_selected_tab(), -1);
    frame();
    EXPECT_TRUE(built.empty());
    EXPECT_TRUE(modal->body->get_children().empty());
    open(modal);
    EXPECT_EQ(modal->get_selected_tab(), 0);
    // No tab was selected before, so there is no guard to ask. The page is still missing here
    // because opening just records the selection and the next update builds it.
    EXPECT_TRUE(guards[0].calls.empty());
    EXPECT_TRUE(built.empty());
    frame();
    EXPECT_EQ(built, std::vector<std::string>{"General"});
    EXPECT_EQ(focused(), modal->get_tab_set()->get_tabs()[0]->get_rml_element());
    // The labels of its actions.
    std::vector<std::string> captions;
    for (const auto& entry : prompts(modal)) captions.push_back(entry[0]);
    EXPECT_EQ(captions, (std::vector<std::string>{"Back:", "Close:", "Previous Tab:", "Next Tab:"}));

    // Reopened: the selected tab's guards are asked once, its content is not rebuilt.
    modal->context.open();
    // close() gives "can close" and "closed"; opening again selects tab 0 anew and gives "can
    // switch" and "left", though it is the same tab. The page is kept, so `built` still has one
    // entry.
    EXPECT_TRUE(modal->close());
    modal->open();
    modal->context.close();
    frame();
    EXPECT_EQ(guards[0].calls, (std::vector<std::string>{"General can close", "General closed", "General can switch",
                                                         "General left"}));
    EXPECT_EQ(built, std::vector<std::string>{"General"});
}

TEST_F(TabbedModalTest, TabKeysWrapOverDisabledTabsAndGuardsCanKeepTheSelection) {
    TabbedModal* modal = build();
    open(modal);
    frame();
    press_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);  // TabRight
    frame();
    EXPECT_EQ(modal->get_selected_tab(), 1);
    EXPECT_EQ(built, (std::vector<std::string>{"General", "Graphics"}));
    modal->context.open();
    modal->set_tab_enabled("id2", false);
    modal->context.close();
    press_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);  // from Graphics past the disabled Sound to General
    EXPECT_EQ(modal->get_selected_tab(), 0);
    EXPECT_EQ(focused(), modal->get_tab_set()->get_tabs()[0]->get_rml_element());

    // General refuses to be left: the key keeps selection, highlight and focus.
    guards[0].allow_switch = false;
    // Going left from 0 wraps past the disabled tab 2 and would land on tab 1, which is why tab 1
    // is checked below for not being highlighted.
    press_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);  // TabLeft
    EXPECT_EQ(modal->get_selected_tab(), 0);
    EXPECT_EQ(modal->get_tab_set()->active_tab, 0);
    EXPECT_TRUE(modal->get_tab_set()->get_tabs()[0]->is_style_enabled("checked"));
    EXPECT_FALSE(modal->get_tab_set()->get_tabs()[1]->is_style_enabled("checked"));
    EXPECT_EQ(focused(), modal->get_tab_set()->get_tabs()[0]->get_rml_element());
    // And a click on another tab.
    Element* graphics = modal->get_tab_set()->get_tabs()[1];
    modal->context.open();
    // Sent straight to the element, without pointer position or hit test, so the context has to be
    // opened by hand around it.
    graphics->get_rml_element()->DispatchEvent(Rml::EventId::Click, {});
    modal->context.close();
    EXPECT_EQ(modal->get_selected_tab(), 0);
    EXPECT_EQ(modal->get_tab_set()->active_tab, 0);

    modal->context.open();
    modal->select_tab_by_id("nothing");
    modal->context.close();
    EXPECT_EQ(modal->get_tab_set()->active_tab, 0);

    // Closing refused: still open, the modal's on_close not run.
    int closed = 0;
    modal->set_on_close_callback([&] { closed++; });
    // Closing has its own answer, apart from switching. The key goes through the guard first, and
    // a refusal must stop the modal before its own callback runs.
    guards[0].allow_close = false;
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_TRUE(is_context_shown(modal->context));
    EXPECT_EQ(closed, 0);
}

TEST_F(TabbedModalTest, WithEveryTabDisabledTheTabKeysReturn) {
    TabbedModal* modal = build();
    open(modal);
    frame();
    modal->context.open();
    for (const char* id : {"id0", "id1", "id2"}) modal->set_tab_enabled(id, false);
    modal->context.close();
    // With no enabled tab left the highlight becomes -1, so the tab keys below start from no tab
    // and find none to go to. A search that kept wrapping around would hang the test here.
    EXPECT_EQ(modal->get_tab_set()->active_tab, -1);
    press_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    press_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(modal->get_tab_set()->active_tab, -1);
}

// An open tabbed modal with three tabs, a page with its footer, and the prompt row, presented
// under Xvfb on lavapipe: the dimmed overlay, the box, the active tab's underline and the glyphs
// drawn in the prompt face.
class ModalScreenshot : public ModalTest {
protected:
    // Set in the constructor because SetUp(), which reads the flag, runs after it.
    ModalScreenshot() { start_at_set_up = false; }
};

TEST_F(ModalScreenshot, ShowsAnOpenTabbedModalWithItsPrompts) {
    test_support::PresentHarness harness;
    std::string error;
    ASSERT_TRUE(start_on(harness, 0, 0, 960, 1080, error)) << error;
    TabbedModal* modal = TabbedModal::create_modal(ModalType::Default);
    modal->context.open();
    for (const char* name : {"General", "Graphics", "Sound"}) {
        modal->add_tab(name, name, [](ContextId context, Element* body) {
            ConfigPage* page = create_element<ConfigPage>(context, body, 0u);
            create_element<Label>(context, page->show_footer()->right, "Footer", LabelStyle::Normal);
        }, {}, {});
    }
    modal->open();
    modal->context.close();
    const drenn::RenderColor clear = {0.8f, 0.1f, 0.1f, 1.0f};
    // Several frames, as the page is built by the update after opening and not by open() itself.
    for (int frame = 0; frame < 4; frame++) ASSERT_TRUE(harness.present_frame(clear));

    // Ordinary alpha blending in 0 to 255 values, rounded to the nearest. With alpha 51, k is 0.2,
    // so a black top over 204 gives 163.2, hence 163.
    const auto over = [](Color top, test_support::Rgb bottom) {
        const float k = top.a / 255.0f;
        const auto mix = [k](int x, int y) { return int(std::lround(x * k + y * (1 - k))); };
        return test_support::Rgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
    };
    const Color bg_overlay = get_theme_color(static_cast<uint32_t>(ThemeColor::BGOverlay));
    const Color box = get_theme_color(static_cast<uint32_t>(ThemeColor::ModalOverlay));
    // The clear colour in bytes: 0.8 * 255 = 204 and 0.1 * 255 = 25.5, rounded up to 26.
    const test_support::Rgb red = {204, 26, 26};
    const test_support::Rgb dimmed = over(bg_overlay, red);
    Tab* active = modal->get_tab_set()->get_tabs()[0];
    Element* underline = active->get_indicator();
    // A point a little inside the line, 20 to the right of its left end and 1 below its top, to
    // stay off the edges.
    const int line_x = int(underline->get_absolute_left() + 20), line_y = int(underline->get_absolute_top() + 1);
    // The header bar (BGShadow) lies over the box; the underline is BorderSolid over both.
    std::string mismatch;
    // The first two points lie outside the box and show the overlay over the clear colour. The
    // third is the middle of the 960 by 1080 area, where the box colour is blended over that
    // result.
    EXPECT_TRUE(harness.wait_for_screen({{10, 10, dimmed}, {30, 540, dimmed}, {480, 540, over(box, dimmed)}}, mismatch, 4))
        << mismatch;
    test_support::Screenshot shot;
    ASSERT_TRUE(harness.screen.screenshot(shot));
    const test_support::Rgb line = shot.at(line_x, line_y);
    // Brightness is enough here: the sum must exceed 360, while the bare clear colour reaches just
    // 204 + 26 + 26 = 256.
    EXPECT_GT(line.r + line.g + line.b, 3 * 120) << line.r << " " << line.g << " " << line.b;
    // The Close prompt's glyph: text pixels inside its label's box.
    Element* glyph = modal->get_prompt_row()->get_children()[0]->get_children()[1];
    ASSERT_EQ(glyph->get_rml_element()->GetLocalProperty(Rml::PropertyId::FontFamily)->Get<std::string>(), "promptfont");
    int lit = 0;
    const int x0 = int(glyph->get_absolute_left()), y0 = int(glyph->get_absolute_top());
    for (int y = y0; y < y0 + int(glyph->get_client_height()); ++y)
        for (int x = x0; x < x0 + int(glyph->get_client_width()); ++x) {
            const test_support::Rgb p = shot.at(x, y);
            // The threshold is relative to the dimmed background, so it moves with the theme's
            // overlay colour. More than ten such pixels are asked for, which a few stray ones
            // can't reach.
            if (p.r + p.g + p.b > dimmed.r + dimmed.g + dimmed.b + 150) lit++;
        }
    EXPECT_GT(lit, 10);
    harness.close();
    started = false;
    // Read after close(), so messages raised while shutting down are counted as well.
    EXPECT_EQ(harness.validation_messages(), 0);
    // The hooks are global state; they are cleared before the harness goes out of scope at the end
    // of the test.
    Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
}

} // namespace
