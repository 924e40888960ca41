// The frame loop on the graphics thread without a GPU: screen updates and the VI history, the
// full sync's hand-over and present early, and the replay of texture loads.

#include "interpreter_fixture.h"

#include "tolvo/framebuffer_storage.h"
#include "tolvo/present_queue.h"
#include "tolvo/render_target.h"
#include "tolvo/workload_queue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace tolvo_test;

namespace {

// 4 MiB end at 0x400000, so both screens lie inside the guest with room for a 153600-byte image
// each.
constexpr uint32_t GuestBytes = 4u << 20;
constexpr uint32_t ScreenA = 0x200000;
constexpr uint32_t ScreenB = 0x280000;

// Registers of a 320 x 240 16-bit screen. The origin lies one row (320 * 2 = 640 bytes) into the
// image, and the tests expect the state to take that row back. Horizontally 748 - 108 = 640 dots
// at scale 0x200, which is 0.5, give 320 pixels.
Tolvo::VI screenVI(uint32_t framebuffer) {
    Tolvo::VI vi;
    vi.status = 2;
    vi.origin = framebuffer + 640;
    vi.width = 320;
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 511u;
    vi.x_scale = 0x200;
    vi.y_scale = 0x400;
    return vi;
}

// Runs the state against a guest and renderer of its own, so counters, history and queues start
// afresh in each test. Tests play the game's part by calling the RDP and fullSync, and the VI's
// part by calling updateScreen once per tick.
class FrameLoopTest : public ::testing::Test {
protected:
    Tolvo::RDRAMSpan span() const { return {guest.rdram, guest.size}; }
    // Goes through the span with the high byte first, so callers need not know how the host lays
    // out guest memory.
    void writePixel(uint32_t address, uint16_t value) {
        const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
        span().write(address, bytes, 2);
    }
    // Reads through the same span as writePixel, so the result is in the console's byte order and
    // can be compared directly with a present's ramImage.
    std::vector<uint8_t> console(uint32_t address, uint32_t bytes) const {
        std::vector<uint8_t> out(bytes);
        span().read(address, out.data(), bytes);
        return out;
    }
    // One 16-bit fill over the image's first rows.
    void fill(uint32_t address, uint16_t width, int32_t rows) {
        // Records the rectangle into the current workload; nothing is handed over until the caller
        // runs fullSync. Coordinates are in quarter pixels, so a width of 320 becomes 1280.
        state.rdp->setColorImage(0, 2, width, address);
        state.rdp->setOtherMode(0x382C30, 0);
        state.rdp->fillRectangle(0, 0, int32_t(width) * 4, rows * 4);
    }
    // The slot handed over last, which is not the one renderer.workload() is filling. It is a
    // reference into the queue, so fetch it again after another fullSync.
    Tolvo::Workload &published() { return renderer.workloadQueue.workloads[renderer.workloadQueue.newestSlot()]; }
    Tolvo::PresentSlot &newestPresent() { return renderer.presentQueue.slots[renderer.presentQueue.newestSlot()]; }
    void presentEarlyMode() {
        renderer.enhancementConfig.presentation.mode = Tolvo::EnhancementConfiguration::PresentationMode::PresentEarly;
    }

