/*
 * Dispatches events by hand at the innermost of three nested elements and checks which listeners
 * hear them, in which phase and order, and what stopping, removal or destruction changes on the
 * way. Most tests use the outer, middle and inner tree that the fixture loads anew for each test,
 * and compare what recording listeners logged. The listeners are mostly locals of the test body,
 * while elements keep raw pointers to them and call them on detach. A test must therefore detach
 * them, by removal, by destroying the element or by unloading the documents, before it returns.
 */
#include "rml_fixture.h"

namespace {

using Phase = Rml::EventPhase;

class EventTest : public RmlTest {
 protected:
  void SetUp() override {
    RmlTest::SetUp();
    doc = Load("<div id='outer'><div id='middle'><span id='inner'/></div></div>");
    outer = doc->GetElementById("outer");
    middle = doc->GetElementById("middle");
    inner = doc->GetElementById("inner");
  }
  // Borrowed from the loaded document; they dangle once it is unloaded or the element is removed
  // and destroyed.
  Rml::ElementDocument* doc = nullptr;
  Rml::Element *outer = nullptr, *middle = nullptr, *inner = nullptr;
};

TEST_F(EventTest, PhasesRunCaptureTargetBubbleInOrder) {
  // One log serves all six registrations, so its entries show the order across elements, not just
  // per element.
  RecordingListener log;
  outer->AddEventListener("click", &log, true);
  middle->AddEventListener("click", &log, true);
  inner->AddEventListener("click", &log);
  // At the target both kinds of listener report Phase::Target. The two expected entries for inner
  // are equal, so the order between them is left open.
  inner->AddEventListener("click", &log, true);
  middle->AddEventListener("click", &log);
  outer->AddEventListener("click", &log);
  EXPECT_TRUE(inner->DispatchEvent("click", {}));
  // Must be an assertion that ends the test, since the loop below indexes six entries.
  ASSERT_EQ(log.seen.size(), 6u);
  const std::pair<Rml::Element*, Phase> expected[] = {{outer, Phase::Capture}, {middle, Phase::Capture},
                                                      {inner, Phase::Target},  {inner, Phase::Target},
                                                      {middle, Phase::Bubble}, {outer, Phase::Bubble}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(log.seen[i].current, expected[i].first) << i;
    EXPECT_EQ(log.seen[i].phase, expected[i].second) << i;
    EXPECT_EQ(log.seen[i].target, inner);
  }
  context->UnloadAllDocuments();  // before the local listeners go
}

TEST_F(EventTest, BubblingAndTargetOnlyEvents) {
  struct Case {
    const char* type;
    bool reaches_ancestor;
  } cases[] = {{"click", true}, {"mousedown", true}, {"mouseover", true}, {"keydown", true},
               {"change", true}, {"focus", false},   {"blur", false},     {"show", false}};
  for (const Case& c : cases) {
    // A new log for each type keeps the expected count at 1 or 0.
    RecordingListener log;
    outer->AddEventListener(c.type, &log);
    inner->DispatchEvent(c.type, {});
    EXPECT_EQ(log.seen.size(), c.reaches_ancestor ? 1u : 0u) << c.type;
    if (!log.seen.empty()) {
      EXPECT_EQ(log.seen[0].phase, Phase::Bubble) << c.type;
    }
    // The log dies with this iteration while outer lives on, so it has to be detached under the
    // same type here.
    outer->RemoveEventListener(c.type, &log);
  }
}

TEST_F(EventTest, StopPropagationEndsAfterTheCurrentElement) {
  RecordingListener first, second, ancestor;
  // The click finds no listener on inner and bubbles to middle, where this one stops it; outer
  // would have been next.
  first.stop = true;
  middle->AddEventListener("click", &first);
  middle->AddEventListener("click", &second);
  outer->AddEventListener("click", &ancestor);
  EXPECT_FALSE(inner->DispatchEvent("click", {}));
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(second.seen.size(), 1u);  // same element: still runs
  EXPECT_TRUE(ancestor.seen.empty());
  context->UnloadAllDocuments();  // before the local listeners go
}

TEST_F(EventTest, StopInCaptureKeepsTargetFromHearing) {
  RecordingListener capture, target;
  // Capture starts at the outside, so the stop on outer comes before inner is reached.
  capture.stop = true;
  outer->AddEventListener("keydown", &capture, true);
  inner->AddEventListener("keydown", &target);
  EXPECT_FALSE(inner->DispatchEvent("keydown", {}));
  EXPECT_TRUE(target.seen.empty());
  context->UnloadAllDocuments();  // before the local listeners go
}

TEST_F(EventTest, FocusCannotBeStopped) {
  struct Stopper : Rml::EventListener {
    bool propagating = true;
    void ProcessEvent(Rml::Event& e) override {
      e.StopPropagation();
      // Read back inside the handler: for a focus event the stop request has no effect and the
      // event still propagates.
      propagating = e.IsPropagating();
    }
  } stopper;
  inner->AddEventListener("focus", &stopper);
  inner->DispatchEvent("focus", {});
  EXPECT_TRUE(stopper.propagating);
  context->UnloadAllDocuments();  // before the local listeners go
}

TEST_F(EventTest, ParametersReachListeners) {
  struct Reader : Rml::EventListener {
    // The starting value -1 matches neither the values sent nor the defaults, so a listener that
    // never ran fails the checks.
    float x = -1;
    int button = -1, missing = -1;
    void ProcessEvent(Rml::Event& e) override {
      // The parameter is sent as the integer 12 and read as a float, so this also covers the
      // conversion.
      x = e.GetParameter<float>("mouse_x", 0.f);
      button = e.GetParameter<int>("button", 3);
      // Not among the parameters sent, so the default 7 comes back; "button" is sent as 1 and its
      // default 3 goes unused.
      missing = e.GetParameter<int>("nothing", 7);
    }
  } reader;
  // Registered by id but dispatched by name below; both must lead to the same event type.
  outer->AddEventListener(Rml::EventId::Mousedown, &reader);
  inner->DispatchEvent("mousedown", {{"mouse_x", 12}, {"button", 1}});
  EXPECT_FLOAT_EQ(reader.x, 12.f);
  EXPECT_EQ(reader.button, 1);
  EXPECT_EQ(reader.missing, 7);
  context->UnloadAllDocuments();  // before the local listeners go
}

TEST_F(EventTest, ListenersMayRemoveOthersOrDestroyElementsMidDispatch) {
  RecordingListener later;
  struct Remover : Rml::EventListener {
    Rml::Element* element;
    Rml::EventListener* victim;
    // Runs again in the second dispatch, when the victim is already gone, so removing an absent
    // listener has to be harmless.
    void ProcessEvent(Rml::Event&) override { element->RemoveEventListener("click", victim); }
  } remover;
  remover.element = inner;
  remover.victim = &later;
  inner->AddEventListener("click", &remover);
  inner->AddEventListener("click", &later);
  inner->DispatchEvent("click", {});
  EXPECT_TRUE(later.seen.empty());

  // Destroying the target's parent while the event is at the target.
  struct Destroyer : Rml::EventListener {
    Rml::Element* outer;
    Rml::Element* middle;
    // The removed child is not kept, so middle dies here and takes inner, the current target, with
    // it.
    void ProcessEvent(Rml::Event&) override { outer->RemoveChild(middle); }
  } destroyer;
  destroyer.outer = outer;
  destroyer.middle = middle;
  RecordingListener ancestor;
  outer->AddEventListener("click", &ancestor);
  inner->AddEventListener("click", &destroyer);
  inner->DispatchEvent("click", {});  // the middle and inner elements die in the target phase
  // From here on only outer may be used; the other element pointers dangle.
  EXPECT_EQ(outer->GetNumChildren(), 0);
  EXPECT_EQ(ancestor.seen.size(), 1u);  // the surviving ancestor still hears the bubble
  context->UnloadAllDocuments();  // before the local listeners go
}

struct AttachCounter : RecordingListener {
  int attached = 0, detached = 0;
  void OnAttach(Rml::Element*) override { ++attached; }
  void OnDetach(Rml::Element*) override { ++detached; }
};

TEST_F(EventTest, ListenersAreDetachedWhenTheElementDies) {
  AttachCounter counter;
  inner->AddEventListener("click", &counter);
  middle->AddEventListener("click", &counter);
  // One listener on two elements is attached twice, and each attachment must later be matched by
  // its own detach.
  EXPECT_EQ(counter.attached, 2);
  outer->RemoveChild(middle);  // destroys middle and inner
  // Nothing holds the counter any more, so it can go out of scope with the document still loaded.
  EXPECT_EQ(counter.detached, 2);
}

// Logs each attribute value and hands out its own member as the listener, so callers must not
// delete what they get. For "none" it returns null, which leaves the element without a listener
// for that event.
struct InlineInstancer : Rml::EventListenerInstancer {
  std::vector<std::string> values;
  RecordingListener listener;
  Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element*) override {
    values.push_back(value);
    return value == "none" ? nullptr : &listener;
  }
};

