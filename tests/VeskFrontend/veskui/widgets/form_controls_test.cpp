// The form controls driven through the toolkit's input: mouse presses, drags and clicks at
// their laid-out places, keys to the focused control and typed text.
#include "../core/ui_fixture.h"

#include "veskui/clickable.h"
#include "veskui/container.h"
#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pill_button.h"
#include "veskui/pseudo_border.h"
#include "veskui/radio.h"
#include "veskui/select.h"
#include "veskui/slider.h"
#include "veskui/text_input.h"
#include "veskui/theme.h"
#include "veskui/toggle.h"

#include "zentil/clock.h"

#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>

#include <cmath>
#include <limits>

using namespace veskui;
using Rml::PropertyId;

namespace {

// Nanoseconds, as the slide rate in the toggle tests shows. It stands still until a test moves it,
// so the results of pulses and slides don't depend on how fast the test runs.
int64_t clock_now = 0;
int64_t test_clock() { return clock_now; }

class FormControlTest : public UiTest {
protected:
    // The font is loaded before any widget exists, because labels and options need a font face to
    // be laid out with a size. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        clock_now = 1'000'000'000;
        zentil::set_clock_source(test_clock);
        context = open_shown_context();
        root = context.get_root_element();
        // The controls under test become children of this column. Its width is fixed, so controls
        // that stretch get a known space to lie in.
        form = make<Container>(context, root, FlexDirection::Column, JustifyContent::FlexStart, 0u);
        form->set_width(400, Unit::Px);
        form->set_font_family("DejaVu Sans");
    }
    void TearDown() override {
        // Takes test_clock out again, so that a later test does not go on reading the frozen
        // clock_now.
        zentil::set_clock_source(nullptr);
        UiTest::TearDown();
    }

    // One UI frame: the context's queued updates and texts, then layout.
    void frame() {
        // The order matters: queued updates write properties and texts, and Update then lays them
        // out, so one call shows both. A test that reads a property alone can call process_updates
        // without the layout.
        context.process_updates();
        rml_context->Update();
    }
    // The toolkit takes whole pixels. A test that computes an expected value from a fractional
    // position has to round it in the same way, as the slider's knob test does.
    void move_to(float x, float y) { rml_context->ProcessMouseMove(int(std::lround(x)), int(std::lround(y)), 0); }
    // Offsets count from the element's laid-out corner, so a frame must have run since the element
    // was made or moved. Otherwise the pointer goes to an old place.
    void move_to(Element* e, float dx, float dy) { move_to(e->get_absolute_left() + dx, e->get_absolute_top() + dy); }
    // Press and release the left button over an element, as a user's click comes.
    void click(Element* e, float dx = 3, float dy = 3) {
        // The pointer is left over the element afterwards, so hover looks stay on until a test
        // moves it away. The Update between press and release lets what the press changed take
        // effect before the release is handled.
        move_to(e, dx, dy);
        rml_context->ProcessMouseButtonDown(0, 0);
        rml_context->Update();
        rml_context->ProcessMouseButtonUp(0, 0);
    }
    void key(Rml::Input::KeyIdentifier k) {
        rml_context->ProcessKeyDown(k, 0);
        rml_context->ProcessKeyUp(k, 0);
    }

    // Looks at properties set on the element itself, not at inherited ones or those from a style
    // sheet. The checks therefore see what the widget wrote, and get null where it wrote nothing.
    static const Rml::Property* local(Element* e, PropertyId id) { return e->get_rml_element()->GetLocalProperty(id); }
    // The unit is dropped, so 50 may be pixels, dp or percent. A property that isn't set gives
    // NaN, which equals nothing, not even itself, so a comparison with it fails instead of passing
    // by chance.
    static float length(Element* e, PropertyId id) {
        const Rml::Property* p = local(e, id);
        return p ? p->Get<float>() : std::numeric_limits<float>::quiet_NaN();
    }
    // The fallback is an unlikely colour, so a missing property shows up as a mismatch with a
    // theme colour. Two missing properties do compare equal.
    static Rml::Colourb colour(Element* e, PropertyId id) {
        const Rml::Property* p = local(e, id);
        return p ? p->Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
    }
    // A negative alpha keeps the theme's own; otherwise 0 to 255 replaces it. 128 is about half
    // and 204 is 80 percent.
    static Rml::Colourb themed(ThemeColor c, int alpha = -1) {
        const Color t = get_theme_color(static_cast<uint32_t>(c));
        return Rml::Colourb(t.r, t.g, t.b, alpha < 0 ? t.a : Rml::byte(alpha));
    }
    static std::string text_of(Element* e) {
        auto* text = dynamic_cast<Rml::ElementText*>(e->get_rml_element()->GetFirstChild());
        return text ? text->GetText() : "<none>";
    }
    // The number of the first 2D rotation in the transform. An element without a transform also
    // gives 0, so 0 means "not turned" either way.
    static float rotation(Element* e) {
        if (Rml::TransformPtr t = e->get_transform())
            for (const Rml::TransformPrimitive& p : t->GetPrimitives())
                if (p.type == Rml::TransformPrimitive::ROTATE2D) return p.rotate_2d.values[0].number;
        return 0;
    }

    ContextId context = ContextId::null();
    Document* root = nullptr;
    Container* form = nullptr;
};

// ---- Clickable --------------------------------------------------------------------------------------