    // The order of these three members matters: the renderer is built on the guest and state
    // refers into the renderer, so they must be constructed in this order and destroyed in
    // reverse.
    Guest guest{GuestBytes};
    Renderer renderer{guest};
    Tolvo::State &state = renderer.state;
};

TEST_F(FrameLoopTest, ChangedVIPublishesTheImageItShows) {
    // Steps of 7 keep neighbouring pixels different, so an image read from a shifted address or
    // with swapped bytes would not compare equal.
    for (uint32_t i = 0; i < 320 * 240; i++) writePixel(ScreenA + i * 2, uint16_t(i * 7 + 1));
    const Tolvo::VI vi = screenVI(ScreenA);
    state.updateScreen(vi, false);
    ASSERT_EQ(state.presentCount, 1u);
    const Tolvo::PresentSlot &slot = newestPresent();
    EXPECT_EQ(slot.presentId, 1u);
    EXPECT_FALSE(slot.vi.differs(vi));
    EXPECT_FALSE(slot.rePresent);
    // The copy starts at ScreenA although the origin register points 640 bytes further, so the row
    // offset has been undone.
    EXPECT_EQ(slot.ramImage, console(ScreenA, 320 * 240 * 2));
    EXPECT_EQ(state.viFramebuffers[0].address, ScreenA);
    EXPECT_EQ(state.viFramebuffers[0].width, 320u);
    EXPECT_EQ(state.viFramebuffers[0].siz, 2);
    EXPECT_EQ(state.viHistory.current().width, 320u);

    // The same registers over the same pixels present nothing.
    state.updateScreen(vi, false);
    EXPECT_EQ(state.presentCount, 1u);
    // The tick is still counted although nothing was presented; the frame rate estimate rests on
    // such counts.
    EXPECT_EQ(state.viTicksSinceChange, 1u);
    renderer.presentQueue.waitForPresentId(1);
}

// The registers stay the same throughout, so a new game frame can be recognised only by the pixels
// in RDRAM.
TEST_F(FrameLoopTest, SingleBufferedPixelsChangingEverySecondTickAreThirtyFrames) {
    const Tolvo::VI vi = screenVI(ScreenA);
    state.updateScreen(vi, false);
    for (uint32_t frame = 0; frame < 3; frame++) {
        // The idle tick of the pair: same registers, same pixels, so the present count stays where
        // the last round left it.
        state.updateScreen(vi, false);
        EXPECT_EQ(state.presentCount, 1u + frame);
        // Changes one pixel in row 100, a different one each round, which is enough to make the
        // next tick count as a new image.
        writePixel(ScreenA + 640 * 100 + frame * 2, uint16_t(0xF801 + frame));
        state.updateScreen(vi, false);
        EXPECT_EQ(state.presentCount, 2u + frame) << frame;
        EXPECT_EQ(state.viTicksSinceChange, 0u);
    }
    // Each of the three changes came two ticks after the one before, and 60 / 2 is 30.
    EXPECT_EQ(state.viHistory.estimateFramerate(), 30u);
    // The VI entries were not touched by the pixel changes.
    EXPECT_EQ(state.viHistory.current().vi.origin, vi.origin);
}

TEST_F(FrameLoopTest, DisabledDisplayPresentsOnlyChangesAndKeepsTheHistory) {
    Tolvo::VI vi = screenVI(ScreenA);
    // With a status of 0 the display is off. The register change is still presented once, but
    // without an image and without an entry in the history, whose origin stays 0.
    vi.status = 0;
    state.updateScreen(vi, false);
    EXPECT_EQ(state.presentCount, 1u);
    EXPECT_TRUE(newestPresent().ramImage.empty());
    EXPECT_EQ(state.viHistory.current().vi.origin, 0u);
    EXPECT_EQ(state.viFramebuffers[0].address, 0u);
    // No image is read while the display is off, so this write cannot cause a second present.
    writePixel(ScreenA, 0x1234);
    state.updateScreen(vi, false);
    EXPECT_EQ(state.presentCount, 1u);
}

// An image that leaves RDRAM keeps its full size, and the part with no memory behind it reads as
// zero.
TEST_F(FrameLoopTest, OriginPastTheEndOfRDRAMReadsNothingOutsideIt) {
    struct Case {
        const char *name;
        uint32_t framebuffer;
        uint32_t insideBytes;
    };
    // The origin is 24 bits wide and the guest holds 4 MiB.
    const Case cases[] = {
        {"image running past the end", GuestBytes - 1000, 1000},
        {"origin beyond the end", 0xF00000, 0},
    };
    for (const Case &c : cases) {
        // Marks the last 4096 bytes with one repeated value. The first case can then see exactly
        // 1000 marked bytes, and the order of bytes within a word makes no difference.
        std::memset(guest.rdram + GuestBytes - 4096, 0xA5, 4096);
        Tolvo::VI vi = screenVI(c.framebuffer);
        vi.v_current = state.presentCount; // a change each time
        state.updateScreen(vi, false);
        const Tolvo::PresentSlot &slot = newestPresent();
        // 320 * 240 * 2 bytes, whether 1000 of them or none lie inside the guest.
        ASSERT_EQ(slot.ramImage.size(), 153600u) << c.name;
        for (uint32_t i = 0; i < slot.ramImage.size(); i++) {
            ASSERT_EQ(slot.ramImage[i], i < c.insideBytes ? 0xA5 : 0) << c.name << " " << i;
        }
    }
}

// In this mode a VI tick on an image that was not drawn presents nothing, but it must still enter
// the history, because the full sync looks there for the images the VI has shown.
TEST_F(FrameLoopTest, PresentEarlyModeKeepsOnlyTheHistoryOnVITicks) {
    presentEarlyMode();
    state.updateScreen(screenVI(ScreenA), false);
    EXPECT_EQ(state.presentCount, 0u);
    EXPECT_EQ(state.viHistory.current().vi.origin, ScreenA + 640);
    // The F3 toggle puts VI presents back.
    renderer.presentQueue.presentFromRdram = true;
    // Another origin than before, so the tick brings a change that can be presented.
    state.updateScreen(screenVI(ScreenB), false);
    EXPECT_EQ(state.presentCount, 1u);
}

TEST_F(FrameLoopTest, PausedDebuggerRepeatsTheNewestWorkloadAndPresent) {
    // One ordinary frame and one ordinary present come first, since a paused tick repeats the
    // newest of each and needs something to repeat.
    fill(ScreenA, 320, 240);
    state.fullSync();
    state.updateScreen(screenVI(ScreenA), false);
    ASSERT_EQ(state.workloadCount, 1u);
    ASSERT_EQ(state.presentCount, 1u);
    // While paused, updateScreen itself publishes both a workload and a present, and takes the
    // address to show from the debugger instead of from the VI it is given.
    state.debugger.paused = true;
    state.debugger.viewFramebuffer = 0;
    state.debugger.viewedImageAddress = ScreenA;
    for (uint64_t repeat = 1; repeat <= 2; repeat++) {
        // ScreenB is passed on purpose: the present must still name ScreenA, and the history must
        // not take this VI in.
        state.updateScreen(screenVI(ScreenB), false);
        EXPECT_EQ(state.workloadCount, 1u + repeat);
        EXPECT_EQ(state.presentCount, 1u + repeat);
        const Tolvo::Workload &workload = published();
        // The repeat gets a new id, 2 and then 3, because the consumers wait by id and would not
        // take an old one twice. The present carries the same number as its workload.
        EXPECT_EQ(workload.id, 1u + repeat);
        EXPECT_TRUE(workload.paused);
        const Tolvo::PresentSlot &slot = newestPresent();
        EXPECT_EQ(slot.presentId, 1u + repeat);
        EXPECT_EQ(slot.workloadId, 1u + repeat);
        EXPECT_TRUE(slot.rePresent);
        EXPECT_TRUE(slot.hasPresentEarlyAddress);
        EXPECT_EQ(slot.presentEarlyAddress, ScreenA);
        // Both consumers take the rewritten slots again.
        renderer.workloadQueue.waitForProcessed(1 + repeat);
        renderer.presentQueue.waitForPresentId(1 + repeat);
    }
    // Nothing of the paused VI reached the history.
    EXPECT_EQ(state.viHistory.current().vi.origin, ScreenA + 640);
    // The first real frame after the pause must not inherit the flag that the repeats set on their
    // workloads.
    state.debugger.paused = false;
    state.fullSync();
    EXPECT_FALSE(published().paused);
}

// A frame with no pairs still goes through the queue and uses up an id, but has no image that
// could match the history, so no present goes out.
TEST_F(FrameLoopTest, EmptyFrameIsHandedOverWithoutPresentingEarly) {
    presentEarlyMode();
    state.updateScreen(screenVI(ScreenA), false);
    state.fullSync();
    EXPECT_EQ(renderer.workloadQueue.writeCursor, 1u);
    EXPECT_EQ(published().framebufferPairCount, 0u);
    EXPECT_EQ(published().id, 1u);
    renderer.workloadQueue.waitForProcessed(1);
    EXPECT_EQ(state.presentCount, 0u);
    // The next slot is begun for the next frame and stamped with the frame counter.
    state.fullSync();
    // After two syncs the counter is 2, while the workload now being filled is stamped 1. It will
    // get id 3 when handed over, so frame and id must not be mixed up.
    EXPECT_EQ(state.frameCounter, 2u);
    EXPECT_EQ(renderer.workload().frame, 1u);
    EXPECT_EQ(renderer.workload().framebufferPairCount, 0u);
}

// Operations and changed addresses are normally carried by a framebuffer pair. When the frame drew
// nothing, the full sync makes a pair from the current colour and depth image registers so that
// the work is not lost.
TEST_F(FrameLoopTest, PendingFramebufferWorkWithoutAPairGetsOneForTheColourImage) {
    state.rdp->setColorImage(0, 2, 320, ScreenB);
    state.rdp->setDepthImage(0x300000);
    Tolvo::FramebufferOperation operation;
    operation.kind = Tolvo::FramebufferOperation::CopyRAMImage;
    // Differs from the colour image on purpose: the pair is made for ScreenB, while the operation
    // it carries keeps its own address.
    operation.address = ScreenA;
    state.framebufferOperations.push_back(operation);
    state.ramChangeAddresses.push_back(ScreenA + 0x40000);
    state.fullSync();
    const Tolvo::Workload &workload = published();
    ASSERT_EQ(workload.framebufferPairCount, 1u);
    const Tolvo::FramebufferPair &pair = workload.framebufferPairs[0];
    EXPECT_EQ(pair.colorAddress, ScreenB);
    EXPECT_EQ(pair.colorWidth, 320);
    EXPECT_EQ(pair.colorSiz, 2);
    EXPECT_EQ(pair.depthAddress, 0x300000u);
    ASSERT_EQ(pair.startFbOperations.size(), 1u);
    EXPECT_EQ(pair.startFbOperations[0].address, ScreenA);
    EXPECT_EQ(pair.ramChangeAddresses, std::vector<uint32_t>{ScreenA + 0x40000});
    // Both lists must be empty after the hand-over, or the next frame would carry the same work
    // again.
    EXPECT_TRUE(state.framebufferOperations.empty());
    EXPECT_TRUE(state.ramChangeAddresses.empty());
}

TEST_F(FrameLoopTest, FrameRateIsTheGamesOrTheVIEstimate) {
    struct Case {
        const char *name;
        uint16_t extended;
        uint32_t durations[3];
        uint32_t frameRate;
    };
    // An extended rate of 0xFFFF means none was given. Then three equal counts of 2 ticks give 60
    // / 2 = 30, and unequal ones give 0 for unknown. A given rate wins over the estimate, even a
    // given 0 over the 20 that counts of 3 would yield.
    const Case cases[] = {
        {"estimate of equal counts", 0xFFFF, {2, 2, 2}, 30},
        {"estimate of unequal counts", 0xFFFF, {2, 2, 3}, 0},
        {"given by the game", 25, {2, 2, 2}, 25},
        {"given zero", 0, {3, 3, 3}, 0},
    };
    for (const Case &c : cases) {
        // The history is shared by the cases, so each pushes three new durations and the estimate
        // does not depend on the case before.
        for (uint32_t d : c.durations) state.viHistory.pushFrameDuration(d);
        state.setExtendedFramerate(c.extended);
        state.fullSync();
        EXPECT_EQ(published().frameRate, c.frameRate) << c.name;
        // The given rate lasts one frame, so the next case starts without one.
        EXPECT_EQ(state.extendedFramerate, 0xFFFF) << c.name;
    }
}

TEST_F(FrameLoopTest, DisplayRectangleComesFromTheNewestEnabledVI) {
    // The tick has to come before the full sync, which takes the rectangle from the history as it
    // stands at that moment.
    state.updateScreen(screenVI(ScreenA), false);
    fill(ScreenA, 320, 240);
    state.fullSync();
    EXPECT_EQ(published().displayRectangle.width, 320u);
    EXPECT_EQ(published().displayRectangle.height, 240u);
}

TEST_F(FrameLoopTest, ExtendedStateLastsOneFrame) {
    // Sets every value away from its default, so that both halves of the test mean something: the
    // workload must hold these values, and the state must have dropped them after the sync.
    state.enableExtendedGBI(0x64);
    // Given in quarters: 40 arrives in the workload as a period of 40 / 4 = 10.
    state.setExtendedPoint(40, 40);
    state.texcoordWrapReserved[2] = 7;
    state.setExtendedFramerate(20);
    state.setExtendedByteSetting(0);
    state.setExtendedScale(0.25f);
    state.setExtendedAddressing(1);
    state.extendedVertexCounting = 1;
    state.extendedReserved = 3;
    fill(ScreenA, 320, 10);
    state.fullSync();
    // The workload carried this frame's values.
    EXPECT_FLOAT_EQ(published().texcoordWrapPeriod[0], 10.0f);
    EXPECT_EQ(published().texcoordWrapReserved[2], 7);
    EXPECT_FLOAT_EQ(published().extendedScale, 0.25f);
    EXPECT_EQ(published().reserved, 3);
    // The extended commands are switched off too, so a game has to enable them again in its next
    // frame.
    EXPECT_EQ(renderer.interpreter.extendedOpcode, 0);
    EXPECT_FLOAT_EQ(state.texcoordWrapPeriod[0], 8092.0f);
    EXPECT_FLOAT_EQ(state.texcoordWrapPeriod[1], 8092.0f);
    EXPECT_EQ(state.texcoordWrapReserved[2], 0);
    EXPECT_EQ(state.extendedFramerate, 0xFFFF);
    // 0xFF means no override. The byte setting of 0 made above had forced rendering to RAM off for
    // this one frame.
    EXPECT_EQ(state.renderToRAMOverride, 0xFF);
    EXPECT_EQ(state.extendedVertexCounting, 0);
    EXPECT_FLOAT_EQ(state.extendedScale, 1.0f);
    EXPECT_EQ(state.extendedAddressing, 0);
    EXPECT_EQ(state.extendedReserved, 0);
}

TEST_F(FrameLoopTest, RenderToRAMFramesAskTheNextListToCompareRDRAM) {
    struct Case {
        const char *name;
        bool configured;
        uint8_t override;
        bool compare;
    };
    // An override of 0xFF leaves the choice to the configuration; 0 and 1 win over it in either
    // direction.
    const Case cases[] = {
        {"configured on", true, 0xFF, true},
        {"configured off", false, 0xFF, false},
        {"overridden off", true, 0, false},
        {"overridden on", false, 1, true},
    };
    for (const Case &c : cases) {
        renderer.emulatorConfig.framebuffer.renderToRAM = c.configured;
        state.setExtendedByteSetting(c.override);
        // Cleared so that the value seen after the sync comes from this case and not from an
        // earlier one.
        state.compareWithRDRAM = false;
        fill(ScreenA, 320, 240);
        state.fullSync();
        EXPECT_EQ(state.compareWithRDRAM, c.compare) << c.name;
        // As the next display list does.
        state.checkFramebufferChanges();
        // The check uses the request up, so the comparison runs once per frame and not again at
        // every later list.
        EXPECT_FALSE(state.compareWithRDRAM) << c.name;
    }
    // A frame after one without it does no RDRAM hashing: a CPU write stays unnoticed.
    renderer.emulatorConfig.framebuffer.renderToRAM = false;
    fill(ScreenA, 320, 240);
    state.fullSync();
    Tolvo::Framebuffer *screen = state.framebufferManager.find(ScreenA);
    ASSERT_NE(screen, nullptr);
    // The hash is kept from before the write. If the check looked at RDRAM at all, 0xBEEF in the
    // first pixel would change it.
    const uint64_t hash = screen->ramHash;
    writePixel(ScreenA, 0xBEEF);
    state.checkFramebufferChanges();
    EXPECT_EQ(screen->ramHash, hash);
}

TEST_F(FrameLoopTest, CPUWriteCheckWaitsForAPendingReadBack) {
    // A drawn and synced frame makes the framebuffer known to the manager, so the check has an
    // image with an upload ring to look at.
    fill(ScreenA, 320, 240);
    state.fullSync();
    Tolvo::Framebuffer *screen = state.framebufferManager.find(ScreenA);
    ASSERT_NE(screen, nullptr);
    // A write-back queued whose buffer cannot be read yet.
    test_support::RecordingDevice device;
    // Worker, shaders and target are built on a recording device whose buffers become readable
    // when the test says so, which lets it hold the state between queued and finished without a
    // GPU.
    Tolvo::RenderWorker worker{&device, "Recording", drenn::RenderCommandListType::DIRECT};
    Tolvo::ShaderLibrary shaders{false, false};
    Tolvo::RenderTarget target(ScreenA, Tolvo::RenderTarget::Color, {.sampleCount = 1}, false);
    target.resize(&worker, 320, 240);
    screen->copyTargetToRAM(&worker, &target, 320, 0, 240, 0, 0, &shaders);
    ASSERT_EQ(screen->uploadRing.readbackCount(), 1u);
    // While the write-back is pending, RDRAM does not yet hold what was drawn, and comparing now
    // would take the missing pixels for a CPU write.
    device.buffersReady = false;
    state.compareWithRDRAM = true;
    state.checkFramebufferChanges();
    // The request stays set, so a later list tries again, and no RAM image has been recorded in
    // the workload.
    EXPECT_TRUE(state.compareWithRDRAM);
    EXPECT_TRUE(state.currentWorkload().ramImages.find(0, ScreenA) == std::nullopt);
    device.buffersReady = true;
    state.checkFramebufferChanges();
    EXPECT_FALSE(state.compareWithRDRAM);
    // Once read back, a pending buffer no longer holds the check up.
    std::vector<uint8_t> rows(320 * 2);
    // Takes the one queued read-back out of the ring: one row of 320 pixels at 2 bytes, as large
    // as the vector above.
    screen->uploadRing.readBack(0, 1, 320, 2, rows.data());
    device.buffersReady = false;
    // The device reports its buffers as not ready again, but with nothing left to read back the
    // ring does not ask about them.
    EXPECT_TRUE(screen->uploadRing.isReadbackReady());
}

TEST_F(FrameLoopTest, PresentEarlyTakesTheLastPairOfAnAddressTheVIShowed) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint16_t>> pairs;
        bool presented;
    };
    // A present needs a pair whose address and width match an image in the VI history. ScreenB is
    // not shown in any case, so a frame that draws only there stays unpresented.
    const Case cases[] = {
        {"last pair shown", {{ScreenB, 320}, {ScreenA, 320}}, true},
        {"earlier pair shown", {{ScreenA, 320}, {ScreenB, 320}}, true},
        // The later pair at the address is the one that counts, and its width differs.
        {"repeated address, later pair other width", {{ScreenA, 320}, {ScreenB, 320}, {ScreenA, 160}}, false},
        {"address never shown", {{ScreenB, 320}}, false},
    };
    presentEarlyMode();
    for (const Case &c : cases) {
        // Two ticks put ScreenA into the history and then move the display to 0x380000. ScreenA is
        // thus an image shown earlier, not the one on screen.
        state.updateScreen(screenVI(ScreenA), false);
        state.updateScreen(screenVI(0x380000), false);
        // Taken after the ticks, so the difference below counts what the full sync alone
        // presented.
        const uint64_t before = state.presentCount;
        // Each change of colour image starts another pair, so the list of a case becomes the pairs
        // of its frame in that order.
        for (const auto &[address, width] : c.pairs) fill(address, width, 20);
        state.fullSync();
        EXPECT_EQ(state.presentCount, before + (c.presented ? 1 : 0)) << c.name;
        if (c.presented) {
            // The present uses the registers that once showed ScreenA, not those of the newest
            // tick.
            EXPECT_EQ(newestPresent().vi.origin, ScreenA + 640) << c.name;
            EXPECT_EQ(newestPresent().workloadId, state.workloadCount) << c.name;
        }
    }
}

