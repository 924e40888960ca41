/*
 * Builds each basic widget in a shown context and reads back the style properties found on its
 * RmlUi element. Hovers and clicks are sent straight to the element, so handlers run without
 * pointer coordinates. Expected colours come from the current theme with a literal alpha, while
 * sizes are written out as numbers. Steps that depend on applied text, computed style or focus run
 * an update first. The pulse tests swap the clock for one shared variable, so a colour can be
 * checked at an exact time.
 */
#include "../core/ui_fixture.h"

#include "veskui/button.h"
#include "veskui/container.h"
#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

#include "zentil/clock.h"

using namespace veskui;
using Rml::PropertyId;

namespace {

class WidgetTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        context = open_shown_context();
        root = context.get_root_element();
    }
    // Gives only what is set for the element itself, without inherited or default values. Null
    // therefore means that the widget did not set the property, which several tests check for.
    static const Rml::Property* local(Element* e, PropertyId id) { return e->get_rml_element()->GetLocalProperty(id); }
    static float length(Element* e, PropertyId id) {
        const Rml::Property* p = local(e, id);
        // Returns -1 for a property that is not set. The unit is dropped, so a test that cares
        // about it has to read the property itself.
        return p ? p->Get<float>() : -1.0f;
    }
    static Rml::Colourb colour(Element* e, PropertyId id) {
        const Rml::Property* p = local(e, id);
        // An odd colour stands for "not set", so a missing property fails the comparison and does
        // not pass as black or transparent.
        return p ? p->Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
    }
    // A negative alpha keeps the theme's own alpha. A value from 0 to 255 replaces it, as in
    // themed(ThemeColor::Primary, 204).
    static Rml::Colourb themed(ThemeColor c, int alpha = -1) {
        const Color t = get_theme_color(static_cast<uint32_t>(c));
        return Rml::Colourb(t.r, t.g, t.b, alpha < 0 ? t.a : Rml::byte(alpha));
    }
    // The pointer enters an element (the event RmlUi sends).
    static void hover(Element* e) { e->get_rml_element()->DispatchEvent("mouseover", {}); }
    static void click(Element* e) { e->get_rml_element()->DispatchEvent("click", {}); }

    ContextId context = ContextId::null();
    Document* root = nullptr;
};

// ---- Label ------------------------------------------------------------------------------------------

TEST_F(WidgetTest, LabelStylesPickTheirTypographyPresets) {
    // Presets 6, 7, 4 and 2 (2 and 3 differ only in letter spacing).
    struct Row {
        uint32_t style;
        float font_size, letter_spacing;
    };
    // Styles 0 to 3 have a preset. 4 and 77 lie outside the table and set neither property, so
    // both lengths come back as -1, yet the label is still made.
    const Row rows[] = {{0, 18, 2.52f}, {1, 20, 0}, {2, 28, 3.08f}, {3, 36, 2.52f}, {4, -1, -1}, {77, -1, -1}};
    for (auto [style, font_size, letter_spacing] : rows) {
        Label* label = make<Label>(context, root, "text", LabelStyle(style));
        EXPECT_EQ(length(label, PropertyId::FontSize), font_size) << style;
        EXPECT_NEAR(length(label, PropertyId::LetterSpacing), letter_spacing, 1e-6) << style;
        EXPECT_EQ(label->get_type_name(), "Label");
    }
    // A plain integer picks the constructor that takes a preset number. As a LabelStyle, 0 would
    // have given size 18 and not 68.
    Label* preset = make<Label>(context, root, "huge", 0);
    EXPECT_EQ(length(preset, PropertyId::FontSize), 68);
    EXPECT_NEAR(length(preset, PropertyId::LetterSpacing), 4.76f, 1e-6);
    // The text child is looked up only after the pending updates have run.
    context.process_updates();
    auto* text = dynamic_cast<Rml::ElementText*>(preset->get_rml_element()->GetFirstChild());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "huge");
}

// ---- Button -----------------------------------------------------------------------------------------

