// The debugger window, its pick popup and free camera in a headless Dear ImGui context over
// synthetic workloads; shown text is read back from the drawn glyphs.

#include "debugger_fixture.h"

#include "tolvo/debugger_views.h"

#include <gtest/gtest.h>

namespace {

using tolvo_test::count;
using tolvo_test::DebuggerFixture;
using tolvo_test::perspective;
using tolvo_test::shows;
using tolvo_test::translation;
using Tolvo::DrawCall;
using Tolvo::PickedDrawCall;

// Drives the debugger window as a user would: a test builds a workload, draws frames, clicks or
// hovers beside drawn text, then checks the debugger's fields, the shown text and the colours
// stored in the calls. The workload, the debugger and the harness are shared through the fixture,
// so a step inherits what earlier steps of its test left behind. Changes to the workload or the
// view show up only in the next frame, which is why a frame is drawn between a change and its
// check. The pick popup tests start from three stacked rectangles, and the last test calls the
// free camera's drag directly.
constexpr uint32_t Highlight = 0xFF00FF7Fu;

class DebuggerWindow : public DebuggerFixture {};

TEST_F(DebuggerWindow, AWorkloadWithoutPairsShowsEmptyBoundsAndNoTree) {
    // Both values are out of range for an empty workload, so the frame has to pull them down to -1
    // and 0.
    debugger().viewFramebuffer = 7;
    debugger().viewDrawCall = 9;
    const std::string text = harness.frame();
    EXPECT_EQ(debugger().viewFramebuffer, -1);
    EXPECT_EQ(debugger().viewDrawCall, 0);
    for (const char *line : {"Draw calls: 0", "Triangles: 0", "Framebuffer Pairs: 0", "RDRAM Synchronizations: 0", "Pause (F4)"}) {
        EXPECT_TRUE(shows(text, line)) << line << "\n" << text;
    }
    EXPECT_FALSE(shows(text, "Framebuffers #"));
    // "View Depth Buffer" is disabled while no pair is viewed.
    ASSERT_TRUE(harness.clickBeside("View Depth Buffer", -10.0f));
    // The click lands on the box, which Dear ImGui draws left of its label, but a disabled
    // checkbox ignores it.
    EXPECT_FALSE(debugger().viewDepthBuffer);

    pair(0x100000, 0x200000);
    projection(3);
    rectangle(0, 0, 40, 40);
    // The earlier frame left the view at -1, which means no view, so a pair has to be chosen here.
    // The frame after it draws the checkbox enabled before the second click.
    debugger().viewFramebuffer = 0;
    harness.frame();
    ASSERT_TRUE(harness.clickBeside("View Depth Buffer", -10.0f));
    EXPECT_TRUE(debugger().viewDepthBuffer);
}

TEST_F(DebuggerWindow, ViewsShrinkToTheNewFrameAndNameTheViewedImage) {
    for (uint32_t i = 0; i < 3; i++) {
        pair(0x100000 + 0x10000 * i, 0x300000 + 0x10000 * i);
        projection(3);
        rectangle(0, 0, 40, 40);
    }
    // Both values lie past the end: three pairs allow index 2 at most and three calls a total of
    // 3. The viewed address is then that of the last pair, 0x100000 + 2 * 0x10000.
    debugger().viewFramebuffer = 7;
    debugger().viewDrawCall = 50;
    harness.frame();
    EXPECT_EQ(debugger().viewFramebuffer, 2);
    EXPECT_EQ(debugger().viewDrawCall, 3);
    EXPECT_EQ(debugger().viewedImageAddress, 0x120000u);
    // With the depth view on, the address comes from the pair's second image: 0x300000 + 0x10000
    // for pair 1.
    debugger().viewFramebuffer = 1;
    debugger().viewDepthBuffer = true;
    harness.frame();
    EXPECT_EQ(debugger().viewedImageAddress, 0x310000u);
    // Without a view the address stays as the last view left it.
    debugger().viewFramebuffer = -1;
    harness.frame();
    EXPECT_EQ(debugger().viewedImageAddress, 0x310000u);
}

TEST_F(DebuggerWindow, PauseButtonAndF4FlipPausedAndF4RepeatsWhileHeld) {
    harness.frame();
    // The button's text names what a click will do, so it has to be looked up as "Resume (F4)"
    // once the debugger is paused.
    ASSERT_TRUE(harness.clickBeside("Pause (F4)", 2.0f));
    EXPECT_TRUE(debugger().paused);
    EXPECT_TRUE(shows(harness.frame(), "Resume (F4)"));
    ASSERT_TRUE(harness.clickBeside("Resume (F4)", 2.0f));
    EXPECT_FALSE(debugger().paused);

    ImGuiIO &io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiKey_F4, true);
    harness.frame();
    io.AddKeyEvent(ImGuiKey_F4, false);
    harness.frame();
    harness.frame();
    EXPECT_TRUE(debugger().paused) << "a tap flips once";

