// The controls page and its parts, run as the program runs the UI: binding cells, input rows,
// player cards and the player-assignment modal over the real input layer, with SDL virtual
// game controllers for pads, events handed to the input layer as its dispatch hands them, and
// an injected clock.
#include "ui_driver.h"

#include "veskui/assign_players_modal.h"
#include "veskui/binding_button.h"
#include "veskui/button.h"
#include "veskui/config/config_modal.h"
#include "veskui/config/config_registry.h"
#include "veskui/config_page_controls.h"
#include "veskui/container.h"
#include "veskui/document.h"
#include "veskui/game_input_rows.h"
#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pill_button.h"
#include "veskui/player_card.h"
#include "veskui/select.h"
#include "veskui/tabbed_modal.h"
#include "veskui/toggle.h"
#include "veskui/ui_contexts.h"
#include "veskinput/binding_scan.h"
#include "veskinput/controllers.h"
#include "veskinput/controls_file.h"
#include "veskinput/event_dispatch.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"

#include <RmlUi/Core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

namespace {

using namespace veskui;
using veskinput::GameInput;
using veskinput::InputDevice;
using veskinput::InputField;
using veskinput::InputType;

// Gives the element's inner markup, so the result is plain text for a leaf such as a label, while
// for a container it also holds the tags of what is inside.
std::string text_of(Element* element) { return element->get_rml_element()->GetInnerRML(); }
// The result is an RmlUi element, so tests compare it with get_rml_element() of the wrapper they
// expect to hold the focus.
Rml::Element* focused() { return Rml::GetContext("main")->GetFocusElement(); }

// Reads a property set directly on the element; a value from a style sheet or a parent does not
// count and gives the fallback. The pointer leads to a static kept per type T, which the next call
// with the same T overwrites, so dereference it at once and do not hold two results side by side.
template <typename T> T* local(Element* element, Rml::PropertyId id, T fallback) {
    static T value;
    const Rml::Property* property = element->get_rml_element()->GetLocalProperty(id);
    value = property != nullptr ? property->Get<T>() : fallback;
    return &value;
}
// An element without a display property of its own counts as displayed. Parents are not looked at,
// so the result is true for a visible child inside a hidden container.
bool displayed(Element* element) {
    const Rml::Property* display = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display);
    return display == nullptr || display->Get<int>() != int(Rml::Style::Display::None);
}
// Returns the stored number without looking at its unit or converting it. The -1 for an unset
// property keeps "not set" apart from a margin that was set to 0.
float length_dp(Element* element, Rml::PropertyId id) {
    const Rml::Property* property = element->get_rml_element()->GetLocalProperty(id);
    return property != nullptr ? property->Get<float>() : -1.0f;
}
std::string src_of(Element* element) { return element->get_rml_element()->GetAttribute<Rml::String>("src", ""); }
// A primitive of the element's own transform, null when it has none of that kind.
const Rml::TransformPrimitive* transform_part(Element* element, Rml::TransformPrimitive::Type type) {
    // The property holds its transform through a shared pointer. Keeping a copy here keeps the
    // returned primitive alive after the call, but only until the next call of this function,
    // which replaces it. The callers below copy the numbers out at once for that reason.
    static Rml::TransformPtr kept;
    const Rml::Property* property = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::Transform);
    kept = property != nullptr ? property->Get<Rml::TransformPtr>() : nullptr;
    if (!kept) return nullptr;
    for (const Rml::TransformPrimitive& primitive : kept->GetPrimitives())
        if (primitive.type == type) return &primitive;
    return nullptr;
}
// No scale primitive reads as {1, 1}, the identity, so an element that was not scaled compares
// equal to one scaled by 1.
Rml::Vector2f scale_of(Element* element) {
    const Rml::TransformPrimitive* scale = transform_part(element, Rml::TransformPrimitive::SCALE2D);
    return scale != nullptr ? Rml::Vector2f{scale->scale_2d.values[0], scale->scale_2d.values[1]} : Rml::Vector2f{1, 1};
}
// Returns the number as stored, whatever its unit, and 0 when there is no rotation. A test
// expecting 0 therefore accepts both an unrotated element and one rotated by 0.
float rotation_of(Element* element) {
    const Rml::TransformPrimitive* rotation = transform_part(element, Rml::TransformPrimitive::ROTATE2D);
    return rotation != nullptr ? rotation->rotate_2d.values[0].number : 0.0f;
}
// An unset colour comes back with all four parts 0, so a test that expects a visible alpha fails
// when the colour was not applied at all.
Color image_color(Element* element) {
    const Rml::Property* color = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::ImageColor);
    if (color == nullptr) return {0, 0, 0, 0};
    const Rml::Colourb c = color->Get<Rml::Colourb>();
    return {c.red, c.green, c.blue, c.alpha};
}

// The texts of an element and everything below it.
std::string all_text(Element* element) {
    // text_of already includes the markup of the children, so a text deep in the tree can appear
    // several times in the result. That suits a search for a substring, not a count or an exact
    // comparison.
    std::string out = text_of(element);
    for (Element* child : element->get_children()) out += "|" + all_text(child);
    return out;
}

// SDL identifies the pad in a button event by its instance id, not by its device index. Fields
// that are not set here stay zero.
SDL_Event controller_button(int instance_id, SDL_GameControllerButton button) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.which = instance_id;
    event.cbutton.button = uint8_t(button);
    return event;
}