TEST_F(FrameLoopTest, PresentEarlyShowsAFrameInAnImageTheVIHadNotShownAtItsTick) {
    presentEarlyMode();
    // The image on screen at the start was never drawn: nothing to present.
    state.updateScreen(screenVI(ScreenA), false);
    EXPECT_EQ(state.presentCount, 0u);
    // ScreenB is new to the history, so the full sync cannot tell how to show it. The present is
    // put off until a tick brings the registers for it.
    fill(ScreenB, 320, 20);
    state.fullSync();
    EXPECT_EQ(state.presentCount, 0u);
    state.updateScreen(screenVI(ScreenB), false);
    // This tick makes up for the present that the hand-over could not send, and names the workload
    // that drew the image.
    ASSERT_EQ(state.presentCount, 1u);
    EXPECT_EQ(newestPresent().vi.origin, ScreenB + 640);
    EXPECT_EQ(newestPresent().workloadId, state.workloadCount);
    // Both images shown once, each later frame goes out at its hand-over only.
    for (uint32_t drawn : {ScreenA, ScreenB, ScreenA}) {
        // From here on both images are in the history, so the full sync adds exactly one present,
        // and the two ticks after it must add none or the frame would go out twice.
        const uint64_t before = state.presentCount;
        fill(drawn, 320, 20);
        state.fullSync();
        EXPECT_EQ(state.presentCount, before + 1);
        state.updateScreen(screenVI(drawn), false);
        state.updateScreen(screenVI(drawn), false);
        EXPECT_EQ(state.presentCount, before + 1);
    }
    renderer.presentQueue.waitForPresentId(state.presentCount);
}