    // Held for a second: the first press and then one flip per key repeat.
    int flips = 0;
    // The tap above left the debugger paused. Counting changes against the last value works from
    // either state.
    bool last = debugger().paused;
    io.AddKeyEvent(ImGuiKey_F4, true);
    for (int i = 0; i < 60; i++) {
        harness.frame();
        if (debugger().paused != last) flips++;
        last = debugger().paused;
    }
    io.AddKeyEvent(ImGuiKey_F4, false);
    harness.frame();
    // The press is seen in the first of the 60 frames with a held time of zero, so the last frame
    // sees 59/60 of a second. Repeats come after the delay and then once per rate step. With a
    // delay of 0.275 and a rate of 0.05 that is int(0.708 / 0.05) + 1 = 15 repeats, so 16 flips
    // with the first press.
    const float held = 59.0f / 60.0f, delay = io.KeyRepeatDelay, rate = io.KeyRepeatRate;
    EXPECT_EQ(flips, 1 + int((held - delay) / rate) + 1);
}

TEST_F(DebuggerWindow, StatisticsCountCallsTrianglesPairsAndSynchronizations) {
    pair(0x100000);
    projection(3);
    rectangle(0, 0, 40, 40);
    rectangle(0, 0, 40, 40);
    pair(0x110000);
    // Only this pair is marked here, yet two synchronizations are expected, so the shown number is
    // not simply the count of marked pairs. An empty workload shows 0.
    w.currentPair().syncRequired = 1;
    projection(4);
    // A rectangle counts as two triangles, so the total is 2 + 2 + 5 = 9. The two pairs added
    // after this have no calls but still count as pairs.
    call().triangleCount = 5;
    pair(0x120000);
    pair(0x130000);
    const std::string text = harness.frame();
    for (const char *line : {"Draw calls: 3", "Triangles: 9", "Framebuffer Pairs: 4", "RDRAM Synchronizations: 2"}) {
        EXPECT_TRUE(shows(text, line)) << line << "\n" << text;
    }
}

TEST_F(DebuggerWindow, ColouringModesTintEveryCallButThePopupsHoveredOne) {
    pair(0x100000);
    w.transformGroups = {Tolvo::MatrixGroup(), Tolvo::MatrixGroup()};
    w.transformGroups[0].id = 1;
    w.transformGroups[1].id = 0xFFFFFFFF;
    // The map crosses over: world index 0 leads to group entry 1 with id 0xFFFFFFFF, and index 1
    // to entry 0 with id 1. Using the index directly as a group entry would swap the two expected
    // colours.
    w.worldTransformGroups = {1, 0};
    projection(1);
    call().minWorldTransform = 1;  // group 1
    call().minWorldTransform = 0;  // no group, index 0
    projection(3);
    rectangle(0, 0, 40, 40);
    struct Case {
        bool samplers, groups;
        uint32_t first, second, rectangle;
    };
    // With both modes on, the sampler mode wins and the three calls, having no tiles, share the
    // noTiles colour. With groups alone the rectangle stays at 0, since its projection type takes
    // no group tint.
    for (const Case &c : {Case{false, false, 0, 0, 0}, Case{false, true, 0xA622007Fu, 0x0014937Fu, 0},
                          Case{true, true, 0x4040407Fu, 0x4040407Fu, 0x4040407Fu}}) {
        debugger().viewNativeSamplers = c.samplers;
        debugger().viewTransformGroups = c.groups;
        // A call still marked as hovered would be left out of the tinting and keep an old colour.
        debugger().hoveredCall.reset();
        harness.frame();
        EXPECT_EQ(color(0, 0, 0), c.first);
        EXPECT_EQ(color(0, 0, 1), c.second);
        EXPECT_EQ(color(0, 1, 0), c.rectangle);
    }
    // A call the popup reports hovered keeps what the popup wrote.
    debugger().viewNativeSamplers = false;
    // Stands in for the pick popup: it writes the highlight into call 1 and reports that call as
    // hovered, so the window must not paint over it with the group colour.
    harness.context.drawCallPopup = [this] {
        Tolvo::storeHighlightColor(w.framebufferPairs[0].projections[0].drawCalls[1], Highlight);
        debugger().hoveredCall = PickedDrawCall{0, 0, 1};
        return false;
    };
    harness.frame();
    // Group tinting is still on from the loop's last case, so the call that is not hovered gets
    // the colour of group 1 again.
    EXPECT_EQ(color(0, 0, 0), 0xA622007Fu);
    EXPECT_EQ(color(0, 0, 1), Highlight);
}

