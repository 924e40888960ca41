/*
 * Checks how style declarations turn from text into typed values: colours, lengths, keywords,
 * shorthands and transforms. Most tests send one declaration through parse(), which starts from an
 * empty dictionary, and compare the unit and value that come back. The shorthand test instead
 * keeps one dictionary over many declarations, so later ones overwrite earlier ones. The last two
 * tests go further and load a document, to see parsed values arrive in an element's computed
 * values.
 */
#include "rml_fixture.h"

namespace {

using Rml::Colourb;
using Rml::Property;
using Rml::PropertyId;
using Rml::Unit;

// Parses into a dictionary of its own, so no call sees another's values. The property is returned
// by copy because the dictionary dies with the call. If no entry was stored under the name, the
// result is a default Property; a caller that must tell failure apart passes `ok`.
Property parse(const char* name, const char* value, bool* ok = nullptr) {
  Rml::PropertyDictionary d;
  const bool parsed = Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, name, value);
  if (ok) *ok = parsed;
  const Property* p = d.GetProperty(Rml::StyleSheetSpecification::GetPropertyId(name));
  return p ? *p : Property();
}

// Short hex forms double each digit, so the 8 in #f008 becomes 0x88 = 136. Channels given as
// percentages scale to 255, and 300 is clamped to 255. rgb() needs three parts and rgba() four,
// and names match in any case.
TEST_F(RmlTest, ColourValues) {
  struct Case {
    const char* text;
    bool ok;
    Colourb colour;
  } cases[] = {
      {"#f00", true, {255, 0, 0, 255}},          {"#f008", true, {255, 0, 0, 136}},
      {"#FF000080", true, {255, 0, 0, 128}},     {"#12345", false, {}},
      {"#ff0g00", false, {}},                    {"rgb(10, 20, 30)", true, {10, 20, 30, 255}},
      {"rgba(10, 20, 30, 40)", true, {10, 20, 30, 40}},  {"rgb(100%, 0, 300)", true, {255, 0, 255, 255}},
      {"rgb(1, 2)", false, {}},                  {"rgba(1, 2, 3)", false, {}},
      {"Transparent", true, {0, 0, 0, 0}},       {"whitesmoke", true, {245, 245, 245, 255}},
      {"notacolour", false, {}},                 {"", false, {}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const Property p = parse("color", c.text, &ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    // For rejected text only the flag is compared; the empty colour in those rows is a filler.
    if (c.ok) {
      EXPECT_EQ(p.unit, Unit::COLOUR) << c.text;
      EXPECT_EQ(p.Get<Colourb>(), c.colour) << c.text;
    }
  }
}

// A bare number depends on the property: 7 becomes pixels for width, while line-height and opacity
// keep it as a plain number. Units are also checked per property, so a percentage suits width but
// not border-top-width.
TEST_F(RmlTest, LengthsAndNumbers) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    float value;
    Unit unit;
  } cases[] = {
      {"width", "12px", true, 12, Unit::PX},     {"width", "1.5dp", true, 1.5f, Unit::DP},
      {"width", "50%", true, 50, Unit::PERCENT}, {"width", "2em", true, 2, Unit::EM},
      {"width", "7", true, 7, Unit::PX},         {"width", "-16dp", true, -16, Unit::DP},
      {"width", "12deg", false, 0, Unit::UNKNOWN}, {"width", "wide", false, 0, Unit::UNKNOWN},
      {"line-height", "1.2", true, 1.2f, Unit::NUMBER}, {"opacity", "0.5", true, 0.5f, Unit::NUMBER},
      {"opacity", "5px", false, 0, Unit::UNKNOWN}, {"border-top-width", "10%", false, 0, Unit::UNKNOWN},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const Property p = parse(c.name, c.text, &ok);
    EXPECT_EQ(ok, c.ok) << c.name << ": " << c.text;
    // The 0 and Unit::UNKNOWN in the failing rows are never compared.
    if (c.ok) {
      EXPECT_FLOAT_EQ(p.Get<float>(), c.value) << c.text;
      EXPECT_EQ(p.unit, c.unit) << c.text;
    }
  }
}