TEST_F(FrameLoopTest, PresentEarlyEstimatesTheGameRateSingleAndDoubleBuffered) {
    struct Case {
        const char *name;
        bool doubleBuffered;
    };
    const Case cases[] = {{"drawn into the image shown", false}, {"drawn into the other image, then shown", true}};
    for (const Case &c : cases) {
        // A renderer of its own for each case, so that durations counted in the first cannot feed
        // the estimate of the second.
        Renderer fresh{guest};
        fresh.enhancementConfig.presentation.mode = Tolvo::EnhancementConfiguration::PresentationMode::PresentEarly;
        Tolvo::State &s = fresh.state;
        s.updateScreen(screenVI(ScreenA), false);
        uint32_t shown = ScreenA;
        // A game frame every third VI tick: 20 per second.
        for (uint32_t frame = 0; frame < 4; frame++) {
            // With double buffering the game draws into the image not on screen, so ticks bring a
            // new origin. With a single buffer the origin stays the same and just the drawing
            // marks a new frame.
            const uint32_t drawn = c.doubleBuffered ? (shown == ScreenA ? ScreenB : ScreenA) : ScreenA;
            // Spelled out here because the fixture's fill draws through the fixture's own state,
            // not through this renderer.
            s.rdp->setColorImage(0, 2, 320, drawn);
            s.rdp->setOtherMode(0x382C30, 0);
            s.rdp->fillRectangle(0, 0, 320 * 4, 20 * 4);
            s.fullSync();
            shown = drawn;
            // Three ticks follow every hand-over, so frames are three ticks apart and the estimate
            // is 60 / 3 = 20 in both cases.
            for (int tick = 0; tick < 3; tick++) s.updateScreen(screenVI(shown), false);
        }
        EXPECT_EQ(s.viHistory.estimateFramerate(), 20u) << c.name;
        // Lets the consumers catch up before this renderer is destroyed at the end of the round.
        fresh.workloadQueue.waitForProcessed(s.workloadCount);
        fresh.presentQueue.waitForPresentId(s.presentCount);
    }
}