// The first pair has two projections, so the highlight has to reach past the first one, while the
// second pair shows that it stops at the hovered pair.
TEST_F(DebuggerWindow, HoveringAClosedPairHeaderHighlightsAllItsCalls) {
    pair(0x100000);
    projection(3);
    rectangle(0, 0, 40, 40);
    projection(4);
    call();
    pair(0x110000);
    projection(3);
    rectangle(0, 0, 40, 40);
    harness.frame();
    ASSERT_TRUE(harness.hoverBeside("Framebuffers #0", 2.0f));
    EXPECT_EQ(color(0, 0, 0), Highlight);
    EXPECT_EQ(color(0, 1, 0), Highlight);
    EXPECT_EQ(color(1, 0, 0), 0u);
    // Open, the pair still highlights its calls through its projections.
    ASSERT_TRUE(harness.clickBeside("Framebuffers #0", 2.0f));
    harness.frame();
    EXPECT_EQ(color(0, 0, 0), Highlight);
    EXPECT_EQ(color(0, 1, 0), Highlight);
    // Away from every header the colours go back.
    ImGui::GetIO().AddMousePosEvent(1300.0f, 50.0f);
    // The new position is outside the editor window, so no header is hovered, and the next pass
    // writes the colours again without the highlight.
    harness.frame();
    EXPECT_EQ(color(0, 0, 0), 0u);
}

TEST_F(DebuggerWindow, AWarningSelectsTheLaterCallAndTheNextPassOpensOnlyIt) {
    pair(0x100000);
    projection(3);
    for (int k = 0; k < 3; k++) rectangle(0, 0, 40, 40);
    // Call 0 gets an empty range so that it cannot match, while calls 1 and 2 both hold operations
    // 0 and 1. The warning about operation 1 therefore has two candidates and must pick call 2.
    w.framebufferPairs[0].projections[0].drawCalls[0].loadOperationCount = 0;
    for (uint32_t k : {1u, 2u}) {
        DrawCall &d = w.framebufferPairs[0].projections[0].drawCalls[k];
        d.loadOperationIndex = 0;
        d.loadOperationCount = 2;
    }
    w.loadOperations.resize(2);
    pair(0x110000);
    projection(3);
    rectangle(0, 0, 40, 40);
    w.messages.push_back({Tolvo::WorkloadMessage::LoadOperation, "TMEM load past its end", 1, 0, 0});
    harness.frame();
    // The warning's text is drawn only once its header is open, hence a click on the header and a
    // frame before the click on the message.
    ASSERT_TRUE(harness.clickBeside("Warnings", 2.0f));
    harness.frame();
    ASSERT_TRUE(harness.clickBeside("TMEM load past its end", 2.0f));
    EXPECT_EQ(debugger().selectedPair, 0u);
    EXPECT_EQ(debugger().selectedCall, 2u);
    EXPECT_EQ(debugger().selectedLoadOperation, 1);
    EXPECT_FALSE(debugger().applySelection) << "the clicked pass applied it";
    const std::string text = harness.frame();
    // Pair 0, its projection and call 2 are open; the panel's load operation 1 (of the call's two) too.
    EXPECT_TRUE(shows(text, "Call #2")) << text;
    // An open call draws one such button, so the count shows how many calls are open. The same
    // holds for "Type: Tile" and open load operations.
    EXPECT_EQ(count(text, "Create draw call mod"), 1u);
    EXPECT_EQ(count(text, "Load operation #1:"), 1u);
    EXPECT_EQ(count(text, "Type: Tile"), 1u) << "only load operation 1 is open";
}

