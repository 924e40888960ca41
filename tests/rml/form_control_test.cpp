// Text fields and selects driven by synthetic keys and mouse clicks; images and vector images.

#include <gtest/gtest.h>
#include <test_support/temp_dir.h>

#include <fstream>

#include "recording_render_interface.h"

namespace {

using Rml::Input::KeyIdentifier;

struct ClipboardSystem : Rml::SystemInterface {
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void GetClipboardText(std::string& text) override { text = clipboard; }
  std::string clipboard;
};

struct ChangeLog : Rml::EventListener {
  void ProcessEvent(Rml::Event& event) override { values.push_back(event.GetParameter<std::string>("value", "?")); }
  std::vector<std::string> values;
};

class FormControlTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Rml::SetSystemInterface(&system);
  }
  // Press and release with an update between, as a real click comes.
  void Click(Rml::Element* e, float dx = 2.f, float dy = 2.f) {
    context->ProcessMouseMove(int(e->GetAbsoluteLeft() + dx), int(e->GetAbsoluteTop() + dy), 0);
    context->ProcessMouseButtonDown(0, 0);
    context->Update();
    context->ProcessMouseButtonUp(0, 0);
  }
  void Key(KeyIdentifier key, int mods = 0) {
    context->ProcessKeyDown(key, mods);
    context->ProcessKeyUp(key, mods);
  }
  ClipboardSystem system;
  ChangeLog changes;
};

using Strings = std::vector<std::string>;

TEST_F(FormControlTest, TextInputEditsWithCaretClipboardAndChangeEvents) {
  Rml::ElementDocument* doc = Load("<input id='name' type='text' value='xy'/>", "input { width: 200px; overflow: hidden; }");
  Frame();
  Rml::Element* input = doc->GetElementById("name");
  input->AddEventListener("change", &changes);
  EXPECT_FLOAT_EQ(input->GetOffsetHeight(), 16 * 1.2f);
  Click(input, 1.f);  // focuses, caret before "x"
  EXPECT_EQ(context->GetFocusElement(), input);
  context->ProcessTextInput("a");
  context->ProcessTextInput("\n");  // not text in a one-line field
  Key(Rml::Input::KI_END);
  context->ProcessTextInput(std::string("\xc3\xa9!"));
  Key(Rml::Input::KI_LEFT);
  Key(Rml::Input::KI_BACK);  // the two-byte character goes whole
  EXPECT_EQ(changes.values, (Strings{"axy", "axy\xc3\xa9!", "axy!"}));
  EXPECT_EQ(input->GetAttribute<std::string>("value", ""), "axy!");

  // Select all, cut, paste twice.
  Key(Rml::Input::KI_A, Rml::Input::KM_CTRL);
  Key(Rml::Input::KI_X, Rml::Input::KM_CTRL);
  EXPECT_EQ(system.clipboard, "axy!");
  Key(Rml::Input::KI_V, Rml::Input::KM_CTRL);
  Key(Rml::Input::KI_V, Rml::Input::KM_CTRL);
  EXPECT_EQ(changes.values.back(), "axy!axy!");
  Key(Rml::Input::KI_HOME);
  Key(Rml::Input::KI_RIGHT, Rml::Input::KM_SHIFT);
  Key(Rml::Input::KI_DELETE);
  EXPECT_EQ(changes.values.back(), "xy!axy!");

  // The caret is drawn while focused: one pixel wide, in the text colour.
  Frame();
  bool caret = false;
  for (const auto& d : recorder.draws)
    caret |= d.texture == 0 && d.vertices.size() == 4 && d.Max().x - d.Min().x == 1.f && d.HasColour({255, 255, 255});
  EXPECT_TRUE(caret);
  // Text and caret are clipped to the field.
  for (const auto& d : recorder.draws)
    if (d.texture != 0) {
      EXPECT_TRUE(d.scissor);
    }
}

