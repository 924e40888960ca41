// A form holding one of each control, run as the program runs the UI: SDL events through the UI
// event queue and frames of the draw hook; and its picture under Xvfb on lavapipe.
#include "live_ui.h"
#include "ui_state.h"

#include "test_support/present_harness.h"
#include "tolvo/render_hooks.h"
#include "veskui/clickable.h"
#include "veskui/container.h"
#include "veskui/document.h"
#include "veskui/pill_button.h"
#include "veskui/radio.h"
#include "veskui/select.h"
#include "veskui/slider.h"
#include "veskui/text_input.h"
#include "veskui/theme.h"
#include "veskui/toggle.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"

#include <RmlUi/Core.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>

namespace {

using namespace veskui;

struct Form {
    ContextId context = ContextId::null();
    Container* panel = nullptr;
    TextInput* input = nullptr;
    Radio* radio = nullptr;
    Slider* slider = nullptr;
    Toggle* toggle = nullptr;
    Select* select = nullptr;
    PillButton* pill = nullptr;

    std::vector<std::string> texts;
    std::vector<uint32_t> picks;
    std::vector<double> values;
    std::vector<bool> toggled;
    std::vector<int32_t> chosen;
    int pill_presses = 0;
};

// Builds the form in a context of its own and shows it.
void build_form(Form& form) {
    form.context = create_context();
    form.context.open();
    Document* root = form.context.get_root_element();
    form.panel = create_element<Container>(form.context, root, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    form.panel->set_width(100, Unit::Percent);
    form.panel->set_height(100, Unit::Percent);
    form.panel->set_padding(40, Unit::Dp);
    form.panel->set_gap(24, Unit::Dp);
    form.panel->set_align_items(AlignItems::FlexStart);
    form.panel->set_background_color_theme(static_cast<int>(ThemeColor::Background1));
    form.panel->set_as_navigation_container(NavigationType::Vertical);

    form.input = create_element<TextInput>(form.context, form.panel, true);
    form.input->set_width(400, Unit::Dp);
    form.input->add_text_changed_callback([&form](const std::string& text) { form.texts.push_back(text); });
    form.radio = create_element<Radio>(form.context, form.panel);
    for (const char* text : {"Low", "Medium", "High"}) form.radio->add_option(text);
    form.radio->add_index_changed_callback([&form](uint32_t index) { form.picks.push_back(index); });
    form.slider = create_element<Slider>(form.context, form.panel, SliderType::Percent);
    form.slider->set_width(400, Unit::Dp);
    form.slider->set_step_value(10);
    form.slider->add_value_changed_callback([&form](double v) { form.values.push_back(v); });
    form.toggle = create_element<Toggle>(form.context, form.panel, ToggleSize::Large);
    form.toggle->add_checked_callback([&form](bool on) { form.toggled.push_back(on); });
    Container* select_box = create_element<Container>(form.context, form.panel, FlexDirection::Column,
                                                      JustifyContent::FlexStart, 0u);
    select_box->set_width(400, Unit::Dp);
    form.select = create_element<Select>(form.context, select_box,
                                         std::vector<SelectOption>{{"Keyboard", "kb", 0}, {"Controller", "pad", 1}}, "kb");
    form.select->add_change_callback([&form](SelectOption&, int32_t index) { form.chosen.push_back(index); });
    form.pill = create_element<PillButton>(form.context, form.panel, "Add", "icons/Caret.svg", ButtonStyle::Primary, 48);
    form.pill->add_pressed_callback([&form] { form.pill_presses++; });
    form.context.close();
    show_context(form.context);
}

SDL_Event key(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}
SDL_Event key_up(SDL_Scancode scancode) {
    SDL_Event event = key(scancode);
    event.type = SDL_KEYUP;
    return event;
}
SDL_Event motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}
SDL_Event mouse_button(bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    return event;
}
SDL_Event text(const char* typed) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, typed, sizeof(event.text.text));
    return event;
}

Rml::Element* focused() { return Rml::GetContext("main")->GetFocusElement(); }

