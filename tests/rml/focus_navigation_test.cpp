/*
 * Moves focus by calling Focus and Blur or by feeding key presses to the context, then checks
 * where the context says focus is. A key first reaches listeners as a keydown event on the focused
 * element. Only if no listener stops it does the default action follow: Tab and arrow navigation,
 * or a click for Return and Enter. Several tests share one markup string that mixes usable buttons
 * with ones that must be skipped or refused.
 */
#include "rml_fixture.h"

namespace {

using Rml::Input::KI_DOWN;
using Rml::Input::KI_NUMPADENTER;
using Rml::Input::KI_RETURN;
using Rml::Input::KI_RIGHT;
using Rml::Input::KI_TAB;
using Rml::Input::KI_UP;
using Rml::Input::KM_SHIFT;

// Together with kButtonStyle this leaves three tab stops, in the order a, c, d. The span "plain"
// can take focus but is no stop, as the style only covers buttons.
constexpr const char* kButtons = R"(
  <button id="a"/>
  <button id="b" disabled/>
  <div id="group"><button id="c"/><span id="plain"/></div>
  <div id="closed" style="focus: none"><button id="hidden-by-focus"/></div>
  <button id="gone" style="display: none"/>
  <button id="d"/>)";
constexpr const char* kButtonStyle = "button { tab-index: auto; }";

// Gives an empty string both when nothing has focus and when the focused element has no id. Tests
// that expect the document or the root compare GetFocusElement instead.
std::string focused_id(Rml::Context* context) {
  Rml::Element* f = context->GetFocusElement();
  return f ? f->GetId() : "";
}

TEST_F(RmlTest, TabOrderSkipsDisabledHiddenAndUnfocusableSubtrees) {
  Rml::ElementDocument* doc = Load(kButtons, kButtonStyle);
  ASSERT_TRUE(doc->GetElementById("a")->Focus());
  std::vector<std::string> forward, backward;
  // From a, Tab passes the disabled b to c, then passes the closed group and the undisplayed
  // button to d, wraps to a and reaches c again.
  for (int i = 0; i < 4; ++i) {
    context->ProcessKeyDown(KI_TAB, 0);
    forward.push_back(focused_id(context));
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"c", "d", "a", "c"}));  // wraps around
  // Continues from c, where the forward run ended: back to a, round the start to d, then c.
  for (int i = 0; i < 3; ++i) {
    context->ProcessKeyDown(KI_TAB, KM_SHIFT);
    backward.push_back(focused_id(context));
  }
  EXPECT_EQ(backward, (std::vector<std::string>{"a", "d", "c"}));
  // From an element that is no tab stop, Tab goes to the next stop after it.
  ASSERT_TRUE(doc->GetElementById("plain")->Focus());
  context->ProcessKeyDown(KI_TAB, 0);
  EXPECT_EQ(focused_id(context), "d");
}

TEST_F(RmlTest, FocusIsRefusedWhereItCannotGo) {
  Rml::ElementDocument* doc = Load(kButtons, kButtonStyle);
  EXPECT_FALSE(doc->GetElementById("b")->Focus());                // disabled
  EXPECT_TRUE(doc->GetElementById("b")->IsPseudoClassSet("disabled"));
  EXPECT_FALSE(doc->GetElementById("hidden-by-focus")->Focus());  // focus: none inherited
  EXPECT_FALSE(doc->GetElementById("gone")->Focus());             // display: none
  // Hidden only now, since a hidden document would refuse focus for every element and mask the
  // reasons checked above.
  doc->Hide();
  EXPECT_FALSE(doc->GetElementById("a")->Focus());                // document hidden
  // The returned pointer owns the element, which is never appended and so belongs to no document
  // tree.
  Rml::ElementPtr detached = doc->CreateElement("button");
  EXPECT_FALSE(detached->Focus());                                // in no context
}