TEST_F(FormControlTest, PasswordShowsStarsAndKeepsItsTextOffTheClipboard) {
  Rml::ElementDocument* doc = Load("<input id='pw' type='password'/>");
  Frame();
  Rml::Element* input = doc->GetElementById("pw");
  input->AddEventListener("change", &changes);
  Click(input);
  context->ProcessTextInput("secret");
  EXPECT_EQ(changes.values, Strings{"secret"});
  system.clipboard = "before";
  Key(Rml::Input::KI_A, Rml::Input::KM_CTRL);
  Key(Rml::Input::KI_C, Rml::Input::KM_CTRL);
  EXPECT_EQ(system.clipboard, "before");
  Frame();
  // Six identical glyphs: every quad has the same width.
  const RecordingRenderInterface::Draw* text = nullptr;
  for (const auto& d : recorder.draws)
    if (d.texture != 0) text = &d;
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->vertices.size(), 6u * 4u);
  for (size_t q = 1; q < 6; ++q)
    EXPECT_FLOAT_EQ(text->vertices[q * 4 + 1].position.x - text->vertices[q * 4].position.x,
                    text->vertices[1].position.x - text->vertices[0].position.x);
}

TEST_F(FormControlTest, DisabledInputIgnoresTyping) {
  Rml::ElementDocument* doc = Load("<input id='off' type='text' disabled/>", "input { focus: auto; }");
  Frame();
  Rml::Element* input = doc->GetElementById("off");
  input->AddEventListener("change", &changes);
  input->Focus();
  context->ProcessTextInput("a");
  EXPECT_TRUE(changes.values.empty());
}

// The same select built from markup, or in code the way the front end builds it: each option is
// appended first and given its value and content afterwards.
class SelectTest : public FormControlTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FormControlTest::SetUp();
    const char* style =
        "select { display: block; position: relative; width: 200px; height: 30px; }"
        "selectvalue { display: block; width: 150px; height: 30px; }"
        "selectbox { width: 200px; background-color: #202020; } option { display: block; height: 20px; }";
    const std::pair<const char*, const char*> options[] = {{"a", "Alpha"}, {"b", "Beta"}, {"c", "<b>Gamma</b>"}};
    if (GetParam()) {
      doc = Load("<div id='host'/>", style);
      Rml::Element* select_element = doc->GetElementById("host")->AppendChild(doc->CreateElement("select"));
      select_element->SetId("s");
      for (const auto& [value, rml] : options) {
        Rml::Element* option = select_element->AppendChild(doc->CreateElement("option"));
        option->SetAttribute("value", value);
        option->SetInnerRML(rml);
      }
    } else {
      std::string rml = "<select id='s'>";
      for (const auto& [value, content] : options)
        rml += std::string("<option value='") + value + "'>" + content + "</option>";
      doc = Load(rml + "</select>", style);
    }
    select = dynamic_cast<Rml::ElementFormControlSelect*>(doc->GetElementById("s"));
    ASSERT_NE(select, nullptr);
    select->AddEventListener("change", &changes);
    Frame();
  }
  Rml::Element* Part(const char* tag) {
    for (int i = 0; i < select->GetNumChildren(true); ++i)
      if (select->GetChild(i)->GetTagName() == tag) return select->GetChild(i);
    return nullptr;
  }
  Rml::ElementDocument* doc = nullptr;
  Rml::ElementFormControlSelect* select = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Built, SelectTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InCode" : "FromMarkup"; });

TEST_P(SelectTest, OptionsMoveIntoTheListAndSetValueIsQuiet) {
  ASSERT_EQ(select->GetNumOptions(), 3);
  EXPECT_EQ(select->GetNumChildren(), 0);  // the options live in the list part
  // The first option is chosen with the value it has by then.
  EXPECT_EQ(select->GetSelection(), 0);
  EXPECT_EQ(select->GetValue(), "a");
  EXPECT_EQ(Part("selectvalue")->GetInnerRML(), "Alpha");
  select->SetValue("c");
  context->Update();
  EXPECT_EQ(select->GetSelection(), 2);
  EXPECT_EQ(select->GetAttribute<std::string>("value", ""), "c");
  EXPECT_EQ(Part("selectvalue")->GetInnerRML(), "<b>Gamma</b>");
  EXPECT_TRUE(changes.values.empty());
  Frame();
  EXPECT_FLOAT_EQ(Part("selectbox")->GetOffsetHeight(), 0.f);  // closed
}

