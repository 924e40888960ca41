/*
 * Checks which RCSS rule wins, which properties inherit and when elements are restyled, by loading
 * small documents and reading computed values back. The cascade table runs one span through many
 * sheets, and the colour it ends up with tells which rule applied. Later tests change properties,
 * classes, pseudo-classes, attributes or the tree and read again, some after context->Update() and
 * some straight away. The final ones work on the sheets themselves: merging, combining, supplying
 * a base sheet through a plugin, and parsing input that is skipped or refused.
 */
#include "rml_fixture.h"

#include <RmlUi/Core/StyleSheetContainer.h>

namespace {

using Rml::Colourb;

Colourb colour_of(Rml::Element* e) { return e->GetComputedValues().color(); }

// White is what an element shows when no rule colours it, so a test expecting kWhite checks that
// nothing matched. kGreen is the value of the CSS keyword, 0, 128, 0, not full green.
const Colourb kRed{255, 0, 0}, kGreen{0, 128, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// Which rule wins for the <span id="t" class="a b"> inside <div class="box"><p>...</p></div>.
struct CascadeCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* rcss;
  Colourb expected;
};

class CascadeTest : public RmlTest, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(CascadeTest, WinningRule) {
  Rml::ElementDocument* doc =
      Load(R"(<div class="box"><p><span id="t" class="a b">x</span></p></div>)", GetParam().rcss);
  EXPECT_EQ(colour_of(doc->GetElementById("t")), GetParam().expected);
}

// Where matching selectors differ in specificity, the losing rule comes last, so source order
// alone would give the wrong colour. For example .box span counts one class and one type, which
// beats the later span with one type.
INSTANTIATE_TEST_SUITE_P(
    Rules, CascadeTest,
    ::testing::Values(
        CascadeCase{"later_rule_wins_at_equal_specificity", "span { color: red; } span { color: blue; }", kBlue},
        CascadeCase{"class_beats_later_type", ".a { color: red; } span { color: blue; }", kRed},
        CascadeCase{"id_beats_two_classes", "#t { color: green; } .a.b { color: red; }", kGreen},
        CascadeCase{"two_classes_beat_one", ".a.b { color: green; } .b { color: red; }", kGreen},
        CascadeCase{"descendant_adds_specificity", ".box span { color: green; } span { color: red; }", kGreen},
        CascadeCase{"child_combinator_needs_direct_parent", ".box > span { color: red; }", kWhite},
        CascadeCase{"child_combinator_matches_direct_parent", "p > span { color: green; }", kGreen},
        CascadeCase{"grouping_applies_each_selector", "em, .b, div.none { color: green; }", kGreen},
        CascadeCase{"unmatched_ancestor_blocks_rule", ".other span { color: red; }", kWhite},
        CascadeCase{"universal_matches", "* { color: green; }", kGreen},
        CascadeCase{"pseudo_element_never_matches", "*:before, span::after { color: red; }", kWhite},
        CascadeCase{"not_excludes", "span:not(.a) { color: red; } span:not(.c) { color: green; }", kGreen},
        CascadeCase{"attribute_presence_and_value", "[id] { color: red; } [id=t] { color: green; }", kGreen},
        CascadeCase{"invalid_declaration_keeps_the_rest", "span { color: nocolour; color: blue; }", kBlue},
        CascadeCase{"comment_is_ignored", "/* span { color: red; } */ span { color: green; }", kGreen}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RmlTest, LocalPropertyBeatsIdRule) {
  Rml::ElementDocument* doc = Load(R"(<span id="t" style="color: blue">x</span>)", "#t { color: red; }");
  Rml::Element* t = doc->GetElementById("t");
  EXPECT_EQ(colour_of(t), kBlue);
  // With the inline value gone, the #t rule it was hiding shows through, and blue turns to red.
  t->RemoveProperty("color");
  EXPECT_EQ(colour_of(t), kRed);
}

TEST_F(RmlTest, TextPropertiesInheritOthersDoNot) {
  Rml::ElementDocument* doc = Load(R"(<div id="p"><div id="c"><span id="g">x</span></div></div>)",
                                   R"(#p { color: #102030; font-family: "Chiaro"; font-size: 20px; line-height: 1.5;
                                       letter-spacing: 2px; text-align: center; background-color: red;
                                       padding-left: 7px; font-weight: bold; }
                                     #c { font-size: 2em; })");
  Rml::Element* c = doc->GetElementById("c");
  Rml::Element* g = doc->GetElementById("g");
  const auto& cv = c->GetComputedValues();
  EXPECT_EQ(cv.color(), Colourb(0x10, 0x20, 0x30));
  EXPECT_EQ(cv.font_family(), "Chiaro");
  EXPECT_EQ(cv.font_weight(), Rml::Style::FontWeight::Bold);
  EXPECT_FLOAT_EQ(cv.font_size(), 40.f);  // em of the parent's size
  EXPECT_FLOAT_EQ(cv.line_height(), 60.f);  // a number scales with the child's own size
  EXPECT_FLOAT_EQ(cv.letter_spacing(), 2.f);
  EXPECT_EQ(cv.text_align(), Rml::Style::TextAlign::Center);
  // background-color and padding-left do not inherit, so #c shows the defaults, not red and 7px.
  EXPECT_EQ(cv.background_color(), Colourb(0, 0, 0, 0));
  EXPECT_FLOAT_EQ(cv.padding_left().value, 0.f);
  // The computed 40px is inherited, not the 2em; applying 2em again would give 80.
  EXPECT_FLOAT_EQ(g->GetComputedValues().font_size(), 40.f);
  EXPECT_EQ(g->GetComputedValues().font_family(), "Chiaro");
}

TEST_F(RmlTest, LineHeightLengthInheritsAsPixels) {
  Rml::ElementDocument* doc =
      Load(R"(<div id="p"><div id="c">x</div></div>)", "#p { font-size: 10px; line-height: 15px; } #c { font-size: 30px; }");
  // The parent's 15px arrives unchanged. Inherited as a ratio, 15 / 10 = 1.5, it would be 45 for
  // the 30px font.
  EXPECT_FLOAT_EQ(doc->GetElementById("c")->GetComputedValues().line_height(), 15.f);
}

TEST_F(RmlTest, InheritedChangeReachesDescendantsAfterUpdate) {
  Rml::ElementDocument* doc = Load(R"(<div id="p"><p><span id="g">x</span></p></div>)");
  Rml::Element* g = doc->GetElementById("g");
  EXPECT_EQ(colour_of(g), kWhite);
  doc->GetElementById("p")->SetProperty("color", "red");
  context->Update();
  EXPECT_EQ(colour_of(g), kRed);
}

TEST_F(RmlTest, ClassAndPseudoClassChangesRestyleDescendantSelectors) {
  Rml::ElementDocument* doc = Load(R"(<div id="page"><div class="row"><span id="label">x</span></div></div>)",
                                   ".dark .row { background-color: blue; } .row:hover span { color: green; }"
                                   ".row span:hover { color: red; }");
  Rml::Element* page = doc->GetElementById("page");
  Rml::Element* row = page->GetChild(0);
  Rml::Element* label = doc->GetElementById("label");
  context->Update();
  EXPECT_EQ(row->GetComputedValues().background_color(), Colourb(0, 0, 0, 0));
  page->SetClass("dark", true);
  context->Update();
  EXPECT_EQ(row->GetComputedValues().background_color(), kBlue);
  row->SetPseudoClass("hover", true);
  context->Update();
  EXPECT_EQ(colour_of(label), kGreen);
  // Both span rules now match with equal specificity, two for .row and :hover and one type, so the
  // later red one wins.
  label->SetPseudoClass("hover", true);
  EXPECT_EQ(colour_of(label), kRed);  // read without Update: brought up to date on access
  page->SetClass("dark", false);
  row->SetPseudoClass("hover", false);
  label->SetPseudoClass("hover", false);
  context->Update();
  EXPECT_EQ(row->GetComputedValues().background_color(), Colourb(0, 0, 0, 0));
  EXPECT_EQ(colour_of(label), kWhite);
}

TEST_F(RmlTest, PseudoClassesCombineWithNotOnPartsOutsideTheDom) {
  Rml::ElementDocument* doc = Load("<div id='box'/>", R"(
      scrollbarvertical sliderbar, scrollbarhorizontal sliderbar { opacity: 0.1; }
      scrollbarvertical sliderbar:hover:not(:active) { opacity: 0.2; }
      scrollbarvertical sliderbar:active { opacity: 0.3; })");
  // The false argument adds the element outside the DOM children, and the selectors must match it
  // all the same. AppendChild takes ownership and returns a plain pointer for further use.
  Rml::Element* bar = doc->GetElementById("box")->AppendChild(doc->CreateElement("scrollbarvertical"), false);
  Rml::Element* slider = bar->AppendChild(doc->CreateElement("sliderbar"), false);
  auto opacity = [&] { return slider->GetComputedValues().opacity(); };
  EXPECT_FLOAT_EQ(opacity(), 0.1f);
  slider->SetPseudoClass("hover", true);
  EXPECT_FLOAT_EQ(opacity(), 0.2f);
  // Setting :active makes :not(:active) fail, so the 0.2 rule drops out and 0.3 applies with hover
  // still set.
  slider->SetPseudoClass("active", true);
  EXPECT_FLOAT_EQ(opacity(), 0.3f);
  slider->SetPseudoClass("hover", false);
  EXPECT_FLOAT_EQ(opacity(), 0.3f);
  slider->SetPseudoClass("active", false);
  EXPECT_FLOAT_EQ(opacity(), 0.1f);
}

TEST_F(RmlTest, FirstAndLastChildFollowTreeChanges) {
  Rml::ElementDocument* doc = Load("<div id='list'>\n  <p id='a'/>\n  <p id='b'/>\n</div>",
                                   "p:first-child { color: red; } p:last-child { color: blue; }");
  Rml::Element* list = doc->GetElementById("list");
  Rml::Element* a = doc->GetElementById("a");
  Rml::Element* b = doc->GetElementById("b");
  EXPECT_EQ(colour_of(a), kRed);  // the white space before it is no element
  EXPECT_EQ(colour_of(b), kBlue);
  // After both insertions the order is z, a, b, c, so neither a nor b is at an end and both turn
  // white.
  Rml::Element* c = list->AppendChild(doc->CreateElement("p"));
  Rml::Element* z = list->InsertBefore(doc->CreateElement("p"), list->GetChild(0));
  EXPECT_EQ(colour_of(b), kWhite);
  EXPECT_EQ(colour_of(c), kBlue);
  EXPECT_EQ(colour_of(a), kWhite);
  EXPECT_EQ(colour_of(z), kRed);
  // The returned owning pointer is dropped, which destroys c; it must not be used after this.
  list->RemoveChild(c);
  EXPECT_EQ(colour_of(b), kBlue);
}

TEST_F(RmlTest, DisabledAttributeDrivesThePseudoClass) {
  Rml::ElementDocument* doc = Load("<div id='d'><span id='s'/></div>", "div:disabled span { color: red; }");
  Rml::Element* d = doc->GetElementById("d");
  d->SetAttribute("disabled", true);
  EXPECT_EQ(colour_of(doc->GetElementById("s")), kRed);
  d->RemoveAttribute("disabled");
  EXPECT_EQ(colour_of(doc->GetElementById("s")), kWhite);
}

TEST_F(RmlTest, ElementsMovedBetweenParentsAreMatchedAgain) {
  Rml::ElementDocument* doc =
      Load(R"(<div id="a" class="x"></div><div id="b" class="y"></div>)", ".x span { color: red; } .y span { color: blue; }");
  Rml::Element* span = doc->GetElementById("a")->AppendChild(doc->CreateElement("span"));
  EXPECT_EQ(colour_of(span), kRed);
  // RemoveChild hands over ownership. Holding it in owned keeps the element alive, so the raw span
  // pointer stays valid until the other parent takes it over.
  Rml::ElementPtr owned = doc->GetElementById("a")->RemoveChild(span);
  doc->GetElementById("b")->AppendChild(std::move(owned));
  EXPECT_EQ(colour_of(span), kBlue);
}

TEST_F(RmlTest, MergeAppendsAndCombineKeepsBothSources) {
  Rml::StyleSheetContainer base, user;
  base.LoadStyleSheetContainer("div { color: red; } p { color: red; }", "base");
  user.LoadStyleSheetContainer("div { color: blue; }", "user");
  base.MergeStyleSheetContainer(user);
  // 2 rules plus 1 make 3: the second div rule is added beside the first, not in place of it.
  EXPECT_EQ(base.GetCompiledStyleSheet()->GetNumRules(), 3);

  Rml::ElementDocument* doc = Load(R"(<div id="d"></div><p id="p"></p><em id="e"></em>)", "em { color: green; } p { color: green; }");
  auto combined = doc->GetStyleSheetContainer()->CombineStyleSheetContainer(base);
  doc->SetStyleSheetContainer(combined);
  context->Update();
  EXPECT_EQ(colour_of(doc->GetElementById("d")), kBlue);  // the merged rule follows the base one
  EXPECT_EQ(colour_of(doc->GetElementById("e")), kGreen);  // the document's own rule is kept
  EXPECT_EQ(colour_of(doc->GetElementById("p")), kRed);  // the combined-in sheet comes later
}

// Gives every document the shared base sheet as it loads, combined with the document's own.
struct BaseSheetPlugin : Rml::Plugin {
  Rml::SharedPtr<Rml::StyleSheetContainer> base;
  int GetEventClasses() override { return EVT_DOCUMENT; }
  void OnDocumentLoad(Rml::ElementDocument* document) override {
    // Null when the document brings no sheet; the base is then combined with an empty container.
    // Otherwise the base goes in second and wins at equal specificity, as in the combine test
    // above.
    const Rml::StyleSheetContainer* own = document->GetStyleSheetContainer();
    document->SetStyleSheetContainer(own ? own->CombineStyleSheetContainer(*base)
                                         : base->CombineStyleSheetContainer(Rml::StyleSheetContainer()));
  }
};

TEST_F(RmlTest, BaseSheetReachesCreatedAndLoadedDocuments) {
  const std::string built_in = "body { color: red; } p { color: green; }";
  // The stream reads the string's bytes in place, so built_in must outlive the parsing.
  Rml::StreamMemory built_in_stream(reinterpret_cast<const Rml::byte*>(built_in.data()), built_in.size());
  built_in_stream.SetSourceURL("base styles");
  BaseSheetPlugin plugin;
  plugin.base = Rml::Factory::InstanceStyleSheetStream(&built_in_stream);
  Rml::StreamMemory user_stream;  // an empty user file
  // Merging an empty sheet must add no rules and lose none; the count of 2 below depends on it.
  plugin.base->MergeStyleSheetContainer(*Rml::Factory::InstanceStyleSheetStream(&user_stream));
  // Registered only once base is complete, since the load hook dereferences it for the documents
  // made below.
  Rml::RegisterPlugin(&plugin);

  Rml::ElementDocument* created = context->CreateDocument("body");
  Rml::Element* p = created->AppendChild(created->CreateElement("p"));
  EXPECT_EQ(created->GetStyleSheet()->GetNumRules(), 2);
  EXPECT_EQ(created->GetComputedValues().color(), kRed);
  EXPECT_EQ(colour_of(p), kGreen);

  Rml::ElementDocument* loaded = Load("<span id='s'/><p id='p'/>", "span { color: blue; }");
  EXPECT_EQ(loaded->GetStyleSheet()->GetNumRules(), 3);
  EXPECT_EQ(colour_of(loaded->GetElementById("s")), kBlue);
  EXPECT_EQ(colour_of(loaded->GetElementById("p")), kGreen);
  // The plugin lives on the stack, so it has to be unregistered before the test returns. EXPECT
  // failures do not leave the function early, so this line is still reached after one.
  Rml::UnregisterPlugin(&plugin);
}

TEST_F(RmlTest, AtRulesAndMalformedBlocksAreSkipped) {
  Rml::StyleSheetContainer sheet;
  // The whole @media block is passed over, nested rule included, and that is no error: the load
  // returns true and only the plain div rule counts.
  EXPECT_TRUE(sheet.LoadStyleSheetContainer("@media (min-width: 10px) { div { color: red; } } div { color: blue; }"));
  EXPECT_EQ(sheet.GetCompiledStyleSheet()->GetNumRules(), 1);
  // This sheet ends a selector on a combinator and leaves its last block open; the load reports
  // false.
  EXPECT_FALSE(sheet.LoadStyleSheetContainer("div > { color: red; } p { color: blue;"));
}

}  // namespace