TEST_F(DebuggerWindow, FramebufferOperationListsAreNamedByTheirPlace) {
    pair(0x100000);
    Tolvo::FramebufferOperation copy;
    copy.kind = Tolvo::FramebufferOperation::MakeTileCopy;
    copy.tileCopyId = 77;
    w.currentPair().startFbOperations.push_back(copy);
    // A default operation is enough here, since this list is only checked for its title and stays
    // closed. That also leaves a single "Operation #0" on screen for the click below.
    w.currentPair().endFbOperations.push_back(Tolvo::FramebufferOperation());
    harness.frame();
    ASSERT_TRUE(harness.clickBeside("Framebuffers #0", 2.0f));
    std::string text = harness.frame();
    EXPECT_TRUE(shows(text, "Framebuffer Operations(Start)")) << text;
    EXPECT_TRUE(shows(text, "Framebuffer Operations(End)"));
    EXPECT_TRUE(shows(text, "Flush Reason: No valid reason provided."));
    ASSERT_TRUE(harness.clickBeside("Framebuffer Operations(Start)", 2.0f));
    ASSERT_TRUE(harness.clickBeside("Operation #0", 2.0f));
    text = harness.frame();
    // The shown name differs from the enumerator: MakeTileCopy is drawn as "CreateTileCopy".
    EXPECT_TRUE(shows(text, "CreateTileCopy")) << text;
    EXPECT_TRUE(shows(text, "Tile ID: 77"));
}

TEST_F(DebuggerWindow, FreeCameraStartsFromTheLastPairsFirstPerspective) {
    w.viewTransforms = {Tolvo::float4x4::identity(), translation(1, 0, 0), translation(2, 0, 0), translation(3, 0, 0)};
    // The candidates differ in their planes and views, so a wrong choice shows. The last pair
    // holds a type 3 projection, then perspectives 2 and 3, and the camera has to take number 2,
    // not the earlier pair's number 1 or the last one.
    w.projTransforms = {perspective(1, 100), perspective(1, 100), perspective(2, 500), perspective(4, 40)};
    pair(0x100000);
    projection(1, 1);
    pair(0x110000);
    projection(3, 0);
    projection(1, 2);
    projection(1, 3);
    harness.frame();
    ASSERT_TRUE(harness.clickBeside("Free Camera Enabled", -10.0f));
    // A reference, so the checks after the second click see the camera's current state.
    const Tolvo::DebuggerCamera &camera = debugger().camera;
    EXPECT_TRUE(camera.enabled);
    EXPECT_EQ(camera.view, translation(2, 0, 0));
    EXPECT_EQ(camera.inverseView, translation(-2, 0, 0));
    EXPECT_EQ(camera.projection, perspective(2, 500));
    // The expected planes are the ones perspective(2, 500) was built with. They are compared with
    // a tolerance, wider for the far plane, while the matrices have to match exactly.
    EXPECT_NEAR(camera.nearPlane, 2.0f, 1e-4f);
    EXPECT_NEAR(camera.farPlane, 500.0f, 0.05f);
    EXPECT_NEAR(camera.fieldOfView, 2.0f * std::atan(1.0f / 1.5f), 1e-5f);
    ASSERT_TRUE(harness.clickBeside("Free Camera Enabled", -10.0f));
    EXPECT_FALSE(camera.enabled);
    EXPECT_EQ(camera.view, translation(2, 0, 0)) << "turning it off keeps the matrices";
}

