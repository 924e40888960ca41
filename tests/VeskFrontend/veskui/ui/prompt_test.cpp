// The prompt: replacing in place, which actions run and when, focus, and the quit confirmation.
#include "live_ui.h"
#include "ui_state.h"

#include "vesk/current_game.h"
#include "vesk/exit_flag.h"
#include "veskinput/event_dispatch.h"
#include "veskui/button.h"
#include "veskui/label.h"
#include "veskui/prompt.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"

#include <RmlUi/Core.h>

#include <memory>

namespace {

using veskui::ButtonStyle;

// Reads the button's protected style. Naming the member through a derived class gives a pointer to
// a member of Button, which then works on a plain Button; no StyleOf object is ever made.
struct StyleOf : veskui::Button {
    static ButtonStyle of(veskui::Button* button) { return button->*(&StyleOf::style); }
};

// Unlike a look at local properties, GetProperty also takes style sheet and default values into
// account; Block stands in when there is none.
Rml::Style::Display display_of(veskui::Element* element) {
    const Rml::Property* display = element->get_rml_element()->GetProperty("display");
    return display != nullptr ? static_cast<Rml::Style::Display>(display->Get<int>()) : Rml::Style::Display::Block;
}
constexpr Rml::Style::Display none = Rml::Style::Display::None, flex = Rml::Style::Display::Flex;

Rml::Element* focused() { return Rml::GetContext("main")->GetFocusElement(); }

// Counts the runs of its action and tells whether the action (or a copy) still exists.
struct Counted {
    int runs = 0;
    // Watches the shared int held by the action. Once action() has returned, the lambda and its
    // copies are the sole owners, so the token expires when the last copy is destroyed.
    std::weak_ptr<int> token;
    // The lambda captures this, so the object must outlive each stored copy of the action. A
    // second call would make the token follow the newer action.
    veskui::PromptAction action() {
        auto held = std::make_shared<int>(0);
        token = held;
        return [this, held] { runs++; };
    }
    bool destroyed() const { return token.expired(); }
};

class PromptTest : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        if (HasFatalFailure()) return;
        start();
        frame();
        // Fetched once, since the same elements serve each prompt a test opens.
        prompt = veskui::get_prompt_elements();
    }
    // Dispatches the click straight to the element, so its listeners have run when the call
    // returns, and no mouse event is involved that could change the input mode.
    void press(veskui::Button* button) { button->get_rml_element()->DispatchEvent(Rml::EventId::Click, {}); }
    bool shown() const { return veskui::is_context_shown(prompt.context); }
    static std::string text_of(veskui::Element* element) { return element->get_rml_element()->GetInnerRML(); }

    veskui::PromptElements prompt{};
};

