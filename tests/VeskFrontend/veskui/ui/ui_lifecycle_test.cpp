// The UI's start, its frames and the shown contexts, run as the program runs them.
#include "live_ui.h"
#include "ui_state.h"

#include "platform/message_box.h"
#include "test_support/unattended_dialogs.h"
#include "vesk/current_game.h"
#include "veskui/assign_players_modal.h"
#include "veskui/button.h"
#include "veskui/config/config_modal.h"
#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/launcher.h"
#include "veskui/prompt.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"

#include <RmlUi/Core.h>
#include <SDL_hints.h>

#include <stdexcept>

namespace {

using ui_test::LiveUi;
using veskui::ContextId;

// Each context lookup must give something other than ContextId::null(), which shows that start-up
// made the launcher, the prompt and the config modal. The launcher exists by then but is not shown
// yet, because the first frame does that.
TEST_F(LiveUi, StartUpMakesMainAtTheWindowSizeWithEveryFontAndTheStartUpDocuments) {
    start();
    Rml::Context* context = Rml::GetContext("main");
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(width, height));
    EXPECT_TRUE(veskui::get_launcher_context() != ContextId::null());
    EXPECT_TRUE(veskui::get_prompt_elements().context != ContextId::null());
    EXPECT_TRUE(veskui::config::get_modal_context() != ContextId::null());
    EXPECT_FALSE(veskui::is_context_shown(veskui::get_launcher_context()));

    // Every face the build makes is there: text in each family has a width.
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(
        "<rml><head><style>span { font-size: 20px; } div { display: block; }</style></head><body>"
        "<div><span id='normal' style='font-family: Chiaro'>Start Game Settings Controls</span></div>"
        "<div><span id='bold' style='font-family: Chiaro; font-weight: bold'>Start Game Settings Controls</span></div>"
        "<div><span id='prompt' style='font-family: promptfont'>&#x21A7;&#xFF21;&#x2460;</span></div>"
        "<div><span id='missing' style='font-family: NoSuchFace'>Start</span></div>"
        "</body></rml>");
    ASSERT_NE(document, nullptr);
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    // Boxes are laid out during Update, so the widths below can only be read after it.
    context->Update();
    const auto width_of = [&](const char* id) { return document->GetElementById(id)->GetBox().GetSize().x; };
    // The limit equals the font size of 20 px. A line of 28 characters has to come out far wider,
    // while text without a usable face would not.
    EXPECT_GT(width_of("normal"), 20.0f);
    EXPECT_GT(width_of("bold"), width_of("normal"));  // the bold face is wider, so it was loaded
    EXPECT_GT(width_of("prompt"), 20.0f);
    document->Close();
}

TEST_F(LiveUi, WithoutAPrimaryFontStartUpFails) {
    // An empty registration counts as none, so init_ui has to stop with the exception before it
    // uses the null render pointers passed to it.
    veskui::register_primary_font("", "");
    try {
        veskui::init_ui(nullptr, nullptr);
        // FAIL records the failure and returns from the test. Only std::runtime_error is caught,
        // so another exception type also fails the test.
        FAIL() << "start-up went on";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No primary font was registered with veskui::register_primary_font");
    }
}

