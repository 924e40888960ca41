/*
 * Checks the theme tables by raw number and by name, the style text generated for the body, and
 * the colour parser built on those tables. The parser is first called directly on a table of
 * strings; later tests register it and the colour element with RmlUi and go through property
 * declarations and a loaded document. The primary font and the generated style text live outside
 * the tests: the text is built once and then reused, so the font it names must be registered
 * before the first build_body_css() call in the process.
 */
#include "../core/ui_fixture.h"

#include "veskui/color_element.h"
#include "veskui/color_parser.h"
#include "veskui/fonts.h"
#include "veskui/theme.h"

#include <RmlUi/Core/StyleSheetSpecification.h>

using namespace veskui;

namespace {

// Raw numbers pin the order of the colour table, so an entry inserted before one of them shifts
// the lookup and fails here. get_theme_color() and get_theme_color_name() take the same numbering
// that the ThemeColor enumerators carry.
TEST(ThemeTest, ColoursAndNames) {
    EXPECT_EQ(get_theme_color(7), (Color{242, 242, 242, 255}));
    EXPECT_EQ(get_theme_color(64), (Color{0, 0, 0, 0}));
    EXPECT_EQ(get_theme_color(92), (Color{255, 186, 118, 255}));
    EXPECT_EQ(get_theme_color_name(4), "ModalOverlay");
    EXPECT_EQ(get_theme_color_name(static_cast<uint32_t>(ThemeColor::Player8)), "Player8");
    // Each family's alpha variants share its base colour.
    for (ThemeColor base : {ThemeColor::Text, ThemeColor::Primary, ThemeColor::Secondary, ThemeColor::Warning,
                            ThemeColor::Danger, ThemeColor::Success, ThemeColor::A, ThemeColor::White}) {
        // The five variants sit in consecutive entries, at an offset that depends on the family: 1
        // after White, 4 after Text, 3 after the others in this list. Reordering the entries
        // within a family breaks this arithmetic.
        const uint32_t first =
            static_cast<uint32_t>(base) + (base == ThemeColor::White ? 1 : base == ThemeColor::Text ? 4 : 3);
        const Color c = get_theme_color(static_cast<uint32_t>(base));
        // These are 5, 20, 30, 50 and 80 percent of 255, rounded to nearest with halves going up:
        // 0.3 * 255 = 76.5 gives 77 and 0.5 * 255 = 127.5 gives 128.
        const uint8_t alphas[] = {13, 51, 77, 128, 204};
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(get_theme_color(first + i), (Color{c.r, c.g, c.b, alphas[i]})) << get_theme_color_name(first + i);
        }
    }
    EXPECT_FLOAT_EQ(get_typography(3).letter_spacing, 3.96f);
}

// The base style text as the look of the front end defines it.
const char* const base_rules =
    "\n"
    "*, *:before, *:after {\n"
    "  box-sizing: border-box;\n"
    "}\n"
    "\n"
    "div, p, h1 { display: block; }\n"
    "\n"
    "em { font-style: italic; }\n"
    "strong { font-weight: bold; }\n"
    "select { text-align: left; }\n"
    "\n"
    "p { text-align: left; }\n"
    "\n"
    "input.text,\n"
    "input.password,\n"
    "select,\n"
    "textarea {\n"
    "  height: auto;\n"
    "}\n"
    "\n"
    "input.radio {\n"
    "  flex: 0;\n"
    "  width: 0dp;\n"
    "  nav-up: auto;\n"
    "  nav-right: auto;\n"
    "  nav-down: auto;\n"
    "  nav-left: auto;\n"
    "  tab-index: auto;\n"
    "  focus: auto;\n"
    "}\n"
    "\n"
    "input.checkbox {\n"
    "  width: 20dp;\n"
    "  height: 20dp;\n"
    "  nav-up: auto;\n"
    "  nav-right: auto;\n"
    "  nav-down: auto;\n"
    "  nav-left: auto;\n"
    "  tab-index: auto;\n"
    "  focus: auto;\n"
    "}\n"
    "\n"
    "scrollbarvertical, scrollbarhorizontal {\n"
    "  margin: 0;\n"
    "  border: 0;\n"
    "}\n"
    "scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {\n"
    "  background: PrimaryL;\n"
    "  opacity: 0.05;\n"
    "}\n"
    "scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {\n"
    "  border-radius: 5dp;\n"
    "  background: PrimaryL;\n"
    "  opacity: 0.1;\n"
    "}\n"
    "scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {\n"
    "  opacity: 0.2;\n"
    "}\n"
    "scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {\n"
    "  opacity: 0.3;\n"
    "}\n"
    "scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {\n"
    "  width: 0;\n"
    "  height: 0;\n"
    "}\n"
    "\n"
    "scrollbarvertical {\n"
    "  width: 12dp;\n"
    "}\n"
    "scrollbarvertical slidertrack {\n"
    "  width: 12dp;\n"
    "}\n"
    "scrollbarvertical sliderbar {\n"
    "  width: 12dp;\n"
    "}\n"
    "\n"
    "scrollbarhorizontal {\n"
    "  height: 12dp;\n"
    "}\n"
    "scrollbarhorizontal slidertrack {\n"
    "  height: 12dp;\n"
    "}\n"
    "scrollbarhorizontal sliderbar {\n"
    "  height: 12dp;\n"
    "}\n";