// A confirmation is replaced while it is shown. Its cancel action must run exactly once, and by
// then the new prompt's single button must be in place, as the action might itself look at the
// prompt or open another.
TEST_F(PromptTest, InformationOverAShownConfirmationRunsItsCancelOnceAfterTheNewButtonIsInPlace) {
    Counted confirm;
    int cancel_runs = 0;
    // Filled in from within the cancel action, because the state after the call can't tell in
    // which order the steps were done.
    Rml::Style::Display confirm_display_at_cancel{}, cancel_display_at_cancel{};
    veskui::Element* autofocus_at_cancel = nullptr;
    veskui::open_prompt("Save?", "Unsaved changes.", "Save", "Discard", confirm.action(),
                        [&] {
                            cancel_runs++;
                            confirm_display_at_cancel = display_of(prompt.confirm_button);
                            cancel_display_at_cancel = display_of(prompt.cancel_button);
                            autofocus_at_cancel = prompt.context.get_autofocus_element();
                        },
                        ButtonStyle::Success, ButtonStyle::Danger, false);
    ASSERT_TRUE(shown());
    // The last argument was false, so the focus goes to the confirm button and not to cancel.
    EXPECT_EQ(focused(), prompt.confirm_button->get_rml_element());

    Counted info;
    // An information prompt uses the cancel button as its one button, so "OK", the info action and
    // the Elevated style all end up there. The replaced prompt's cancel action runs inside this
    // call.
    veskui::open_info_prompt("Error Installing Mods", "Bad archive.", "OK", info.action(), ButtonStyle::Elevated);
    EXPECT_EQ(cancel_runs, 1);
    EXPECT_EQ(confirm_display_at_cancel, none);
    EXPECT_EQ(cancel_display_at_cancel, flex);
    EXPECT_EQ(autofocus_at_cancel, prompt.cancel_button);
    EXPECT_TRUE(confirm.destroyed());  // dropped unrun
    EXPECT_EQ(confirm.runs, 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(focused(), prompt.confirm_button->get_rml_element());  // the focus stays
    EXPECT_EQ(veskui::ui_state()->shown_contexts.size(), 2u);        // the launcher and the prompt, once
    EXPECT_EQ(StyleOf::of(prompt.cancel_button), ButtonStyle::Elevated);
    // The texts are read after a frame, and searched with find() because the inner markup may hold
    // more than the words.
    frame();
    EXPECT_NE(text_of(prompt.title_label).find("Error Installing Mods"), std::string::npos);
    EXPECT_NE(text_of(prompt.cancel_button).find("OK"), std::string::npos);

    // Its one button runs the action once and hides the prompt.
    press(prompt.cancel_button);
    EXPECT_EQ(info.runs, 1);
    EXPECT_FALSE(shown());
    // Still 1: hiding the new prompt ran its own action and not the replaced one again.
    EXPECT_EQ(cancel_runs, 1);
}

// The first prompt ends through confirm, so its cancel action is left behind in its slot. Running
// that leftover when the next prompt opens would cancel something the user had already confirmed.
TEST_F(PromptTest, ConfirmRunsOnceAndHidesAndLeftoversAreDroppedByTheNextOpen) {
    Counted confirm, cancel;
    veskui::open_prompt("Overwrite Mods?", "one.zip", "Overwrite", "Cancel", confirm.action(), cancel.action(),
                        ButtonStyle::Success, ButtonStyle::Danger, true);
    press(prompt.confirm_button);
    EXPECT_EQ(confirm.runs, 1);
    EXPECT_TRUE(confirm.destroyed());  // moved out, run and destroyed
    EXPECT_FALSE(shown());
    EXPECT_EQ(cancel.runs, 0);
    EXPECT_FALSE(cancel.destroyed());  // stays stored, unrun

    // From hidden, the next open drops the leftover cancel action without running it.
    veskui::open_notification("Installing Mods", "Please Wait");
    EXPECT_TRUE(cancel.destroyed());
    EXPECT_EQ(cancel.runs, 0);
    EXPECT_TRUE(shown());
    // A notification has no buttons, so the row is hidden along with both of them.
    EXPECT_EQ(display_of(prompt.button_row), none);
    EXPECT_EQ(display_of(prompt.confirm_button), none);
    EXPECT_EQ(display_of(prompt.cancel_button), none);
    veskui::close_prompt();  // runs nothing: both slots are empty
    EXPECT_FALSE(shown());
}

TEST_F(PromptTest, ClosingTwiceRunsTheCancelActionOnce) {
    int cancels = 0;
    veskui::open_prompt("Quit?", "Sure?", "Yes", "No", nullptr, [&] { cancels++; }, ButtonStyle::Danger,
                        ButtonStyle::Elevated, true);
    // Closing counts as cancelling: the action runs during the call and its slot is emptied, so
    // the count goes from 0 to 1 and the second call finds nothing to run.
    veskui::close_prompt();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(shown());
    veskui::close_prompt();
    EXPECT_EQ(cancels, 1);
    // A button bound to nothing only hides the prompt.
    veskui::open_prompt("A", "B", "Yes", "No", nullptr, nullptr, ButtonStyle::Success, ButtonStyle::Danger, false);
    press(prompt.confirm_button);
    EXPECT_FALSE(shown());
}

TEST_F(PromptTest, FocusCancelInControllerModeLeavesTheFocusOnCancel) {
    SDL_Event pad{};
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
    // Puts the UI into controller mode before the prompt opens; the assertion after the frame
    // makes sure the test really starts from there.
    veskui::queue_event(pad);
    frame();
    ASSERT_TRUE(veskui::get_cont_active());
    veskui::open_prompt("Discard?", "Changes are lost.", "Discard", "Keep", nullptr, nullptr, ButtonStyle::Danger,
                        ButtonStyle::Elevated, true);
    // Two frames give the per-frame input handling a chance to move the focus, which must still be
    // on cancel afterwards.
    frame();
    frame();
    EXPECT_EQ(focused(), prompt.cancel_button->get_rml_element());
}

TEST_F(PromptTest, AKeyAfterOpeningInMouseModeFocusesTheChosenButton) {
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 5;
    move.motion.y = 300;  // over the backdrop, away from the card's buttons
    veskui::queue_event(move);
    frame();
    ASSERT_TRUE(veskui::is_mouse_active());
    // The final true chooses the cancel button, here labelled "Discard", so that is where the
    // focus must land once a key is pressed.
    veskui::open_prompt("Graphics options have unapplied changes.", "Would you like to apply or discard the changes?",
                        "Apply", "Discard", nullptr, nullptr, ButtonStyle::Success, ButtonStyle::Danger, true);
    frame();
    EXPECT_NE(focused(), prompt.cancel_button->get_rml_element());  // nothing focused in mouse mode
    EXPECT_NE(focused(), prompt.confirm_button->get_rml_element());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    veskui::queue_event(key);
    // One frame does both: it leaves mouse mode and gives the focus to the button chosen when the
    // prompt was opened.
    frame();
    EXPECT_FALSE(veskui::is_mouse_active());
    EXPECT_EQ(focused(), prompt.cancel_button->get_rml_element());
}

TEST_F(PromptTest, QuitPromptAsksWithItsTextsAndQuitEndsTheProgram) {
    // The exit flag belongs to the whole program and nothing here clears it again, so the body is
    // handed to run_in_child.
    test_support::run_in_child([this] {
        veskui::open_quit_game_prompt();
        // A failed ASSERT leaves just this lambda, not the enclosing test.
        ASSERT_TRUE(shown());
        frame();
        EXPECT_NE(text_of(prompt.title_label).find("Are you sure you want to quit?"), std::string::npos);
        EXPECT_NE(text_of(prompt.text_label).find("Any progress since your last save will be lost."), std::string::npos);
        EXPECT_NE(text_of(prompt.confirm_button).find("Quit"), std::string::npos);
        EXPECT_NE(text_of(prompt.cancel_button).find("Cancel"), std::string::npos);
        EXPECT_EQ(StyleOf::of(prompt.confirm_button), ButtonStyle::Danger);
        EXPECT_EQ(StyleOf::of(prompt.cancel_button), ButtonStyle::Elevated);
        // The focus starts on cancel, so confirming by reflex does not quit.
        EXPECT_EQ(focused(), prompt.cancel_button->get_rml_element());
        // Checked before the press, so that the flag set afterwards can be put down to the button.
        EXPECT_FALSE(vesk::is_exit_flag_set());
        press(prompt.confirm_button);
        EXPECT_TRUE(vesk::is_exit_flag_set());
        EXPECT_FALSE(shown());
    });
}

TEST_F(PromptTest, ClosingTheWindowDuringAGameOpensTheQuitPromptInMouseMode) {
    test_support::run_in_child([this] {
        vesk::start_game("test", "");
        // A key press first takes the UI out of mouse mode; otherwise finding it active at the end
        // would prove nothing about the window being closed.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        veskui::queue_event(key);
        frame();
        ASSERT_FALSE(veskui::is_mouse_active());
        // SDL reports a close request for the window and, when it is the last one, a quit event as
        // well. Both are passed on in that order, and together they must lead to the prompt.
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = SDL_GetWindowID(window);
        veskinput::handle_sdl_event(close);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        veskinput::handle_sdl_event(quit);
        EXPECT_TRUE(shown());
        EXPECT_TRUE(veskui::is_mouse_active());
        EXPECT_TRUE(veskui::ui_state()->mouse_mode);
        // Neither event may end the program by itself while a game is running; the decision is
        // left to the prompt.
        EXPECT_FALSE(vesk::is_exit_flag_set());
    });
}

} // namespace