TEST_F(LiveUi, InlineEventAttributesAttachOnlyRegisteredCallbacks) {
    start();
    // Static, so that the callback below can reach it without capturing anything.
    static std::vector<std::string> calls;
    veskui::UiState* state = veskui::ui_state();
    ASSERT_NE(state, nullptr);
    Rml::Context* context = Rml::GetContext("main");
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(
        "<rml><body><div id='a' onclick='note:first'/><div id='b' onclick='note'/></body></rml>");
    ASSERT_NE(document, nullptr);
    // No callback is named "note" yet, so loading the attributes made no listener at all, and the
    // click that follows has nothing to call.
    EXPECT_TRUE(state->event_listener_instancer.listeners.empty());
    document->GetElementById("a")->DispatchEvent(Rml::EventId::Click, {});
    EXPECT_TRUE(calls.empty());
    document->Close();

    // The path is live: a registered name attaches, with the text from the ':' on.
    state->event_listener_instancer.callbacks["note"] = [](const std::string& args, Rml::Event&) {
        calls.push_back(args);
    };
    // Attributes are bound while a document loads, so the same markup has to be loaded again to
    // pick up the new callback.
    document = context->LoadDocumentFromMemory(
        "<rml><body><div id='a' onclick='note:first'/><div id='b' onclick='note'/></body></rml>");
    document->GetElementById("a")->DispatchEvent(Rml::EventId::Click, {});
    document->GetElementById("b")->DispatchEvent(Rml::EventId::Click, {});
    // The name ends at the ':' and the argument starts with it: "note:first" gives ":first", and
    // plain "note" gives an empty string.
    EXPECT_EQ(calls, (std::vector<std::string>{":first", ""}));
    document->Close();
    // Close only queues the document. This update destroys it and its listeners while the callback
    // they were bound to is still registered.
    context->Update();
    state->event_listener_instancer.callbacks.clear();
}

TEST_F(LiveUi, FirstFrameWithNothingShownShowsTheLauncherAndItsUpdateRuns) {
    static int updates = 0;
    // The lambda captures nothing and counts in a static, which a plain function pointer could do
    // as well.
    veskui::set_launcher_update_callback([](veskui::LauncherMenu*) { updates++; });
    start();
    frame();
    EXPECT_TRUE(veskui::is_context_shown(veskui::get_launcher_context()));
    // The launcher is shown and updated within the same frame, so the count is already 1 here and
    // not one frame late.
    EXPECT_EQ(updates, 1);
    frame();
    EXPECT_EQ(updates, 2);
    // The second frame found the launcher shown and did not show it again. A second show would
    // have added another entry to the list.
    EXPECT_EQ(veskui::ui_state()->shown_contexts.size(), 1u);
    veskui::set_launcher_update_callback(nullptr);
}

TEST_F(LiveUi, WithAGameStartedNothingIsShownButQueuedEventsAreConsumed) {
    // The started game stays in the child process, so the tests that follow in this one still
    // begin without a game.
    test_support::run_in_child([this] {
        start();
        vesk::start_game("test", "");
        SDL_Event user{};
        user.type = SDL_USEREVENT;
        user.user.code = 1;
        // The event is only queued here. The frame consumes it, and stick_y_held turning true is
        // the trace that shows it was handled although no context is shown.
        veskui::queue_event(user);
        frame();
        EXPECT_FALSE(veskui::is_context_shown(veskui::get_launcher_context()));
        EXPECT_TRUE(veskui::ui_state()->shown_contexts.empty());
        EXPECT_TRUE(veskui::ui_state()->stick_y_held);
    });
}

// The hint's first-frame state lasts the process: a process of its own.
TEST_F(LiveUi, BackgroundInputHintIsSetOnTheFirstFrameAndThenOnlyWhenTheSettingChanges) {
    test_support::run_in_child([this] {
        start();
        // SDL_GetHint returns null for a hint that is not set, and a std::string must not be built
        // from null.
        const auto hint = [] {
            const char* value = SDL_GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS");
            return std::string(value != nullptr ? value : "");
        };
        // "untouched" is a marker the frame would not write itself. If it is still there
        // afterwards, the frame left the hint alone; if it is gone, the frame set the hint.
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "untouched");
        frame();
        EXPECT_EQ(hint(), "1");  // the default is on
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "untouched");
        frame();
        EXPECT_EQ(hint(), "untouched");
        // The changed setting makes the next frame write the hint once, as "0". The frame after
        // that finds no change and leaves the marker in place.
        set_general("background_input_mode", uint32_t{0});
        frame();
        EXPECT_EQ(hint(), "0");
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "untouched");
        frame();
        EXPECT_EQ(hint(), "untouched");
    });
}

// A shown context with two buttons; the second is its autofocus element when asked.
struct ButtonContext {
    ContextId id;
    veskui::Button* first;
    veskui::Button* second;
};