TEST_F(WidgetTest, ButtonSizes) {
    struct Row {
        int size;
        float padding, height, label_font;
    };
    // The height is the size less 2.2, so 32 gives 29.8 and 72 gives 69.8. Size 40 matches none of
    // the other rows: it takes the padding and label font of 72 but keeps a height of its own,
    // 37.8.
    const Row rows[] = {{32, 9.8f, 29.8f, 18}, {48, 9.8f, 45.8f, 20}, {72, 21.8f, 69.8f, 28}, {40, 21.8f, 37.8f, 28}};
    for (const Row& r : rows) {
        Button* button = make<Button>(context, root, "Go", ButtonStyle::Primary, r.size);
        // Compared with a tolerance because a value such as 9.8 has no exact float form; the
        // whole-number font sizes are compared exactly.
        EXPECT_NEAR(length(button, PropertyId::PaddingLeft), r.padding, 1e-5) << r.size;
        EXPECT_NEAR(length(button, PropertyId::PaddingRight), r.padding, 1e-5) << r.size;
        EXPECT_EQ(local(button, PropertyId::PaddingLeft)->unit, Rml::Unit::DP);
        for (PropertyId id : {PropertyId::Height, PropertyId::MinHeight, PropertyId::MaxHeight})
            EXPECT_NEAR(length(button, id), r.height, 1e-5) << r.size;
        EXPECT_EQ(length(button->label, PropertyId::FontSize), r.label_font) << r.size;
        EXPECT_NEAR(length(button, PropertyId::BorderTopLeftRadius), 12, 1e-6);
        // rfind with position 0 can only match at the start, so this checks that the id begins
        // with "Button-".
        EXPECT_EQ(button->get_id().rfind("Button-", 0), 0u);
    }
}

TEST_F(WidgetTest, ButtonColoursForEachStateAndTheDisabledLooks) {
    Button* button = make<Button>(context, root, "Go", ButtonStyle::Primary, 72);
    context.process_updates();
    // At rest the border has alpha 204 and the background 13. Hovering raises them to 255 and 77
    // in the same theme colour.
    EXPECT_EQ(colour(button, PropertyId::BorderTopColor), themed(ThemeColor::Primary, 204));
    EXPECT_EQ(colour(button, PropertyId::BackgroundColor), themed(ThemeColor::Primary, 13));
    hover(button);
    EXPECT_EQ(colour(button, PropertyId::BorderLeftColor), themed(ThemeColor::Primary, 255));
    EXPECT_EQ(colour(button, PropertyId::BackgroundColor), themed(ThemeColor::Primary, 77));

    // Disabled while the pointer is already over it: the hover-and-disabled look.
    button->set_enabled(false);
    // Disabling divides the alphas of the current state by four with a shift: 255 >> 2 is 63 and
    // 77 >> 2 is 19.
    EXPECT_EQ(colour(button, PropertyId::BorderTopColor), themed(ThemeColor::Primary, 255 >> 2));
    EXPECT_EQ(colour(button, PropertyId::BackgroundColor), themed(ThemeColor::Primary, 77 >> 2));
    EXPECT_EQ(colour(button, PropertyId::Color), themed(ThemeColor::Text, 128));

    // A disabled button the pointer enters afresh keeps "hover" off: the disabled look.
    Button* other = make<Button>(context, root, "Other", ButtonStyle::Primary, 72);
    other->set_enabled(false);
    hover(other);
    EXPECT_FALSE(other->is_style_enabled("hover"));
    // Here the resting alphas are divided, since hover never came on: 204 >> 2 is 51 and 13 >> 2
    // is 3. The text colour tells the two looks apart too, TextDim here and Text above.
    EXPECT_EQ(colour(other, PropertyId::BorderTopColor), themed(ThemeColor::Primary, 204 >> 2));
    EXPECT_EQ(colour(other, PropertyId::BackgroundColor), themed(ThemeColor::Primary, 13 >> 2));
    EXPECT_EQ(colour(other, PropertyId::Color), themed(ThemeColor::TextDim, 128));
}

TEST_F(WidgetTest, ADisabledButtonRunsNothingAndEnablingRestoresPointerAndFocus) {
    Button* button = make<Button>(context, root, "Go");
    std::vector<int> ran;
    button->add_pressed_callback([&] { ran.push_back(1); });
    button->add_pressed_callback([&] { ran.push_back(2); });
    click(button);
    // Callbacks run in the order in which they were added.
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    button->set_enabled(false);
    click(button);
    // The count stays at the 2 from the first click, so neither callback ran.
    EXPECT_EQ(ran.size(), 2u);
    // The cursor is set to an empty value and not removed, so the property can still be read here.
    // Focus 0 is RmlUi's "none" and 1 is "auto".
    EXPECT_EQ(local(button, PropertyId::Cursor)->Get<Rml::String>(), "");
    EXPECT_EQ(local(button, PropertyId::Focus)->Get<int>(), 0);
    button->set_enabled(true);
    EXPECT_EQ(local(button, PropertyId::Cursor)->Get<Rml::String>(), "pointer");
    EXPECT_EQ(local(button, PropertyId::Focus)->Get<int>(), 1);
    // RmlUi works out computed styles in Update, so the restored focus property has to pass
    // through it before the focus state is read.
    rml_context->Update();
    EXPECT_EQ(button->get_focus_state(), 1u);
    click(button);
    // Two callbacks for each of the two clicks that counted make 4.
    EXPECT_EQ(ran.size(), 4u);
}