// The program's UI with a settings window whose Controls tab holds the page, and virtual pads.
class ControlsUi : public ui_test::LiveUi {
protected:
    // Set in the constructor because googletest builds the fixture before it calls SetUp. The
    // SetUp below calls config::finalize() itself, once the Controls tab has been added.
    ControlsUi() { finalize_at_set_up = false; }
    void SetUp() override {
        LiveUi::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the rest would run on a UI that is only partly set up.
        if (HasFatalFailure()) return;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // The tab is registered before finalize() and start(), and its callback builds the page
        // from the context and parent it is given. Tests find the page through page() instead of
        // keeping a pointer from here.
        config::add_tab("Controls", "controls",
                        [](ContextId context, Element* parent) { create_element<ConfigPageControls>(context, parent); },
                        {}, {});
        config::finalize();
        start();
        frame();
    }
    void TearDown() override {
        // The UI goes first, while the pads and the SDL subsystem still exist. The pads follow,
        // each closed before the call that detaches it, and the base class comes last, the reverse
        // of SetUp.
        if (started) veskui::deinit_ui();
        started = false;
        for (Pad& pad : pads) {
            SDL_GameControllerClose(pad.controller);
            SDL_JoystickDetachVirtual(pad.device_index);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        LiveUi::TearDown();
    }

    // SDL uses two numbers for one pad: the device index is used to open and detach it, the
    // instance id is what its events carry. Mixing them up can go unnoticed while there is a
    // single pad, because both may then be the same small number.
    struct Pad {
        int device_index = -1;
        int instance_id = -1;
        SDL_GameController* controller = nullptr;
    };
    // Attaches a virtual pad, opens it and registers it with the input layer, so that it can join
    // as a player or take part in a scan. The checks are EXPECT because googletest's ASSERT macros
    // return without a value and do not compile in a function that returns one. The returned
    // reference points into pads.
    Pad& add_pad(uint16_t product = 0x5678) {
        SDL_VirtualJoystickDesc desc{};
        // SDL compares this field with its own constant and refuses the description when they
        // differ, so it has to be filled in by hand after the zero initialisation.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        desc.name = "Test Pad";
        Pad pad;
        pad.device_index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(pad.device_index, 0) << SDL_GetError();
        pad.instance_id = SDL_JoystickGetDeviceInstanceID(pad.device_index);
        pad.controller = SDL_GameControllerOpen(pad.device_index);
        EXPECT_NE(pad.controller, nullptr) << SDL_GetError();
        veskinput::add_controller(pad.controller);
        pads.push_back(pad);
        return pads.back();
    }
    // What the event dispatch hands the input layer for one press.
    static void press_pad(const Pad& pad, SDL_GameControllerButton button = SDL_CONTROLLER_BUTTON_A) {
        // Calls the assignment handler directly, without the SDL event queue, so the press has
        // been handled when this returns. The cards are checked after a later frame(). Tests of a
        // binding scan use handle_sdl_event() instead.
        veskinput::handle_player_assignment_event(controller_button(pad.instance_id, button));
    }
    static void press_keyboard(SDL_Scancode scancode) {
        veskinput::handle_player_assignment_event(ui_test::key_event(scancode, true));
    }

    static void open_controls() {
        config::open_tab("controls");
        config::open();
        frame();
        frame();
    }
    // Searches the direct children of the modal's body each time and returns null when none of
    // them is the page. Callers dereference the result, so open_controls() has to come first.
    static ConfigPageControls* page() {
        for (Element* child : config::get_modal().body->get_children())
            if (auto* found = dynamic_cast<ConfigPageControls*>(child)) return found;
        return nullptr;
    }
    // Clicks an element of the page once it has been scrolled into the page's view.
    static void click_on_page(Element* element) {
        show_on_page(element);
        ui_test::click_element(element);
    }
    static void hover_on_page(Element* element) {
        show_on_page(element);
        ui_test::hover_element(element);
    }
    // The scroll position is changed with the modal's context open, and the context is closed
    // again before frame() runs, as elsewhere in these tests. The frame comes before the click or
    // hover that follows, so that it meets the element at its new place.
    static void show_on_page(Element* element) {
        const ContextId context = config::get_modal_context();
        context.open();
        element->scroll_into_view(false);
        context.close();
        frame();
    }
    static AssignPlayersModal* assignment() { return get_assign_players_modal(); }
    static bool assignment_shown() { return is_context_shown(get_assign_players_modal_context()); }
    // Assigns players through the modal as a user does: the given joins, then "Confirm", then
    // the input layer's next event closes the modal.
    void assign(const std::vector<const Pad*>& joining, bool keyboard = false) {
        ui_test::click_element(page()->get_assign_players_button());
        frame();
        for (const Pad* pad : joining) press_pad(*pad);
        if (keyboard) press_keyboard(SDL_SCANCODE_K);
        frame();
        ui_test::click_element(assignment()->get_confirm_button());
        press_keyboard(SDL_SCANCODE_K);  // the next event: the modal closes, the page refreshes
        frame();
        frame();
    }
    // Keeps the order in which the rows stand in the section and skips children that are not rows,
    // so tests can compare the whole list at once.
    static std::vector<std::string> row_names(GameInputRowsWrapper* wrapper) {
        std::vector<std::string> out;
        for (Element* child : wrapper->get_children())
            if (auto* row = dynamic_cast<GameInputRow*>(child)) out.push_back(veskinput::get_game_input_name(row->get_input()));
        return out;
    }
    // Returns null when no row edits this input. Most callers dereference the result directly,
    // because the page has one row per game input.
    GameInputRow* row_of(GameInput input) const {
        for (GameInputRow* row : page()->get_rows())
            if (row->get_input() == input) return row;
        return nullptr;
    }

    std::deque<Pad> pads;  // references stay valid as pads are added
};

// ---- binding cells ------------------------------------------------------------------------------

class BindingCells : public ControlsUi {
protected:
    // Builds two cells without a page around them, so a click changes nothing but the cell and the
    // press counter. The second cell gives the focus somewhere to go. The context has to be closed
    // and shown before the first frame, or clicks and hovers would find nothing.
    void SetUp() override {
        ControlsUi::SetUp();
        if (HasFatalFailure()) return;
        context = create_context();
        context.open();
        Element* holder = context.create_element(context.get_root_element(), 0, "div", false);
        holder->set_width(300, Unit::Dp);
        cell = create_element<BindingButton>(context, holder, std::string());
        cell->add_pressed_callback([this] { presses++; });
        other = create_element<BindingButton>(context, holder, std::string());
        context.close();
        show_context(context);
        frame();
    }
    // For changes to elements outside a click or frame. The body must not call frame(), because
    // the context is still open while it runs.
    void in_context(const std::function<void()>& body) {
        context.open();
        body();
        context.close();
    }
    ContextId context = ContextId::null();
    BindingButton* cell = nullptr;
    BindingButton* other = nullptr;
    int presses = 0;
};

// All the cases use the same cell, so each also checks that the look left by the one before is
// undone: "UNKNOWNX" comes right after "UNKNOWN" and must bring the text back. The last case makes
// the same change without a frame between the two calls.
TEST_F(BindingCells, OnlyExactlyUnknownShowsTheQuestionIcon) {
    struct Case {
        std::vector<std::string> texts;  // set in order
        bool icon;
        std::string shown;
    };
    const Case cases[] = {
        {{""}, false, ""},
        {{"UNKNOWN"}, true, ""},
        {{"UNKNOWNX"}, false, "UNKNOWNX"},
        {{"unknown"}, false, "unknown"},
        {{"UNKNOWN", "\xEE\x80\x80"}, false, "\xEE\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.texts));
        in_context([&] {
            for (const std::string& text : c.texts) cell->set_binding(text);
        });
        frame();
        EXPECT_EQ(displayed(cell->get_question_icon()), c.icon);
        EXPECT_EQ(displayed(cell->get_text_element()), !c.icon);
        EXPECT_EQ(text_of(cell->get_text_element()), c.shown);
    }
}

// The cell flips its own recording state on a click; no scan is involved here. Mark and text swap
// by opacity, which leaves both in the layout. The fallback of -1 matches neither 0 nor 1, so an
// opacity that was never set fails the test.
TEST_F(BindingCells, AClickRunsTheCallbacksAndTogglesTheRecordingLook) {
    ui_test::click_element(cell);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(cell->get_is_binding());
    EXPECT_EQ(*local(cell->get_recording_mark(), Rml::PropertyId::Opacity, -1.0f), 1.0f);
    EXPECT_EQ(*local(cell->get_text_element(), Rml::PropertyId::Opacity, -1.0f), 0.0f);
    ui_test::click_element(cell);
    EXPECT_EQ(presses, 2);
    EXPECT_FALSE(cell->get_is_binding());
    EXPECT_EQ(*local(cell->get_recording_mark(), Rml::PropertyId::Opacity, -1.0f), 0.0f);
    EXPECT_EQ(*local(cell->get_text_element(), Rml::PropertyId::Opacity, -1.0f), 1.0f);
}

// Covers the three ways to reach a cell separately, as each could miss the disabled state alone:
// hover must not enable the style, a click must neither count nor start recording, and focus()
// must report failure and leave the focus elsewhere.
TEST_F(BindingCells, ADisabledCellIgnoresClicksHasNoHoverLookAndTakesNoFocus) {
    in_context([&] { cell->set_enabled(false); });
    frame();
    ui_test::hover_element(cell);
    EXPECT_FALSE(cell->is_style_enabled("hover"));
    ui_test::click_element(cell);
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(cell->get_is_binding());
    in_context([&] { EXPECT_FALSE(cell->focus()); });
    EXPECT_NE(focused(), cell->get_rml_element());
}

TEST_F(BindingCells, TheRecordingMarkBreathesWithTheClock) {
    in_context([&] { cell->set_is_binding(true); });
    // The scale swings by 0.075 around 0.85 with a period of 1500 ms. The times give 0.85 at the
    // start, the peak 0.925 at 375 and the low 0.775 at 1125; 1700 lies 200 ms into the second
    // period and gives about 0.906, so the wave has to repeat. The clock counts nanoseconds, hence
    // the factor of a million.
    for (const int64_t ms : {0, 375, 1125, 1700}) {
        SCOPED_TRACE(ms);
        ui_test::clock_now = ms * 1'000'000;
        frame();
        const double expected = 0.85 + 0.075 * std::sin(2 * std::numbers::pi * double(ms) / 1500.0);
        EXPECT_NEAR(scale_of(cell->get_red_dot()).x, expected, 1e-4);
        EXPECT_NEAR(scale_of(cell->get_red_dot()).y, expected, 1e-4);
    }
}

TEST_F(BindingCells, LosingFocusStopsThePulseOnTheNextFrame) {
    in_context([&] { cell->focus(); });
    frame();
    EXPECT_TRUE(cell->is_style_enabled("focus"));
    in_context([&] { other->focus(); });
    frame();
    // Taken after the one frame in which the focus loss may still be handled. From here the clock
    // moves 800 ms in four steps, and a pulse that was still running would change the colour in at
    // least one of them. The last check rules out a colour frozen halfway, since it has to equal
    // the theme's resting one.
    const Rml::Colourb before = cell->get_rml_element()->GetProperty<Rml::Colourb>("border-top-color");
    for (int step = 0; step < 4; ++step) {
        advance_ms(200);
        frame();
        EXPECT_EQ(cell->get_rml_element()->GetProperty<Rml::Colourb>("border-top-color"), before);
    }
    EXPECT_EQ(before, Rml::Colourb(get_theme_color(uint32_t(ThemeColor::ElevatedSoft)).r,
                                   get_theme_color(uint32_t(ThemeColor::ElevatedSoft)).g,
                                   get_theme_color(uint32_t(ThemeColor::ElevatedSoft)).b,
                                   get_theme_color(uint32_t(ThemeColor::ElevatedSoft)).a));
}

// ---- input rows and the page in single-player mode ------------------------------------------------

TEST_F(ControlsUi, TheTwoMenuInputsThatCannotBeClearedHaveAResetButtonTheRestAClearButton) {
    open_controls();
    ASSERT_NE(page(), nullptr);
    // The count is checked first, because the loop below passes over a missing row without
    // noticing.
    ASSERT_EQ(page()->get_rows().size(), size_t(veskinput::game_input_count));
    for (GameInputRow* row : page()->get_rows()) {
        SCOPED_TRACE(veskinput::get_game_input_name(row->get_input()));
        const bool reset = row->get_input() == GameInput::TOGGLE_MENU || row->get_input() == GameInput::ACCEPT_MENU;
        auto* button = dynamic_cast<IconButton*>(row->get_action_button());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(src_of(button->icon), reset ? "icons/Reset.svg" : "icons/Trash.svg");
    }
}

TEST_F(ControlsUi, ARowWithUnchangedBindingsKeepsItsTextsAndBothCellsReturnToNormal) {
    open_controls();
    GameInputRow* row = row_of(GameInput::A);
    ASSERT_NE(row, nullptr);
    const ContextId context = config::get_modal_context();
    context.open();
    const std::vector<InputField> fields{veskinput::get_input_binding(page()->get_edited_profile(), GameInput::A, 0),
                                         veskinput::get_input_binding(page()->get_edited_profile(), GameInput::A, 1)};
    for (int slot = 0; slot < 2; ++slot) {
        // These texts match no binding, so they act as markers. The fields passed to
        // update_bindings() are the ones the row already shows; a row that rewrote its cells
        // anyway would replace "kept 0" and "kept 1" with glyphs. The recording look has to end
        // even so, which matters when a scan ends with the binding it began with.
        row->get_cell(slot)->set_binding("kept " + std::to_string(slot));
        row->get_cell(slot)->set_is_binding(true);
    }
    row->update_bindings(fields);
    context.close();
    frame();
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(text_of(row->get_cell(slot)->get_text_element()), "kept " + std::to_string(slot));
        EXPECT_FALSE(row->get_cell(slot)->get_is_binding());
    }
}

TEST_F(ControlsUi, SinglePlayerShowsTheMenuInputsOnlyForTheController) {
    open_controls();
    ConfigPageControls* controls = page();
    ASSERT_EQ(controls->get_section_wrappers().size(), 2u);
    GameInputRowsWrapper* game = controls->get_section_wrappers()[0];
    GameInputRowsWrapper* menu = controls->get_section_wrappers()[1];
    EXPECT_EQ(row_names(game), (std::vector<std::string>{"Up", "Down", "Left", "Right", "A", "B", "Z", "L", "R", "Start",
                                                         "C Up", "C Down", "C Left", "C Right", "D-Pad Up", "D-Pad Down",
                                                         "D-Pad Left", "D-Pad Right"}));
    EXPECT_EQ(row_names(menu), (std::vector<std::string>{"Toggle Menu", "Accept (Menu)", "Back (Menu)", "Apply (Menu)",
                                                         "Tab Left (Menu)", "Tab Right (Menu)"}));
    struct Case {
        bool keyboard;
        bool menu_shown;
        // The last visible section carries the bottom margin of 8. With the menu inputs shown, the
        // game section has 0 and the menu section 8; with them hidden, the 8 moves to the game
        // section. The third case returns to the controller to check that the margins move back.
        float game_top, game_bottom, menu_bottom;
    };
    for (const Case& c : {Case{false, true, 8, 0, 8}, Case{true, false, 8, 8, 0}, Case{false, true, 8, 0, 8}}) {
        SCOPED_TRACE(c.keyboard);
        // A click flips the toggle instead of setting it, so it is sent only when the state
        // differs from the wanted one.
        if (controls->get_device_toggle()->is_checked() != c.keyboard) ui_test::click_element(controls->get_device_toggle());
        frame();
        EXPECT_EQ(controls->get_edited_device(), c.keyboard ? InputDevice::Keyboard : InputDevice::Controller);
        EXPECT_EQ(controls->get_edited_profile(),
                  c.keyboard ? veskinput::get_sp_keyboard_profile() : veskinput::get_sp_controller_profile());
        EXPECT_EQ(displayed(menu), c.menu_shown);
        EXPECT_EQ(length_dp(game, Rml::PropertyId::MarginTop), c.game_top);
        EXPECT_EQ(length_dp(game, Rml::PropertyId::MarginBottom), c.game_bottom);
        EXPECT_EQ(length_dp(menu, Rml::PropertyId::MarginBottom), c.menu_bottom);
        // The cells show the edited profile's bindings.
        const InputField a = veskinput::get_input_binding(controls->get_edited_profile(), GameInput::A, 0);
        EXPECT_EQ(row_of(GameInput::A)->get_cell(0)->get_binding(), veskinput::get_input_field_glyph(a));
    }
}

TEST_F(ControlsUi, ClearEmptiesBothSlotsAndResetRestoresOneInputsDefaults) {
    open_controls();
    const int profile = veskinput::get_sp_controller_profile();
    // The same button goes to three inputs, which the input layer accepts. B is then cleared and
    // TOGGLE_MENU reset, while ACCEPT_MENU is left alone and shows whether a reset reaches beyond
    // its own row.
    const InputField moved{InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_Y};
    veskinput::set_input_binding(profile, GameInput::B, 0, moved);
    veskinput::set_input_binding(profile, GameInput::TOGGLE_MENU, 0, moved);
    veskinput::set_input_binding(profile, GameInput::ACCEPT_MENU, 0, moved);

    click_on_page(row_of(GameInput::B)->get_action_button());
    EXPECT_EQ(veskinput::get_input_binding(profile, GameInput::B, 0), InputField{});
    EXPECT_EQ(veskinput::get_input_binding(profile, GameInput::B, 1), InputField{});
    for (int slot = 0; slot < 2; ++slot) EXPECT_EQ(text_of(row_of(GameInput::B)->get_cell(slot)->get_text_element()), "");

    click_on_page(row_of(GameInput::TOGGLE_MENU)->get_action_button());
    const auto& defaults = veskinput::get_default_bindings(InputDevice::Controller, GameInput::TOGGLE_MENU);
    // Has to hold before defaults[0] is read, and an input without a default would make the check
    // of the reset meaningless.
    ASSERT_FALSE(defaults.empty());
    EXPECT_EQ(veskinput::get_input_binding(profile, GameInput::TOGGLE_MENU, 0), defaults[0]);
    EXPECT_EQ(row_of(GameInput::TOGGLE_MENU)->get_cell(0)->get_binding(), veskinput::get_input_field_glyph(defaults[0]));
    EXPECT_EQ(veskinput::get_input_binding(profile, GameInput::ACCEPT_MENU, 0), moved) << "only the one input is reset";
}

TEST_F(ControlsUi, ResetToDefaultsResetsTheShownSinglePlayerProfileWithItsDevicesDefaults) {
    open_controls();
    for (const bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard);
        if (page()->get_device_toggle()->is_checked() != keyboard) ui_test::click_element(page()->get_device_toggle());
        const int shown = keyboard ? veskinput::get_sp_keyboard_profile() : veskinput::get_sp_controller_profile();
        const int other = keyboard ? veskinput::get_sp_controller_profile() : veskinput::get_sp_keyboard_profile();
        // A keyboard key is written into both profiles, including the controller's, where it
        // cannot be a default. Afterwards it must be gone from the shown profile and still be in
        // the other, which tells a reset of one profile from a reset of both.
        const InputField odd{InputType::Keyboard, SDL_SCANCODE_F9};
        veskinput::set_input_binding(shown, GameInput::Z, 1, odd);
        veskinput::set_input_binding(other, GameInput::Z, 1, odd);
        Element* reset = page()->footer->right->get_children().at(0);
        EXPECT_EQ(dynamic_cast<Button*>(reset)->label != nullptr ? text_of(dynamic_cast<Button*>(reset)->label) : "",
                  "Reset to defaults");
        ui_test::click_element(reset);
        const InputDevice device = keyboard ? InputDevice::Keyboard : InputDevice::Controller;
        const auto& defaults = veskinput::get_default_bindings(device, GameInput::Z);
        // An input may have fewer defaults than slots. With one default, slot 1 is expected to be
        // empty after the reset instead of keeping what was there.
        EXPECT_EQ(veskinput::get_input_binding(shown, GameInput::Z, 1), defaults.size() > 1 ? defaults[1] : InputField{});
        EXPECT_EQ(veskinput::get_input_binding(other, GameInput::Z, 1), odd);
        // The other profile is the one shown in the next round, so the key this round left in it
        // is removed.
        veskinput::set_input_binding(other, GameInput::Z, 1, InputField{});
    }
}

