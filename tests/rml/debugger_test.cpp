// The debugger overlay: a panel naming the element under the mouse, drawn only while visible,
// and never in the way of the mouse.

#include <RmlUi/Debugger.h>
#include <gtest/gtest.h>

#include "recording_render_interface.h"

namespace {

using DebuggerTest = RenderTest;
// The recorded drawing is searched for this colour to tell whether the panel was drawn, so it has
// to equal the panel's background. The page paints in plain green and cannot match.
const Rml::Colourb kPanel(0x10, 0x10, 0x18, 0xe0);

// Runs hidden, visible and hidden again over one page, with the mouse resting at (20, 20), a point
// that both the panel and the target cover.
TEST_F(DebuggerTest, VisibleOverlayDescribesTheHoveredElementAndPassesTheMouseThrough) {
  Load("<div id='target' class='alpha beta'/>",
       "#target { position: absolute; left: 0px; top: 0px; width: 400px; height: 300px; "
       "background-color: #00ff00; }");
  ASSERT_TRUE(Rml::Debugger::Initialise(context));
  ASSERT_NE(Rml::Debugger::GetOverlayDocument(), nullptr);
  EXPECT_FALSE(Rml::Debugger::IsVisible());

  // Over the panel's corner: the element below stays the hovered one.
  context->ProcessMouseMove(20, 20, 0);
  Frame();
  EXPECT_TRUE(recorder.WithColour(kPanel).empty());
  Rml::Element* target = context->GetHoverElement();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetId(), "target");

  Rml::Debugger::SetVisible(true);
  EXPECT_TRUE(Rml::Debugger::IsVisible());
  Frame();
  Frame();
  EXPECT_FALSE(recorder.WithColour(kPanel).empty());
  // The visible panel now lies under the mouse, yet hover must stay on the page's element.
  ASSERT_EQ(context->GetHoverElement(), target);
  Rml::Element* panel = Rml::Debugger::GetOverlayDocument()->GetElementById("rml-debugger-panel");
  ASSERT_NE(panel, nullptr);
  // The inner RML is markup, so the angle brackets of the tag name come back escaped.
  const std::string text = panel->GetInnerRML();
  EXPECT_NE(text.find("&lt;div&gt;"), std::string::npos) << text;
  EXPECT_NE(text.find("id: target"), std::string::npos) << text;
  EXPECT_NE(text.find("class: alpha beta"), std::string::npos) << text;
  // Position, then size, with one decimal; the numbers follow from the target's style.
  EXPECT_NE(text.find("box 0.0, 0.0  400.0 x 300.0"), std::string::npos) << text;

  // Clicks reach the page under the panel.
  bool clicked = false;
  struct Listener : Rml::EventListener {
    bool* flag;
    explicit Listener(bool* f) : flag(f) {}
    void ProcessEvent(Rml::Event&) override { *flag = true; }
  } listener(&clicked);
  target->AddEventListener(Rml::EventId::Click, &listener);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_TRUE(clicked);
  // The listener is a local object and must be detached before the test ends.
  target->RemoveEventListener(Rml::EventId::Click, &listener);

  Rml::Debugger::SetVisible(false);
  Frame();
  EXPECT_TRUE(recorder.WithColour(kPanel).empty());
  Rml::Debugger::Shutdown();
  EXPECT_EQ(Rml::Debugger::GetOverlayDocument(), nullptr);
  EXPECT_FALSE(Rml::Debugger::IsVisible());
}

// Shutting down the toolkit alone must also reset the debugger's visibility and overlay pointer.
TEST_F(DebuggerTest, ToolkitShutdownWithoutDebuggerShutdownLeavesNoOverlayBehind) {
  ASSERT_TRUE(Rml::Debugger::Initialise(context));
  Rml::Debugger::SetVisible(true);
  Rml::Shutdown();
  EXPECT_FALSE(Rml::Debugger::IsVisible());
  EXPECT_EQ(Rml::Debugger::GetOverlayDocument(), nullptr);
  // A second start builds a new overlay in the new context.
  ASSERT_TRUE(Rml::Initialise());
  // The old context ended with the shutdown, so the fixture's member has to be pointed at the new
  // one.
  context = Rml::CreateContext("main", {800, 600});
  ASSERT_TRUE(Rml::Debugger::Initialise(context));
  ASSERT_NE(Rml::Debugger::GetOverlayDocument(), nullptr);
  EXPECT_EQ(Rml::Debugger::GetOverlayDocument()->GetContext(), context);
}

}  // namespace