TEST_F(DebuggerWindow, FreeCameraWithoutAPerspectiveOnlyTurnsOn) {
    pair(0x100000);
    projection(2);
    // Type 2 is no perspective, so there is nothing to start from, and this view must survive the
    // click. The far plane stays at 1000.
    debugger().camera.view = translation(5, 0, 0);
    harness.frame();
    ASSERT_TRUE(harness.clickBeside("Free Camera Enabled", -10.0f));
    EXPECT_TRUE(debugger().camera.enabled);
    EXPECT_EQ(debugger().camera.view, translation(5, 0, 0));
    EXPECT_EQ(debugger().camera.farPlane, 1000.0f);
}

// Three rectangles cover the same area, two in pair 0 and one in pair 1, so a single pick finds
// all of them. The base set-up has to run first, as the workload and the harness are used right
// after it. The Render tab is chosen so that a later switch to the Debugger tab can be noticed.
class PickPopup : public DebuggerFixture {
protected:
    void SetUp() override {
        DebuggerFixture::SetUp();
        pair(0x100000);
        projection(3);
        rectangle(0, 0, 400, 400);
        rectangle(0, 0, 400, 400);
        pair(0x110000);
        projection(3);
        rectangle(0, 0, 400, 400);
        harness.selectTab("Render");
    }
    // A right click beside the editor window; the pick is at (pickX, pickY) of the frame.
    std::string rightClick() {
        harness.click(ImVec2(1300.0f, 100.0f), ImGuiMouseButton_Right);
        // The text comes from a frame drawn after the click, when the popup's entries are on
        // screen.
        return harness.frame();
    }
};

TEST_F(PickPopup, ListsTheCallsUnderThePointNearestFirst) {
    const std::string text = rightClick();
    const size_t later = text.find("Framebuffers #1 - Rectangle #0 - Call #0");
    const size_t middle = text.find("Framebuffers #0 - Rectangle #0 - Call #1");
    const size_t first = text.find("Framebuffers #0 - Rectangle #0 - Call #0");
    // Checking this one position is enough: find() gives the largest value for a missing text, so
    // the two comparisons below also fail if either of the other entries is absent.
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_LT(later, middle);
    EXPECT_LT(middle, first);
    EXPECT_EQ(debugger().pickedCalls, (std::vector<PickedDrawCall>{{1, 0, 0}, {0, 0, 1}, {0, 0, 0}}));
}

TEST_F(PickPopup, AMissHasNoPopup) {
    // Rectangle corners are in quarter pixels, so 400 ends at pixel 100 and a pick at 200 is
    // outside all three rectangles.
    pickX = 200.0f;
    const std::string text = rightClick();
    EXPECT_FALSE(shows(text, "Call #"));
    EXPECT_TRUE(debugger().pickedCalls.empty());
    EXPECT_EQ(harness.openPopups(), 0u);
}

TEST_F(PickPopup, HoveringAnEntryTintsItsCallOnly) {
    rightClick();
    ASSERT_TRUE(harness.hoverBeside("Framebuffers #0 - Rectangle #0 - Call #1", 2.0f));
    EXPECT_EQ(debugger().hoveredCall, (PickedDrawCall{0, 0, 1}));
    EXPECT_EQ(color(0, 0, 1), Highlight);
    EXPECT_EQ(color(0, 0, 0), 0u);
    EXPECT_EQ(color(1, 0, 0), 0u);
}

TEST_F(PickPopup, EntriesTheNewestFrameNoLongerHoldsAreSkipped) {
    rightClick();
    // The popup is still open with three picked calls while the workload shrinks beneath it. Pair
    // 1 and call 1 of pair 0 are now past the counts, so their entries must be dropped before they
    // are used as indices.
    w.framebufferPairCount = 1;
    w.framebufferPairs[0].projections[0].drawCallCount = 1;
    const std::string text = harness.frame();
    EXPECT_TRUE(shows(text, "Framebuffers #0 - Rectangle #0 - Call #0")) << text;
    EXPECT_FALSE(shows(text, "Framebuffers #1"));
    EXPECT_FALSE(shows(text, "Call #1"));
}