// The expected text joins the body rule, which carries the font name, to base_rules. The body part
// ends in an empty line and base_rules begins with one, so two of them separate the rules. The
// comparison is exact, down to spaces and line breaks.
TEST(ThemeTest, BodyCssIsTheBodyRuleThenTheBaseRules) {
    register_primary_font("DejaVuSans.ttf", "Sans");
    const std::string expected = std::string("body {\n"
                                             "  width: 100%;\n"
                                             "  height: 100%;\n"
                                             "  color: Text;\n"
                                             "  font-size: 20dp;\n"
                                             "  letter-spacing: 0dp;\n"
                                             "  line-height: 20dp;\n"
                                             "  font-style: normal;\n"
                                             "  font-weight: 400;\n"
                                             "  font-family: \"Sans\";\n"
                                             "}\n"
                                             "\n") +
                                 base_rules;
    const std::string& css = build_body_css();
    // Checks the literal itself: an accidental edit to base_rules shows up here as a wrong length,
    // apart from a difference in the generated text.
    EXPECT_EQ(std::string(base_rules).size(), 1523u);
    EXPECT_EQ(css, expected);
    register_primary_font("Other.ttf", "Other");
    // Comparing addresses shows that a second call returns the same string object, not an equal
    // copy. css refers to that object, so the text is compared with expected, a separate string,
    // to show that registering Other left it unchanged.
    EXPECT_EQ(&build_body_css(), &css) << "built once";
    EXPECT_EQ(build_body_css(), expected);
    // Registers the first font again, since a registration outlasts this test.
    register_primary_font("DejaVuSans.ttf", "Sans");
}

// ---- colour parser ------------------------------------------------------------------------------

TEST(ColorParserTest, Values) {
    const PropertyParserColorHack parser;
    struct Case {
        const char* value;
        bool ok;
        Rml::Colourb colour;
    };
    const Color primary = get_theme_color(16);
    const Color player3 = get_theme_color(87);
    // Hex digits in the short forms are doubled, so the last 8 in #f008 becomes 0x88 = 136.
    // Decimal results are truncated, not rounded: 0.5 * 255 = 127.5 gives 127, and 1.9 gives 1.
    // Channels are clamped to 0..255, so 300 gives 255 and -5 gives 0. An alpha of 1 means opaque,
    // not 1/255, while 255 is opaque as well. Theme names match without regard to case, and rgb()
    // or rgba() with too few values is rejected.
    const Case cases[] = {
        {"#f00", true, {255, 0, 0, 255}},
        {"#f008", true, {255, 0, 0, 136}},
        {"#FF000080", true, {255, 0, 0, 128}},
        {"#ff00", true, {255, 255, 0, 0}},
        {"#1a2b3c", true, {0x1a, 0x2b, 0x3c, 255}},
        {"#ff0g00", false, {}},
        {"#ff000", false, {}},
        {"#", false, {}},
        {"", false, {}},
        {"rgba(255, 0, 0, 0.5)", true, {255, 0, 0, 127}},
        {"rgba(255, 0, 0, 50%)", true, {255, 0, 0, 127}},
        {"rgba(255, 0, 0, 1)", true, {255, 0, 0, 255}},
        {"rgba(255, 0, 0, 255)", true, {255, 0, 0, 255}},
        {"rgba(255, 0, 0, nan)", true, {255, 0, 0, 0}},
        {"rgb(100%, 0, 0)", true, {255, 0, 0, 255}},
        {"rgb(300, -5, 0)", true, {255, 0, 0, 255}},
        {"rgb( 10 , 20 , 30 )", true, {10, 20, 30, 255}},
        {"rgb(1.9, 2, 3)", true, {1, 2, 3, 255}},
        {"rgb(1, 2)", false, {}},
        {"rgba(1, 2, 3)", false, {}},
        {"rgb 1, 2, 3", false, {}},
        {"Primary", true, {primary.r, primary.g, primary.b, primary.a}},
        {"primary", true, {primary.r, primary.g, primary.b, primary.a}},
        {"PlayEr3", true, {player3.r, player3.g, player3.b, player3.a}},
        {"Background1", true, {2, 7, 18, 255}},
        {"whitesmoke", true, {245, 245, 245, 255}},
        {"White", true, {255, 255, 255, 255}},
        {"Transparent", true, {0, 0, 0, 0}},
        {"chartreuse", false, {}},
    };
    for (const Case& c : cases) {
        // A new Property for each case keeps a colour parsed earlier from satisfying a later
        // check. After a rejected value its contents are not read.
        Rml::Property property;
        EXPECT_EQ(parser.ParseValue(property, c.value, {}), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(property.unit, Rml::Unit::COLOUR) << c.value;
            EXPECT_EQ(property.Get<Rml::Colourb>(), c.colour) << c.value;
        }
    }
}

