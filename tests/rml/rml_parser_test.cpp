/*
 * Checks how markup strings become an element tree, and how that tree is written back out as
 * markup. Most tests load a document with one empty div, replace its content through SetInnerRML,
 * and compare the result with a compact string built by shape or with attributes read from the
 * child. Others cover the nesting limit, a custom element class registered for its own tag, and a
 * full document with a head. The fixture starts and shuts down the toolkit around each test, so
 * registrations and documents do not carry over.
 */
#include "rml_fixture.h"

namespace {

// "text:..." for text nodes, the tag otherwise, children in brackets.
std::string shape(Rml::Element* e) {
  std::string out;
  for (int i = 0; i < e->GetNumChildren(); ++i) {
    Rml::Element* c = e->GetChild(i);
    // Separates siblings only. Text keeps its own spaces, so " and " followed by a p element reads
    // "text: and  p" with two spaces.
    if (!out.empty()) out += ' ';
    if (auto* t = dynamic_cast<Rml::ElementText*>(c))
      out += "text:" + t->GetText();
    else
      out += c->GetTagName() + (c->GetNumChildren() ? "[" + shape(c) + "]" : "");
  }
  return out;
}

TEST_F(RmlTest, InnerRmlDecodesEntitiesAndBreaksLines) {
  // Entities that are unknown, lack their semicolon or name a surrogate such as D800 stay as
  // literal text. Elements still open at the end are kept, and a stray closing tag vanishes but
  // splits the text around it into two nodes.
  struct Case {
    const char* rml;
    const char* shape;
  } cases[] = {
      {"a &lt; b &gt; c", "text:a < b > c"},
      {"&quot;q&quot; &amp; &apos;s&apos;", "text:\"q\" & 's'"},
      {"one<br/>two<br />three<br>four", "text:one br text:two br text:three br text:four"},
      {"&#65;&#x42;&#x1F600;", "text:AB\xF0\x9F\x98\x80"},
      {"&unknown; &amp &#xD800; &", "text:&unknown; &amp &#xD800; &"},
      {"<b>bold</b> and <p>para<b>x</b></p>", "b[text:bold] text: and  p[text:para b[text:x]]"},
      {"<!-- hidden -->kept", "text:kept"},
      {"<p>unclosed <b>inner", "p[text:unclosed  b[text:inner]]"},
      {"stray</div>end", "text:stray text:end"},
  };
  Rml::ElementDocument* doc = Load("<div id='d'/>");
  Rml::Element* d = doc->GetElementById("d");
  for (const Case& c : cases) {
    // The same div serves all cases, so each call must replace the previous children or the next
    // shape would include them.
    d->SetInnerRML(c.rml);
    EXPECT_EQ(shape(d), c.shape) << c.rml;
  }
  d->SetInnerRML("");
  EXPECT_EQ(d->GetNumChildren(), 0);
}

TEST_F(RmlTest, InnerRmlAttributesAndRoundTrip) {
  Rml::ElementDocument* doc = Load("<div id='d'/>");
  Rml::Element* d = doc->GetElementById("d");
  d->SetInnerRML(R"(<span class="x y" data='a &amp; b' flag value=3>t &lt;</span>)");
  Rml::Element* span = d->GetChild(0);
  ASSERT_NE(span, nullptr);
  EXPECT_TRUE(span->IsClassSet("x"));
  EXPECT_TRUE(span->IsClassSet("y"));
  EXPECT_EQ(span->GetAttribute<Rml::String>("data", ""), "a & b");
  EXPECT_TRUE(span->HasAttribute("flag"));
  EXPECT_EQ(span->GetAttribute<int>("value", 0), 3);
  // Writing out normalises the input: single-quoted and unquoted values become double-quoted, the
  // bare flag gains an empty value, and & and < are escaped again.
  EXPECT_EQ(d->GetInnerRML(), R"(<span class="x y" data="a &amp; b" flag="" value="3">t &lt;</span>)");
}

TEST_F(RmlTest, MalformedTagKeepsWhatCameBefore) {
  Rml::ElementDocument* doc = Load("<div id='d'/>");
  Rml::Element* d = doc->GetElementById("d");
  // The quote of attr never closes, so the span is dropped while the finished text and b element
  // stay.
  d->SetInnerRML("ok<b>yes</b><span attr=\"open");
  EXPECT_EQ(shape(d), "text:ok b[text:yes]");
}

TEST_F(RmlTest, DeepNestingStopsAtTheLimit) {
  Rml::ElementDocument* doc = Load("<div id='d'/>");
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<b>";
  doc->GetElementById("d")->SetInnerRML(deep);
  int depth = 0;
  // Follows first children in a loop rather than through the recursive shape, so even a tree
  // 100000 levels deep could not exhaust the stack here.
  for (Rml::Element* e = doc->GetElementById("d"); e->GetNumChildren() > 0; e = e->GetChild(0)) ++depth;
  EXPECT_EQ(depth, 257);  // 256 open elements and the one that was refused a child
  context->Update();  // the tree stays small enough to walk
}

// A custom tag reacting to its attribute names, as a theme colour tag does.
class NamedColour : public Rml::Element {
 public:
  using Rml::Element::Element;
  std::vector<std::string> changes;

 protected:
  void OnAttributeChange(const Rml::ElementAttributes& changed) override {
    // The base class goes first so that built-in attributes such as id and class keep working.
    Rml::Element::OnAttributeChange(changed);
    for (const auto& [name, value] : changed) {
      changes.push_back(name);
      // Only the presence of the name counts; the value is not looked at.
      if (name == "warning") SetProperty("color", "yellow");
    }
  }
};

TEST_F(RmlTest, CustomInstancerBuildsTagsFromMarkup) {
  Rml::ElementInstancerGeneric<NamedColour> instancer;
  // Has to precede Load, because the tag's class is chosen while the markup is parsed.
  Rml::Factory::RegisterElementInstancer("vesk-color", &instancer);
  Rml::ElementDocument* doc = Load("<p id='p'>Use <vesk-color warning>care</vesk-color>.</p>");
  // Child 0 is the text "Use ", so the custom tag is child 1. The cast gives null if a plain
  // element was built instead.
  auto* tag = dynamic_cast<NamedColour*>(doc->GetElementById("p")->GetChild(1));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->GetTagName(), "vesk-color");
  EXPECT_EQ(tag->changes, std::vector<std::string>{"warning"});
  EXPECT_EQ(tag->GetComputedValues().color(), Rml::Colourb(255, 255, 0));
  // A later change reaches the same handler and is appended after "warning".
  tag->SetAttribute("id", "later");
  EXPECT_EQ(tag->changes.back(), "id");
  // The document is unloaded by Shutdown, so the instancer must outlive it.
  context->UnloadAllDocuments();
}

TEST_F(RmlTest, DocumentHeadGivesTitleAndStyles) {
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
      "<rml><head><title>Menu</title><style>p { color: red; }</style></head>"
      "<body id='b' class='c'><p id='p'>x</p></body></rml>",
      "menus/main.rml");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "Menu");
  EXPECT_EQ(doc->GetSourceURL(), "menus/main.rml");
  EXPECT_EQ(doc->GetId(), "b");
  EXPECT_TRUE(doc->IsClassSet("c"));
  EXPECT_EQ(doc->GetElementById("p")->GetComputedValues().color(), Rml::Colourb(255, 0, 0));
  // Markup without an rml root gives null, not an empty document.
  EXPECT_EQ(context->LoadDocumentFromMemory("<div>no rml root</div>"), nullptr);
}

}  // namespace