TEST_F(RmlTest, InlineEventAttributesGoThroughTheInstancer) {
  InlineInstancer instancer;
  // Has to come before Load, because inline attributes are turned into listeners while the
  // document loads.
  Rml::Factory::RegisterEventListenerInstancer(&instancer);
  Rml::ElementDocument* doc = Load("<button id='b' onclick='press:1' onmouseover='none'/>");
  EXPECT_EQ(instancer.values, (std::vector<std::string>{"press:1", "none"}));
  doc->GetElementById("b")->DispatchEvent("click", {});
  doc->GetElementById("b")->DispatchEvent("mouseover", {});
  // The mouseover left no entry because its instancer call returned null.
  EXPECT_EQ(instancer.listener.Types(), std::vector<std::string>{"click"});
  context->UnloadAllDocuments();
}

TEST_F(EventTest, CustomEventNamesDispatch) {
  RecordingListener log;
  outer->AddEventListener("tabchange", &log);
  // With bubbling off, outer's listener, which was not registered for capture, has no phase in
  // which to hear the event.
  inner->DispatchEvent("tabchange", {}, true, false);
  EXPECT_TRUE(log.seen.empty());  // not bubbling
  // With the default arguments a custom name does bubble; this dispatch gives the single entry.
  inner->DispatchEvent("tabchange", {});
  EXPECT_EQ(log.Types(), std::vector<std::string>{"tabchange"});
  context->UnloadAllDocuments();  // before the local listeners go
}

}  // namespace
