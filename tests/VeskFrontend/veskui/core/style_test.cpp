/*
 * Pins down how the style setters turn their arguments into RmlUi properties and how those
 * properties are read back. Most checks run on a free-standing Style and inspect its property map,
 * its display number or its transform, so no layout is involved. A fixture with an open context
 * supplies a real div where an element is needed: as a navigation target, and to show that a
 * setter on an Element also reaches the Rml element behind it. The tables include enum values cast
 * from out-of-range integers, because some setters fall back to a default on these and others
 * write nothing.
 */
#include "ui_fixture.h"

#include "veskui/style.h"

using namespace veskui;
using Rml::PropertyId;

namespace {

// Gives each test a shown context with one div under its root. The base set-up runs first, then
// the context is opened, then the div is created in it, since each step uses the result of the one
// before.
class StyleTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        context = open_shown_context();
        target = context.create_element(context.get_root_element(), 0, "div", false);
    }
    ContextId context = ContextId::null();
    Element* target = nullptr;
};

// One expected entry of a Style's property map. A setter that writes four sides needs four of
// these.
struct Written {
    PropertyId id;
    Rml::Property property;
};

// Takes the keyword as a bare number, so the tables fix the numeric value that reaches RmlUi and
// not just the enum name on the veskui side.
Rml::Property kw(int value) { return Rml::Property(value, Rml::Unit::KEYWORD); }
Rml::Property len(float value, Rml::Unit unit) { return Rml::Property(value, unit); }
// Each channel is narrowed to a byte, so expected colours must be given as 0 to 255.
Rml::Property rgba(int r, int g, int b, int a) {
    return Rml::Property(Rml::Colourb(Rml::byte(r), Rml::byte(g), Rml::byte(b), Rml::byte(a)), Rml::Unit::COLOUR);
}
Rml::Property str(const std::string& s) { return Rml::Property(Rml::String(s), Rml::Unit::STRING); }