TEST_F(WidgetTest, FlatButtonsAreTransparentAtRestAndElevatedWhenActive) {
    Button* flat = make<Button>(context, root, "Flat", ButtonStyle::Flat, 48);
    // Transparent means the Elevated colour with alpha 0, not a missing property. Becoming active
    // then only changes the alpha.
    EXPECT_EQ(colour(flat, PropertyId::BorderTopColor), themed(ThemeColor::Elevated, 0));
    EXPECT_EQ(colour(flat, PropertyId::BackgroundColor), themed(ThemeColor::Elevated, 0));
    hover(flat);
    EXPECT_EQ(colour(flat, PropertyId::BackgroundColor), themed(ThemeColor::Elevated, 26));
    EXPECT_EQ(colour(flat, PropertyId::BorderBottomColor), themed(ThemeColor::Elevated, 26));
    flat->get_rml_element()->DispatchEvent("mouseout", {});
    EXPECT_EQ(colour(flat, PropertyId::BackgroundColor), themed(ThemeColor::Elevated, 0));
    // RmlUi refuses focus by looking at the computed style, so the new button needs an update
    // before focus() can succeed.
    rml_context->Update();
    ASSERT_TRUE(flat->focus());
    // Focus alone gives the same alpha of 26 as the pointer did, although the pointer has already
    // left.
    EXPECT_EQ(colour(flat, PropertyId::BackgroundColor), themed(ThemeColor::Elevated, 26));

    Button* elevated = make<Button>(context, root, "Up", ButtonStyle::Elevated, 48);
    EXPECT_EQ(colour(elevated, PropertyId::BorderTopColor), themed(ThemeColor::Elevated, 204));
    EXPECT_EQ(colour(elevated, PropertyId::BackgroundColor), themed(ThemeColor::Elevated, 13));
}

TEST_F(WidgetTest, AStyleOutsideTheTableHasNoColoursOrStateStyles) {
    // The cast makes a style value with no entry in the colour table. The button must still be
    // built and must take events without looking up a colour.
    Button* odd = make<Button>(context, root, "Odd", ButtonStyle(7), 48);
    EXPECT_EQ(local(odd, PropertyId::BorderTopColor), nullptr);
    EXPECT_EQ(local(odd, PropertyId::BackgroundColor), nullptr);
    hover(odd);
    odd->set_enabled(false);
    // Neither hovering nor disabling may add a background, since there is no base colour to derive
    // one from.
    EXPECT_EQ(local(odd, PropertyId::BackgroundColor), nullptr);
    EXPECT_EQ(colour(odd, PropertyId::Color), themed(ThemeColor::Text)) << "no state style applies";
    Button* primary = make<Button>(context, root, "P", ButtonStyle::Primary, 48);
    primary->set_style(ButtonStyle(9));
    // An unknown style leaves the Primary colours in place. The next valid style, Danger, replaces
    // them as usual.
    EXPECT_EQ(colour(primary, PropertyId::BackgroundColor), themed(ThemeColor::Primary, 13)) << "only the value changes";
    primary->set_style(ButtonStyle::Danger);
    EXPECT_EQ(colour(primary, PropertyId::BackgroundColor), themed(ThemeColor::Danger, 13));
}

TEST_F(WidgetTest, ButtonTextGoesToItsLabel) {
    Button* button = make<Button>(context, root, "Before");
    button->set_text("After & more");
    context.process_updates();
    auto* text = dynamic_cast<Rml::ElementText*>(button->label->get_rml_element()->GetFirstChild());
    ASSERT_NE(text, nullptr);
    // The ampersand has to arrive as typed, so the text is not read as markup on its way to the
    // label.
    EXPECT_EQ(text->GetText(), "After & more");
}

// ---- IconButton -------------------------------------------------------------------------------------

