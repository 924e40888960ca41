// Layout: block and inline flow, line breaking, flex, positioning, sizing.

#include <gtest/gtest.h>

#include <map>

#include "recording_render_interface.h"

namespace {

using LayoutTest = RenderTest;

Rml::Vector2f Offset(Rml::Element* e) { return {e->GetAbsoluteLeft(), e->GetAbsoluteTop()}; }
Rml::Vector2f Size(Rml::Element* e) { return e->GetBox().GetSize(Rml::BoxArea::Border); }

TEST_F(LayoutTest, BlocksStackWithMarginsPaddingAndBorderBoxSizing) {
  Rml::ElementDocument* doc = Load(
      "<div id='outer'><div id='a'/><div id='b'/><div id='c'/></div>",
      "#outer { padding: 10px; width: 300px; margin-left: 5px; }"
      "#a { height: 20px; margin: 4px 0px; }"
      "#b { height: 30px; width: 100px; padding: 5px; border: 2px #ff0000; box-sizing: border-box; }"
      "#c { height: 10px; width: 50%; margin-left: auto; margin-right: auto; }");
  Frame();
  Rml::Element* a = doc->GetElementById("a");
  Rml::Element* b = doc->GetElementById("b");
  Rml::Element* c = doc->GetElementById("c");
  EXPECT_EQ(Size(doc->GetElementById("outer")), Rml::Vector2f(320, 10 + 28 + 30 + 10 + 10));
  EXPECT_EQ(Offset(a), Rml::Vector2f(15, 14));
  EXPECT_EQ(Size(a), Rml::Vector2f(300, 20));
  // Border-box: the given size includes padding and border.
  EXPECT_EQ(Size(b), Rml::Vector2f(100, 30));
  EXPECT_EQ(b->GetBox().GetSize(Rml::BoxArea::Content), Rml::Vector2f(86, 16));
  EXPECT_EQ(Offset(b), Rml::Vector2f(15, 10 + 28));
  // Auto margins centre a block.
  EXPECT_EQ(Size(c), Rml::Vector2f(150, 10));
  EXPECT_EQ(Offset(c), Rml::Vector2f(15 + 75, 10 + 28 + 30));
}

TEST_F(LayoutTest, FractionalDpBordersScaleWithTheRatio) {
  context->SetDensityIndependentPixelRatio(2.f);
  Rml::ElementDocument* doc = Load("<div id='a'/>", "#a { width: 10dp; height: 10dp; border: 1.1dp #ffffff; }");
  Frame();
  EXPECT_FLOAT_EQ(Size(doc->GetElementById("a")).x, 20.f + 4.4f);
}

TEST_F(LayoutTest, WhiteSpaceModesBreakAndKeepText) {
  struct Case {
    const char* mode;
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"normal", "  alpha   beta gamma delta epsilon  ", {"alpha beta", "gamma delta", "epsilon"}},
      {"nowrap", "alpha   beta gamma delta", {"alpha beta gamma delta"}},
      {"pre", "a  b\nc", {"a  b", "c"}},
      {"pre-line", "a   b\nc", {"a b", "c"}},
      {"pre-wrap", "alpha  beta gamma delta epsilon", {"alpha  beta ", "gamma delta ", "epsilon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Rml::ElementDocument* doc =
        Load(std::string("<div id='t'>") + c.text + "</div>", std::string("#t { width: 110px; white-space: ") + c.mode + "; }");
    Frame();
    auto* text = dynamic_cast<Rml::ElementText*>(doc->GetElementById("t")->GetChild(0));
    ASSERT_NE(text, nullptr);
    std::vector<std::string> lines;
    for (const auto& line : text->GetLines()) lines.push_back(line.text);
    EXPECT_EQ(lines, c.lines);
    // Lines stack by the line height, and wrapping ones fit the width.
    for (size_t i = 1; i < text->GetLines().size(); ++i)
      EXPECT_NEAR(text->GetLines()[i].position.y - text->GetLines()[i - 1].position.y, 16 * 1.2f, 0.01f);
    if (std::string(c.mode) == "normal") {
      for (const auto& line : text->GetLines()) EXPECT_LE(line.width - 5.1f, 110.f);
    }
    context->UnloadDocument(doc);
  }
}

TEST_F(LayoutTest, TextAlignInlineBlocksAndLineBreaks) {
  Rml::ElementDocument* doc = Load(
      "<div id='box'>ab<br/><span id='ib'/>cd</div>",
      "#box { width: 200px; text-align: right; line-height: 20px; } #ib { display: inline-block; width: 30px; height: 10px; }");
  Frame();
  Rml::Element* box = doc->GetElementById("box");
  auto* first = dynamic_cast<Rml::ElementText*>(box->GetChild(0));
  ASSERT_NE(first, nullptr);
  // Right-aligned: the line ends at the right edge.
  EXPECT_NEAR(first->GetAbsoluteLeft() + first->GetLines()[0].position.x + first->GetLines()[0].width, 200.f, 0.01f);
  Rml::Element* ib = doc->GetElementById("ib");
  EXPECT_EQ(Size(ib), Rml::Vector2f(30, 10));
  EXPECT_GE(ib->GetAbsoluteTop(), 20.f);  // on the second line
  EXPECT_NEAR(ib->GetAbsoluteLeft() + 30.f + Size(box->GetChild(3)).x, 200.f, 0.01f);
  EXPECT_EQ(Size(box).y, 40.f);
}

TEST_F(LayoutTest, JustifiedLinesButTheLastSpanTheBox) {
  Rml::ElementDocument* doc = Load("<div id='t'>one two three four five six seven eight nine ten</div>",
                                   "#t { width: 150px; text-align: justify; }");
  Frame();
  auto* text = dynamic_cast<Rml::ElementText*>(doc->GetElementById("t")->GetChild(0));
  ASSERT_NE(text, nullptr);
  // Lines by baseline: their leftmost and rightmost edges.
  std::map<float, std::pair<float, float>> lines;
  for (const auto& line : text->GetLines()) {
    auto [at, added] = lines.emplace(line.position.y, std::pair{line.position.x, line.position.x + line.width});
    at->second = {std::min(at->second.first, line.position.x), std::max(at->second.second, line.position.x + line.width)};
  }
  ASSERT_GE(lines.size(), 3u);
  const float left = text->GetAbsoluteLeft() - doc->GetElementById("t")->GetAbsoluteLeft();
  for (auto it = lines.begin(); it != std::prev(lines.end()); ++it) {
    EXPECT_NEAR(left + it->second.first, 0.f, 0.01f);
    EXPECT_NEAR(left + it->second.second, 150.f, 0.01f) << "line at " << it->first;
  }
  EXPECT_LT(left + lines.rbegin()->second.second, 140.f) << "the last line keeps its width";
}

TEST_F(LayoutTest, BaselineAlignedFlexItemsShareTheirFirstBaseline) {
  Rml::ElementDocument* doc = Load("<div id='row'><div id='big'>Big</div><div id='small'>small</div><div id='box'/></div>",
                                   "#row { display: flex; align-items: baseline; width: 400px; }"
                                   "#big { font-size: 40px; } #small { font-size: 12px; margin-top: 3px; }"
                                   "#box { width: 10px; height: 20px; }");
  Frame();
  auto baseline = [&](const char* id) {
    auto* text = dynamic_cast<Rml::ElementText*>(doc->GetElementById(id)->GetChild(0));
    return text->GetAbsoluteTop() + text->GetLines()[0].position.y;
  };
  EXPECT_NEAR(baseline("big"), baseline("small"), 0.01f);
  EXPECT_GT(doc->GetElementById("small")->GetAbsoluteTop(), doc->GetElementById("big")->GetAbsoluteTop() + 5.f);
  // A box without text sits on the baseline with its bottom edge; the row is as tall as the
  // items reach.
  Rml::Element* box = doc->GetElementById("box");
  EXPECT_NEAR(box->GetAbsoluteTop() + 20.f, baseline("big"), 0.01f);
  float bottom = 0.f;
  for (const char* id : {"big", "small", "box"})
    bottom = std::max(bottom, doc->GetElementById(id)->GetAbsoluteTop() + Size(doc->GetElementById(id)).y);
  EXPECT_NEAR(Size(doc->GetElementById("row")).y, bottom - doc->GetElementById("row")->GetAbsoluteTop(), 0.01f);
}

TEST_F(LayoutTest, FlexRowGrowsAcrossGaps) {
  Rml::ElementDocument* doc = Load(
      "<div id='row'><div id='a'/><div id='b'/><div id='c'/></div>",
      "#row { display: flex; width: 400px; height: 50px; column-gap: 10px; }"
      "#a { width: 50px; } #b { flex-grow: 1; } #c { flex: 2 1 0px; max-width: 200px; }");
  Frame();
  Rml::Element* a = doc->GetElementById("a");
  Rml::Element* b = doc->GetElementById("b");
  Rml::Element* c = doc->GetElementById("c");
  // 330 px free: c wants 220 but stops at 200, b takes the rest.
  EXPECT_EQ(Size(a), Rml::Vector2f(50, 50));
  EXPECT_EQ(Size(c), Rml::Vector2f(200, 50));
  EXPECT_EQ(Size(b), Rml::Vector2f(130, 50));
  EXPECT_EQ(Offset(b).x, 60.f);
  EXPECT_EQ(Offset(c).x, 200.f);
}

TEST_F(LayoutTest, FlexJustifyAndAlignPlaceItems) {
  struct Case {
    const char* style;
    float x[3];
    float y[3];
  };
  const Case cases[] = {
      {"justify-content: flex-start;", {0, 50, 100}, {0, 0, 0}},
      {"justify-content: flex-end;", {150, 200, 250}, {0, 0, 0}},
      {"justify-content: center;", {75, 125, 175}, {0, 0, 0}},
      {"justify-content: space-between;", {0, 125, 250}, {0, 0, 0}},
      {"justify-content: space-around;", {25, 125, 225}, {0, 0, 0}},
      {"justify-content: space-evenly;", {37.5f, 125, 212.5f}, {0, 0, 0}},
      {"flex-direction: row-reverse;", {250, 200, 150}, {0, 0, 0}},
      {"align-items: flex-end;", {0, 50, 100}, {90, 80, 70}},
      {"align-items: center;", {0, 50, 100}, {45, 40, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Rml::ElementDocument* doc = Load("<div id='row'><div id='i0'/><div id='i1'/><div id='i2'/></div>",
                                     std::string("#row { display: flex; width: 300px; height: 100px; ") + c.style +
                                         "} #row div { width: 50px; } #i0 { height: 10px; } #i1 { height: 20px; }"
                                         " #i2 { height: 30px; }");
    Frame();
    for (int i = 0; i < 3; ++i) {
      Rml::Element* item = doc->GetElementById("i" + std::to_string(i));
      EXPECT_FLOAT_EQ(Offset(item).x, c.x[i]) << i;
      EXPECT_FLOAT_EQ(Offset(item).y, c.y[i]) << i;
    }
    context->UnloadDocument(doc);
  }
}

TEST_F(LayoutTest, FlexColumnShrinksWithMinimumAndStretchesAcross) {
  Rml::ElementDocument* doc = Load(
      "<div id='col'><div id='a'/><div id='b'/></div>",
      "#col { display: flex; flex-direction: column; width: 120px; height: 100px; row-gap: 4px; }"
      "#a { height: 80px; min-height: 70px; } #b { height: 80px; flex-shrink: 3; }");
  Frame();
  Rml::Element* a = doc->GetElementById("a");
  Rml::Element* b = doc->GetElementById("b");
  // 64 px too much: b shrinks three times as fast, but a would go below its minimum (64 < 70),
  // so a stays at 70 and b takes the rest.
  EXPECT_FLOAT_EQ(Size(a).y, 70.f);
  EXPECT_FLOAT_EQ(Size(b).y, 26.f);
  EXPECT_FLOAT_EQ(Offset(b).y, 74.f);
  EXPECT_FLOAT_EQ(Size(a).x, 120.f);
}

// Sizes worked out by hand from the CSS rule for flexible lengths: the free space comes from the
// flex base sizes, and each round freezes only the items whose minimum (total violation above 0)
// or maximum (below 0) was hit.
TEST_F(LayoutTest, FlexibleLengthsFreezeByTheSignOfTheViolation) {
  struct Case {
    const char* name;
    const char* style;  // for #box and its items #i0, #i1, #i2
    float start[3];     // main-axis offsets of the border boxes
    float size[3];      // main-axis border-box sizes
  };
  const Case cases[] = {
      // Round 1 shares 600 as 200 each: i0 wants 300 (+100), i1 stops at 50 (-150); the total is
      // below 0, so only i1 freezes. Round 2: 550 as 275 each; i0 stops at 300 (+25) and freezes.
      // Round 3: i2 takes the 250 left.
      {"min_and_max_hit_in_one_round",
       "#box { width: 600px; } #box div { flex: 1 1 0px; }"
       "#i0 { min-width: 300px; } #i1 { max-width: 50px; }",
       {0, 300, 350},
       {300, 50, 250}},
      // 340 free over bases 40, 40 (+20 padding) and 60: i0 would reach 153.33 and stops at its
      // maximum 80; the 300 left go to i1 and i2, 150 each on top of their bases.
      {"maximum_gives_its_share_to_the_others",
       "#box { width: 500px; } #i0 { width: 40px; flex-grow: 1; max-width: 80px; }"
       "#i1 { width: 40px; flex-grow: 1; padding: 0px 10px; } #i2 { flex: 1 1 60px; }",
       {0, 80, 290},
       {80, 210, 210}},
      // 400 as 100, 100, 200: i0 stops at 50; the 350 left split 1:2.
      {"maximum_then_thirds",
       "#box { width: 400px; } #box div { flex: 1 1 0px; } #i0 { max-width: 50px; } #box #i2 { flex-grow: 2; }",
       {0, 50, 166.667f},
       {50, 116.667f, 233.333f}},
      // Factors adding up to less than one take only that share of the free space.
      {"fractional_factors",
       "#box { width: 400px; } #i0 { flex: 0.25 1 0px; } #i1 { flex: 0.25 1 0px; } #i2 { flex: 0 1 0px; }",
       {0, 100, 200},
       {100, 100, 0}},
      // Shrinking by factor times base: -200 as -66.67 each; i0 stops at its minimum 180, and the
      // -180 left fall on i1 and i2 (scaled factors 200 and 200).
      {"shrink_stops_at_a_minimum",
       "#box { width: 300px; } #i0 { width: 200px; min-width: 180px; } #i1 { width: 200px; }"
       "#i2 { width: 100px; flex-shrink: 2; }",
       {0, 180, 290},
       {180, 110, 10}},
      // A column with heights: 300 as 100 each; i1 wants its minimum 200 (+100), i0 stops at 50
      // (-50); the total is above 0, so only i1 freezes. Round 2 shares 100 as 50 each: no violation.
      {"column_heights",
       "#box { flex-direction: column; width: 10px; height: 300px; } #box div { flex: 1 1 0px; }"
       "#i0 { max-height: 50px; } #i1 { min-height: 200px; }",
       {0, 50, 250},
       {50, 200, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rml::ElementDocument* doc = Load("<div id='box'><div id='i0'/><div id='i1'/><div id='i2'/></div>",
                                     std::string("#box { display: flex; height: 20px; } ") + c.style);
    Frame();
    const bool column = std::string(c.style).find("column") != std::string::npos;
    for (int i = 0; i < 3; ++i) {
      Rml::Element* item = doc->GetElementById("i" + std::to_string(i));
      EXPECT_NEAR(column ? Offset(item).y : Offset(item).x, c.start[i], 0.01f) << i;
      EXPECT_NEAR(column ? Size(item).y : Size(item).x, c.size[i], 0.01f) << i;
    }
    context->UnloadDocument(doc);
  }
}

TEST_F(LayoutTest, FlexItemWithTextTakesItsTextWidth) {
  Rml::ElementDocument* doc = Load("<div id='row'><div id='label'>Hello</div><div id='fill'/></div>",
                                   "#row { display: flex; width: 300px; } #fill { flex-grow: 1; height: 5px; }");
  Frame();
  const float label = Size(doc->GetElementById("label")).x;
  EXPECT_GT(label, 20.f);
  EXPECT_LT(label, 80.f);
  EXPECT_FLOAT_EQ(Size(doc->GetElementById("fill")).x, 300.f - label);
  EXPECT_FLOAT_EQ(Size(doc->GetElementById("row")).y, 16 * 1.2f);
}

// A flex item measured for its base size counts its blocks with their own content: a bar of
// width 100% inside it and a block holding a word add nothing beyond what they hold.
TEST_F(LayoutTest, FlexItemBaseSizeCountsNestedBlocksByTheirContent) {
  Rml::ElementDocument* doc = Load(
      "<div id='row'><div id='label'>Hi</div><div id='track'><div id='bar'/></div>"
      "<div id='item'><div id='word'>Word</div></div></div>",
      "#row { display: flex; width: 400px; } #label { width: 60px; } #track { flex: 1 0 auto; }"
      "#bar { width: 100%; height: 2px; } #item { flex: 0 0 auto; }");
  Frame();
  Rml::Element* word = doc->GetElementById("word");
  const float word_width = Size(doc->GetElementById("item")).x;
  EXPECT_GT(word_width, 20.f);
  EXPECT_LT(word_width, 100.f);
  EXPECT_FLOAT_EQ(Size(word).x, word_width);
  EXPECT_FLOAT_EQ(Size(doc->GetElementById("track")).x, 400.f - 60.f - word_width);
  EXPECT_FLOAT_EQ(Size(doc->GetElementById("bar")).x, 400.f - 60.f - word_width);
}

// A centring flex row sized to its content (not stretched in a column, or absolutely placed)
// is as wide as its items, not as the room it was offered.
TEST_F(LayoutTest, FlexRowSizedToContentShrinksToItsItems) {
  Rml::ElementDocument* doc = Load(
      "<div id='column'><div id='pill'><div class='part'/><div class='part'/></div></div>"
      "<div id='floating'><div class='part'/></div>",
      "#column { display: flex; flex-direction: column; align-items: flex-start; width: 500px; }"
      "#pill, #floating { display: flex; justify-content: center; padding: 0px 16px; }"
      "#floating { position: absolute; left: 10px; top: 200px; } .part { width: 30px; height: 10px; }");
  Frame();
  EXPECT_FLOAT_EQ(Size(doc->GetElementById("pill")).x, 16 + 60 + 16);
  EXPECT_FLOAT_EQ(Size(doc->GetElementById("floating")).x, 16 + 30 + 16);
  EXPECT_FLOAT_EQ(doc->GetElementById("pill")->GetChild(1)->GetAbsoluteLeft(), 16 + 30);
}

TEST_F(LayoutTest, AbsoluteInsetsReachOutsideTheParent) {
  Rml::ElementDocument* doc = Load(
      "<div id='button'><div id='ring'/><div id='half'/><div id='corner'/></div>",
      "#button { position: relative; left: 10px; top: 5px; margin: 50px; width: 100px; height: 40px; }"
      "#ring { position: absolute; left: -4px; top: -4px; right: -4px; bottom: -4px; }"
      "#half { position: absolute; left: 50%; top: 0px; width: 25%; height: 50%; }"
      "#corner { position: absolute; right: 0px; bottom: 0px; width: 10px; height: 10px; margin: 2px; }");
  Frame();
  EXPECT_EQ(Offset(doc->GetElementById("button")), Rml::Vector2f(60, 55));
  EXPECT_EQ(Offset(doc->GetElementById("ring")), Rml::Vector2f(56, 51));
  EXPECT_EQ(Size(doc->GetElementById("ring")), Rml::Vector2f(108, 48));
  EXPECT_EQ(Offset(doc->GetElementById("half")), Rml::Vector2f(110, 55));
  EXPECT_EQ(Size(doc->GetElementById("half")), Rml::Vector2f(25, 20));
  EXPECT_EQ(Offset(doc->GetElementById("corner")), Rml::Vector2f(60 + 100 - 12, 55 + 40 - 12));
  // The ring lies outside the button yet is hit there, above the button.
  EXPECT_EQ(context->GetElementAtPoint({57, 52}), doc->GetElementById("ring"));
}

TEST_F(LayoutTest, HiddenAndRemovedElementsLeaveTheLayout) {
  Rml::ElementDocument* doc = Load("<div id='a'/><div id='b'/><div id='c'/>",
                                   "#a, #b, #c { height: 10px; } #b { visibility: hidden; }");
  Frame();
  EXPECT_EQ(Offset(doc->GetElementById("c")).y, 20.f);
  EXPECT_EQ(context->GetElementAtPoint({5, 15}), doc);  // hidden: takes room, not the mouse
  doc->GetElementById("a")->SetProperty("display", "none");
  Frame();
  EXPECT_EQ(Offset(doc->GetElementById("c")).y, 10.f);
  doc->RemoveChild(doc->GetElementById("b"));
  Frame();
  EXPECT_EQ(Offset(doc->GetElementById("c")).y, 0.f);
}

TEST_F(LayoutTest, ContextResizeRelaysOutPercentages) {
  Rml::ElementDocument* doc = Load("<div id='a'/>", "#a { width: 50%; height: 10px; }");
  Frame();
  EXPECT_EQ(Size(doc->GetElementById("a")).x, 400.f);
  context->SetDimensions({1000, 600});
  Frame();
  EXPECT_EQ(Size(doc->GetElementById("a")).x, 500.f);
}

}  // namespace