TEST_P(SelectTest, ClickOpensAndPicksWithChange) {
  Click(select);
  EXPECT_TRUE(select->IsSelectBoxVisible());
  EXPECT_TRUE(Part("selectvalue")->IsPseudoClassSet("checked"));
  Frame();
  Rml::Element* beta = select->GetOption(1);
  // The list hangs below the select.
  EXPECT_FLOAT_EQ(Part("selectbox")->GetAbsoluteTop(), 30.f);
  EXPECT_FLOAT_EQ(beta->GetAbsoluteTop(), 50.f);
  Click(beta, 5.f, 5.f);
  EXPECT_EQ(changes.values, Strings{"b"});
  EXPECT_EQ(select->GetValue(), "b");
  EXPECT_FALSE(select->IsSelectBoxVisible());
  EXPECT_FALSE(Part("selectvalue")->IsPseudoClassSet("checked"));
  EXPECT_TRUE(beta->IsPseudoClassSet("checked"));
  // Back to the first option: a change like any other.
  Frame();
  Click(select);
  Frame();
  Click(select->GetOption(0), 5.f, 5.f);
  EXPECT_EQ(changes.values, (Strings{"b", "a"}));
  EXPECT_EQ(select->GetValue(), "a");
}

// The open list hangs over a control that follows the select in the document (a positioned one,
// which would otherwise paint and take clicks above the list): the list paints after it, and a
// click on an option lying over it picks the option.
TEST_P(SelectTest, OpenListPaintsAndTakesClicksAboveLaterContent) {
  Rml::Element* cover = select->GetParentNode()->AppendChild(doc->CreateElement("div"));
  cover->SetProperty("position", "relative");
  cover->SetProperty("height", "80px");
  cover->SetProperty("background-color", "#00ff00");
  Frame();
  Click(select);
  Frame();
  const Rml::Colourb list(0x20, 0x20, 0x20), green(0, 255, 0);
  const auto order_of = [&](Rml::Colourb c) {
    for (size_t i = 0; i < recorder.draws.size(); ++i)
      if (recorder.draws[i].HasColour(c)) return int(i);
    return -1;
  };
  ASSERT_GE(order_of(green), 0);
  EXPECT_GT(order_of(list), order_of(green));
  Rml::Element* beta = select->GetOption(1);
  ASSERT_GT(beta->GetAbsoluteTop(), cover->GetAbsoluteTop());  // the option lies over the cover
  const Rml::Vector2f on_beta(beta->GetAbsoluteLeft() + 5.f, beta->GetAbsoluteTop() + 5.f);
  EXPECT_EQ(context->GetElementAtPoint(on_beta), beta);
  Click(beta, 5.f, 5.f);
  EXPECT_EQ(changes.values, Strings{"b"});
  // Closed, the list is out of the way: the cover is hit there again.
  Frame();
  EXPECT_EQ(context->GetElementAtPoint(on_beta), cover);
}

// The front end asks for a value, then adds its option and only afterwards gives it that value.
TEST_P(SelectTest, ValueAskedForBeforeItsOptionHasItIsChosenWhenItDoes) {
  select->SetValue("d");
  EXPECT_EQ(select->GetValue(), "a");
  Rml::Element* option = select->AppendChild(doc->CreateElement("option"));
  option->SetAttribute("value", "d");
  option->SetInnerRML("Delta");
  Frame();
  EXPECT_EQ(select->GetSelection(), 3);
  EXPECT_EQ(select->GetValue(), "d");
  EXPECT_EQ(Part("selectvalue")->GetInnerRML(), "Delta");
  EXPECT_TRUE(changes.values.empty());
}

TEST_P(SelectTest, KeysStepThroughOptionsAndToggleTheList) {
  select->Focus();
  Key(Rml::Input::KI_DOWN);
  Key(Rml::Input::KI_DOWN);
  Key(Rml::Input::KI_DOWN);  // stays on the last
  EXPECT_EQ(changes.values, (Strings{"b", "c"}));
  Key(Rml::Input::KI_RETURN);
  EXPECT_TRUE(select->IsSelectBoxVisible());
  Key(Rml::Input::KI_ESCAPE);
  EXPECT_FALSE(select->IsSelectBoxVisible());
}

