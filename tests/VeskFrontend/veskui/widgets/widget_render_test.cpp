/*
 * Renders a row of buttons through an interface that records draw calls, then checks the colours
 * and positions of what was drawn. The test fixes the clock, builds and lays out the row, focuses
 * one button and applies pending updates before it records a single frame. Draws are matched to
 * buttons by their horizontal extent, so the buttons must stay in one row and apart from one
 * another.
 */
#include "../core/ui_fixture.h"

#include "veskui/button.h"
#include "veskui/container.h"
#include "veskui/theme.h"

#include "zentil/clock.h"

using namespace veskui;

namespace {

// Returns a constant, so the pulsing ring has the same colour however long the test takes. The
// ring check expects opaque Secondary at this time value.
int64_t at_mid_pulse() { return 375'000'000; }

class WidgetRenderTest : public UiTest {
protected:
    // Runs even when an ASSERT has ended the test early, so the fixed clock is not left behind for
    // later tests.
    void TearDown() override {
        zentil::set_clock_source(nullptr);
        UiTest::TearDown();
    }
    // Takes red, green and blue from the theme entry and replaces its alpha, so one enumerator
    // serves for a border at 204 and a background at 13.
    static Rml::Colourb themed(ThemeColor c, int alpha) {
        const Color t = get_theme_color(static_cast<uint32_t>(c));
        return Rml::Colourb(t.r, t.g, t.b, Rml::byte(alpha));
    }
};

TEST_F(WidgetRenderTest, ButtonsDrawTheirThemeColoursAndTheFocusRingOutsideTheButton) {
    zentil::set_clock_source(at_mid_pulse);
    const ContextId context = open_shown_context();
    Container* row = create_element<Container>(context, context.get_root_element(), FlexDirection::Row,
                                               JustifyContent::FlexStart, 0u);
    // The gap is wider than the 5.5 px by which a ring extends past its button, so a ring does not
    // reach the next button and the horizontal matching below stays unambiguous.
    row->set_gap(20, Unit::Px);
    struct Drawn {
        ButtonStyle style;
        ThemeColor colour;
        int border_alpha, background_alpha;
    };
    const Drawn styles[] = {
        {ButtonStyle::Primary, ThemeColor::Primary, 204, 13},   {ButtonStyle::Secondary, ThemeColor::Secondary, 204, 13},
        {ButtonStyle::Elevated, ThemeColor::Elevated, 204, 13}, {ButtonStyle::Success, ThemeColor::Success, 204, 13},
        {ButtonStyle::Warning, ThemeColor::Warning, 204, 13},   {ButtonStyle::Danger, ThemeColor::Danger, 204, 13},
    };
    std::vector<Button*> buttons;
    for (const Drawn& d : styles) buttons.push_back(create_element<Button>(context, row, "B", d.style, 48));
    Button* flat = create_element<Button>(context, row, "F", ButtonStyle::Flat, 48);
    Button* focused = create_element<Button>(context, row, "Focus", ButtonStyle::Primary, 48);
    rml_context->Update();
    ASSERT_TRUE(focused->focus());
    context.process_updates(); // new elements' first Update: the focus ring takes the pulse colour
    rml_context->Update();
    // Drops what was recorded earlier, so the checks see the draws of one frame, rendered after
    // the focus colour was applied.
    recorder.draws.clear();
    rml_context->Render();

    for (size_t i = 0; i < buttons.size(); ++i) {
        Rml::Element* e = buttons[i]->get_rml_element();
        const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
        const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
        ASSERT_GT(size.x, 0) << i;
        EXPECT_FLOAT_EQ(size.y, 45.8f) << i;
        // Border and background may come in separate draws, so the flags collect over the whole
        // loop. The 0.01 px margin absorbs float rounding.
        bool border = false, background = false;
        for (const auto& draw : recorder.draws) {
            const bool inside = draw.Min().x >= at.x - 0.01f && draw.Max().x <= at.x + size.x + 0.01f;
            if (!inside) continue;
            border |= draw.HasColour(themed(styles[i].colour, styles[i].border_alpha));
            // Rounded corners: more than the four corners of a plain box.
            background |= draw.HasColour(themed(styles[i].colour, styles[i].background_alpha)) && draw.vertices.size() > 4;
        }
        EXPECT_TRUE(border) << "border of button " << i;
        EXPECT_TRUE(background) << "rounded background of button " << i;
        EXPECT_FLOAT_EQ(e->GetComputedValues().border_top_left_radius(), 12.0f);
    }
    // A flat button at rest draws no box of its own colour.
    const Rml::Vector2f flat_at = flat->get_rml_element()->GetAbsoluteOffset(Rml::BoxArea::Border);
    for (const auto& draw : recorder.draws) {
        if (draw.Min().x >= flat_at.x - 0.01f && draw.Max().x <= flat_at.x + 40) {
            EXPECT_FALSE(draw.HasColour(themed(ThemeColor::Elevated, 26)));
        }
    }

    // The ring of the focused button pulses (Secondary at mid-period) and lies 5.5 px (4b + 2b
    // outside the padding box, less the button's own border b) outside the button.
    const std::vector<const RecordingRenderInterface::Draw*> ring = recorder.WithColour(themed(ThemeColor::Secondary, 255));
    // Besides catching a missing ring, this guarantees that the loop below replaces the extreme
    // starting values of low and high, from which it grows one bounding box around the ring's
    // draws.
    ASSERT_FALSE(ring.empty());
    Rml::Element* e = focused->get_rml_element();
    const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
    Rml::Vector2f low(1e9f, 1e9f), high(-1e9f, -1e9f);
    for (const auto* d : ring) {
        low = {std::min(low.x, d->Min().x), std::min(low.y, d->Min().y)};
        high = {std::max(high.x, d->Max().x), std::max(high.y, d->Max().y)};
    }
    // With b = 1.1 px, 4b + 2b - b = 5.5. The tolerance accepts 4.9 to 6.1 px, so a ring at 6b =
    // 6.6 px, without the border deducted, would fail.
    EXPECT_NEAR(low.x, at.x - 5.5f, 0.6f);
    EXPECT_NEAR(low.y, at.y - 5.5f, 0.6f);
    EXPECT_NEAR(high.x, at.x + size.x + 5.5f, 0.6f);
    EXPECT_NEAR(high.y, at.y + size.y + 5.5f, 0.6f);
    // The other buttons' rings stay invisible.
    for (Button* b : buttons) {
        const Rml::Vector2f other = b->get_rml_element()->GetAbsoluteOffset(Rml::BoxArea::Border);
        // A ring around another button would start 5.5 px to its left and end past its right edge,
        // which meets both conditions.
        for (const auto* d : ring) EXPECT_FALSE(d->Min().x < other.x && d->Max().x > other.x + 10);
    }
}

} // namespace