// A keyword is stored as an integer that must equal the matching style enumerator, so reordering
// either side breaks the pairing. font-weight differs: its keywords store the weight itself, 700
// for bold and 400 for normal.
TEST_F(RmlTest, KeywordIndicesFollowTheStyleEnumerations) {
  struct Case {
    const char* name;
    const char* text;
    int index;
  } cases[] = {
      {"display", "none", 0},         {"display", "flex", 5},          {"display", "table-cell", 13},
      {"position", "relative", 1},    {"position", "absolute", 2},     {"flex-direction", "column", 2},
      {"flex-direction", "row-reverse", 1}, {"justify-content", "space-evenly", 5}, {"align-items", "stretch", 4},
      {"overflow-y", "scroll", 3},    {"white-space", "pre-line", 4},  {"text-transform", "lowercase", 3},
      {"drag", "clone", 4},           {"tab-index", "auto", 1},        {"focus", "none", 0},
      {"pointer-events", "auto", 1},  {"box-sizing", "border-box", 1}, {"visibility", "hidden", 1},
      {"font-weight", "bold", 700},   {"font-weight", "normal", 400},  {"text-align", "justify", 3},
      {"nav-up", "auto", 1},          {"width", "auto", 0},
  };
  for (const Case& c : cases) {
    const Property p = parse(c.name, c.text);
    EXPECT_EQ(p.unit, Unit::KEYWORD) << c.name << ": " << c.text;
    EXPECT_EQ(p.Get<int>(), c.index) << c.name << ": " << c.text;
  }
  // The table compares against bare numbers; these lines tie three of them to the enumerators
  // themselves.
  EXPECT_EQ(int(Rml::Style::Display::TableCell), 13);
  EXPECT_EQ(int(Rml::Style::FlexDirection::Column), 2);
  EXPECT_EQ(int(Rml::Style::Position::Absolute), 2);
}

// The ids run in the order up, right, down, left, so a direction from 0 to 3 can be added to the
// first: nav-left is 92 + 3 = 95.
TEST_F(RmlTest, NavigationPropertyIdsAreConsecutiveFrom92) {
  EXPECT_EQ(int(PropertyId::NavUp), 92);
  const char* names[] = {"nav-up", "nav-right", "nav-down", "nav-left"};
  for (int d = 0; d < 4; ++d) EXPECT_EQ(int(Rml::StyleSheetSpecification::GetPropertyId(names[d])), 92 + d);
  // A target id is kept as a string with its leading #, unlike auto, which parses to a keyword.
  const Property p = parse("nav-down", "#target");
  EXPECT_EQ(p.unit, Unit::STRING);
  EXPECT_EQ(p.Get<Rml::String>(), "#target");
}

// All declarations go into the same dictionary, so each check sees the latest value written for
// that property. Moving a block can change what the later checks read.
TEST_F(RmlTest, ShorthandsExpand) {
  Rml::PropertyDictionary d;
  // A property that was not set reads as "unset", so it fails the comparison with a clear message
  // instead of dereferencing null.
  auto get = [&](PropertyId id) {
    const Property* p = d.GetProperty(id);
    return p ? p->ToString() : std::string("unset");
  };
  // Three values mean top, both sides, then bottom, so left takes the 2px given for right.
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "margin", "1px 2px 3px"));
  EXPECT_EQ(get(PropertyId::MarginTop), "1px");
  EXPECT_EQ(get(PropertyId::MarginRight), "2px");
  EXPECT_EQ(get(PropertyId::MarginBottom), "3px");
  EXPECT_EQ(get(PropertyId::MarginLeft), "2px");
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "padding", "4dp 5dp"));
  EXPECT_EQ(get(PropertyId::PaddingBottom), "4dp");
  EXPECT_EQ(get(PropertyId::PaddingLeft), "5dp");
  // The spaces inside rgba() do not split the value, and the colour is written back without them.
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border", "2px rgba(1, 2, 3, 4)"));
  EXPECT_EQ(get(PropertyId::BorderLeftWidth), "2px");
  EXPECT_EQ(get(PropertyId::BorderBottomColor), "rgba(1,2,3,4)");
  // A lone 0 is taken as the width and gains the px unit.
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border", "0"));
  EXPECT_EQ(get(PropertyId::BorderTopWidth), "0px");
  // A single number sets the grow factor and also resets the other two parts, shrink to 1 and
  // basis to 0%.
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "flex", "0"));
  EXPECT_EQ(get(PropertyId::FlexGrow), "0");
  EXPECT_EQ(get(PropertyId::FlexShrink), "1");
  EXPECT_EQ(get(PropertyId::FlexBasis), "0%");
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "flex", "none"));
  EXPECT_EQ(get(PropertyId::FlexShrink), "0");
  EXPECT_EQ(get(PropertyId::FlexBasis), "auto");
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "gap", "3px 4px"));
  EXPECT_EQ(get(PropertyId::RowGap), "3px");
  EXPECT_EQ(get(PropertyId::ColumnGap), "4px");
  // The corners go clockwise from the top left, so the third value is bottom right and the fourth
  // bottom left.
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border-radius", "1px 2px 3px 4px"));
  EXPECT_EQ(get(PropertyId::BorderBottomRightRadius), "3px");
  EXPECT_EQ(get(PropertyId::BorderBottomLeftRadius), "4px");
  ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "background", "red"));
  EXPECT_EQ(get(PropertyId::BackgroundColor), "rgba(255,0,0,255)");
  // A shorthand with an invalid part changes nothing.
  EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "margin", "1px bogus"));
  EXPECT_EQ(get(PropertyId::MarginTop), "1px");
  EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "margin", "1px 2px 3px 4px 5px"));
}