// Runs each setter on an empty Style and compares the whole map, so an extra property fails a case
// just as a missing one does.
TEST_F(StyleTest, SettersWriteTheseProperties) {
    struct Case {
        const char* name;
        std::function<void(Style&)> set;
        std::vector<Written> written; // empty: nothing written
    };
    // Navigation to an element is stored as a string made of a hash sign and the element's id, so
    // the expected text depends on the id the fixture's div was given.
    const std::string nav_target = "#" + target->get_id();
    // Out-of-range values follow the setter. Display 20 becomes 1, and justify 9, overflow 7 and
    // tab index 2 become 0, while position 2, flex direction 4, font style 2, pointer events 2,
    // cursor 2 and nav direction 4 write nothing. Numbers wider than their field lose the high
    // bits: weight 0x10000 + 700 is stored as 700 and theme alpha 256 as 0. Theme alpha -1 is
    // different, as it leaves the theme colour at its own 255.
    const Case cases[] = {
        {"width 50 %", [](Style& s) { s.set_width(50, Unit::Percent); }, {{PropertyId::Width, len(50, Rml::Unit::PERCENT)}}},
        {"width 50 unit 7", [](Style& s) { s.set_width(50, Unit(7)); }, {{PropertyId::Width, len(50, Rml::Unit::UNKNOWN)}}},
        {"padding 2 dp", [](Style& s) { s.set_padding(2, Unit::Dp); },
         {{PropertyId::PaddingTop, len(2, Rml::Unit::DP)}, {PropertyId::PaddingRight, len(2, Rml::Unit::DP)},
          {PropertyId::PaddingBottom, len(2, Rml::Unit::DP)}, {PropertyId::PaddingLeft, len(2, Rml::Unit::DP)}}},
        {"margin auto", [](Style& s) { s.set_margin_auto(); },
         {{PropertyId::MarginTop, kw(0)}, {PropertyId::MarginRight, kw(0)}, {PropertyId::MarginBottom, kw(0)},
          {PropertyId::MarginLeft, kw(0)}}},
        {"flex 1 0", [](Style& s) { s.set_flex(1, 0); },
         {{PropertyId::FlexBasis, kw(0)}, {PropertyId::FlexGrow, Rml::Property(1.0f, Rml::Unit::NUMBER)},
          {PropertyId::FlexShrink, Rml::Property(0.0f, Rml::Unit::NUMBER)}}},
        {"position absolute", [](Style& s) { s.set_position(Position::Absolute); }, {{PropertyId::Position, kw(2)}}},
        {"position relative", [](Style& s) { s.set_position(Position::Relative); }, {{PropertyId::Position, kw(1)}}},
        {"position 2", [](Style& s) { s.set_position(Position(2)); }, {}},
        {"display 20", [](Style& s) { s.set_display(Display(20)); }, {{PropertyId::Display, kw(1)}}},
        {"flex direction column", [](Style& s) { s.set_flex_direction(FlexDirection::Column); },
         {{PropertyId::FlexDirection, kw(2)}}},
        {"flex direction row-reverse", [](Style& s) { s.set_flex_direction(FlexDirection::RowReverse); },
         {{PropertyId::FlexDirection, kw(1)}}},
        {"flex direction 4", [](Style& s) { s.set_flex_direction(FlexDirection(4)); }, {}},
        {"justify 9", [](Style& s) { s.set_justify_content(JustifyContent(9)); }, {{PropertyId::JustifyContent, kw(0)}}},
        {"overflow 7", [](Style& s) { s.set_overflow(Overflow(7)); },
         {{PropertyId::OverflowX, kw(0)}, {PropertyId::OverflowY, kw(0)}}},
        {"tab index 2", [](Style& s) { s.set_tab_index(TabIndex(2)); }, {{PropertyId::TabIndex, kw(0)}}},
        {"font style 2", [](Style& s) { s.set_font_style(FontStyle(2)); }, {}},
        {"font weight low 16 bits", [](Style& s) { s.set_font_weight(0x10000 + 700); }, {{PropertyId::FontWeight, kw(700)}}},
        {"pointer events 2", [](Style& s) { s.set_pointer_events(PointerEvents(2)); }, {}},
        {"cursor pointer", [](Style& s) { s.set_cursor(Cursor::Pointer); }, {{PropertyId::Cursor, str("pointer")}}},
        {"cursor 2", [](Style& s) { s.set_cursor(Cursor(2)); }, {}},
        {"theme alpha -1", [](Style& s) { s.set_background_color_theme(7, -1); },
         {{PropertyId::BackgroundColor, rgba(242, 242, 242, 255)}}},
        {"theme alpha 128", [](Style& s) { s.set_background_color_theme(7, 128); },
         {{PropertyId::BackgroundColor, rgba(242, 242, 242, 128)}}},
        {"theme alpha 256", [](Style& s) { s.set_background_color_theme(7, 256); },
         {{PropertyId::BackgroundColor, rgba(242, 242, 242, 0)}}},
        {"theme index out of table", [](Style& s) { s.set_color_theme(93, -1); }, {}},
        {"border colour theme", [](Style& s) { s.set_border_color_theme(16, 51); },
         {{PropertyId::BorderTopColor, rgba(29, 93, 226, 51)}, {PropertyId::BorderRightColor, rgba(29, 93, 226, 51)},
          {PropertyId::BorderBottomColor, rgba(29, 93, 226, 51)}, {PropertyId::BorderLeftColor, rgba(29, 93, 226, 51)}}},
        {"typography 4", [](Style& s) { s.set_typography(4); },
         {{PropertyId::LineHeight, len(28, Rml::Unit::DP)}, {PropertyId::FontStyle, kw(0)},
          {PropertyId::FontWeight, kw(700)}, {PropertyId::FontSize, len(28, Rml::Unit::DP)},
          {PropertyId::LetterSpacing, len(3.08f, Rml::Unit::DP)}}},
        {"nav up target", [&](Style& s) { s.set_nav(NavDirection::Up, target); }, {{PropertyId::NavUp, str(nav_target)}}},
        {"nav 4 target", [&](Style& s) { s.set_nav(NavDirection(4), target); }, {}},
        {"nav left auto", [](Style& s) { s.set_nav_auto(NavDirection::Left); }, {{PropertyId::NavLeft, kw(1)}}},
        {"nav right none", [](Style& s) { s.set_nav_none(NavDirection::Right); }, {{PropertyId::NavRight, kw(0)}}},
        {"nav down manual", [](Style& s) { s.set_nav_manual(NavDirection::Down, "#x"); }, {{PropertyId::NavDown, str("#x")}}},
    };
    for (const Case& c : cases) {
        // A new Style for each case keeps properties written by one setter out of the next
        // comparison.
        Style style(ResourceId{0});
        c.set(style);
        const auto& map = style.get_property_map();
        std::vector<Written> expected = c.written;
        // The map is walked in ascending property id, while the rows above are written in reading
        // order. Sorting the expected entries lets the two be compared index by index.
        std::sort(expected.begin(), expected.end(), [](const Written& a, const Written& b) { return a.id < b.id; });
        // Must stop the test on a mismatch, because the loop below indexes expected by the map's
        // position and would run past its end if the map were larger.
        ASSERT_EQ(map.size(), expected.size()) << c.name;
        size_t i = 0;
        for (const auto& [id, property] : map) {
            EXPECT_EQ(id, expected[i].id) << c.name;
            EXPECT_TRUE(property == expected[i].property) << c.name << ": " << property.ToString();
            // Checked separately because comparing two Rml properties looks at value and unit but
            // not at specificity.
            EXPECT_EQ(property.specificity, -1) << c.name;
            ++i;
        }
    }
}