TEST_F(FormControlTest, ClickableRunsPressCallbacksOnlyForAnEnabledLeftPress) {
    Clickable* box = make<Clickable>(context, form, false);
    box->set_height(40, Unit::Px);
    std::vector<std::pair<float, float>> presses;
    box->add_pressed_callback([&](float x, float y) { presses.emplace_back(x, y); });
    frame();
    move_to(box, 30, 10);
    // RmlUi counts the buttons as 0 left, 1 right and 2 middle.
    for (int button : {1, 2}) {
        rml_context->ProcessMouseButtonDown(button, 0);
        rml_context->ProcessMouseButtonUp(button, 0);
    }
    EXPECT_TRUE(presses.empty()) << "right and middle presses";
    rml_context->ProcessMouseButtonDown(0, 0);
    // Checked before the release is sent, which proves that the press itself runs the callback.
    // The ASSERT guards the indexing that follows.
    ASSERT_EQ(presses.size(), 1u);
    // The callback gets the pointer's place in the context, not relative to the box, so the box's
    // corner is added to the offset used above.
    EXPECT_FLOAT_EQ(presses[0].first, box->get_absolute_left() + 30);
    EXPECT_FLOAT_EQ(presses[0].second, box->get_absolute_top() + 10);
    rml_context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(presses.size(), 1u) << "a release";

    // The pointer has stayed over the box, so the next press would reach it if it were enabled.
    box->set_enabled(false);
    rml_context->ProcessMouseButtonDown(0, 0);
    rml_context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(presses.size(), 1u) << "a press while disabled";
}

TEST_F(FormControlTest, DragRunsStartMovesAndEndAndTheEnclosingClickableGetsOnlyTheMoves) {
    Clickable* outer = make<Clickable>(context, form, true);
    outer->set_height(60, Unit::Px);
    Clickable* inner = make<Clickable>(context, outer, true);
    inner->set_width(50, Unit::Px);
    inner->set_height(20, Unit::Px);
    struct Seen {
        float x, y;
        DragPhase phase;
    };
    std::vector<Seen> inner_seen, outer_seen;
    inner->add_dragged_callback([&](float x, float y, DragPhase p) { inner_seen.push_back({x, y, p}); });
    outer->add_dragged_callback([&](float x, float y, DragPhase p) { outer_seen.push_back({x, y, p}); });
    frame();
    const float x0 = inner->get_absolute_left() + 5, y0 = inner->get_absolute_top() + 5;
    move_to(x0, y0);
    rml_context->ProcessMouseButtonDown(0, 0);
    // A press alone starts no drag. This first move is expected to bring both Start and a Move to
    // the inner box, and the second move brings another Move although the pointer has left both
    // boxes.
    move_to(x0 + 20, y0);
    move_to(x0 + 200, y0 + 100);  // far outside both
    rml_context->ProcessMouseButtonUp(0, 0);

    ASSERT_EQ(inner_seen.size(), 4u);
    const DragPhase phases[] = {DragPhase::Start, DragPhase::Move, DragPhase::Move, DragPhase::End};
    // Start carries x0 + 20, the place of the first move, and not x0 where the button went down.
    // End repeats the place of the last move.
    const float xs[] = {x0 + 20, x0 + 20, x0 + 200, x0 + 200};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(inner_seen[i].phase, phases[i]) << i;
        EXPECT_FLOAT_EQ(inner_seen[i].x, xs[i]) << i;
    }
    EXPECT_FLOAT_EQ(inner_seen[3].y, y0 + 100);
    // Of the four events, the two moves also reach the enclosing box. Start and End stay with the
    // inner one, so an outer handler can't rely on seeing them.
    ASSERT_EQ(outer_seen.size(), 2u);
    for (const Seen& s : outer_seen) EXPECT_EQ(s.phase, DragPhase::Move);
    EXPECT_FLOAT_EQ(outer_seen[1].x, x0 + 200);
}

// ---- Select -----------------------------------------------------------------------------------------

class SelectTest : public FormControlTest {
protected:
    // With no records given, three are filled in whose extras 7, 8 and 9 differ from their
    // indexes, so a mix-up of the two would show. The callback is added before the frames, so a
    // change reported during them would land in changes.
    Select* build(std::string selected, std::vector<SelectOption> records = {}) {
        if (records.empty()) records = {{"Keyboard", "kb", 7}, {"Pad", "pad", 8}, {"Other pad", "pad2", 9}};
        Select* select = make<Select>(context, form, std::move(records), std::move(selected));
        select->add_change_callback([this](SelectOption& option, int32_t index) {
            changes.emplace_back(option.value, index);
            extras.push_back(option.extra);
        });
        frame();
        frame();
        return select;
    }
    static Rml::ElementFormControlSelect* rml(Select* s) {
        return dynamic_cast<Rml::ElementFormControlSelect*>(s->get_rml_element());
    }
    // Indexes of the marked options in ascending order. It is a list because records with equal
    // values can all be marked at once.
    static std::vector<int> active(Select* s) {
        std::vector<int> out;
        for (size_t i = 0; i < s->get_option_elements().size(); ++i)
            if (s->get_option_elements()[i]->is_style_enabled("active")) out.push_back(int(i));
        return out;
    }
    // What the toolkit's select sends when the user picks a choice with this value.
    static void picked(Select* s, const std::string& value) {
        // The attribute is set before the event goes out, so a listener finds the same value
        // whether it reads the element or the event's parameters.
        s->get_rml_element()->SetAttribute("value", value);
        s->get_rml_element()->DispatchEvent(Rml::EventId::Change, {{"value", Rml::Variant(value)}});
    }
    std::vector<std::pair<std::string, int32_t>> changes;
    std::vector<uint32_t> extras;
};