// The functions become primitives in the order written, each number keeping its own unit. scale(2)
// fills both axes, which is why the second value is checked.
TEST_F(RmlTest, TransformFunctions) {
  const Property p = parse("transform", "translate(0, -50%) rotate(180deg) scale(2)");
  ASSERT_EQ(p.unit, Unit::TRANSFORM);
  auto t = p.Get<Rml::TransformPtr>();
  // The fatal checks here and on the unit and count stop the test before a null pointer or a
  // missing primitive is read.
  ASSERT_TRUE(t);
  ASSERT_EQ(t->GetNumPrimitives(), 3);
  EXPECT_EQ(t->GetPrimitive(0).type, Rml::TransformPrimitive::TRANSLATE2D);
  EXPECT_EQ(t->GetPrimitive(0).translate_2d.values[1], (Rml::NumericValue{-50.f, Unit::PERCENT}));
  EXPECT_EQ(t->GetPrimitive(1).rotate_2d.values[0], (Rml::NumericValue{180.f, Unit::DEG}));
  EXPECT_FLOAT_EQ(t->GetPrimitive(2).scale_2d.values[1], 2.f);
  // rotate() takes an angle, so a pixel length fails the whole declaration; none is valid but
  // gives a null pointer.
  bool ok = true;
  parse("transform", "rotate(10px)", &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(parse("transform", "none").Get<Rml::TransformPtr>());
}

// A colour parser that knows one extra name, installed over the registered one.
struct ThemeColourParser : Rml::PropertyParser {
  // Compares in lower case, so "Primary" and "PRIMARY" both match. Any other value returns false
  // before the property is touched.
  bool ParseValue(Property& property, const Rml::String& value, const Rml::ParameterMap&) const override {
    if (Rml::StringUtilities::ToLower(value) != "primary") return false;
    property.value = Colourb(1, 2, 3, 4);
    property.unit = Unit::COLOUR;
    return true;
  }
};

TEST_F(RmlTest, ReplacedColourParserServesEveryColourProperty) {
  // A parser already holds this name, so the registration below replaces one rather than adding
  // it.
  ASSERT_NE(Rml::StyleSheetSpecification::GetParser("color"), nullptr);
  ThemeColourParser parser;
  ASSERT_TRUE(Rml::StyleSheetSpecification::RegisterParser("color", &parser));
  EXPECT_EQ(Rml::StyleSheetSpecification::GetParser("color"), &parser);
  // One registration reaches all four properties, without defining them again.
  for (const char* name : {"color", "background-color", "image-color", "border-left-color"})
    EXPECT_EQ(parse(name, "Primary").Get<Colourb>(), Colourb(1, 2, 3, 4)) << name;
  bool ok = true;
  parse("color", "#fff", &ok);
  EXPECT_FALSE(ok);  // the old parser is out of the way
  // The same parser also serves rules from a document's style sheet.
  Rml::ElementDocument* doc = Load("<div id='d'/>", "div { color: PRIMARY; }");
  EXPECT_EQ(doc->GetElementById("d")->GetComputedValues().color(), Colourb(1, 2, 3, 4));
}

TEST_F(RmlTest, ComputedLengthsResolveUnits) {
  Rml::ElementDocument* doc =
      Load("<div id='d'/>", "div { width: 10dp; height: 50%; margin-left: auto; font-size: 10px; padding-top: 2em; "
                            "max-width: none; border-top-width: 1.1dp; }");
  // The ratio changes after loading, so Update() has to run before the values are read. With it,
  // 10dp becomes 20 px and 1.1dp becomes 2.2 px, without rounding.
  context->SetDensityIndependentPixelRatio(2.f);
  context->Update();
  const auto& v = doc->GetElementById("d")->GetComputedValues();
  EXPECT_EQ(v.width().type, Rml::Style::LengthPercentageAuto::Length);
  EXPECT_FLOAT_EQ(v.width().value, 20.f);
  // A percentage stays unresolved until a base is supplied: 50% of 300 is 150.
  EXPECT_EQ(v.height().type, Rml::Style::LengthPercentageAuto::Percentage);
  EXPECT_FLOAT_EQ(v.height().Resolve(300.f, 0.f), 150.f);
  EXPECT_EQ(v.margin_left().type, Rml::Style::LengthPercentageAuto::Auto);
  // em counts the element's own font size: 2 * 10px = 20.
  EXPECT_FLOAT_EQ(v.padding_top().value, 20.f);
  // A max-width of none is represented by a negative length.
  EXPECT_FLOAT_EQ(v.max_width().value, -1.f);
  EXPECT_FLOAT_EQ(v.border_top_width(), 2.2f);
}

}  // namespace