class ColorTest : public UiTest {
protected:
    // Both registrations come before a test body runs, because RmlUi picks the class for a tag
    // while it loads a document and needs the parser when a declaration is parsed.
    void SetUp() override {
        UiTest::SetUp();
        register_color_element();
        register_color_parser();
    }
};

TEST_F(ColorTest, EveryColourPropertyParsesThemeNames) {
    Rml::PropertyDictionary properties;
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(properties, "background-color", "SecondaryA50"));
    // ASSERT_TRUE has already ended the test if the declaration was refused, so GetProperty() has
    // an entry to find. The theme's half alpha is 128, whereas a literal 0.5 passed to the parser
    // gives 127.
    EXPECT_EQ(properties.GetProperty(Rml::PropertyId::BackgroundColor)->Get<Rml::Colourb>(),
              (Rml::Colourb{247, 158, 8, 128}));
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(properties, "border-color", "rgba(0, 0, 255, 0.2)"));
    // border-color is a shorthand that RmlUi expands to the four sides, so one side is read back.
    // The alpha is 0.2 * 255 = 51.
    EXPECT_EQ(properties.GetProperty(Rml::PropertyId::BorderLeftColor)->Get<Rml::Colourb>(), (Rml::Colourb{0, 0, 255, 51}));
    EXPECT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(properties, "width", "10px")) << "other parsers stay";
}

TEST_F(ColorTest, ColourElementTakesTheColourOfItsLastNamedAttributeAndIsInline) {
    Rml::ElementDocument* document = rml_context->LoadDocumentFromMemory(
        "<rml><body><vesk-color primary danger>Text</vesk-color><vesk-color id='plain'>x</vesk-color></body></rml>");
    ASSERT_NE(document, nullptr);
    document->Show();
    rml_context->Update();
    Rml::Element* colored = document->GetFirstChild();
    // The cast gives null both for a missing child and for an element of another class, so this
    // one check covers a failed registration too.
    ASSERT_NE(dynamic_cast<ElementColor*>(colored), nullptr);
    // Reads the element's own property and leaves out inheritance, since an inherited colour could
    // hide that none was set. The fallback 1, 2, 3, 4 equals none of the theme colours expected
    // below.
    const auto text_colour = [](Rml::Element* e) {
        const Rml::Property* p = e->GetLocalProperty(Rml::PropertyId::Color);
        return p ? p->Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
    };
    // RmlUi reports the attributes by name: danger, then primary.
    EXPECT_EQ(text_colour(colored), (Rml::Colourb{29, 93, 226, 255}));
    // No Update() runs between the change and the check, so the element has to set its colour
    // while the attribute change is handled.
    colored->SetAttribute("success", "");
    EXPECT_EQ(text_colour(colored), (Rml::Colourb{40, 238, 32, 255}));
    // An attribute that names no theme colour leaves the colour already set in place instead of
    // clearing it.
    colored->SetAttribute("title", "not a colour");
    EXPECT_EQ(text_colour(colored), (Rml::Colourb{40, 238, 32, 255}));
    EXPECT_EQ(text_colour(document->GetElementById("plain")), (Rml::Colourb(1, 2, 3, 4)));
    EXPECT_EQ(colored->GetComputedValues().display(), Rml::Style::Display::Inline);
}

} // namespace