TEST_F(SelectTest, ConstructionMarksOnlyARecordWhoseValueMatchesANonEmptySelectedValue) {
    // An empty records list stands for the usual three, filled in by the loop below.
    struct Case {
        const char* name;
        std::string selected;
        std::vector<SelectOption> records;
        int32_t index;
        std::vector<int> active;
    };
    // In the last case the value "pad" fits records 0 and 2. Both are marked, while the index ends
    // at 2 because the later match replaces the earlier. In the third case an empty selected value
    // matches nothing, even though a record has an empty value.
    const Case cases[] = {
        {"match", "pad", {}, 1, {1}},
        {"no match", "nothing", {}, -1, {}},
        {"empty against an empty value", "", {{"None", "", 0}, {"Pad", "pad", 0}}, -1, {}},
        {"equal values: the last decides", "pad", {{"A", "pad", 0}, {"B", "kb", 0}, {"C", "pad", 0}}, 2, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SelectOption> records = c.records;
        if (records.empty()) records = {{"Keyboard", "kb", 7}, {"Pad", "pad", 8}, {"Other pad", "pad2", 9}};
        Select* select = make<Select>(context, form, records, c.selected);
        EXPECT_EQ(select->get_selected_index(), c.index);
        EXPECT_EQ(active(select), c.active);
        // The toolkit's own choice is left alone when nothing matched.
        if (c.index < 0) EXPECT_EQ(rml(select)->GetSelection(), -1);
        else EXPECT_EQ(rml(select)->GetValue(), "pad");
        EXPECT_EQ(select->get_type_name(), "Select");
    }
    EXPECT_TRUE(changes.empty());
}

TEST_F(SelectTest, PickingRunsEachCallbackOnceWithTheRecordAlsoForTheChoiceAlreadyMade) {
    Select* select = build("kb");
    int second = 0;
    select->add_change_callback([&](SelectOption&, int32_t) { second++; });
    // The click opens the list and the frame lays it out. Only then do the options have places
    // that can be clicked, which is why the visibility check is an ASSERT.
    click(select);
    frame();
    ASSERT_TRUE(rml(select)->IsSelectBoxVisible());
    click(select->get_option_elements()[2], 20, 10);
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, int32_t>>{{"pad2", 2}}));
    // The extra 9 belongs to the third record, so the callback got the record itself and not just
    // its value.
    EXPECT_EQ(extras, std::vector<uint32_t>{9});
    EXPECT_EQ(second, 1);
    EXPECT_EQ(select->get_selected_index(), 2);
    EXPECT_EQ(active(select), std::vector<int>{2});
    // The same value once more still reports it.
    picked(select, "pad2");
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(second, 2);
    // A value no record has clears every mark and reports nothing.
    picked(select, "gone");
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(active(select), std::vector<int>{});
    // The index stays at the last record that matched while the marks are gone. After an unknown
    // value the two disagree, and code that reads the index must expect that.
    EXPECT_EQ(select->get_selected_index(), 2);
}

TEST_F(SelectTest, HoveringAnOptionPrintsItsTextEvenWhileDisabledAndAgainOnLeaving) {
    Select* select = build("kb");
    click(select);
    frame();
    Option* pad = select->get_option_elements()[1];
    pad->set_enabled(false);
    // Capturing starts once the list is open, so the moves that opened it add no lines.
    testing::internal::CaptureStdout();
    move_to(pad, 20, 10);
    // Read now because the next move takes the pointer away, but checked after the capture ends: a
    // failure message goes to standard output and would otherwise end up in the captured text.
    const bool hovered = pad->is_style_enabled("hover");
    move_to(select->get_option_elements()[2], 20, 10);
    const std::string out = testing::internal::GetCapturedStdout();
    // Entering "Pad" prints the first line, leaving it the second and entering "Other pad" the
    // third. A listener on both entering and leaving gives this order.
    EXPECT_EQ(out, "Option hovered: Pad\nOption hovered: Pad\nOption hovered: Other pad\n");
    EXPECT_FALSE(hovered) << "a disabled option takes no hover look";
    EXPECT_TRUE(select->get_option_elements()[2]->is_style_enabled("hover"));
}

TEST_F(SelectTest, TheCaretTurnsOnTheFrameTheListOpensAndBackWhenItCloses) {
    Select* select = build("kb");
    EXPECT_EQ(rotation(select->get_caret()), 0);
    click(select);
    // The click includes a toolkit Update but not process_updates. The caret is turned by the
    // widget's own queued update, so it still points the old way here.
    EXPECT_EQ(rotation(select->get_caret()), 0);
    context.process_updates();
    EXPECT_EQ(rotation(select->get_caret()), 180);
    key(Rml::Input::KI_ESCAPE);
    context.process_updates();
    EXPECT_EQ(rotation(select->get_caret()), 0);
    // The caret and the focus ring live in the wrapper, which is the select's parent.
    EXPECT_EQ(select->get_parent(), select->get_wrapper());
    EXPECT_EQ(select->get_caret()->get_parent(), select->get_wrapper());
    // The focus look goes on the wrapper, so that the ring encloses the caret as well as the
    // select.
    EXPECT_TRUE(select->get_wrapper()->is_style_enabled("focus"));
}

// The list of a select followed by other controls lies over them: it is painted after them and a
// click on an option there picks the option, not the control below.
TEST_F(SelectTest, TheOpenListPaintsOverLaterControlsAndTakesTheirClicks) {
    Select* select = build("kb");
    PillButton* below = make<PillButton>(context, form, "Below", "", ButtonStyle::Danger, 48);
    Toggle* toggle = make<Toggle>(context, form, ToggleSize::Large);
    int pill_presses = 0;
    below->add_pressed_callback([&] { pill_presses++; });
    frame();
    click(select);
    frame();
    // Drops the draws recorded so far, so that the indexes below give the painting order of this
    // one Render.
    recorder.draws.clear();
    rml_context->Render();
    // Index of the first draw that uses the colour, or -1 if there is none. A higher index means
    // painted later, and so on top.
    const auto first_draw = [&](Rml::Colourb c) {
        for (size_t i = 0; i < recorder.draws.size(); ++i)
            if (recorder.draws[i].HasColour(c)) return int(i);
        return -1;
    };
    const int list = first_draw(themed(ThemeColor::Background3));
    // The pill is recognised by the Danger colour at alpha 13, the list by its opaque-or-not theme
    // background. Once the pill is known to be drawn, a list index above it also proves that the
    // list was drawn.
    const int pill = first_draw(themed(ThemeColor::Danger, 13));
    ASSERT_GE(pill, 0);
    EXPECT_GT(list, pill);
    Option* last = select->get_option_elements()[2];
    // Makes sure that the point clicked next lies below the pill's top edge. If the list ended
    // above the pill, the click would show nothing about which of them takes it.
    ASSERT_GT(last->get_absolute_top() + 10, below->get_absolute_top());
    click(last, 20, 10);
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, int32_t>>{{"pad2", 2}}));
    EXPECT_EQ(pill_presses, 0);
    EXPECT_FALSE(toggle->is_checked());
}