// Builds the context without showing it. Each test calls show_context itself and so decides the
// order in which the contexts are stacked.
ButtonContext make_button_context(bool autofocus_second) {
    const ContextId id = veskui::create_context();
    // The elements are created between open() and close(), and the autofocus element is set once
    // the context is closed again.
    id.open();
    auto* first = veskui::create_element<veskui::Button>(id, id.get_root_element(), "one", veskui::ButtonStyle::Primary);
    auto* second = veskui::create_element<veskui::Button>(id, id.get_root_element(), "two", veskui::ButtonStyle::Primary);
    id.close();
    if (autofocus_second) id.set_autofocus_element(second);
    return {id, first, second};
}

// All veskui contexts share the one RmlUi context "main", so focus is compared by RmlUi element
// whichever veskui context holds it.
Rml::Element* focused() { return Rml::GetContext("main")->GetFocusElement(); }

TEST_F(LiveUi, ShowingAShownContextReportsItAndListsItTwiceAndOneHideRemovesBoth) {
    start();
    std::vector<std::string> boxes;
    // The sink writes into the local vector boxes, so it has to be replaced before the test
    // returns; the last line does that.
    platform::set_message_box_sink([&](platform::MessageBoxKind, const std::string&, const std::string& text) {
        boxes.push_back(text);
    });
    const ContextId id = make_button_context(false).id;
    testing::internal::CaptureStdout();
    veskui::show_context(id);
    veskui::show_context(id);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Two calls but one box: the first show is silent and the second one reports.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Attemped to show the same context twice"}));
    EXPECT_EQ(printed, "[ERROR] Attemped to show the same context twice\n");
    // The report does not stop the second show, which still adds its entry. The single hide below
    // then removes both entries without a report.
    EXPECT_EQ(veskui::ui_state()->shown_contexts.size(), 2u);
    veskui::hide_context(id);
    EXPECT_FALSE(veskui::is_context_shown(id));
    EXPECT_TRUE(veskui::ui_state()->shown_contexts.empty());
    EXPECT_EQ(boxes.size(), 1u);
    // Captured only to keep the expected error text out of the test output; the box text is what
    // gets checked.
    testing::internal::CaptureStdout();
    veskui::hide_context(id);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(boxes.back(), "Attemped to hide a context that isn't shown");
    test_support::use_unattended_dialogs();
}

TEST_F(LiveUi, HidingTheTopmostContextFocusesTheNextOnesRememberedOrAutofocusElement) {
    start();
    const ButtonContext below = make_button_context(false);
    veskui::show_context(below.id);
    // The context has to be open while the focus is moved by hand.
    below.id.open();
    ASSERT_TRUE(below.second->focus());
    below.id.close();
    frame();  // the root document remembers its focused element at its update
    // Its autofocus element is the second button, so focus on that one shows that showing the
    // context picked it and did not just take the first.
    const ButtonContext top = make_button_context(true);
    veskui::show_context(top.id);
    EXPECT_EQ(focused(), top.second->get_rml_element());  // key mode: the autofocus element
    veskui::hide_context(top.id);
    EXPECT_EQ(focused(), below.second->get_rml_element());  // remembered

    // Without a remembered element the autofocus element takes it.
    const ButtonContext other = make_button_context(true);
    veskui::show_context(other.id);
    // The order from bottom to top is now below, other, top, so hiding top hands the focus to
    // other.
    veskui::show_context(top.id);
    other.id.open();
    // A remembered element would win over the autofocus element, so it is cleared by hand to leave
    // only the fallback.
    other.id.get_root_element()->last_focused = nullptr;
    other.id.close();
    veskui::hide_context(top.id);
    EXPECT_EQ(focused(), other.second->get_rml_element());

    // Hiding a context that is not the topmost moves nothing.
    veskui::show_context(top.id);
    top.id.open();
    // Focus goes to the first button because the autofocus element is the second. If the hide
    // below focused anything again, the two would differ.
    ASSERT_TRUE(top.first->focus());
    top.id.close();
    veskui::hide_context(below.id);
    EXPECT_EQ(focused(), top.first->get_rml_element());
}

} // namespace