TEST_F(WidgetTest, IconButtonIsACircleWithASizedIcon) {
    // 64 matches none of the other sizes and gets the same 32 icon as 56.
    const std::pair<int, float> icon_sizes[] = {{20, 16}, {32, 24}, {56, 32}, {72, 40}, {64, 32}};
    for (auto [size, icon] : icon_sizes) {
        IconButton* button = make<IconButton>(context, root, "icons/Plus.svg", ButtonStyle::Secondary, size);
        // The box is the size less 2.2, so 56 gives 53.8. A corner radius of half of that, 26.9,
        // is what turns the square into a circle.
        const float f = static_cast<float>(size) - 2.2f;
        EXPECT_NEAR(length(button, PropertyId::Width), f, 1e-5) << size;
        EXPECT_NEAR(length(button, PropertyId::MaxHeight), f, 1e-5) << size;
        EXPECT_NEAR(length(button, PropertyId::BorderBottomRightRadius), f / 2, 1e-5) << size;
        EXPECT_EQ(length(button->icon, PropertyId::Width), icon) << size;
        EXPECT_EQ(button->icon->get_rml_element()->GetAttribute<Rml::String>("src", ""), "icons/Plus.svg");
    }
}

TEST_F(WidgetTest, IconButtonIconBrightensWhileHoveredOrFocusedAndDimsWhenDisabled) {
    IconButton* button = make<IconButton>(context, root, "icons/Plus.svg", ButtonStyle::Elevated, 56);
    EXPECT_EQ(colour(button->icon, PropertyId::Color), themed(ThemeColor::TextDim));
    hover(button);
    EXPECT_EQ(colour(button->icon, PropertyId::Color), themed(ThemeColor::Text));
    // The pointer leaves before focus is tested, so the bright colour further down can only come
    // from the focus.
    button->get_rml_element()->DispatchEvent("mouseout", {});
    EXPECT_EQ(colour(button->icon, PropertyId::Color), themed(ThemeColor::TextDim));
    rml_context->Update();
    ASSERT_TRUE(button->focus());
    EXPECT_EQ(colour(button->icon, PropertyId::Color), themed(ThemeColor::Text));
    button->set_enabled(false);
    // The button still had the focus when it was disabled, so the disabled look has to win over
    // the focused one.
    EXPECT_EQ(colour(button->icon, PropertyId::Color), themed(ThemeColor::TextDim));
    EXPECT_FLOAT_EQ(local(button, PropertyId::Opacity)->Get<float>(), 0.5f);
    // The background keeps alpha 26 and is not divided down to 26 >> 2 = 6 as on a Button. The
    // opacity of 0.5 dims the whole widget in its place.
    EXPECT_EQ(colour(button, PropertyId::BackgroundColor), themed(ThemeColor::Elevated, 26)) << "no disabled colours";
    button->set_enabled(true);
    EXPECT_FLOAT_EQ(local(button, PropertyId::Opacity)->Get<float>(), 1.0f);
}

// ---- pulse and borders ------------------------------------------------------------------------------

int64_t fake_now = 0;
// A free function, because the clock source outlives the scope of a local. The time is in
// nanoseconds and moves only when a test sets fake_now.
int64_t fake_clock() { return fake_now; }

// Puts the clock back in TearDown, which gtest runs even when an ASSERT ends the test early, so
// that later tests do not read a time that stands still.
class PulseTest : public WidgetTest {
protected:
    void TearDown() override {
        zentil::set_clock_source(nullptr);
        WidgetTest::TearDown();
    }
};

TEST_F(PulseTest, PulseRunsFromSecondaryLToSecondaryAndBack) {
    zentil::set_clock_source(fake_clock);
    const Color light = get_theme_color(static_cast<uint32_t>(ThemeColor::SecondaryL));
    const Color dark = get_theme_color(static_cast<uint32_t>(ThemeColor::Secondary));
    // One period lasts 750 ms. The light colour is at its start and end (0, 750, 1500) and the
    // dark one in the middle (375, 1125).
    const std::pair<int64_t, Color> rows[] = {{0, light}, {750, light}, {1500, light}, {375, dark}, {1125, dark}};
    for (auto [ms, expected] : rows) {
        // Adds all but one nanosecond of the next millisecond. The part below a millisecond must
        // be cut off, since rounding would turn 375 into 376 and miss the exact end colour.
        fake_now = ms * 1'000'000 + 999'999;
        EXPECT_EQ(get_pulse_color(750), expected) << ms;
    }
    // 187 ms is about halfway from the light end at 0 to the dark end at 375, so green must lie
    // strictly between the two.
    fake_now = 187'000'000;
    const Color half = get_pulse_color(750);
    EXPECT_GT(half.g, dark.g);
    EXPECT_LT(half.g, light.g);
    EXPECT_EQ(lerp_color({0, 0, 0, 0}, {255, 255, 255, 255}, 1.0f), (Color{255, 255, 255, 255}));
    // One channel rises and one falls, 10 to 20 gives 15 and 200 to 100 gives 150, so a negative
    // difference must not wrap around.
    EXPECT_EQ(lerp_color({10, 200, 0, 0}, {20, 100, 0, 0}, 0.5f), (Color{15, 150, 0, 0}));
}