TEST_F(FrameLoopTest, DummyWorkloadFillsTheScreenAndHandsItOver) {
    const double milliseconds = Tolvo::runDummyWorkload(state, ScreenA);
    // The time taken depends on the machine, so no more than its sign can be checked.
    EXPECT_GE(milliseconds, 0.0);
    const Tolvo::Workload &workload = published();
    ASSERT_EQ(workload.framebufferPairCount, 1u);
    const Tolvo::FramebufferPair &pair = workload.framebufferPairs[0];
    EXPECT_EQ(pair.colorAddress, ScreenA);
    EXPECT_EQ(pair.colorWidth, 320);
    EXPECT_EQ(pair.colorSiz, 2);
    EXPECT_EQ(pair.drawCallCount, 1u);
    EXPECT_EQ(pair.projections[0].type, 3u);
    EXPECT_EQ(pair.projections[0].drawCalls[0].otherModeH, 0x382C30u);
    // A fill-cycle rectangle covers its lower-right edge too.
    EXPECT_EQ(pair.drawColorArea.ulx, 0);
    // 320 * 4 + 3 in quarter pixels. The framebuffer's width below is still the image's 320.
    EXPECT_EQ(pair.drawColorArea.lrx, 1283);
    const Tolvo::Framebuffer *screen = state.framebufferManager.find(ScreenA);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, 320);
    EXPECT_EQ(state.frameCounter, 1u);
}

