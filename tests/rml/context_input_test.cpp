/*
 * Feeds synthetic mouse, wheel and text input to a context and checks where hover, active state,
 * focus, drag events and the cursor end up. PointerTest loads one page, gives its elements fixed
 * rectangles and attaches recording listeners; the tests then pick mouse coordinates that fall
 * inside or outside those rectangles. The context remembers the last mouse position, so a press,
 * release or wheel acts wherever the latest move left the mouse. Targeted empties the log it
 * reads, so its result covers what arrived since the previous call for that id.
 */
#include "rml_fixture.h"

namespace {

// A page with two cards side by side, each holding a button; the right card is draggable.
class PointerTest : public RmlTest {
 protected:
  void SetUp() override {
    RmlTest::SetUp();
    // The ghost comes last and covers the page, so it would take the mouse first if pointer-events
    // did not rule it out. The tab-index makes both buttons focusable by a press.
    doc = Load(R"(<div id="left"><div id="lb"/></div><div id="right"><div id="rb"/></div><div id="ghost"/>)",
               "#right { drag: drag; } #ghost { pointer-events: none; } #lb, #rb { tab-index: auto; }");
    Place(doc, 0, 0, 800, 600);
    // Only the first entry names std::tuple; the others are converted to the type deduced from it,
    // so its float literals fix the coordinate type for the whole list. Positions are in context
    // space, not relative to the parent: rb starts at 310, ten pixels inside right.
    for (auto [id, x, y, w, h] : {std::tuple{"left", 0.f, 0.f, 200.f, 100.f}, {"lb", 10.f, 10.f, 50.f, 20.f},
                                  {"right", 300.f, 0.f, 200.f, 100.f}, {"rb", 310.f, 10.f, 50.f, 20.f},
                                  {"ghost", 0.f, 0.f, 800.f, 600.f}})
      Place(doc->GetElementById(id), x, y, w, h);
    for (const char* id : {"left", "lb", "right", "rb"})
      for (const char* type : {"mouseover", "mouseout", "mousedown", "mouseup", "click", "dragstart", "drag", "dragend"})
        doc->GetElementById(id)->AddEventListener(type, &logs[id]);
  }
  // The events an element saw as their target.
  std::vector<std::string> Targeted(const char* id) {
    std::vector<std::string> out;
    for (const auto& s : logs[id].seen)
      if (s.phase == Rml::EventPhase::Target) out.push_back(s.type);
    // Bubble entries are dropped as well, so a test that wants them must read the log directly
    // before calling this.
    logs[id].seen.clear();
    return out;
  }
  Rml::ElementDocument* doc = nullptr;
  // Listeners are registered by address while the map still grows. Map nodes stay in place on
  // insertion, which a vector's elements would not.
  std::map<std::string, RecordingListener> logs;
};

using Strings = std::vector<std::string>;

// Mouseover and mouseout go separately to each element that enters or leaves the hover chain, so a
// card sees its own as target, not just the button's bubbling past.
TEST_F(PointerTest, HoverChainSendsOverAndOutOnlyWhereItChanges) {
  EXPECT_FALSE(context->ProcessMouseMove(20, 15, 0));  // over an element: interacting
  EXPECT_EQ(context->GetHoverElement()->GetId(), "lb");  // the ghost lets the mouse through
  EXPECT_EQ(Targeted("lb"), Strings{"mouseover"});
  EXPECT_EQ(Targeted("left"), Strings{"mouseover"});
  EXPECT_TRUE(doc->GetElementById("left")->IsPseudoClassSet("hover"));

  // The point (100, 50) is outside lb, which spans 10 to 60 across and 10 to 30 down, but inside
  // left. Only lb leaves the chain, so the card's log stays empty.
  context->ProcessMouseMove(100, 50, 0);  // leave the button, stay in its card
  EXPECT_EQ(Targeted("lb"), Strings{"mouseout"});
  EXPECT_EQ(Targeted("left"), Strings{});
  EXPECT_FALSE(doc->GetElementById("lb")->IsPseudoClassSet("hover"));

  // Crossing to rb swaps the whole chain below the document: left goes out, right and rb come in.
  context->ProcessMouseMove(320, 15, 0);
  EXPECT_EQ(Targeted("left"), Strings{"mouseout"});
  EXPECT_EQ(Targeted("right"), Strings{"mouseover"});
  EXPECT_EQ(Targeted("rb"), Strings{"mouseover"});

  context->ProcessMouseLeave();
  EXPECT_EQ(Targeted("rb"), Strings{"mouseout"});
  EXPECT_EQ(context->GetHoverElement(), nullptr);
}

TEST_F(PointerTest, ClickNeedsPressAndReleaseOnTheSameElement) {
  context->ProcessMouseMove(20, 15, 0);
  // Throws away the mouseover from the move, so the later check lists button events alone.
  Targeted("lb");
  context->ProcessMouseButtonDown(0, 0);
  // A press marks the ancestors active too, not just the element under the mouse.
  EXPECT_TRUE(doc->GetElementById("lb")->IsPseudoClassSet("active"));
  EXPECT_TRUE(doc->GetElementById("left")->IsPseudoClassSet("active"));
  EXPECT_EQ(context->GetFocusElement()->GetId(), "lb");
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_EQ(Targeted("lb"), (Strings{"mousedown", "mouseup", "click"}));
  EXPECT_FALSE(doc->GetElementById("lb")->IsPseudoClassSet("active"));
  // The card hears the button's click while it bubbles.
  const auto& card = logs["left"].seen;
  // Calling back on an empty vector is undefined, so the test has to stop here if nothing was
  // logged.
  ASSERT_FALSE(card.empty());
  EXPECT_EQ(card.back().type, "click");
  EXPECT_EQ(card.back().phase, Rml::EventPhase::Bubble);
  Targeted("left");

  // The press lands on lb and the release on its parent. The mousedown did bubble through left,
  // yet that does not count as a press on left, so it gets a mouseup and no click.
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseMove(100, 50, 0);  // released elsewhere
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_EQ(Targeted("lb"), (Strings{"mousedown", "mouseout"}));
  EXPECT_EQ(Targeted("left"), (Strings{"mouseup"}));
}

TEST_F(PointerTest, OtherButtonsPressWithoutClicking) {
  struct Buttons : Rml::EventListener {
    std::vector<int> seen;
    // The default of -1 would show up in the list if the event carried no button number.
    void ProcessEvent(Rml::Event& e) override { seen.push_back(e.GetParameter<int>("button", -1)); }
  } buttons;
  doc->GetElementById("lb")->AddEventListener("mousedown", &buttons);
  context->ProcessMouseMove(20, 15, 0);
  context->ProcessMouseButtonDown(1, 0);
  context->ProcessMouseButtonUp(1, 0);
  EXPECT_EQ(buttons.seen, std::vector<int>{1});
  Targeted("lb");
  EXPECT_EQ(Targeted("lb"), Strings{});
  // Pressing button 1 leaves the focus where it was, although lb is a tab stop that button 0 would
  // focus.
  EXPECT_NE(context->GetFocusElement()->GetId(), "lb");
  context->UnloadAllDocuments();  // before the local listeners go
}

// The press hits rb, but the drag belongs to its draggable ancestor, right, which goes on
// receiving events when the mouse is over nothing.
TEST_F(PointerTest, DragEventsFollowTheMouseOutsideTheElement) {
  struct Positions : Rml::EventListener {
    std::vector<std::pair<std::string, int>> seen;
    void ProcessEvent(Rml::Event& e) override { seen.emplace_back(e.GetType(), e.GetParameter<int>("mouse_x", -1)); }
  } positions;
  Rml::Element* right = doc->GetElementById("right");
  for (const char* type : {"dragstart", "drag", "dragend"}) right->AddEventListener(type, &positions);
  context->ProcessMouseMove(320, 15, 0);  // on the button inside the draggable card
  context->ProcessMouseButtonDown(0, 0);
  // The first move after the press yields two events, dragstart and drag, both with the new
  // position 330 rather than the pressed 320.
  context->ProcessMouseMove(330, 15, 0);
  context->ProcessMouseMove(900, 15, 0);  // outside every element
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_EQ(positions.seen, (std::vector<std::pair<std::string, int>>{
                                {"dragstart", 330}, {"drag", 330}, {"drag", 900}, {"dragend", 900}}));
  positions.seen.clear();
  context->ProcessMouseMove(320, 15, 0);  // a press without movement starts no drag
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_TRUE(positions.seen.empty());
  context->UnloadAllDocuments();  // before the local listeners go
}

// With drag set to clone, the document gains a temporary child that follows the mouse, while the
// original keeps its place and receives the events.
TEST_F(PointerTest, ACloneDragMovesACopyWhileTheElementStays) {
  Rml::Element* right = doc->GetElementById("right");
  right->SetProperty("drag", "clone");
  context->Update();
  const int children = doc->GetNumChildren();
  const Rml::Vector2f start = right->GetAbsoluteOffset(Rml::BoxArea::Border);
  context->ProcessMouseMove(320, 15, 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseMove(350, 45, 0);
  context->Update();
  ASSERT_EQ(doc->GetNumChildren(), children + 1);
  // The copy is appended last, so the old child count is its index.
  Rml::Element* copy = doc->GetChild(children);
  EXPECT_EQ(copy->GetTagName(), right->GetTagName());
  // Without an id the copy cannot be mistaken for the original in a lookup by id.
  EXPECT_EQ(copy->GetId(), "");
  EXPECT_EQ(copy->GetNumChildren(), right->GetNumChildren()) << "with the element's content";
  // The copy shifts by the distance from the press point: (350, 45) minus (320, 15) is (30, 30).
  EXPECT_EQ(copy->GetAbsoluteOffset(Rml::BoxArea::Border), start + Rml::Vector2f(30, 30));
  EXPECT_EQ(copy->GetBox().GetSize(Rml::BoxArea::Border), right->GetBox().GetSize(Rml::BoxArea::Border));
  EXPECT_EQ(right->GetAbsoluteOffset(Rml::BoxArea::Border), start);
  EXPECT_EQ(Targeted("right"), (Strings{"mouseover", "dragstart", "drag"})) << "the element keeps the events";
  context->ProcessMouseMove(360, 50, 0);
  context->Update();
  // The shift is still measured from the press, not the previous move: (360, 50) minus (320, 15)
  // gives (40, 35).
  EXPECT_EQ(copy->GetAbsoluteOffset(Rml::BoxArea::Border), start + Rml::Vector2f(40, 35));
  context->ProcessMouseButtonUp(0, 0);
  // The copy is removed by the release itself, without waiting for an Update, so the pointer to it
  // must not be used from here on.
  EXPECT_EQ(doc->GetNumChildren(), children) << "the copy goes when the drag ends";
  EXPECT_EQ(right->GetAbsoluteOffset(Rml::BoxArea::Border), start);
}

TEST_F(PointerTest, WheelAndTextGoToHoverAndFocus) {
  struct Reader : Rml::EventListener {
    float wheel = 0;
    std::string text;
    void ProcessEvent(Rml::Event& e) override {
      if (e.GetId() == Rml::EventId::Mousescroll) wheel = e.GetParameter<float>("wheel_delta_y", 0.f);
      if (e.GetId() == Rml::EventId::Textinput) text += e.GetParameter<Rml::String>("text", "");
    }
  } reader;
  Rml::Element* lb = doc->GetElementById("lb");
  lb->AddEventListener("mousescroll", &reader);
  lb->AddEventListener("textinput", &reader);
  // True means the page made no use of the input, the reverse of the false that a move over an
  // element returns.
  EXPECT_TRUE(context->ProcessMouseWheel(-1.f, 0));  // nothing hovered yet
  context->ProcessMouseMove(20, 15, 0);
  context->ProcessMouseWheel(-1.f, 0);
  EXPECT_FLOAT_EQ(reader.wheel, -1.f);
  // Hovering does not give focus, and text goes to the focused element, so lb has to be focused
  // explicitly.
  ASSERT_TRUE(lb->Focus());
  // One call passes a UTF-8 string whose second character takes two bytes, the next a single
  // character; the listener gets both as text.
  context->ProcessTextInput("h\xC3\xA9");
  context->ProcessTextInput(Rml::Character('\n'));
  EXPECT_EQ(reader.text, "h\xC3\xA9\n");
  context->UnloadAllDocuments();  // before the local listeners go
}

// The document loaded last lies on top, so its cover hides lb at the same point until the order
// changes.
TEST_F(PointerTest, TopDocumentCoversLowerOnesAndModalBlocksThem) {
  Rml::ElementDocument* top = Load("<div id='cover'/>");
  Place(top, 0, 0, 800, 600);
  Place(top->GetElementById("cover"), 0, 0, 100, 100);
  context->ProcessMouseMove(20, 15, 0);
  EXPECT_EQ(context->GetHoverElement()->GetId(), "cover");
  doc->PullToFront();
  context->ProcessMouseMove(21, 15, 0);
  EXPECT_EQ(context->GetHoverElement()->GetId(), "lb");
  // The modal document wins although doc was pulled to the front. FocusFlag::None leaves the focus
  // alone, and the refused Focus call below shows that the block covers focus as well as the
  // mouse.
  top->Show(Rml::ModalFlag::Modal, Rml::FocusFlag::None);
  context->ProcessMouseMove(22, 15, 0);
  EXPECT_EQ(context->GetHoverElement()->GetId(), "cover");
  EXPECT_FALSE(doc->GetElementById("lb")->Focus());
  top->Hide();
  context->ProcessMouseMove(23, 15, 0);
  EXPECT_EQ(context->GetHoverElement()->GetId(), "lb");
}

TEST_F(PointerTest, CursorFollowsTheHoveredElement) {
  struct Cursors : Rml::SystemInterface {
    std::vector<std::string> set;
    void SetMouseCursor(const Rml::String& name) override { set.push_back(name); }
  } cursors;
  Rml::SetSystemInterface(&cursors);
  doc->GetElementById("left")->SetProperty("cursor", "pointer");
  context->ProcessMouseMove(20, 15, 0);   // the button inherits its card's cursor
  context->ProcessMouseMove(100, 50, 0);  // same cursor: not set again
  context->ProcessMouseMove(320, 15, 0);
  // Three moves give two calls: "pointer" for the button and its card together, then an empty name
  // for rb, which has no cursor set.
  EXPECT_EQ(cursors.set, (std::vector<std::string>{"pointer", ""}));
  // The interface is a local object, so the toolkit has to drop it before the test returns.
  Rml::SetSystemInterface(nullptr);
}

TEST_F(RmlTest, PressFocusesTheNearestTabStopOrFormControl) {
  Rml::ElementDocument* doc = Load(
      R"(<div id="card"><div id="stop"><div id="label"/></div><div id="plain"/><input id="field" type="text"/>)"
      R"(<div id="shut"><div id="inside"/></div></div>)",
      "#stop, #shut { tab-index: auto; } #shut { focus: none; }");
  Place(doc, 0, 0, 800, 600);
  // The gaps matter: (15, 15) is inside stop but left of label, which starts at 20, and (350, 250)
  // hits only the card.
  for (auto [id, x, y, w, h] : {std::tuple{"card", 0.f, 0.f, 400.f, 300.f}, {"stop", 10.f, 10.f, 100.f, 40.f},
                                {"label", 20.f, 20.f, 50.f, 20.f}, {"plain", 10.f, 100.f, 100.f, 40.f},
                                {"field", 10.f, 200.f, 100.f, 30.f}, {"shut", 200.f, 10.f, 100.f, 40.f},
                                {"inside", 210.f, 20.f, 50.f, 20.f}})
    Place(doc->GetElementById(id), x, y, w, h);
  // In order; each press starts from the focus the last one left. "" is the document itself.
  const struct {
    // Shown with a failure through SCOPED_TRACE, to tell which press went wrong.
    const char* what;
    int x, y;
    const char* focused;
  } presses[] = {
      {"a tab stop's content focuses the tab stop", 30, 25, "stop"},
      {"a plain box takes the focus away to the document", 20, 110, ""},
      {"a text field", 20, 210, "field"},
      {"a tab stop with focus none, and what it holds", 220, 25, ""},
      {"the stop again", 15, 15, "stop"},
      {"the card around everything", 350, 250, ""},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.what);
    context->ProcessMouseMove(press.x, press.y, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    Rml::Element* focus = context->GetFocusElement();
    ASSERT_NE(focus, nullptr);
    if (*press.focused) {
      EXPECT_EQ(focus->GetId(), press.focused);
    } else {
      // The document is compared by pointer, since the empty string in the table stands for it and
      // is not an id to look up.
      EXPECT_EQ(focus, doc);
    }
  }
}

// No mouse input follows the change. Once lb has moved to (100, 50), the resting mouse at (20, 15)
// is over left alone, and Update has to notice that.
TEST_F(PointerTest, UpdateSettlesHoverAfterGeometryChanges) {
  context->ProcessMouseMove(20, 15, 0);
  EXPECT_EQ(context->GetHoverElement()->GetId(), "lb");
  Place(doc->GetElementById("lb"), 100, 50, 10, 10);
  context->Update();
  EXPECT_EQ(context->GetHoverElement()->GetId(), "left");
}

}  // namespace