TEST_F(ControlsUi, WithOnePlayerSlotTheHeaderStaysHidden) {
    // The limits are set before the page is opened. With a single slot the page has no assign
    // button at all, so the getter gives null and not a hidden button; the tests that click it
    // rely on more than one slot.
    veskinput::set_player_count_limits(1, 1);
    open_controls();
    EXPECT_FALSE(displayed(page()->header));
    EXPECT_EQ(page()->get_assign_players_button(), nullptr);
}

TEST_F(ControlsUi, HoveringARowShowsItsInputsDescription) {
    open_controls();
    hover_on_page(row_of(GameInput::BACK_MENU));
    EXPECT_EQ(text_of(page()->get_description()), veskinput::get_game_input_description(GameInput::BACK_MENU));
    // Without this check the comparison above would also hold if both texts were empty. The second
    // hover goes to an input with no description, which has to remove the earlier text.
    EXPECT_FALSE(text_of(page()->get_description()).empty());
    hover_on_page(row_of(GameInput::A));
    EXPECT_EQ(text_of(page()->get_description()), "");
}

// ---- rebinding ------------------------------------------------------------------------------------

// The window's prompt row shows the keyboard's menu bindings here; a rebuilt row shows a
// binding changed behind its back.
TEST_F(ControlsUi, AScanOnAMenuInputRebuildsThePromptRowWhenItEndsAndOneOnAGameInputDoesNot) {
    open_controls();
    const Pad& pad = add_pad();
    const InputField changed{InputType::Keyboard, SDL_SCANCODE_Q};
    const std::string glyph = veskinput::get_input_field_glyph(changed);
    // Written past the page, so the prompt row still shows the old key until something rebuilds
    // it. The scans below fill slot 1 of the controller's profile and leave this binding alone,
    // which makes the new glyph a clean sign of a rebuild.
    veskinput::set_input_binding(veskinput::get_sp_keyboard_profile(), GameInput::BACK_MENU, 0, changed);
    struct Case {
        GameInput input;
        bool rebuilt;
    };
    // The order matters: once the scan on BACK_MENU has rebuilt the row, the glyph stays there,
    // and a check that the scan on A leaves it out could no longer pass.
    for (const Case& c : {Case{GameInput::A, false}, Case{GameInput::BACK_MENU, true}}) {
        SCOPED_TRACE(veskinput::get_game_input_name(c.input));
        click_on_page(row_of(c.input)->get_cell(1));
        EXPECT_TRUE(veskinput::is_scanning_input());
        EXPECT_TRUE(row_of(c.input)->get_cell(1)->get_is_binding());
        frame();
        EXPECT_EQ(all_text(config::get_modal().get_prompt_row()).find(glyph), std::string::npos)
            << "nothing changes while the scan runs";
        // The press goes through the general event handler and ends the scan within the call,
        // before any frame. The cell's recording look and the prompt row are checked after the
        // next frame, since the UI picks up the result there.
        veskinput::handle_sdl_event(controller_button(pad.instance_id, SDL_CONTROLLER_BUTTON_X));
        EXPECT_FALSE(veskinput::is_scanning_input());
        frame();
        EXPECT_FALSE(row_of(c.input)->get_cell(1)->get_is_binding());
        EXPECT_EQ(all_text(config::get_modal().get_prompt_row()).find(glyph) != std::string::npos, c.rebuilt);
    }
}