// ---- Replay of texture loads --------------------------------------------------------------

constexpr uint32_t OneCycleTexel0 = 1u << 5;
// Below both screens, so the fills of a frame do not overwrite the texture.
constexpr uint32_t TextureAddress = 0x100000;

TEST_F(FrameLoopTest, SampledTilesReachTheCacheStampedWithTheWorkloadsFrame) {
    // 2048 bytes are 32 x 32 texels of 16 bits.
    fillRandom(guest.rdram, TextureAddress, 2048, 21);
    // A few frames first, so that the workload's frame and its id differ.
    for (int i = 0; i < 3; i++) state.fullSync();
    fill(ScreenA, 320, 240);
    state.rdp->setTextureImage(0, 2, 1, TextureAddress);
    state.rdp->setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // 1023 is the last of 1024 texels. The step of 256 in units of 1/2048 starts a new row every 8
    // words, that is every 64 bytes or 32 texels, which matches the line of 8 given to tile 0
    // below.
    state.rdp->loadBlock(7, 0, 0, 1023, 256);
    state.rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // Tile sizes name the last texel in quarters, so 31 * 4 stands for 32 texels.
    state.rdp->setTileSize(0, 0, 0, 31 * 4, 31 * 4);
    state.rdp->setCombine(OneCycleTexel0);
    state.rdp->setOtherMode(0, 0);
    // 128 quarter pixels are 32 pixels, and a step of 1024 is one texel a pixel, so the rectangle
    // samples the whole texture once.
    state.rdp->drawTexRect(0, 0, 128, 128, 0, 0, 0, 1024, 1024, false);
    // Read before the sync, because afterwards renderer.workload() is the next slot with another
    // stamp.
    const uint64_t frame = renderer.workload().frame;
    state.fullSync();
    const Tolvo::Workload &workload = published();
    ASSERT_NE(workload.id, frame);
    ASSERT_EQ(workload.drawCallTiles.size(), 1u);
    const uint64_t hash = workload.drawCallTiles[0].textureHash;
    ASSERT_NE(hash, 0u);
    EXPECT_TRUE(state.textureDumper.queuedHashes.count(hash));
    // The map is shared with the cache's other users, so its mutex is held for the lookup and the
    // read of the creation frame.
    std::lock_guard lock(renderer.textureCache.textureMapMutex);
    const auto found = renderer.textureCache.textureMap.hashToIndex.find(hash);
    ASSERT_NE(found, renderer.textureCache.textureMap.hashToIndex.end());
    // The stamp must be the workload's frame and not its id; the three empty frames above make the
    // two tell apart.
    EXPECT_EQ(renderer.textureCache.textureMap.creationFrames[found->second], frame);
}

TEST_F(FrameLoopTest, SampledTilesAreDumpedWhileTheDumpFolderIsSet) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tolvo-dump-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    fillRandom(guest.rdram, TextureAddress, 2048, 22);
    // A 32 x 32 16-bit texture by load block, sampled by one rectangle; the next frame's
    // texture differs in its first byte.
    auto frame = [&](uint8_t firstByte) {
        // Changes the texture's hash, so the second frame brings a texture the dumper has not met
        // in the first.
        guest.rdram[TextureAddress] = firstByte;
        fill(ScreenA, 320, 240);
        state.rdp->setTextureImage(0, 2, 1, TextureAddress);
        state.rdp->setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        state.rdp->loadBlock(7, 0, 0, 1023, 256);
        state.rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        state.rdp->setTileSize(0, 0, 0, 31 * 4, 31 * 4);
        state.rdp->setCombine(OneCycleTexel0);
        state.rdp->setOtherMode(0, 0);
        state.rdp->drawTexRect(0, 0, 128, 128, 0, 0, 0, 1024, 1024, false);
        state.fullSync();
        return published().drawCallTiles.at(0).textureHash;
    };
    const auto dumpedFiles = [&] {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    };

    // Run once without a folder to show that sampling alone writes no files.
    frame(1);
    EXPECT_TRUE(dumpedFiles().empty()) << "no dump folder, no dump";

    state.textureDumpDirectory = folder;
    const uint64_t hash = frame(2);
    char base[32];
    std::snprintf(base, sizeof(base), "%016" PRIx64 ".v5", hash);
    const std::string name = base;
    // The expected names are in sorted order. The hash is padded to 16 digits, as in the format
    // above.
    EXPECT_EQ(dumpedFiles(), (std::vector<std::string>{name + ".rice.json", name + ".rice.rdram", name + ".tile.json", name + ".tmem"}));
    // The RDRAM bytes are the ones the replayed load block read.
    std::ifstream rdramFile(folder / (name + ".rice.rdram"), std::ios::binary);
    const std::vector<uint8_t> dumped((std::istreambuf_iterator<char>(rdramFile)), {});
    // Compared with guest.rdram directly and not through console(), so the dump holds the bytes in
    // the order the host stores them.
    EXPECT_EQ(dumped, std::vector<uint8_t>(guest.rdram + TextureAddress, guest.rdram + TextureAddress + 2048));
    std::filesystem::remove_all(folder);
}