// A press lands on the select's shown value, a part of the select: the select takes the focus,
// so the keys that follow work the open list and Escape goes no further than the select.
TEST_P(SelectTest, ClickOnThePartFocusesTheSelectForTheKeys) {
  Click(select);
  ASSERT_EQ(context->GetHoverElement(), Part("selectvalue"));
  ASSERT_TRUE(select->IsSelectBoxVisible());
  ASSERT_NE(context->GetFocusElement(), nullptr);
  EXPECT_EQ(context->GetFocusElement()->GetId(), "s");
  Key(Rml::Input::KI_DOWN);
  EXPECT_EQ(changes.values, Strings{"b"});
  EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_ESCAPE, 0));  // consumed by the open list
  EXPECT_FALSE(select->IsSelectBoxVisible());
  EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_ESCAPE, 0));  // closed: the page may have it
  // Picking an option with the mouse leaves the focus on the select too.
  Frame();
  Click(select);
  Frame();
  Click(select->GetOption(2), 5.f, 5.f);
  EXPECT_EQ(changes.values, (Strings{"b", "c"}));
  EXPECT_EQ(context->GetFocusElement(), select);
}

TEST_F(FormControlTest, ImagesLoadTheirSourceAndDrawTinted) {
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
      "<rml><head><style>img { image-color: #ff000080; }</style></head><body>"
      "<img id='gen' src='?/mod_api/3'/><img id='rel' src='pics/a.png' style='width: 64px;'/><img id='gone' src='missing.png'/>"
      "</body></rml>",
      "/data/ui/page.rml");
  doc->Show();
  Frame();
  EXPECT_EQ(recorder.loaded_sources, (Strings{"?/mod_api/3", "/data/ui/pics/a.png", "/data/ui/missing.png"}));
  Rml::Element* gen = doc->GetElementById("gen");
  EXPECT_EQ(gen->GetBox().GetSize(), Rml::Vector2f(32, 16));
  // A given width keeps the picture's proportions.
  EXPECT_EQ(doc->GetElementById("rel")->GetBox().GetSize(), Rml::Vector2f(64, 32));
  ASSERT_EQ(recorder.draws.size(), 2u);
  EXPECT_EQ(recorder.draws[0].texture, 2u);
  EXPECT_TRUE(recorder.draws[0].HasColour({255, 0, 0, 128}));
  EXPECT_EQ(recorder.draws[0].Max() - recorder.draws[0].Min(), Rml::Vector2f(32, 16));
  // Released by source name.
  EXPECT_TRUE(Rml::ReleaseTexture("?/mod_api/3"));
  EXPECT_EQ(recorder.released, std::vector<Rml::TextureHandle>{2});
  EXPECT_FALSE(Rml::ReleaseTexture("?/mod_api/3"));
}

TEST_F(FormControlTest, VectorImagesRasteriseAtElementSizeAndTakeTheTint) {
  test_support::TempDir dir;
  std::ofstream(dir / "icon.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                                     R"(<rect x="0" y="0" width="5" height="10" fill="#ffffff"/></svg>)";
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
      "<rml><head><style>svg { width: 40px; height: 40px; color: #00ff00; image-color: #ffffff80; }</style></head>"
      "<body><svg id='icon' src='icon.svg'/></body></rml>",
      (dir / "page.rml").string());
  doc->Show();
  Frame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  const auto& d = recorder.draws[0];
  EXPECT_TRUE(d.HasColour({0, 255, 0, 128}));
  const RecordingRenderInterface::Generated* texture = nullptr;
  for (const auto& g : recorder.generated)
    if (g.handle == d.texture) texture = &g;
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->dimensions, Rml::Vector2i(40, 40));
  // The left half is painted, the right half empty.
  EXPECT_EQ(texture->pixels[(20 * 40 + 10) * 4 + 3], 255);
  EXPECT_EQ(texture->pixels[(20 * 40 + 30) * 4 + 3], 0);
  // A new size rasterises again and lets the old texture go.
  const Rml::TextureHandle first = texture->handle;
  doc->GetElementById("icon")->SetProperty("width", "20px");
  Frame();
  EXPECT_EQ(recorder.released, std::vector<Rml::TextureHandle>{first});
}

}  // namespace