class FormControlsUi : public ui_test::LiveUi {
protected:
    // Queued as the main thread queues them, then one frame.
    static void run(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& event : events) queue_event(event);
        frame();
    }
    static void press_key(SDL_Scancode scancode) { run({key(scancode), key_up(scancode)}); }
    // A click at a point inside the element: move there, press and release a frame apart.
    static void click(Element* e, float dx, float dy) {
        const int x = int(e->get_absolute_left() + dx), y = int(e->get_absolute_top() + dy);
        run({motion(x, y), mouse_button(true, x, y)});
        run({mouse_button(false, x, y)});
    }
};

TEST_F(FormControlsUi, KeysTypingAndClicksWorkTheFormThroughTheUiInput) {
    start();
    Form form;
    build_form(form);
    frame();
    // A first press makes the mouse the device in use (the switch leaves nothing focused).
    run({motion(1, 1), mouse_button(true, 1, 1)});
    run({mouse_button(false, 1, 1)});

    click(form.input, 10, 10);
    EXPECT_EQ(focused(), form.input->get_rml_element());
    run({text("hey")});
    EXPECT_EQ(form.texts, std::vector<std::string>{"hey"});
    EXPECT_EQ(form.input->get_text(), "hey");

    // Down enters the radio at its selected option; Right moves along it without picking.
    press_key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), form.radio->get_options()[0]->get_rml_element());
    press_key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(focused(), form.radio->get_options()[1]->get_rml_element());
    EXPECT_TRUE(form.picks.empty());

    // On the slider, Right and Left step the value and keep the focus there.
    press_key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(focused(), form.slider->get_rml_element());
    press_key(SDL_SCANCODE_RIGHT);
    press_key(SDL_SCANCODE_RIGHT);
    press_key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(form.values, (std::vector<double>{60, 70, 60}));
    EXPECT_EQ(focused(), form.slider->get_rml_element());

    press_key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), form.toggle->get_rml_element());

    // The mouse again: a radio option, the toggle, the select and the pill button.
    click(form.radio->get_options()[2], 4, 4);
    EXPECT_EQ(form.picks, std::vector<uint32_t>{2});
    click(form.toggle, 20, 20);
    EXPECT_EQ(form.toggled, std::vector<bool>{true});
    for (int i = 0; i < 20; ++i) {
        advance_ms(16);
        frame();
    }
    EXPECT_EQ(form.toggle->get_knob_position(), 80);

    // The select opens under a click; its caret turns on the next frame; a click picks.
    click(form.select, 30, 20);
    frame();
    auto* rml_select = dynamic_cast<Rml::ElementFormControlSelect*>(form.select->get_rml_element());
    ASSERT_TRUE(rml_select->IsSelectBoxVisible());
    click(form.select->get_option_elements()[1], 30, 10);
    EXPECT_EQ(form.chosen, std::vector<int32_t>{1});
    EXPECT_EQ(form.pill_presses, 0) << "the option lay over the pill button";
    click(form.pill, 10, 10);
    EXPECT_EQ(form.pill_presses, 1);
}

// Keys on the select: Return opens the list, the arrows step through the choices while it is open
// and keep the focus there, Escape closes only the list; on the closed select the arrows move the
// focus as on any control.
TEST_F(FormControlsUi, ArrowsStepAnOpenSelectAndMoveOnFromAClosedOne) {
    start();
    Form form;
    build_form(form);
    frame();
    form.context.open();
    form.select->focus();
    form.context.close();
    auto* rml_select = dynamic_cast<Rml::ElementFormControlSelect*>(form.select->get_rml_element());
    EXPECT_EQ(focused(), form.select->get_rml_element());
    press_key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(focused(), form.select->get_rml_element());
    ASSERT_TRUE(rml_select->IsSelectBoxVisible());
    press_key(SDL_SCANCODE_DOWN);
    press_key(SDL_SCANCODE_DOWN);  // already at the last choice
    EXPECT_EQ(form.chosen, std::vector<int32_t>{1});
    EXPECT_EQ(focused(), form.select->get_rml_element());
    EXPECT_TRUE(rml_select->IsSelectBoxVisible());
    press_key(SDL_SCANCODE_UP);
    EXPECT_EQ(form.chosen, (std::vector<int32_t>{1, 0}));
    press_key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(rml_select->IsSelectBoxVisible());
    EXPECT_EQ(focused(), form.select->get_rml_element());
    press_key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), form.pill->get_rml_element());
    EXPECT_EQ(form.chosen, (std::vector<int32_t>{1, 0}));
}