// A pair of one projection whose draw calls each sample one tile of the workload.
struct ReplayFrame {
    // Rewrites the first pair of the given workload in place and refers to it from then on, so the
    // frame is good only as long as that slot is still the one being filled.
    explicit ReplayFrame(Tolvo::Workload &workload, const std::vector<std::pair<Tolvo::DrawCall, Tolvo::DrawCallTile>> &draws)
        : workload(workload), pair(workload.framebufferPairs[0]) {
        workload.framebufferPairCount = 1;
        pair.addProjection(0, 3);
        Tolvo::Projection &projection = pair.projections[0];
        // The slot belongs to the queue and may be in use again, so entries left in the lists are
        // dropped before the new ones go in.
        projection.drawCalls.clear();
        workload.drawCallTiles.clear();
        // Taken by value, because the tile range is filled in on the copy and the caller's list
        // stays as it was.
        for (auto [drawCall, tile] : draws) {
            // The index is read before the tile is pushed, so draw call n gets tile n.
            drawCall.rdpTileIndex = uint32_t(workload.drawCallTiles.size());
            drawCall.rdpTileCount = 1;
            workload.drawCallTiles.push_back(tile);
            projection.drawCalls.push_back(drawCall);
        }
        // The replay goes by this count, not by the length of the vector, so it has to be set
        // along with the entries.
        projection.drawCallCount = uint32_t(draws.size());
    }
    Tolvo::Workload &workload;
    Tolvo::FramebufferPair &pair;
};

// A 16-bit tile copy of id 5 sampled as 8-bit colour-indexed.
Tolvo::DrawCallTile reinterpretedTile(uint16_t uls, uint32_t tlut = 0) {
    // With usesTileCopy set, textureHash holds the id of a tile copy instead of a hash of texels;
    // the replay puts the id of the reinterpreted copy in its place. The start uls is in quarter
    // texels, so 8 is texel 2.
    Tolvo::DrawCallTile tile;
    tile.valid = 1;
    tile.usesTileCopy = 1;
    tile.reinterpretTileCopy = 1;
    tile.textureHash = 5;
    tile.tileCopySiz = 2;
    tile.tileCopyFmt = 0;
    tile.tileCopyWidth = 64;
    tile.tileCopyHeight = 32;
    tile.tile.siz = 1;
    tile.tile.fmt = 2;
    tile.tile.uls = uls;
    tile.tlut = tlut;
    return tile;
}

// The step is in 1/1024 texel a pixel: 2048 skips every second texel. Leaving the vertical step
// alone keeps that axis out of the tests.
Tolvo::DrawCall rectangleStep(int16_t dsdx) {
    Tolvo::DrawCall drawCall;
    drawCall.dsdx = dsdx;
    return drawCall;
}

TEST_F(FrameLoopTest, ReinterpretedTileCopiesTakeTheirSamplingFromTheRectangleStep) {
    struct Case {
        const char *name;
        int16_t dsdx;
        uint16_t uls;
        bool fixULS;
        int32_t offset, step;
        uint8_t scaleX;
    };
    // The offset is the start texel modulo the step, and the mask is the negated step. Step 4 at
    // texel 6 gives offset 6 % 4 = 2 and mask -4, which clears the low two bits. Steps that are
    // fractional or no power of two, and fractional starts, fall back to offset 0 and mask -1,
    // which changes nothing.
    const Case cases[] = {
        {"step 2 at texel 2", 2048, 8, true, 0, -2, 0},
        {"step 2 at texel 2 without the fix", 2048, 8, false, 0, -2, 1},
        {"step 2 at texel 3", 2048, 12, true, 1, -2, 1},
        {"step 4 at texel 6", 4096, 24, true, 2, -4, 1},
        {"unit step", 1024, 8, true, 0, -1, 1},
        {"step 3 is no power of two", 3072, 8, true, 0, -1, 1},
        {"fractional step", 2048 + 1, 8, true, 0, -1, 1},
        {"fractional start", 2048, 9, true, 0, -1, 1},
    };
    for (const Case &c : cases) {
        renderer.enhancementConfig.reinterpretationFixULS = c.fixULS;
        // Starts a new frame, which forgets the reinterpretations made so far. The first two cases
        // use equal tiles and would otherwise share one copy, leaving the second without an
        // operation to look at.
        state.fullSync();
        ReplayFrame frame(renderer.workload(), {{rectangleStep(c.dsdx), reinterpretedTile(c.uls)}});
        uint32_t loads = 0, tiles = 0;
        state.replayTMEMLoads(frame.workload, frame.pair, loads, tiles);
        EXPECT_EQ(tiles, 1u) << c.name;
        ASSERT_EQ(frame.pair.startFbOperations.size(), 1u) << c.name;
        const Tolvo::FramebufferOperation &op = frame.pair.startFbOperations[0];
        EXPECT_EQ(op.kind, Tolvo::FramebufferOperation::Reinterpret) << c.name;
        EXPECT_EQ(op.srcTileCopyId, 5u) << c.name;
        EXPECT_EQ(op.srcSiz, 2) << c.name;
        EXPECT_EQ(op.dstSiz, 1) << c.name;
        EXPECT_EQ(op.dstFmt, 2) << c.name;
        EXPECT_EQ(op.texelShift[0], c.offset) << c.name;
        EXPECT_EQ(op.texelMask[0], c.step) << c.name;
        EXPECT_EQ(op.texelShift[1], 0) << c.name;
        EXPECT_EQ(op.texelMask[1], -1) << c.name;
        EXPECT_EQ(op.scaleXEnabled, c.scaleX) << c.name;
        EXPECT_EQ(op.scaleYEnabled, 1) << c.name;
        // The draw call must sample the new copy, so its tile now carries the operation's
        // destination id instead of the source id 5.
        EXPECT_EQ(frame.workload.drawCallTiles[0].textureHash, op.dstTileCopyId) << c.name;
        EXPECT_NE(op.dstTileCopyId, 5u) << c.name;
    }
}