TEST_F(RmlTest, FocusAndBlurFollowTheFocusChain) {
  Rml::ElementDocument* doc = Load(kButtons, kButtonStyle);
  Rml::Element* a = doc->GetElementById("a");
  Rml::Element* c = doc->GetElementById("c");
  Rml::Element* group = doc->GetElementById("group");
  RecordingListener on_a, on_c, on_group;
  // Focus and blur do not bubble, so an entry in group's log is an event sent to group itself, not
  // one passed up from c.
  for (const char* type : {"focus", "blur"}) {
    a->AddEventListener(type, &on_a);
    c->AddEventListener(type, &on_c);
    group->AddEventListener(type, &on_group);
  }
  ASSERT_TRUE(a->Focus());
  EXPECT_TRUE(a->IsPseudoClassSet("focus"));
  // The argument asks for visible focus, checked below as "focus-visible". The chain changes from
  // document and a to document, group and c, so a is blurred while group and c each get a focus
  // event.
  ASSERT_TRUE(c->Focus(true));
  EXPECT_EQ(on_a.Types(), (std::vector<std::string>{"focus", "blur"}));
  EXPECT_EQ(on_c.Types(), std::vector<std::string>{"focus"});
  EXPECT_EQ(on_group.Types(), std::vector<std::string>{"focus"});  // entered the chain
  EXPECT_EQ(on_group.seen[0].phase, Rml::EventPhase::Target);
  EXPECT_FALSE(a->IsPseudoClassSet("focus"));
  EXPECT_TRUE(c->IsPseudoClassSet("focus-visible"));
  // Follows the focused children down from the element it is called on; a has none, so it returns
  // itself.
  EXPECT_EQ(group->GetFocusLeafNode(), c);
  EXPECT_EQ(a->GetFocusLeafNode(), a);

  // Focus drops to the document, not to the parent, so group leaves the chain as well and is
  // blurred along with c.
  c->Blur();
  EXPECT_EQ(context->GetFocusElement(), doc);
  EXPECT_EQ(on_c.Types(), (std::vector<std::string>{"focus", "blur"}));
  EXPECT_EQ(on_group.Types(), (std::vector<std::string>{"focus", "blur"}));
  context->UnloadAllDocuments();  // before the local listeners go
}

TEST_F(RmlTest, RemovingTheFocusedElementMovesFocusToItsParent) {
  Rml::ElementDocument* doc = Load(kButtons, kButtonStyle);
  Rml::Element* group = doc->GetElementById("group");
  ASSERT_TRUE(doc->GetElementById("c")->Focus());
  // The button is destroyed, so focus has to leave it. Unlike Blur, removal hands it to the direct
  // parent, even though group is no tab stop.
  group->RemoveChild(doc->GetElementById("c"));
  EXPECT_EQ(context->GetFocusElement(), group);
}

TEST_F(RmlTest, ShowWithAutoFocusPicksTheAutofocusElement) {
  // Loaded directly so that the Show call below is what first displays the document and picks the
  // focus.
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
      "<rml><head><style>button { tab-index: auto; }</style></head><body>"
      "<button id='first'/><button id='second' autofocus/></body></rml>");
  doc->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
  EXPECT_EQ(focused_id(context), "second");
  doc->Hide();
  // Hiding must not leave focus on an element that can no longer be seen; it goes back to the
  // context's root.
  EXPECT_EQ(context->GetFocusElement(), context->GetRootElement());
  Rml::ElementDocument* other = Load("<button id='x'/>", kButtonStyle);
  other->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
  // Being a tab stop is not enough to be picked: x is one and is still passed over.
  EXPECT_EQ(context->GetFocusElement(), other);  // no autofocus element: the document
}

TEST_F(RmlTest, NavPropertiesMoveFocusWithArrows) {
  // The rule for #br overrides two of the automatic directions, by its more specific selector:
  // right names a fixed element and down is switched off.
  Rml::ElementDocument* doc = Load(R"(
      <button id="tl"/><button id="tr"/><button id="bl"/><button id="br"/><button id="far"/>)",
      "button { tab-index: auto; nav-up: auto; nav-down: auto; nav-left: auto; nav-right: auto; }"
      "#br { nav-right: #tl; nav-down: none; }");
  // A 2x2 grid and one button far to the right of the top row.
  Place(doc->GetElementById("tl"), 0, 0, 50, 20);
  Place(doc->GetElementById("tr"), 60, 0, 50, 20);
  Place(doc->GetElementById("bl"), 0, 30, 50, 20);
  Place(doc->GetElementById("br"), 60, 30, 50, 20);
  Place(doc->GetElementById("far"), 400, 0, 50, 20);
  ASSERT_TRUE(doc->GetElementById("tl")->Focus());
  // Each step starts where the last one ended, so their order matters. Right from tl takes tr at x
  // 60 rather than far at x 400, and down from tr reaches br at y 30. From br, right jumps to tl
  // although far lies further to the right.
  const std::pair<Rml::Input::KeyIdentifier, const char*> steps[] = {
      {KI_RIGHT, "tr"}, {KI_DOWN, "br"}, {KI_DOWN, "br"} /* none */, {KI_RIGHT, "tl"} /* #tl */,
      {KI_DOWN, "bl"},  {KI_UP, "tl"},   {KI_UP, "tl"} /* nothing above */};
  for (const auto& [key, expected] : steps) {
    context->ProcessKeyDown(key, 0);
    EXPECT_EQ(focused_id(context), expected);
  }
}