// One of each control on the theme's first background, the slider focused: the toggle's checked
// knob, the slider's pulsing handle, the pill's tinted body and the select's border show.
TEST_F(FormControlsUi, ScreenshotShowsTheThemesLook) {
    test_support::PresentHarness harness;
    std::string error;
    ASSERT_TRUE(start_on(harness, 0, 0, 960, 1080, error)) << error;  // dp ratio 1
    ui_test::clock_now = 3'000'000'000;  // a whole number of pulse periods: the pulse is at SecondaryL
    Form form;
    build_form(form);
    const drenn::RenderColor clear = {0.8f, 0.1f, 0.1f, 1.0f};
    ASSERT_TRUE(harness.present_frame(clear));
    form.context.open();
    form.toggle->set_checked(true);
    ASSERT_TRUE(form.slider->focus());
    form.context.close();
    for (int frame = 0; frame < 3; frame++) ASSERT_TRUE(harness.present_frame(clear));

    const auto rgb = [](ThemeColor c) {
        const Color t = get_theme_color(static_cast<uint32_t>(c));
        return test_support::Rgb{t.r, t.g, t.b};
    };
    // Over Background1: a colour of alpha a, the whole box at opacity o.
    const auto over = [&](ThemeColor c, float a, float o = 1.0f) {
        const test_support::Rgb top = rgb(c), bottom = rgb(ThemeColor::Background1);
        const float k = a * o;
        const auto mix = [k](int x, int y) { return int(std::lround(x * k + y * (1 - k))); };
        return test_support::Rgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
    };
    const auto centre = [](Element* e) {
        return std::pair(int(e->get_absolute_left() + e->get_client_width() / 2),
                         int(e->get_absolute_top() + e->get_client_height() / 2));
    };
    // The knob is moved up by half its height.
    const int knob_x = centre(form.toggle->get_knob()).first;
    const int knob_y = int(form.toggle->get_knob()->get_absolute_top());
    const auto [handle_x, handle_y] = centre(form.slider->get_handle());
    const int pill_x = int(form.pill->get_absolute_left() + 8), pill_y = int(form.pill->get_absolute_top() + 22);
    const int select_x = int(form.select->get_absolute_left() + 200), select_y = int(form.select->get_absolute_top());
    const float primary_alpha = get_theme_color(static_cast<uint32_t>(ThemeColor::Primary)).a / 255.0f;
    std::string mismatch;
    EXPECT_TRUE(harness.wait_for_screen({{5, 5, rgb(ThemeColor::Background1)},
                                         {knob_x, knob_y, over(ThemeColor::Primary, primary_alpha, 0.9f)},
                                         {handle_x, handle_y, rgb(ThemeColor::SecondaryL)},
                                         {pill_x, pill_y, over(ThemeColor::Primary, 13 / 255.0f)}},
                                        mismatch, 4))
        << mismatch;
    test_support::Screenshot shot;
    ASSERT_TRUE(harness.screen.screenshot(shot));
    // The select's top border in ElevatedBorder: brighter than the background.
    const test_support::Rgb border = shot.at(select_x, select_y);
    EXPECT_GT(border.r + border.g + border.b, rgb(ThemeColor::Background1).r + rgb(ThemeColor::Background1).g +
                                                  rgb(ThemeColor::Background1).b + 30)
        << border.r << " " << border.g << " " << border.b;
    harness.close();
    started = false;
    EXPECT_EQ(harness.validation_messages(), 0);
    Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
}

} // namespace