// ---- Pill button ------------------------------------------------------------------------------------

TEST_F(FormControlTest, PillButtonSizes) {
    struct Row {
        int size;
        float height, padding, radius, icon;
    };
    // Each height is the size less 2.2 and each radius is half the height: 32 gives 29.8 and 14.9.
    // The float results are compared with a small tolerance for that reason.
    const Row rows[] = {{32, 29.8f, 6, 14.9f, 12}, {20, 17.8f, 2, 8.9f, 16}, {48, 45.8f, 16, 22.9f, 32},
                        {72, 69.8f, 16, 34.9f, 40}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        PillButton* pill = make<PillButton>(context, form, "", "icons/Caret.svg", ButtonStyle::Elevated, r.size);
        // Height, minimum and maximum are all set, so the column layout can neither squeeze nor
        // stretch the pill. The equal minimum width keeps a pill with little content as wide as it
        // is tall.
        for (PropertyId id : {PropertyId::Height, PropertyId::MinHeight, PropertyId::MaxHeight, PropertyId::MinWidth})
            EXPECT_NEAR(length(pill, id), r.height, 1e-5);
        EXPECT_EQ(length(pill, PropertyId::PaddingLeft), r.padding);
        EXPECT_EQ(length(pill, PropertyId::PaddingRight), r.padding);
        EXPECT_NEAR(length(pill, PropertyId::BorderTopLeftRadius), r.radius, 1e-5);
        ASSERT_NE(pill->icon, nullptr);
        EXPECT_EQ(length(pill->icon, PropertyId::Height), r.icon);
        // Elevated takes Text for its colours.
        EXPECT_EQ(colour(pill, PropertyId::BorderTopColor), themed(ThemeColor::Text, 204));
        EXPECT_EQ(pill->get_type_name(), "PillButton");
    }
}

TEST_F(FormControlTest, PillButtonOfAnUnknownStyleShowsNoStateLooks) {
    // 9 is a value outside the named styles, cast in on purpose to reach the path for unknown
    // ones.
    PillButton* pill = make<PillButton>(context, form, "Nine", "icons/Caret.svg", ButtonStyle(9), 48);
    frame();
    // The four properties that the state looks could change, taken together. Opacity has to be set
    // on the pill itself: if it were missing, the NaN from length would make two equal looks
    // compare unequal.
    const auto look = [&] {
        return std::tuple(colour(pill, PropertyId::Color), colour(pill, PropertyId::BackgroundColor),
                          colour(pill, PropertyId::BorderTopColor), length(pill, PropertyId::Opacity));
    };
    const auto plain = look();
    // The pointer stays here for the checks below, so focus is tested on a pill that is also
    // hovered.
    move_to(pill, 10, 10);
    EXPECT_TRUE(pill->is_style_enabled("hover"));
    EXPECT_EQ(look(), plain) << "hover";
    ASSERT_TRUE(pill->focus());
    EXPECT_EQ(look(), plain) << "focus";
    pill->set_enabled(false);
    EXPECT_EQ(look(), plain) << "disabled";
}

TEST_F(FormControlTest, DisabledPillButtonIgnoresClicksAndHoverAndKeepsItsIconDim) {
    PillButton* pill = make<PillButton>(context, form, "Add", "icons/Caret.svg", ButtonStyle::Primary, 32);
    int presses = 0;
    pill->add_pressed_callback([&] { presses++; });
    frame();
    click(pill);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(colour(pill->icon, PropertyId::ImageColor), themed(ThemeColor::Text)) << "hovered";
    // Takes the pointer off the pill first, so that the next click has to enter it anew. A hover
    // look found afterwards would then come from entering it while disabled, not be left over from
    // before.
    move_to(0, 590);
    pill->set_enabled(false);
    click(pill);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(pill->is_style_enabled("hover"));
    EXPECT_EQ(colour(pill->icon, PropertyId::ImageColor), themed(ThemeColor::TextDim));
    EXPECT_EQ(length(pill, PropertyId::Opacity), 0.5f);
}

// ---- Text input -------------------------------------------------------------------------------------

TEST_F(FormControlTest, TypedTextReachesTheCallbacksAndTheValueForPlainAndPasswordFields) {
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "plain" : "password");
        TextInput* input = make<TextInput>(context, form, visible);
        std::vector<std::string> seen;
        // This callback and the focus callback hold locals of this pass by reference, while the
        // input stays in the form. The focus moves to the root before the pass ends, so the field
        // gets no more text or focus changes from this test.
        input->add_text_changed_callback([&](const std::string& text) { seen.push_back(text); });
        std::vector<bool> focus;
        input->set_focus_callback([&](bool f) { focus.push_back(f); });
        frame();
        click(input);
        EXPECT_EQ(focus, std::vector<bool>{true});
        EXPECT_EQ(colour(input, PropertyId::BorderTopColor), themed(ThemeColor::Primary));
        rml_context->ProcessTextInput("ab");
        rml_context->ProcessTextInput("c");
        // The callback gets the whole text after the change and not the piece just typed: "ab",
        // then "abc".
        EXPECT_EQ(seen, (std::vector<std::string>{"ab", "abc"}));
        EXPECT_EQ(input->get_text(), "abc");
        EXPECT_EQ(input->get_input_text(), "abc");
        // A password field differs in its type attribute; the value read back above is the plain
        // text in both cases.
        EXPECT_EQ(input->get_rml_element()->GetAttribute<std::string>("type", "text"), visible ? "text" : "password");

        // Setting the text from code changes what both getters return but runs no callback. The
        // "!" typed next lands at the end, giving "new!".
        input->set_text("new");
        EXPECT_EQ(input->get_text(), "new");
        EXPECT_EQ(input->get_input_text(), "new");
        EXPECT_EQ(seen.size(), 2u) << "set by code";
        rml_context->ProcessTextInput("!");
        EXPECT_EQ(seen.back(), "new!");
        root->get_rml_element()->Focus();
        EXPECT_EQ(focus, (std::vector<bool>{true, false}));
        EXPECT_EQ(colour(input, PropertyId::BorderTopColor), themed(ThemeColor::TextA50));
    }
}