TEST_F(PickPopup, ChoosingAnEntryOpensItInTheDebuggerTab) {
    // A leftover load operation from an earlier selection. Choosing an entry has to reset it to
    // -1, or the panel would open an operation that the pick did not name.
    debugger().selectedLoadOperation = 4;
    rightClick();
    ASSERT_TRUE(harness.clickBeside("Framebuffers #0 - Rectangle #0 - Call #1", 2.0f));
    EXPECT_EQ(debugger().selectedPair, 0u);
    EXPECT_EQ(debugger().selectedCall, 1u);
    EXPECT_EQ(debugger().selectedLoadOperation, -1);
    harness.frame();
    EXPECT_TRUE(debugger().pickedCalls.empty()) << "the popup closed";
    const std::string text = harness.frame();
    EXPECT_TRUE(shows(text, "Frame stats")) << "the Debugger tab is shown\n" << text;
    EXPECT_TRUE(shows(text, "Call #1"));
    EXPECT_EQ(count(text, "Create draw call mod"), 1u) << "only the chosen call is open";
    // The selection is applied once. If the flag stayed set, each later pass would force the same
    // headers open again.
    EXPECT_FALSE(debugger().applySelection);
}

// The free camera's drag from Dear ImGui's input.
TEST_F(DebuggerWindow, FreeCameraDragsOnlyWithTheMiddleButtonOutsideTheWindows) {
    // Each case moves the cursor across the full display width and differs in button, key or
    // position. The distance of 199.8 is a fifth of the 999 units between the near and far planes.
    // Left Ctrl turns the same movement onto the view axis.
    struct Case {
        const char *name;
        bool middle;
        ImGuiKey key;
        float overWindowX;  // the cursor's x; inside the editor window below 900
        Tolvo::float3 moved;
    };
    // Across the whole display width (1600) with near 1 and far 1000: 199.8 units.
    const Case cases[] = {
        {"pan", true, ImGuiKey_None, 1000.0f, {199.8f, 0.0f, 0.0f}},
        {"view axis", true, ImGuiKey_LeftCtrl, 1000.0f, {0.0f, 0.0f, 199.8f}},
        {"right ctrl pans", true, ImGuiKey_RightCtrl, 1000.0f, {199.8f, 0.0f, 0.0f}},
        {"no button", false, ImGuiKey_None, 1000.0f, {}},
        {"over the window", true, ImGuiKey_None, 100.0f, {}},
    };
    ImGuiIO &io = ImGui::GetIO();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new camera for each case keeps one case's movement out of the next. The identity
        // inverse view makes the camera's axes equal the world's, so the expected values can be
        // read off directly.
        Tolvo::DebuggerCamera camera;
        camera.enabled = true;
        camera.inverseView = Tolvo::float4x4::identity();
        io.AddMousePosEvent(c.overWindowX, 100.0f);
        if (c.middle) io.AddMouseButtonEvent(ImGuiMouseButton_Middle, true);
        if (c.key != ImGuiKey_None) io.AddKeyEvent(c.key, true);
        // Dear ImGui may spread queued events over several frames, so two are drawn to have the
        // position, button and key in place before the drag reads them.
        harness.frame();
        harness.frame();
        Tolvo::CursorPosition previous{0, 100};
        const Tolvo::CursorPosition display{int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)};
        Tolvo::Debugger::freeCamera(previous, camera, {display.x, 100}, display);
        // The previous position advances even when nothing moves. Otherwise the first drag after
        // an idle stretch would jump by all the movement made in between.
        EXPECT_EQ(previous.x, display.x) << "the cursor is kept in every case";
        EXPECT_NEAR(camera.view.m[3][0], c.moved.x, 1e-3f);
        EXPECT_NEAR(camera.view.m[3][1], c.moved.y, 1e-3f);
        EXPECT_NEAR(camera.view.m[3][2], c.moved.z, 1e-3f);
        // The button and key are released and a frame is drawn, so the next case does not start
        // with them still held.
        if (c.middle) io.AddMouseButtonEvent(ImGuiMouseButton_Middle, false);
        if (c.key != ImGuiKey_None) io.AddKeyEvent(c.key, false);
        harness.frame();
    }
}

} // namespace