TEST_F(RmlTest, StoppedKeyHasNoDefaultNavigation) {
  Rml::ElementDocument* doc = Load("<button id='a'/><button id='b'/>", kButtonStyle);
  ASSERT_TRUE(doc->GetElementById("a")->Focus());
  RecordingListener consumer;
  consumer.stop = true;
  // The key is aimed at a and bubbles up to the document, so the stop comes late in the dispatch
  // but still before the default action.
  doc->AddEventListener("keydown", &consumer);
  EXPECT_FALSE(context->ProcessKeyDown(KI_TAB, 0));  // consumed
  EXPECT_EQ(focused_id(context), "a");
  ASSERT_EQ(consumer.seen.size(), 1u);
  EXPECT_EQ(consumer.seen[0].phase, Rml::EventPhase::Bubble);
  doc->RemoveEventListener("keydown", &consumer);
  // True means no listener stopped the key, not that it went unused: this same press moves focus
  // to b.
  EXPECT_TRUE(context->ProcessKeyDown(KI_TAB, 0));
  EXPECT_EQ(focused_id(context), "b");
}

// Return and keypad Enter press the focused element (how the menus are used from the keyboard
// and a controller); a key a listener stopped, or an element that is no longer a stop, gets none.
TEST_F(RmlTest, ReturnAndEnterClickTheFocusedElement) {
  Rml::ElementDocument* doc = Load("<button id='a'/><button id='b'/>", kButtonStyle);
  RecordingListener clicks;
  // Clicks on either button bubble up to here, and the recorded target tells which one was
  // pressed.
  doc->AddEventListener("click", &clicks);
  // Rebuilds the list from the log at each call; it reads the targets, so they must still exist.
  const auto clicked = [&] {
    std::vector<std::string> ids;
    for (const RecordingListener::Seen& s : clicks.seen) ids.push_back(s.target->GetId());
    return ids;
  };
  context->ProcessKeyDown(KI_RETURN, 0);  // nothing focused: the document takes the key
  EXPECT_TRUE(clicks.seen.empty());
  ASSERT_TRUE(doc->GetElementById("a")->Focus());
  context->ProcessKeyDown(KI_RETURN, 0);
  context->ProcessKeyDown(KI_NUMPADENTER, 0);
  EXPECT_EQ(clicked(), (std::vector<std::string>{"a", "a"}));
  // Pressing the button leaves focus on it, which the next part relies on.
  EXPECT_EQ(focused_id(context), "a");

  RecordingListener consumer;
  consumer.stop = true;
  doc->GetElementById("a")->AddEventListener("keydown", &consumer);
  // Stopped on a itself, so no click follows and the count stays at the two from before.
  context->ProcessKeyDown(KI_RETURN, 0);
  doc->GetElementById("a")->RemoveEventListener("keydown", &consumer);
  EXPECT_EQ(clicks.seen.size(), 2u);

  ASSERT_TRUE(doc->GetElementById("b")->Focus());
  // Disabled only after it took focus, since Focus would refuse it otherwise. The key press has to
  // check the state again.
  doc->GetElementById("b")->SetAttribute("disabled", true);
  context->ProcessKeyDown(KI_RETURN, 0);
  EXPECT_EQ(clicks.seen.size(), 2u);
  // The document outlives this test body's locals, so the log is detached by hand.
  doc->RemoveEventListener("click", &clicks);
}

}  // namespace