// ---- Radio ------------------------------------------------------------------------------------------

class RadioTest : public FormControlTest {
protected:
    Radio* build(int count) {
        Radio* radio = make<Radio>(context, form);
        // The index is set while there are no options yet. Adding the first option selects 0 and
        // discards the 3.
        radio->set_index(3);
        const char* texts[] = {"Low", "Medium", "High", "Ultra"};
        // count may be at most 4, the number of texts.
        for (int i = 0; i < count; ++i) radio->add_option(texts[i]);
        radio->add_index_changed_callback([this](uint32_t i) { picks.push_back(i); });
        radio->add_index_changed_callback([this](uint32_t i) { picks_b.push_back(i); });
        frame();
        return radio;
    }
    static std::vector<int> checked(Radio* r) {
        std::vector<int> out;
        for (size_t i = 0; i < r->get_options().size(); ++i)
            if (r->get_options()[i]->is_style_enabled("checked")) out.push_back(int(i));
        return out;
    }
    // std::get throws if the radio hands back a value of another type, so this also checks the
    // type.
    static uint32_t value(Radio* r) { return std::get<uint32_t>(r->get_input_value()); }
    std::vector<uint32_t> picks, picks_b;
};

TEST_F(RadioTest, TheFirstOptionIsSelectedQuietlyWhateverTheIndexWas) {
    Radio* radio = build(3);
    EXPECT_EQ(value(radio), 0u);
    EXPECT_EQ(checked(radio), std::vector<int>{0});
    EXPECT_TRUE(radio->get_options()[0]->get_is_primary_focus());
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(radio->get_options()[1]->get_type_name(), "LabelRadioOption");
    EXPECT_EQ(text_of(radio->get_options()[1]), "Medium");
}

TEST_F(RadioTest, ClickingSelectsOnceAndTheSelectedOptionOnlyTakesTheFocus) {
    Radio* radio = build(3);
    // Option 0 is already selected, so this click moves the focus to it and reports nothing.
    click(radio->get_options()[0]);
    EXPECT_TRUE(radio->get_options()[0]->is_style_enabled("focus"));
    EXPECT_TRUE(picks.empty());
    click(radio->get_options()[2]);
    EXPECT_EQ(picks, std::vector<uint32_t>{2});
    EXPECT_EQ(picks_b, std::vector<uint32_t>{2});
    EXPECT_EQ(checked(radio), std::vector<int>{2});
    EXPECT_TRUE(radio->get_options()[2]->get_is_primary_focus());
    EXPECT_FALSE(radio->get_options()[0]->get_is_primary_focus());
    EXPECT_EQ(colour(radio->get_options()[2], PropertyId::Color), themed(ThemeColor::White));
    // The focused option's text pulses from frame to frame.
    EXPECT_TRUE(radio->get_options()[2]->is_style_enabled("focus"));
    // The pulse colour depends on the clock, so two fixed times are compared. Each needs a frame
    // of its own, because the colour is written by the queued update.
    clock_now = 0;
    frame();
    const Rml::Colourb first = colour(radio->get_options()[2], PropertyId::Color);
    clock_now = 375'000'000;
    frame();
    EXPECT_NE(colour(radio->get_options()[2], PropertyId::Color), first);
}

TEST_F(RadioTest, IndexesSetByCodeCheckWhatExistsAndKeepTheRest) {
    struct Case {
        ElementValue input;
        uint32_t stored;
        std::vector<int> checked;
    };
    // Fractions are cut, not rounded: 2.9 gives 2. A negative number keeps its low 32 bits, so -1
    // becomes 4294967295, and the saturated 1e30 ends there as well since those bits are all ones.
    // NaN and no value give 0. An index without an option is stored and leaves nothing checked.
    const Case cases[] = {
        {uint32_t{9}, 9, {}},
        {2.9f, 2, {2}},
        {-1.0, 4294967295u, {}},
        {1.5, 1, {1}},
        {std::numeric_limits<double>::quiet_NaN(), 0, {0}},
        {1e30f, 4294967295u, {}},  // saturates to the largest 64-bit number first
        {std::monostate{}, 0, {0}},  // nothing
    };
    Radio* radio = build(3);
    for (const Case& c : cases) {
        // Back to option 0 first, so that the marks of the previous case can't pass for those of
        // this one.
        radio->set_input_value(uint32_t{0});
        radio->set_input_value(c.input);
        EXPECT_EQ(value(radio), c.stored) << c.input.index();
        EXPECT_EQ(checked(radio), c.checked) << c.stored;
    }
    radio->set_index(9);
    EXPECT_EQ(value(radio), 9u);
    EXPECT_EQ(checked(radio), std::vector<int>{});
    EXPECT_TRUE(picks.empty());
}

TEST_F(RadioTest, DisablingTheRadioDisablesEveryOption) {
    Radio* radio = build(3);
    radio->set_enabled(false);
    for (RadioOption* option : radio->get_options()) {
        EXPECT_TRUE(option->is_style_enabled("disabled"));
        EXPECT_EQ(length(option, PropertyId::Opacity), 0.5f);
    }
    // The press comes to a disabled option, which must not take the focus.
    click(radio->get_options()[1]);
    EXPECT_FALSE(radio->get_options()[1]->is_style_enabled("focus"));
}

// ---- Slider -----------------------------------------------------------------------------------------