TEST_F(FrameLoopTest, EqualReinterpretationsShareOneTileCopyWithinAFrame) {
    Tolvo::DrawCallTile invalid = reinterpretedTile(8);
    invalid.valid = 0;
    Tolvo::DrawCallTile direct = reinterpretedTile(8);
    direct.reinterpretTileCopy = 0;
    // Two equal tiles, one that starts at texel 3 instead of 2, one marked invalid and one that
    // samples its copy directly.
    ReplayFrame frame(renderer.workload(), {{rectangleStep(2048), reinterpretedTile(8)},
                                            {rectangleStep(2048), reinterpretedTile(8)},
                                            {rectangleStep(2048), reinterpretedTile(12)},
                                            {rectangleStep(2048), invalid},
                                            {rectangleStep(2048), direct}});
    uint32_t loads = 0, tiles = 0;
    state.replayTMEMLoads(frame.workload, frame.pair, loads, tiles);
    // Tiles that need no reinterpretation are counted as well, since the count is also the
    // position in the workload's tile list.
    EXPECT_EQ(tiles, 5u);
    const auto &t = frame.workload.drawCallTiles;
    // One operation for the two tiles at texel 2 and one for the tile at texel 3; the last two
    // tiles keep their id 5.
    ASSERT_EQ(frame.pair.startFbOperations.size(), 2u);
    EXPECT_EQ(t[0].textureHash, t[1].textureHash);
    EXPECT_NE(t[2].textureHash, t[0].textureHash);
    EXPECT_EQ(t[3].textureHash, 5u);
    EXPECT_EQ(t[4].textureHash, 5u);
    // The next frame starts with no reinterpretations.
    state.fullSync();
    ReplayFrame next(renderer.workload(), {{rectangleStep(2048), reinterpretedTile(8)}});
    // A new workload starts its tile list at zero, so the positions must go back with it.
    loads = tiles = 0;
    state.replayTMEMLoads(next.workload, next.pair, loads, tiles);
    EXPECT_EQ(next.pair.startFbOperations.size(), 1u);
}

TEST_F(FrameLoopTest, PalettesWithDifferentEntriesGetTheirOwnReinterpretation) {
    // The upper 2048 bytes of TMEM hold the palettes, so filling them changes the palette entries
    // and leaves the texels alone.
    std::memset(state.rdp->tmem + 2048, 0x11, 2048);
    ReplayFrame frame(renderer.workload(), {{rectangleStep(2048), reinterpretedTile(8, 2)}});
    uint32_t loads = 0, tiles = 0;
    state.replayTMEMLoads(frame.workload, frame.pair, loads, tiles);
    ASSERT_EQ(frame.pair.startFbOperations.size(), 1u);
    EXPECT_NE(frame.pair.startFbOperations[0].tlutHash, 0u);
    EXPECT_EQ(frame.pair.startFbOperations[0].tlutFormat, 2u);
    // The same tile over another palette.
    std::memset(state.rdp->tmem + 2048, 0x22, 2048);
    // Another tile with the same fields as the first, so the palette's contents are all that can
    // keep the two apart.
    frame.workload.drawCallTiles.push_back(reinterpretedTile(8, 2));
    frame.pair.projections[0].drawCalls.push_back(rectangleStep(2048));
    // The range is set by hand as the constructor of ReplayFrame does it: the new tile is at
    // position 1.
    frame.pair.projections[0].drawCalls.back().rdpTileIndex = 1;
    frame.pair.projections[0].drawCalls.back().rdpTileCount = 1;
    frame.pair.projections[0].drawCallCount = 2;
    // The counters still hold their values from the first call, so the replay goes on with the
    // second tile and does not treat the first one again under the new palette.
    state.replayTMEMLoads(frame.workload, frame.pair, loads, tiles);
    ASSERT_EQ(frame.pair.startFbOperations.size(), 2u);
    EXPECT_NE(frame.pair.startFbOperations[1].tlutHash, frame.pair.startFbOperations[0].tlutHash);
}

TEST_F(FrameLoopTest, LoadsReplayByTheirKindUpToEachDrawCall) {
    fillRandom(guest.rdram, TextureAddress, 4096, 5);
    state.rdp->setTextureImage(0, 2, 32, TextureAddress);
    state.rdp->setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // Block loads keep every row in order; a tile load of the same texels exchanges the odd rows.
    state.rdp->loadBlock(7, 0, 0, 1023, 0);
    ASSERT_EQ(renderer.workload().loadOperations.size(), 1u);
    // A copy of the recorded load, to be run again by hand below as the reference.
    const Tolvo::LoadOperation block = renderer.workload().loadOperations[0];
    Tolvo::DrawCall drawCall;
    // Says that this draw call needs load 0 done before its tiles are looked at.
    drawCall.loadOperationIndex = 0;
    drawCall.loadOperationCount = 1;
    ReplayFrame frame(renderer.workload(), {{drawCall, Tolvo::DrawCallTile()}});
    // Recording the load may have left texels here, so TMEM is cleared and whatever is found
    // afterwards comes from the replay.
    std::memset(state.rdp->tmem, 0, sizeof(state.rdp->tmem));
    uint32_t loads = 0, tiles = 0;
    state.replayTMEMLoads(frame.workload, frame.pair, loads, tiles);
    EXPECT_EQ(loads, 1u);
    std::vector<uint8_t> replayed(state.rdp->tmem, state.rdp->tmem + 4096);

    std::memset(state.rdp->tmem, 0, sizeof(state.rdp->tmem));
    state.rdp->executeLoadBlock(block.tile, block.texture, false);
    EXPECT_EQ(replayed, std::vector<uint8_t>(state.rdp->tmem, state.rdp->tmem + 4096));
    std::memset(state.rdp->tmem, 0, sizeof(state.rdp->tmem));
    // The same tile and texture through the other kind of load give other bytes, so the equality
    // above shows that the replay went by the recorded kind.
    state.rdp->executeLoadTile(block.tile, block.texture, false);
    EXPECT_NE(replayed, std::vector<uint8_t>(state.rdp->tmem, state.rdp->tmem + 4096));
    // The rows lie in RDRAM order.
    for (uint32_t i = 0; i < 64; i++) {
        // The host keeps guest memory as little-endian 32-bit words, so console byte i is at
        // (address + i) ^ 3: byte 0 of the texture is at offset 3, byte 1 at offset 2.
        ASSERT_EQ(replayed[i], span().base[(TextureAddress + i) ^ 3]) << i;
    }
}

} // namespace