TEST_F(StyleTest, AnElementWritesThroughToItsRmlElement) {
    target->set_width(50, Unit::Percent);
    // GetLocalProperty ignores inherited and default values, so a result here means the width was
    // set on this element, and null after the clear means it is really gone.
    const Rml::Property* local = target->get_rml_element()->GetLocalProperty(PropertyId::Width);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->unit, Rml::Unit::PERCENT);
    // Clearing has to remove the entry in both places, the Rml element and the Style's own map, or
    // the two would disagree about the width.
    target->clear_property(PropertyId::Width);
    EXPECT_EQ(target->get_rml_element()->GetLocalProperty(PropertyId::Width), nullptr);
    EXPECT_EQ(target->get_property_map().count(PropertyId::Width), 0u);
    // Every element starts as a border-box block.
    EXPECT_EQ(target->get_display(), 1u);
    EXPECT_EQ(target->get_rml_element()->GetComputedValues().box_sizing(), Rml::Style::BoxSizing::BorderBox);
}

// Display numbers used here are 0 for none, 1 for block and 5 for flex.
TEST(StyleDisplayTest, HideAndShowRememberTheLastDisplayOtherThanNone) {
    struct Case {
        const char* name;
        std::function<void(Style&)> steps;
        uint32_t display;
    };
    // Hiding twice must not overwrite the remembered flex with none, or show would leave the
    // element hidden. When no visible display was ever set, show falls back to block. An
    // out-of-range 20 is already block when it is set, so hiding and showing it gives 1 again.
    const Case cases[] = {
        {"flex hidden and shown", [](Style& s) { s.set_display(Display::Flex); s.hide(); s.show(); }, 5},
        {"hidden twice", [](Style& s) { s.set_display(Display::Flex); s.hide(); s.hide(); s.show(); }, 5},
        {"none then show", [](Style& s) { s.set_display(Display::None); s.show(); }, 1},
        {"never given one", [](Style& s) { s.hide(); s.show(); }, 1},
        {"20 shows as block", [](Style& s) { s.set_display(Display(20)); }, 1},
        {"20 hidden and shown", [](Style& s) { s.set_display(Display(20)); s.hide(); s.show(); }, 1},
        {"hidden", [](Style& s) { s.set_display(Display::InlineBlock); s.hide(); }, 0},
    };
    for (const Case& c : cases) {
        Style style(ResourceId{0});
        c.steps(style);
        EXPECT_EQ(style.get_display(), c.display) << c.name;
    }
}

// Translation and rotation each have one slot, ordered by first use. Setting translate 10, rotate
// 45, translate 20 gives two primitives, with the 20 at index 0, and not three with the 20 last.
// Order matters because transforms do not commute.
TEST(StyleTransformTest, EachKindKeepsItsPlace) {
    Style style(ResourceId{0});
    EXPECT_EQ(style.get_transform(), nullptr);
    style.set_translate_2D(10, 0, Unit::Px);
    // Held across the later setters to show that they build a new transform instead of editing
    // this one, which other holders of the pointer may still be using.
    const Rml::TransformPtr first = style.get_transform();
    style.set_rotation(45);
    style.set_translate_2D(20, 0, Unit::Px);
    const Rml::TransformPtr transform = style.get_transform();
    ASSERT_NE(transform, nullptr);
    ASSERT_EQ(transform->GetNumPrimitives(), 2);
    const Rml::TransformPrimitive& translate = transform->GetPrimitive(0);
    // The type is asserted before the values are read because the primitive keeps its kinds in a
    // union, where only the member matching the type is meaningful.
    ASSERT_EQ(translate.type, Rml::TransformPrimitive::TRANSLATE2D);
    EXPECT_EQ(translate.translate_2d.values[0], (Rml::NumericValue{20, Rml::Unit::PX}));
    EXPECT_EQ(translate.translate_2d.values[1], (Rml::NumericValue{0, Rml::Unit::PX}));
    ASSERT_EQ(transform->GetPrimitive(1).type, Rml::TransformPrimitive::ROTATE2D);
    EXPECT_EQ(transform->GetPrimitive(1).rotate_2d.values[0], (Rml::NumericValue{45, Rml::Unit::DEG}));
    ASSERT_EQ(first->GetNumPrimitives(), 1) << "an earlier transform is never changed";
    EXPECT_EQ(first->GetPrimitive(0).translate_2d.values[0].number, 10);
}

} // namespace