class SliderTest : public FormControlTest {
protected:
    Slider* build(SliderType type, double min, double max, double step) {
        Slider* slider = make<Slider>(context, form, type);
        slider->set_min_value(min);
        slider->set_max_value(max);
        slider->set_step_value(step);
        slider->add_value_changed_callback([this](double v) { reported.push_back(v); });
        frame();
        return slider;
    }
    // The handle's place as a percentage: 30 in a range of 0 to 100 gives 30, and a value above
    // the range gives 100.
    static float handle_left(Slider* s) { return length(s->get_handle(), PropertyId::Left); }
    std::string label(Slider* s) {
        // The label's text is written by a queued update, so a frame has to run before it is read.
        frame();
        return text_of(s->get_value_label());
    }
    std::vector<double> reported;
};

TEST_F(SliderTest, ValuesSnapToTheStepHalvesAwayFromZero) {
    struct Case {
        double step, in, out;
    };
    // The value is divided by the step, rounded and multiplied back: 7 / 5 = 1.4 gives 1 and so 5,
    // 7.5 / 5 = 1.5 gives 2 and so 10, and -7.5 gives -10. A step of 0 turns snapping off, so 7.3
    // passes unchanged.
    const Case cases[] = {{5, 7, 5}, {5, 7.5, 10}, {5, -7.5, -10}, {5, 2.4, 0}, {0, 7.3, 7.3}, {0.25, 0.3, 0.25}};
    for (const Case& c : cases) {
        Slider* slider = build(SliderType::Decimal, -100, 100, c.step);
        slider->set_value(c.in);
        EXPECT_EQ(slider->get_value(), c.out) << c.step << " " << c.in;
    }
    EXPECT_TRUE(reported.empty());
}

// Ratios beyond 32 bits and empty ranges come straight from mod code: snapped by clamping the
// ratio, with the handle at a real place.
TEST_F(SliderTest, HugeRatiosClampAndAnEmptyRangeKeepsTheHandleAtARealPlace) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double min, max, step, in, out;
        float left;
    };
    // In the first case 1e4 / 1e-6 is 1e10, which is cut to 2147483647 steps and gives about
    // 2147.48. The ratio is clamped, not the value, so infinity ends far above the maximum of 100
    // with the handle held at 100. With minimum and maximum equal there is no width to divide by:
    // values up to 5 put the handle at 0, larger ones at 100.
    const Case cases[] = {
        {0, 1e9, 1e-6, 1e4, 2147483647 * 1e-6, 0.000214748f},
        {-1e9, 0, 1e-6, -1e4, -2147483648.0 * 1e-6, 99.99979f},
        {0, 100, 1, inf, 2147483647.0, 100},
        {0, 100, 1, std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {5, 5, 0, 5, 5, 0},
        {5, 5, 0, 4, 4, 0},
        {5, 5, 0, 6, 6, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in));
        Slider* slider = build(SliderType::Decimal, c.min, c.max, c.step);
        slider->set_value(c.in);
        EXPECT_DOUBLE_EQ(slider->get_value(), c.out);
        EXPECT_FALSE(std::isnan(handle_left(slider)));
        EXPECT_NEAR(handle_left(slider), c.left, 1e-4);
    }
}