TEST_F(ControlsUi, ABindingMadeByAPadPressShowsItsGlyphAndIsSavedToTheControlsFile) {
    open_controls();
    const Pad& pad = add_pad();
    GameInputRow* row = row_of(GameInput::C_UP);
    click_on_page(row->get_cell(0));
    ASSERT_TRUE(veskinput::is_scanning_input());
    EXPECT_EQ(veskinput::get_scanning_input(), GameInput::C_UP);
    veskinput::handle_sdl_event(controller_button(pad.instance_id, SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    frame();
    const InputField bound{InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_LEFTSHOULDER};
    EXPECT_EQ(veskinput::get_input_binding(veskinput::get_sp_controller_profile(), GameInput::C_UP, 0), bound);
    EXPECT_EQ(row->get_cell(0)->get_binding(), veskinput::get_input_field_glyph(bound));
    EXPECT_EQ(text_of(row->get_cell(0)->get_text_element()), veskinput::get_input_field_glyph(bound));
    EXPECT_FALSE(row->get_cell(0)->get_is_binding());

    // Saving is asked for directly, so the test does not depend on when the program would write
    // the file by itself.
    const std::filesystem::path file = folder.path() / "controls.json";
    ASSERT_TRUE(veskinput::save_controls_config(file));
    std::ifstream stream(file);
    const nlohmann::json saved = nlohmann::json::parse(stream);
    // Points into the parsed document, which has to outlive it. The file names the input "C_UP",
    // unlike the "C Up" on the page. at() throws on a missing key, so a changed layout fails here,
    // and a missing profile is caught by the null check.
    const nlohmann::json* stored = nullptr;
    for (const nlohmann::json& profile : saved.at("profiles"))
        if (profile.at("key") == "controller_sp") stored = &profile.at("mappings").at("C_UP").at(0);
    ASSERT_NE(stored, nullptr);
    // Type and id are stored as plain numbers, so this pins the file format: renumbering the input
    // types would break files that are already saved.
    EXPECT_EQ(*stored, (nlohmann::json{{"input_type", 3}, {"input_id", int(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)}}));
}

// ---- the player-assignment modal ------------------------------------------------------------------

TEST_F(ControlsUi, FourSlotsMakeOneRowOfFourSmallCardsAndTheFirstSpinsWhileNobodyJoined) {
    open_controls();
    ui_test::click_element(page()->get_assign_players_button());
    ASSERT_TRUE(assignment_shown());
    EXPECT_TRUE(veskinput::is_assigning_players());
    // The spinner's angle follows from the absolute time at half a turn per second: 1500 ms give
    // 1.5 * 360 * 0.5 = 270 degrees. The clock therefore has to be set before the frame that draws
    // the cards.
    ui_test::clock_now = 1500 * 1'000'000;
    frame();
    const auto& cards = assignment()->get_cards();
    ASSERT_EQ(cards.size(), 4u);
    ASSERT_EQ(assignment()->get_cards_area()->get_children().size(), 1u);
    EXPECT_EQ(assignment()->get_cards_area()->get_children()[0]->get_children().size(), 4u) << "no spacers";
    for (PlayerCard* card : cards) {
        EXPECT_EQ(length_dp(card, Rml::PropertyId::Width), 128.0f);
        EXPECT_EQ(length_dp(card->get_icon(), Rml::PropertyId::Height), 64.0f);
    }
    Element* number = cards[0]->get_icon_box()->get_children()[0];
    EXPECT_EQ(text_of(number), "P1");
    EXPECT_EQ(cards[0]->get_icon_state(), PlayerCardIcon::Assigning);
    EXPECT_EQ(src_of(cards[0]->get_icon()), "icons/RecordSpinner.svg");
    EXPECT_FLOAT_EQ(rotation_of(cards[0]->get_icon()), 1500 * 0.001f * 360 * 0.5f);
    EXPECT_EQ(cards[1]->get_icon_state(), PlayerCardIcon::Empty);
    EXPECT_EQ(rotation_of(cards[1]->get_icon()), 0.0f);
    // The catcher holds the focus while players join. Confirm and Retry are both disabled at this
    // point because there is nothing yet to commit or to start over.
    EXPECT_EQ(focused(), assignment()->get_input_catcher()->get_rml_element());
    EXPECT_FALSE(assignment()->get_confirm_button()->is_enabled());
    EXPECT_FALSE(assignment()->get_retry_button()->is_enabled());
}

TEST_F(ControlsUi, TheKeyboardJoinsOnceByAnyKeyButArrowsAndEscapeAndThePillFollowsTheWaitingCard) {
    open_controls();
    const Pad& pad = add_pad();
    ui_test::click_element(page()->get_assign_players_button());
    // Arrow keys are passed over without ending the assignment, as the join by J below shows.
    // Escape does end it and has its own test.
    for (const SDL_Scancode ignored : {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
        press_keyboard(ignored);
    }
    frame();
    EXPECT_FALSE(veskinput::is_player_valid(0, true));
    for (PlayerCard* card : assignment()->get_cards()) EXPECT_EQ(card->get_add_keyboard_pill(), nullptr);

    press_keyboard(SDL_SCANCODE_J);
    press_keyboard(SDL_SCANCODE_J);
    frame();
    // The first free card is the waiting one, and the pill stands there once a keyboard player
    // exists. After J that is card 1; when the pad takes card 1, the pill moves on to card 2.
    const auto& cards = assignment()->get_cards();
    EXPECT_TRUE(veskinput::is_player_valid(0, true));
    EXPECT_FALSE(veskinput::is_player_valid(1, true)) << "a second key adds no second keyboard player";
    EXPECT_EQ(cards[0]->get_icon_state(), PlayerCardIcon::Keyboard);
    EXPECT_EQ(cards[0]->get_add_keyboard_pill(), nullptr);
    ASSERT_NE(cards[1]->get_add_keyboard_pill(), nullptr) << "the waiting card offers another keyboard player";
    EXPECT_EQ(cards[2]->get_add_keyboard_pill(), nullptr);

    press_pad(pad);
    frame();
    EXPECT_EQ(cards[1]->get_icon_state(), PlayerCardIcon::Controller);
    EXPECT_EQ(cards[1]->get_add_keyboard_pill(), nullptr) << "the taken card loses the pill";
    EXPECT_NE(cards[2]->get_add_keyboard_pill(), nullptr);
    EXPECT_TRUE(assignment()->get_confirm_button()->is_enabled());
}

TEST_F(ControlsUi, EscapeStopsTheAssignmentWithoutCommittingAndTheCatcherGoesOnceUnfocused) {
    open_controls();
    const Pad& pad = add_pad();
    ui_test::click_element(page()->get_assign_players_button());
    press_pad(pad);
    frame();
    // Retry is enabled once somebody has joined, so this proves that the pad was accepted.
    // Otherwise the player count of 0 further down would also hold for a press that was ignored.
    ASSERT_TRUE(assignment()->get_retry_button()->is_enabled());
    press_keyboard(SDL_SCANCODE_ESCAPE);
    frame();
    EXPECT_FALSE(veskinput::is_assigning_players());
    EXPECT_EQ(veskinput::get_num_players(), 0u) << "nothing was committed";
    EXPECT_TRUE(assignment_shown());
    Element* catcher = assignment()->get_input_catcher();
    EXPECT_TRUE(catcher->is_enabled()) << "it keeps the focus it has";
    const ContextId context = get_assign_players_modal_context();
    context.open();
    // Moves the focus away by hand. The catcher is disabled in the frame after that, not at the
    // moment of Escape, so the modal is not left without a focused element in between.
    assignment()->get_retry_button()->focus();
    context.close();
    frame();
    EXPECT_FALSE(catcher->is_enabled());
}

TEST_F(ControlsUi, OpenedWithPlayersAssignedTheModalReviewsThemWithKeepPlayersFocused) {
    open_controls();
    const Pad& pad = add_pad();
    // A full round through the modal, so that one player is committed before it is opened again.
    // The second opening then starts no assignment, hides Confirm and offers to keep or reassign
    // the players.
    assign({&pad});
    ASSERT_FALSE(assignment_shown());
    ASSERT_EQ(veskinput::get_num_players(), 1u);
    ui_test::click_element(page()->get_assign_players_button());
    frame();
    EXPECT_FALSE(veskinput::is_assigning_players());
    EXPECT_EQ(focused(), assignment()->get_keep_players_button()->get_rml_element());
    EXPECT_EQ(text_of(assignment()->get_retry_button()->label), "Reassign");
    EXPECT_FALSE(displayed(assignment()->get_confirm_button()));
    EXPECT_EQ(assignment()->get_cards()[0]->get_icon_state(), PlayerCardIcon::Controller);
}

TEST_F(ControlsUi, ConfirmingAJoinedControllerClosesTheModalAndThePageShowsThePlayersCards) {
    open_controls();
    const Pad& pad = add_pad();
    assign({&pad});
    EXPECT_FALSE(assignment_shown());
    EXPECT_FALSE(veskinput::is_single_player_mode());
    ConfigPageControls* controls = page();
    // One joined pad is enough for the multiplayer view. The page makes a card for each of the
    // four slots, not for each player, and hides the right column and the footer until a profile
    // is edited.
    EXPECT_TRUE(controls->is_multiplayer());
    EXPECT_FALSE(controls->is_editing_profile());
    ASSERT_EQ(controls->get_player_cards().size(), 4u);
    EXPECT_EQ(controls->get_player_cards()[0]->get_icon_state(), PlayerCardIcon::Controller);
    EXPECT_EQ(src_of(controls->get_player_cards()[0]->get_icon()), "icons/Cont.svg");
    EXPECT_FALSE(displayed(controls->body->right));
    EXPECT_FALSE(displayed(controls->footer));
    EXPECT_EQ(text_of(controls->get_assign_players_button()->label), "Assign players");
}

TEST_F(ControlsUi, TheActivityPulseSettlesWithinAQuarterSecond) {
    open_controls();
    const Pad& pad = add_pad();
    ui_test::click_element(page()->get_assign_players_button());
    press_pad(pad);
    struct Case {
        int64_t after_ms;
        float scale;
        int alpha;
    };
    const int64_t pressed_at = ui_test::clock_now;
    // The pulse falls in a straight line over 250 ms from 15 percent extra size and 55 extra
    // alpha. After 100 ms 0.6 of it is left: 1 + 0.09 and 200 + 33 = 233. After 50 ms it is 0.8:
    // 1.12 and 244. From 250 ms on it rests at 1 and 200. The later time comes first on purpose:
    // the look depends on the time since the press, not on the frames drawn before.
    for (const Case& c : {Case{100, 1.09f, 233}, Case{50, 1.12f, 244}, Case{250, 1.0f, 200}, Case{400, 1.0f, 200}}) {
        SCOPED_TRACE(c.after_ms);
        ui_test::clock_now = pressed_at + c.after_ms * 1'000'000;
        frame();
        Svg* icon = assignment()->get_cards()[0]->get_icon();
        EXPECT_NEAR(scale_of(icon).x, c.scale, 1e-4);
        EXPECT_EQ(int(image_color(icon).a), c.alpha);
    }
}

// ---- player cards and the editing view ---------------------------------------------------------------

TEST_F(ControlsUi, AControllerPlayersCardListsItsStoredProfileThenTheSinglePlayerOneThenTheCustomOnes) {
    const int custom = veskinput::add_input_profile("custom_pad", "My Pad", InputDevice::Controller, true);
    // Has the wrong device for a pad and must be missing from the list checked below.
    veskinput::add_input_profile("custom_keys", "My Keys", InputDevice::Keyboard, true);
    open_controls();
    const Pad& pad = add_pad();
    const int stored = veskinput::add_input_profile("pad_profile", "Pad Profile", InputDevice::Controller, false);
    // The profile is tied to this pad before it joins, so the card has it as the stored one and
    // lists it first. The single-player profile and then the custom one follow. "Pad Profile" is
    // added with false as its last argument, unlike the two custom ones, and appears just through
    // this tie.
    veskinput::set_controller_profile(veskinput::get_controller_identity(pad.controller), stored);
    assign({&pad});
    PlayerCard* first = page()->get_player_cards().at(0);
    std::vector<std::string> texts, values;
    for (Option* option : first->get_profile_select()->get_option_elements()) {
        texts.push_back(option->option.text);
        values.push_back(option->option.value);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Pad Profile", "Controller (SP)", "My Pad"}));
    // Option values are profile indices written as text, so the selection can be turned back into
    // a profile without comparing names, which may be equal.
    EXPECT_EQ(values, (std::vector<std::string>{std::to_string(stored),
                                                std::to_string(veskinput::get_sp_controller_profile()),
                                                std::to_string(custom)}));
    EXPECT_TRUE(first->get_profile_select()->is_enabled());
    EXPECT_TRUE(first->get_edit_profile_button()->is_enabled());

    PlayerCard* empty = page()->get_player_cards().at(1);
    // A free slot looks different here than in the assignment modal: its icon is hidden on the
    // page, while the modal shows the Empty state.
    EXPECT_EQ(empty->get_icon_state(), PlayerCardIcon::Hidden);
    EXPECT_FALSE(displayed(empty->get_icon()));
    EXPECT_FALSE(empty->get_profile_select()->is_enabled());
    EXPECT_FALSE(empty->get_edit_profile_button()->is_enabled());
}

TEST_F(ControlsUi, SixSlotsMakeARowOfFourAndARowOfTwoCardsWithTwoSpacers) {
    veskinput::set_player_count_limits(1, 6);
    open_controls();
    const Pad& pad = add_pad();
    assign({&pad});
    Element* column = page()->body->left;
    ASSERT_EQ(column->get_children().size(), 2u);
    EXPECT_EQ(column->get_children()[0]->get_children().size(), 4u);
    // Rows hold four places: six slots fill one row and leave two cards for the second, which gets
    // 4 - 2 = 2 plain elements to make up the width. Spacers do not count as player cards, so the
    // page still reports six.
    const auto& last = column->get_children()[1]->get_children();
    ASSERT_EQ(last.size(), 4u);
    EXPECT_NE(dynamic_cast<PlayerCard*>(last[0]), nullptr);
    EXPECT_NE(dynamic_cast<PlayerCard*>(last[1]), nullptr);
    for (int spacer = 2; spacer < 4; ++spacer) {
        EXPECT_EQ(dynamic_cast<PlayerCard*>(last[size_t(spacer)]), nullptr);
        EXPECT_EQ(length_dp(last[size_t(spacer)], Rml::PropertyId::Width), 256.0f);
    }
    EXPECT_EQ(page()->get_player_cards().size(), 6u);
}

TEST_F(ControlsUi, EditingAControllerPlayerEditsTheControllerWithoutAToggleAndGoBackFocusesTheCard) {
    open_controls();
    const Pad& first = add_pad(0x1111);
    const Pad& second = add_pad(0x2222);
    assign({&first, &second});
    // These three checks protect the index 1 used next and show that both pads joined. Editing the
    // second player rather than the first makes a page that ignores the selected player fail.
    ASSERT_EQ(page()->get_player_cards().size(), 4u);
    ASSERT_EQ(veskinput::get_num_players(), 2u);
    ASSERT_TRUE(page()->get_player_cards()[1]->get_edit_profile_button()->is_enabled());
    click_on_page(page()->get_player_cards()[1]->get_edit_profile_button());
    frame();
    ConfigPageControls* controls = page();
    EXPECT_TRUE(controls->is_editing_profile());
    EXPECT_EQ(controls->get_selected_player(), 1);
    EXPECT_EQ(controls->get_edited_device(), InputDevice::Controller);
    EXPECT_EQ(controls->get_edited_profile(), veskinput::get_player_input_profile(1, InputDevice::Controller));
    // The player's device decides what is edited, so there is no toggle and the getter gives null.
    // In single-player mode the same getter returns the toggle.
    EXPECT_EQ(controls->get_device_toggle(), nullptr);
    EXPECT_TRUE(controls->footer->left->get_children().empty());
    EXPECT_TRUE(displayed(controls->get_section_wrappers().at(1))) << "a controller profile shows the menu inputs";
    EXPECT_EQ(text_of(controls->get_editing_label()),
              "Editing: " + veskinput::get_input_profile_name(controls->get_edited_profile()));
    EXPECT_TRUE(displayed(controls->get_go_back_button()));
    EXPECT_FALSE(displayed(controls->get_assign_players_button()));
    EXPECT_EQ(focused(), controls->get_rows().at(0)->get_cell(0)->get_rml_element());

    ui_test::click_element(controls->get_go_back_button());
    frame();
    frame();
    EXPECT_FALSE(controls->is_editing_profile());
    ASSERT_EQ(controls->get_player_cards().size(), 4u);
    // The focus has to return to the card that was being edited, which is the second one. The card
    // list is checked to be back before it is indexed.
    EXPECT_EQ(focused(), controls->get_player_cards()[1]->get_edit_profile_button()->get_rml_element());
    EXPECT_FALSE(displayed(controls->get_editing_label()));
    EXPECT_TRUE(displayed(controls->get_assign_players_button()));
}

TEST_F(ControlsUi, EditingAKeyboardPlayerEditsTheKeyboardWithoutAToggleOrMenuInputs) {
    open_controls();
    // With no pads given, the key press inside assign() makes the keyboard player 0. The menu
    // inputs stay hidden for a keyboard profile, as in single-player mode.
    assign({}, true);
    ASSERT_EQ(veskinput::get_player_device(0, false), InputDevice::Keyboard);
    click_on_page(page()->get_player_cards().at(0)->get_edit_profile_button());
    frame();
    ConfigPageControls* controls = page();
    EXPECT_EQ(controls->get_edited_device(), InputDevice::Keyboard);
    EXPECT_EQ(controls->get_device_toggle(), nullptr);
    EXPECT_FALSE(displayed(controls->get_section_wrappers().at(1)));
    EXPECT_EQ(controls->get_edited_profile(), veskinput::get_player_input_profile(0, InputDevice::Keyboard));
}

// The input layer closes the modal on the main thread while the UI thread runs frames.
TEST_F(ControlsUi, ClosingTheModalFromAnotherThreadWhileFramesRunDoesNotDeadlock) {
    open_controls();
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    // This thread opens the modal with the settings context already open, while the test's own
    // thread closes it with no context open. If the two paths waited for each other's locks, the
    // test would hang rather than report a failure. The context is closed before frame(), and
    // opening on even rounds alone gives the close requests frames without a new opening in
    // between.
    std::thread ui([&] {
        for (int round = 0; round < 40; ++round) {
            config::get_modal_context().open();
            if (round % 2 == 0) open_assign_players_modal();
            config::get_modal_context().close();
            frame();
            frames++;
        }
        done.store(true);
    });
    // Runs without pause to hit as many moments of the other thread's frames as possible. Nothing
    // is checked inside the loop, since whether the modal is open at a given instant depends on
    // timing.
    while (!done.load()) {
        close_assign_players_modal();
        ConfigPageControls::request_update_of_live_page();
        std::this_thread::yield();
    }
    ui.join();
    // The other thread may have opened the modal after the last close in the loop. Closing it once
    // more after join() gives a fixed end state for the checks.
    close_assign_players_modal();
    EXPECT_EQ(frames.load(), 40);
    EXPECT_FALSE(assignment_shown());
    EXPECT_FALSE(assignment()->is_open());
}

} // namespace