TEST_F(PulseTest, FocusBorderPulsesOnlyWhileItsParentHasFocus) {
    zentil::set_clock_source(fake_clock);
    // 375 ms is the dark end of a 750 ms pulse, so the focused ring must show exactly Secondary
    // and no blend.
    fake_now = 375'000'000;
    Container* box = make<Container>(context, root, FlexDirection::Row, JustifyContent::Center, 0u);
    FocusBorder* ring = make<FocusBorder>(context, box, false);
    EXPECT_EQ(ring->get_type_name(), "FocusBorder");
    // Made with false, the ring lies outside its parent: 4 * 1.1 gives a left offset of -4.4.
    EXPECT_NEAR(length(ring, PropertyId::Left), -4 * 1.1f, 1e-5);
    EXPECT_EQ(local(ring, PropertyId::Position)->Get<int>(), static_cast<int>(Rml::Style::Position::Absolute));
    // Several frames in a row, to show that the ring stays at alpha 0 while the clock already
    // stands where the pulse would be visible.
    for (int frame = 0; frame < 3; ++frame) {
        context.process_updates();
        EXPECT_EQ(colour(ring, PropertyId::BorderTopColor), themed(ThemeColor::PrimaryL, 0)) << frame;
    }
    // Only the parent's "focus" style is switched, without real focus. The ring notices it at the
    // next update.
    box->set_style_enabled("focus", true);
    context.process_updates();
    EXPECT_EQ(colour(ring, PropertyId::BorderTopColor), themed(ThemeColor::Secondary)) << "updated every frame";
    box->set_style_enabled("focus", false);
    context.process_updates();
    EXPECT_EQ(colour(ring, PropertyId::BorderTopColor), themed(ThemeColor::PrimaryL, 0));

    // Made with true, the border lies within the parent, so its top offset is positive.
    PseudoBorder* inside = make<PseudoBorder>(context, box, true, 0.0f, 5.0f);
    EXPECT_NEAR(length(inside, PropertyId::BorderTopWidth), 1.1f, 1e-6);
    EXPECT_NEAR(length(inside, PropertyId::Top), 1.1f, 1e-6);
}

// ---- containers -------------------------------------------------------------------------------------

TEST_F(WidgetTest, ScrollContainersScrollAlongTheirAxisOnly) {
    struct Row {
        uint32_t direction;
        bool scroll_x, scroll_y;
    };
    // Direction 0 scrolls sideways and 1 up and down. 2 is outside both and gets no overflow or
    // maximum size, but it still has the three sizes of 100.
    for (const Row& r : {Row{0, true, false}, Row{1, false, true}, Row{2, false, false}}) {
        ScrollContainer* scroll = make<ScrollContainer>(context, root, ScrollDirection(r.direction));
        EXPECT_EQ(length(scroll, PropertyId::Width), 100) << r.direction;
        EXPECT_EQ(length(scroll, PropertyId::Height), 100) << r.direction;
        EXPECT_EQ(length(scroll, PropertyId::FlexBasis), 100) << r.direction;
        EXPECT_EQ(local(scroll, PropertyId::OverflowX) != nullptr, r.scroll_x) << r.direction;
        EXPECT_EQ(local(scroll, PropertyId::OverflowY) != nullptr, r.scroll_y) << r.direction;
        // The maximum size is set only on the axis that scrolls, together with the overflow.
        EXPECT_EQ(local(scroll, PropertyId::MaxWidth) != nullptr, r.scroll_x) << r.direction;
        EXPECT_EQ(local(scroll, PropertyId::MaxHeight) != nullptr, r.scroll_y) << r.direction;
    }
    Container* row = make<Container>(context, root, FlexDirection::Column, JustifyContent::SpaceBetween,
                                     mask({EventType::Click}));
    // RmlUi stores keyword properties as integers, so the enum value is cast for the comparison.
    EXPECT_EQ(local(row, PropertyId::FlexDirection)->Get<int>(), static_cast<int>(Rml::Style::FlexDirection::Column));
    EXPECT_EQ(local(row, PropertyId::Display)->Get<int>(), static_cast<int>(Rml::Style::Display::Flex));
    Image* image = make<Image>(context, root, "pictures/a.png");
    // The type name differs from the class name, so code that looks for the type has to use
    // "ImageView".
    EXPECT_EQ(image->get_type_name(), "ImageView");
    EXPECT_EQ(image->get_rml_element()->GetTagName(), "img");
}

} // namespace