TEST_F(SliderTest, LabelsFollowTheType) {
    struct Case {
        SliderType type;
        int32_t precision;
        double value;
        const char* text;
    };
    // Whole-number labels cut the fraction: 49.9 shows 49, and -0.5 shows 0 without a minus sign.
    // A type outside the named ones is shown as a whole number too, and 1e20 stops at the largest
    // 32-bit integer.
    const Case cases[] = {
        {SliderType::Percent, 0, 49.9, "49%"},  {SliderType::Percent, 0, -0.5, "0%"},
        {SliderType::Decimal, 2, 0.5, "0.50"},  {SliderType::Integer, 0, -3.9, "-3"},
        {SliderType(7), 0, 12.7, "12"},         {SliderType::Integer, 0, 1e20, "2147483647"},
        {SliderType::Decimal, 40, 1.0, "1.00000000000000000000000000000"},  // cut to 31 characters
        {SliderType::Decimal, INT32_MAX, 0.5, "0.50000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        // A step of 0 keeps the value from being snapped, so the text depends on the type and the
        // precision alone.
        Slider* slider = build(c.type, 0, 100, 0);
        slider->set_precision(c.precision);
        slider->set_value(c.value);
        EXPECT_EQ(label(slider), c.text) << c.value;
    }
}

TEST_F(SliderTest, AValueAboveTheRangeIsKeptAndRightClampsItAndReports) {
    Slider* slider = build(SliderType::Integer, 0, 100, 0);
    // Nothing has set a value yet; the slider starts at 50.
    EXPECT_EQ(label(slider), "50");
    // Setting by code does not limit the value to the range. Just the handle is held at the end,
    // while the label shows the real value.
    slider->set_value(150);
    EXPECT_EQ(slider->get_value(), 150);
    EXPECT_EQ(handle_left(slider), 100);
    EXPECT_EQ(label(slider), "150");
    ASSERT_TRUE(slider->focus());
    // The step is 0, so the key adds nothing, but it still brings the value into the range. 150
    // becomes 100, which is a change and is reported.
    key(Rml::Input::KI_RIGHT);
    EXPECT_EQ(slider->get_value(), 100);
    EXPECT_EQ(reported, std::vector<double>{100});
    EXPECT_EQ(label(slider), "100");
    // Up and down do not change it.
    key(Rml::Input::KI_UP);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(SliderTest, WithoutAStepTheKeysLeaveAnInRangeValueAndTheFocusAlone) {
    Slider* slider = build(SliderType::Decimal, 0, 100, 0);
    // Gives the focus somewhere to go: if an arrow key were passed on as navigation, the focus
    // check below would find this input instead of the slider.
    TextInput* after = make<TextInput>(context, form, true);
    frame();
    slider->set_value(42.5);
    ASSERT_TRUE(slider->focus());
    for (auto k : {Rml::Input::KI_LEFT, Rml::Input::KI_RIGHT}) key(k);
    EXPECT_EQ(slider->get_value(), 42.5);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(context.get_focused_element(), slider);
    (void)after;
}

TEST_F(SliderTest, SettingTheCurrentValueTouchesNothing) {
    Slider* slider = build(SliderType::Integer, 0, 100, 0);
    slider->set_value(30);
    EXPECT_EQ(label(slider), "30");
    // A mark put in by hand. If setting the same value rewrote the label, the mark would be gone.
    slider->get_value_label()->set_text("mark");
    slider->set_min_value(20);  // stored only
    slider->set_value(30);
    EXPECT_EQ(label(slider), "mark");
    // With the new minimum of 20 a recomputed handle would stand at (30 - 20) / 80, or 12.5
    // percent. It stays at 30 because an equal value returns before the handle is placed.
    EXPECT_FLOAT_EQ(handle_left(slider), 30);
}

TEST_F(SliderTest, PressesOnTheBarAndTheKnobMoveTheValueToThePointer) {
    // The minimum is not a multiple of the step, so a press at the left edge gives 3, and 3 / 5 =
    // 0.6 rounds to one step, 5. Snapping counts from 0 and not from the minimum.
    Slider* slider = build(SliderType::Integer, 3, 20, 5);
    Clickable* track = slider->get_track();
    ASSERT_GT(track->get_client_width(), 100);
    // At the left edge: the minimum, snapped.
    move_to(track->get_absolute_left(), track->get_absolute_top() + 8);
    rml_context->ProcessMouseButtonDown(0, 0);
    rml_context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(slider->get_value(), 5);
    EXPECT_EQ(reported, std::vector<double>{5});
    // The press lands on the track, but the focus goes to the slider, which is the element that
    // handles the arrow keys.
    EXPECT_EQ(context.get_focused_element(), slider);

    // The knob, 16 wide, sits over the value; a press 6 px right of its centre moves the value
    // there, as a press on the bar would, and reports once.
    Slider* wide = build(SliderType::Decimal, 0, 100, 0);
    frame();
    Clickable* knob = wide->get_handle();
    EXPECT_FLOAT_EQ(knob->get_rml_element()->GetBox().GetSize().x, 16);
    const float w = wide->get_track()->get_client_width();
    const float centre = knob->get_absolute_left() + 8;
    EXPECT_NEAR(centre, wide->get_track()->get_absolute_left() + w / 2, 0.5);
    reported.clear();
    // 6 px from the centre is still on the knob, which reaches 8 px to either side. The hover
    // check confirms that the press goes to the knob and not to the bar.
    move_to(centre + 6, knob->get_absolute_top() + 8);
    ASSERT_EQ(rml_context->GetHoverElement(), knob->get_rml_element());
    rml_context->ProcessMouseButtonDown(0, 0);
    ASSERT_EQ(reported.size(), 1u);
    // The pointer's share of the track's width, times the range of 100. The place is rounded as
    // move_to rounds it; without that the result would be off by a fraction of a pixel.
    const double expected = 100.0 * (std::lround(centre + 6) - wide->get_track()->get_absolute_left()) / w;
    EXPECT_NEAR(reported[0], expected, 1e-3);
    // Dragging follows the pointer, clamped to the ends.
    move_to(centre + 1000, 0);
    rml_context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(wide->get_value(), 100);
    EXPECT_EQ(context.get_focused_element(), wide);
}

TEST_F(SliderTest, TheFocusedHandlePulsesAndADisabledOneIsGrey) {
    Slider* slider = build(SliderType::Integer, 0, 100, 0);
    EXPECT_EQ(colour(slider->get_handle(), PropertyId::BackgroundColor), themed(ThemeColor::TextDim));
    ASSERT_TRUE(slider->focus());
    // Time 0 fixes the pulse at a known point, where the handle has exactly the SecondaryL colour.
    clock_now = 0;
    frame();
    EXPECT_EQ(colour(slider->get_handle(), PropertyId::BackgroundColor), themed(ThemeColor::SecondaryL));
    root->get_rml_element()->Focus();
    frame();
    EXPECT_EQ(colour(slider->get_handle(), PropertyId::BackgroundColor), themed(ThemeColor::TextDim));
    slider->set_enabled(false);
    frame();
    EXPECT_EQ(colour(slider->get_handle(), PropertyId::BackgroundColor), themed(ThemeColor::BW25));
    click(slider->get_track(), 50, 8);
    EXPECT_TRUE(reported.empty());
}

// ---- Toggle -----------------------------------------------------------------------------------------

TEST_F(FormControlTest, AClickSlidesTheKnobAt740DpPerSecondEndingOnItsPlace) {
    struct Case {
        ToggleSize size;
        float from, to;
    };
    for (const Case& c : {Case{ToggleSize::Small, 6, 34}, Case{ToggleSize::Large, 8, 80}}) {
        SCOPED_TRACE(c.to);
        Toggle* toggle = make<Toggle>(context, form, c.size);
        std::vector<std::string> calls;
        toggle->add_checked_callback([&](bool on) { calls.push_back(std::string("A") + (on ? "1" : "0")); });
        toggle->add_checked_callback([&](bool on) { calls.push_back(std::string("B") + (on ? "1" : "0")); });
        frame();
        EXPECT_EQ(length(toggle->get_knob(), PropertyId::Left), c.from);
        click(toggle, 20, 10);
        EXPECT_EQ(calls, (std::vector<std::string>{"A1", "B1"}));
        EXPECT_TRUE(toggle->is_checked());
        // The click changes the state and runs the callbacks at once, while the knob waits for the
        // first frame.
        EXPECT_EQ(toggle->get_knob_position(), c.from);
        float previous = c.from;
        int frames = 0;
        // The limit of 100 frames makes a knob that doesn't arrive fail the checks below instead
        // of looping forever.
        for (; frames < 100 && toggle->get_knob_position() != c.to; ++frames) {
            clock_now += 10'000'000;
            frame();
            // 740 dp per second over 10 ms is 7.4 dp, and the last step covers just what is left.
            // The small toggle goes 28 dp: three full steps make 22.2, and a fourth of 5.8 ends
            // it. The large one goes 72 dp and takes ten frames.
            EXPECT_NEAR(toggle->get_knob_position() - previous, std::min(7.4f, c.to - previous), 1e-3);
            previous = toggle->get_knob_position();
        }
        EXPECT_EQ(frames, int(std::ceil((c.to - c.from) / 7.4f)));
        EXPECT_EQ(toggle->get_knob_position(), c.to);
        EXPECT_EQ(length(toggle->get_knob(), PropertyId::Left), c.to);
        // Arrived: no more updates are asked for.
        clock_now += 10'000'000;
        frame();
        EXPECT_EQ(toggle->get_knob_position(), c.to);
        EXPECT_EQ(colour(toggle->get_knob(), PropertyId::BackgroundColor), themed(ThemeColor::Primary));
    }
}

TEST_F(FormControlTest, AFrameLaterThanTheSlideMovesTheKnobStraightToItsPlaceAndAClickReversesMidway) {
    Toggle* toggle = make<Toggle>(context, form, ToggleSize::Small);
    frame();
    click(toggle, 20, 10);
    // A full second would be 740 dp, far more than the 28 there are, so the knob must stop at its
    // end and not run past it.
    clock_now += 1'000'000'000;
    frame();
    EXPECT_EQ(toggle->get_knob_position(), 34);
    click(toggle, 20, 10);  // back, unchecked
    clock_now += 20'000'000;
    frame();
    EXPECT_NEAR(toggle->get_knob_position(), 34 - 14.8f, 1e-3);
    // 20 ms back took the knob from 34 to 19.2. The new slide starts there and not at an end, so
    // 10 ms later it stands at 26.6.
    click(toggle, 20, 10);  // checked again, from where the knob stands
    clock_now += 10'000'000;
    frame();
    EXPECT_NEAR(toggle->get_knob_position(), 34 - 7.4f, 1e-3);
}

TEST_F(FormControlTest, SetCheckedPlacesTheKnobAtOnceWithoutCallbacks) {
    Toggle* toggle = make<Toggle>(context, form, ToggleSize::Small);
    int calls = 0;
    toggle->add_checked_callback([&](bool) { calls++; });
    frame();
    // No frame runs before the checks, so the knob's place and the colours must be written by the
    // call itself, without a slide.
    toggle->set_checked(true);
    EXPECT_EQ(toggle->get_knob_position(), 34);
    EXPECT_EQ(length(toggle->get_knob(), PropertyId::Left), 34);
    EXPECT_TRUE(toggle->is_style_enabled("checked"));
    EXPECT_EQ(colour(toggle->get_frame(), PropertyId::BorderTopColor), themed(ThemeColor::Primary));
    toggle->set_checked(true);
    EXPECT_EQ(calls, 0);
}

TEST_F(FormControlTest, DisabledToggleShowsHalfAlphaTakesNoFocusAndIgnoresHoverAndClicks) {
    Toggle* toggle = make<Toggle>(context, form, ToggleSize::Small);
    int calls = 0;
    toggle->add_checked_callback([&](bool) { calls++; });
    frame();
    toggle->set_enabled(false);
    // Read without a frame in between, so set_enabled has to recolour the border, frame and knob
    // itself.
    EXPECT_EQ(colour(toggle, PropertyId::BorderTopColor), themed(ThemeColor::BW50, 128));
    EXPECT_EQ(colour(toggle->get_frame(), PropertyId::BorderTopColor), themed(ThemeColor::BW50, 128));
    EXPECT_EQ(colour(toggle->get_knob(), PropertyId::BackgroundColor), themed(ThemeColor::TextDim, 128));
    frame();
    EXPECT_FALSE(toggle->focus());
    click(toggle, 20, 10);
    EXPECT_FALSE(toggle->is_style_enabled("hover"));
    EXPECT_FALSE(toggle->is_checked());
    EXPECT_EQ(calls, 0);
    // Checked and disabled: the checked colours at half alpha.
    toggle->set_checked(true);
    EXPECT_EQ(colour(toggle->get_knob(), PropertyId::BackgroundColor), themed(ThemeColor::PrimaryD, 128));
}

TEST_F(FormControlTest, IconToggleSwapsItsIconOpacitiesAsSoonAsAClickChangesTheState) {
    IconToggle* toggle = make<IconToggle>(context, form, "icons/Cont.svg", "icons/Keyboard.svg", ToggleSize::Large);
    frame();
    EXPECT_EQ(length(toggle->get_unchecked_icon(), PropertyId::Opacity), 1.0f);
    EXPECT_EQ(length(toggle->get_checked_icon(), PropertyId::Opacity), 0.5f);
    EXPECT_EQ(length(toggle->get_unchecked_icon(), PropertyId::Width), 40);
    EXPECT_EQ(length(toggle->get_checked_icon(), PropertyId::Right), 16);
    EXPECT_EQ(colour(toggle->get_knob(), PropertyId::BackgroundColor), themed(ThemeColor::Secondary));
    click(toggle, 20, 10);
    // 8 is the large knob's unchecked place. The icons follow the state and not the knob, so they
    // have swapped before the slide begins.
    EXPECT_EQ(toggle->get_knob_position(), 8) << "the knob has not moved yet";
    EXPECT_EQ(length(toggle->get_unchecked_icon(), PropertyId::Opacity), 0.5f);
    EXPECT_EQ(length(toggle->get_checked_icon(), PropertyId::Opacity), 1.0f);
    EXPECT_EQ(toggle->get_type_name(), "IconToggle");
}

} // namespace
