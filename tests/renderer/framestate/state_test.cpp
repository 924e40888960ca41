/*
 * Drives the renderer state directly, without running a display list, and checks what it leaves in
 * the workload, the interrupt register and its own fields. The fixture builds guest memory, a
 * renderer on top of it and a reference to that renderer's state. A test then changes the state or
 * its configuration, calls one operation such as flush, setup or setWorkloadIdentity, and reads
 * the result. Some tests call the operation several times on the same state, so their later
 * expectations depend on the earlier calls.
 */
#include "interpreter_fixture.h"

#include "tolvo/workload_queue.h"

using namespace tolvo_test;

namespace {

class StateTest : public ::testing::Test {
protected:
    // The order of these members matters: the renderer is built from the guest and the reference
    // is bound to a member of the renderer.
    Guest guest{1u << 20};
    Renderer renderer{guest};
    Tolvo::State &state = renderer.state;
};

TEST_F(StateTest, FirstDrawAfterConstructionCapturesEveryAttribute) {
    // All 28 attribute bits start as changed, so the first draw call records a complete set rather
    // than a difference from a draw that never took place.
    EXPECT_EQ(state.drawStatus.mask, 0x0FFFFFFFu);
    state.drawCall.triangleCount = 1;
    // The pair needs a projection for the flushed draw call to land in; the check below reads it
    // from projection 0.
    renderer.workload().currentPair().addProjection(0, 3);
    renderer.workload().framebufferPairCount = 1;
    state.flush();
    EXPECT_EQ(renderer.workload().currentPair().projections[0].drawCalls[0].changedAttributes, 0x0FFFFFFFu);
}

TEST_F(StateTest, ReturnStackEndsWithNull) {
    Tolvo::GBICommand *a = guest.at(0x100), *b = guest.at(0x200);
    state.pushReturnAddress(a);
    state.pushReturnAddress(b);
    EXPECT_EQ(state.popReturnAddress(), b);
    EXPECT_EQ(state.popReturnAddress(), a);
    // Popping an empty stack gives null and leaves it usable, so a second pop gives null again.
    EXPECT_EQ(state.popReturnAddress(), nullptr);
    EXPECT_EQ(state.popReturnAddress(), nullptr);
}

TEST_F(StateTest, InterruptsSetTheirBitAndKeepTheOthers) {
    renderer.miInterrupt = 0x0C;
    state.triggerDPInterrupt();
    // 0x0C with bit 0x20 added is 0x2C, and the other interrupt then adds 0x01 to make 0x2D. Each
    // trigger also asks for exactly one interrupt check.
    EXPECT_EQ(renderer.miInterrupt, 0x2Cu);
    EXPECT_EQ(renderer.interruptChecks, 1);
    state.triggerSPInterrupt();
    EXPECT_EQ(renderer.miInterrupt, 0x2Du);
    EXPECT_EQ(renderer.interruptChecks, 2);
}

TEST_F(StateTest, WrapPeriodsAreQuarterUnitsForOneFrame) {
    state.texcoordWrapReserved[3] = 9;
    state.setExtendedPoint(-4, 40);
    // The arguments are quarter units: -4 / 4 = -1 and 40 / 4 = 10. Setting the periods clears the
    // reserved values too, so the 9 stored above disappears.
    EXPECT_FLOAT_EQ(state.texcoordWrapPeriod[0], -1.0f);
    EXPECT_FLOAT_EQ(state.texcoordWrapPeriod[1], 10.0f);
    EXPECT_EQ(state.texcoordWrapReserved[3], 0);
    state.setExtendedScale(0.5f);
    // A full sync ends the effect, so the periods and the scale return to their defaults and do
    // not leak into the next frame.
    state.fullSync();
    EXPECT_FLOAT_EQ(state.texcoordWrapPeriod[0], 8092.0f);
    EXPECT_FLOAT_EQ(state.texcoordWrapPeriod[1], 8092.0f);
    EXPECT_FLOAT_EQ(state.extendedScale, 1.0f);
}

TEST_F(StateTest, SampleShiftTakesPowersOfTwoUpToEight) {
    struct Case {
        uint32_t count, previous, shift;
    };
    // Counts 1, 2, 4 and 8 give their base-two logarithm. Others, here 16, 3 and 0, keep the
    // previous shift; the previous values differ from row to row to make that visible.
    const Case cases[] = {{1, 2, 0}, {2, 0, 1}, {4, 0, 2}, {8, 0, 3}, {16, 2, 2}, {3, 1, 1}, {0, 3, 3}};
    for (const Case &c : cases) {
        EXPECT_EQ(Tolvo::State::sampleShift(c.count, c.previous), c.shift) << c.count;
    }
    renderer.userConfig.antialiasing = Tolvo::UserConfiguration::Antialiasing::MSAA8X;
    Tolvo::State::Setup setup{.interpreter = &renderer.interpreter, .workloadQueue = &renderer.workloadQueue, .userConfig = &renderer.userConfig};
    state.setup(setup);
    EXPECT_EQ(state.msaaSampleShift, 3u);
}

TEST_F(StateTest, SetupWithADeviceAndShaderLibraryMakesTheFramebufferRenderer) {
    test_support::RecordingDevice device;
    const Tolvo::ShaderLibrary library(true, false);
    // A device without a shader library is not enough to make a framebuffer renderer, so the
    // pointer stays null until the second setup supplies both.
    state.setup({.interpreter = &renderer.interpreter, .device = &device, .workloadQueue = &renderer.workloadQueue});
    EXPECT_EQ(state.framebufferRenderer, nullptr);
    EXPECT_FALSE(state.usesHDR());
    state.setup({.interpreter = &renderer.interpreter, .device = &device, .shaderLibrary = &library, .workloadQueue = &renderer.workloadQueue,
                 .userConfig = &renderer.userConfig});
    ASSERT_NE(state.framebufferRenderer, nullptr);
    ASSERT_NE(state.rendererDescriptorSets, nullptr);
    EXPECT_EQ(state.framebufferRenderer->shaderLibrary, &library);
    EXPECT_TRUE(state.usesHDR());

    // A multisampling change drops the targets and the renderer's dummies and takes the new count.
    Tolvo::RenderWorker worker(&device, "Framebuffer Graphics", drenn::RenderCommandListType::DIRECT);
    // Creates the dummies first, so that the null checks after the change show they were dropped
    // and not merely absent.
    state.framebufferRenderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
    Tolvo::RenderTarget *target = state.renderTargetManager.get({0x100000, 320, 2, Tolvo::RenderTarget::Color});
    target->resize(&worker, 320, 240);
    ASSERT_FALSE(target->isEmpty());
    renderer.userConfig.antialiasing = Tolvo::UserConfiguration::Antialiasing::MSAA4X;
    state.updateMultisampling();
    EXPECT_EQ(state.framebufferRenderer->colorDummy, nullptr);
    EXPECT_EQ(state.framebufferRenderer->depthDummy, nullptr);
    EXPECT_EQ(state.msaaSampleShift, 2u);
    // Looks the target up by key again, since the earlier pointer belongs to the dropped set. The
    // new target is empty and has 1 << 2 = 4 samples.
    EXPECT_TRUE(state.renderTargetManager.get({0x100000, 320, 2, Tolvo::RenderTarget::Color})->isEmpty());
    EXPECT_EQ(state.renderTargetManager.get({0x100000, 320, 2, Tolvo::RenderTarget::Color})->multisampling.sampleCount, 4u);
}

// A pair that drew colour at the address.
void addDrawnPair(Tolvo::Workload &w, uint32_t address, uint16_t width) {
    w.addFramebufferPair(address, 0, 2, width, 0);
    Tolvo::FramebufferPair &pair = w.currentPair();
    pair.addProjection(0, 3);
    Tolvo::DrawCall d;
    d.triangleCount = 2;
    pair.addDrawCall(d);
    // A nonempty color area is set by hand, since adding the draw call directly bypasses the code
    // that would normally track it.
    pair.drawColorArea = Tolvo::FixedRect(0, 0, 40, 40);
}

TEST_F(StateTest, WorkloadIdentityFindsThePairTheVideoInterfaceShows) {
    Tolvo::Workload &w = renderer.workload();
    addDrawnPair(w, 0x100000, 320);
    addDrawnPair(w, 0x200000, 320);
    state.presentCount = 7;
    state.setWorkloadIdentity(w, false);
    EXPECT_EQ(w.id, 1u);
    EXPECT_EQ(w.presentId, 7u);
    EXPECT_EQ(w.presentAddressMissing, 0) << "no framebuffer shown yet";
    EXPECT_EQ(w.presentAddressFound, 0);

    // No pair draws to this address, so the workload reports the shown framebuffer as missing.
    // With no entry at all, as before, it reports neither missing nor found.
    state.viFramebuffers[2] = {0x300000, 320, 2, 0};
    state.setWorkloadIdentity(w, false);
    EXPECT_EQ(w.id, 2u);
    EXPECT_EQ(w.presentAddressMissing, 1);

    state.viFramebuffers[5] = {0x200000, 320, 2, 0};
    state.viFramebuffers[6] = {0x100000, 640, 2, 0};
    // One match is enough to clear the missing flag, although entry 2 still matches nothing. Entry
    // 5 fits the second pair in address and width and takes this workload's id, 3. Entry 6 has the
    // first pair's address but a width of 640 instead of 320.
    state.setWorkloadIdentity(w, false);
    EXPECT_EQ(w.presentAddressMissing, 0);
    EXPECT_EQ(w.presentAddressFound, 1);
    EXPECT_EQ(w.presentAddress, 0x200000u);
    EXPECT_EQ(state.viFramebuffers[5].lastWorkloadId, 3u);
    EXPECT_EQ(state.viFramebuffers[6].lastWorkloadId, 0u) << "width differs";

    // An arbitrary marker: if the paused call ran the matching again, it would overwrite this with
    // 0x200000.
    w.presentAddress = 0x1234;
    state.debugger.camera.enabled = true;
    state.debugger.camera.farPlane = 250.0f;
    state.setWorkloadIdentity(w, true);
    EXPECT_EQ(w.paused, 1);
    EXPECT_TRUE(w.debuggerCamera.enabled);
    EXPECT_EQ(w.debuggerCamera.farPlane, 250.0f);
    EXPECT_EQ(w.presentAddress, 0x1234u) << "a paused frame is not matched";
    EXPECT_EQ(state.debugger.viewFramebuffer, -1);
}

// The debugger's framebuffer and draw-call view reach every workload as its cut, the paused one
// with the weight it is drawn again at; without a view the cut takes everything.
TEST_F(StateTest, WorkloadsCarryTheDebuggerViewAsTheirPresentCut) {
    Tolvo::Workload &w = renderer.workload();
    addDrawnPair(w, 0x100000, 320);
    state.setWorkloadIdentity(w, false);
    // An index of -1 means no limit, so all pairs and draw calls are shown. It cannot be 0, which
    // selects the first pair, as the view below does.
    EXPECT_EQ(w.presentCut.lastPairIndex, -1);
    EXPECT_EQ(w.presentCut.lastDrawCallIndex, -1);
    EXPECT_EQ(w.presentCut.weight, 1.0f);

    state.debugger.viewFramebuffer = 0;
    state.debugger.viewedImageAddress = 0x100000;
    state.debugger.viewDrawCall = 3;
    state.debugger.interpolationWeight = 0.25f;
    for (bool paused : {false, true}) {
        state.setWorkloadIdentity(w, paused);
        EXPECT_EQ(w.presentCut.lastPairIndex, 0);
        EXPECT_EQ(w.presentCut.address, 0x100000u);
        EXPECT_EQ(w.presentCut.lastDrawCallIndex, 3);
        EXPECT_EQ(w.presentCut.weight, 0.25f);
    }
}

} // namespace
