/*
 * Runs a real PresentQueue on its own thread against a swap chain that logs its calls, a recording
 * device and a clock that the sleep function and some tests move forward. A test sets device
 * capabilities and shared state, calls start(), publishes updates through present() and then
 * compares logs, counters and recorded commands. The interpolation tests also play the workload
 * thread: they create the render targets and write the pacing counters that say how many frames
 * are ready. State shared with the present thread is atomic, guarded by a mutex, or read once the
 * thread is idle.
 */
#include "tolvo/present_queue.h"

#include "tolvo/application_window.h"
#include "tolvo/render_hooks.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/workload_queue.h"

#include "test_support/recording_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using test_support::RecordingCommandList;
using test_support::RecordingDevice;

// A swap chain of host textures that logs what the present thread asks of it.
class FakeSwapChain final : public drenn::RenderSwapChain {
public:
    // Textures come from the recording device, so commands that use them can be compared by
    // pointer.
    FakeSwapChain(RecordingDevice &device, uint32_t count) : device(device) {
        for (uint32_t i = 0; i < count; i++) {
            textures.push_back(device.createTexture({}));
        }
    }
    bool present(uint32_t textureIndex, drenn::RenderCommandSemaphore **, uint32_t) override {
        note("present " + std::to_string(textureIndex));
        // The callback runs after the entry is logged and outside the log's mutex, so it may take
        // time or look at the log itself.
        if (onPresent) {
            onPresent();
        }
        return true;
    }
    void wait() override { note("wait"); }
    bool resize() override {
        note("resize");
        needsResizeNow = false;
        // The reported size changes only here, as with a real chain: until resize() is called,
        // getWidth() and getHeight() keep the old values.
        width = nextWidth.load();
        height = nextHeight.load();
        // An empty chain reports failure, the state of a minimised window.
        return !empty;
    }
    bool needsResize() const override { return needsResizeNow; }
    void setVsyncEnabled(bool) override {}
    bool isVsyncEnabled() const override { return true; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    drenn::RenderTexture *getTexture(uint32_t textureIndex) override { return textures[textureIndex].get(); }
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    bool acquireTexture(drenn::RenderCommandSemaphore *, uint32_t *textureIndex) override {
        note("acquire");
        if (onAcquire) {
            onAcquire();
        }
        *textureIndex = nextIndex;
        // Images are handed out in turn, starting at 0, so the first present of a new chain is
        // "present 0".
        nextIndex = (nextIndex + 1) % getTextureCount();
        return true;
    }
    drenn::RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return empty; }
    uint32_t getRefreshRate() const override { return refreshRate; }

    // Returns the events since the last call and empties the log, so each check sees only its own
    // part.
    std::vector<std::string> takeLog() {
        std::lock_guard lock(logMutex);
        return std::exchange(log, {});
    }

    RecordingDevice &device;
    std::vector<std::unique_ptr<drenn::RenderTexture>> textures;
    // Atomic because tests change these while the present thread may be reading them.
    std::atomic<bool> needsResizeNow{false};
    std::atomic<bool> empty{false};
    std::atomic<uint32_t> refreshRate{0};
    std::atomic<uint32_t> nextWidth{640}, nextHeight{480};
    uint32_t width = 640, height = 480;
    // Run on the present thread, set before it starts.
    std::function<void()> onAcquire, onPresent;

private:
    void note(const std::string &what) {
        std::lock_guard lock(logMutex);
        log.push_back(what);
    }
    std::mutex logMutex;
    std::vector<std::string> log;
    uint32_t nextIndex = 0;
};

// The UI hook counts its calls.
std::atomic<int> drawHookCalls{0};
// The counter lives at file level because the hook is a plain function without access to the
// fixture; SetUp() sets it back to 0.
void countingDrawHook(drenn::RenderCommandList *, drenn::RenderFramebuffer *) { drawHookCalls++; }

// A present thread over the recording device, a fake swap chain and an injected clock that
// sleeping advances.
class PresentQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        drawHookCalls = 0;
        Tolvo::set_render_hooks(nullptr, countingDrawHook, nullptr);
        // Both timing features are off by default. A test that needs them has to switch them on
        // before start().
        device.capabilities.presentWait = false;
        device.capabilities.displayTiming = false;
        library.setupCommonShaders(&renderInterface, &device);
        library.setupMultisampledShaders(&renderInterface, &device, {.sampleCount = 1});
        // Differs from the rates the tests give the swap chain, so it is clear which source a
        // measured rate came from.
        window.refreshRate = 144;
        // Starts at one second and not at 0, so that a recorded time can be told apart from a
        // field that was never set.
        clockNow = 1'000'000'000;
    }
    void TearDown() override {
        // The queue goes first, while the hook and the objects its thread uses still exist.
        queue.reset();
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
    }
    void start() {
        queue = std::make_unique<Tolvo::PresentQueue>(
            [] { return clockNow.load(); },
            [this](int64_t target) {
                // Keeps the requested time itself, even one already past, so tests can check the
                // schedule apart from the clock.
                sleeps.push_back(target);
                // Moves the clock forward only; a target in the past leaves it where it is.
                if (target > clockNow) {
                    clockNow = target;
                }
            });
        queue->start({.window = &window,
                      .device = &device,
                      .swapChain = &swapChain,
                      .worker = &worker,
                      .workloadQueue = &workloads,
                      .sharedState = &shared,
                      .shaderLibrary = &library,
                      .graphicsAPI = 1});
    }
    // Publishes one update and waits until the thread is done with it.
    void present(const Tolvo::VI &vi, uint64_t id, bool wait = true) {
        Tolvo::PresentSlot &slot = queue->writeSlot();
        // The slot must be complete before advanceWrite(), which hands it to the present thread.
        slot.vi = vi;
        slot.presentId = id;
        // Updates made here name workload 0, which is why the tests set up shared.pacing[0].
        slot.workloadId = 0;
        slot.waitWorkloadId = 0;
        slot.rePresent = false;
        queue->advanceWrite();
        // Waiting for the id and then for idleness means logs and counters are settled on return.
        // With wait = false several updates can be queued in a row.
        if (wait) {
            queue->waitForPresentId(id);
            queue->waitForIdle();
        }
    }
    // The present thread records into the first command list created on the device; at() throws if
    // there is none yet.
    RecordingCommandList &presentList() { return *device.commandLists.at(0); }

    // Static, so the clock function needs no capture, and atomic, since both threads use it.
    static inline std::atomic<int64_t> clockNow{0};
    std::vector<int64_t> sleeps;
    test_support::RecordingInterface renderInterface;
    RecordingDevice device;
    // Declaration order matters: the worker and the swap chain take the device and must come after
    // it. The queue is the last member and so is destroyed first.
    Tolvo::RenderWorker worker{&device, "Present Graphics", drenn::RenderCommandListType::DIRECT};
    FakeSwapChain swapChain{device, 3};
    Tolvo::ShaderLibrary library{false, false};
    Tolvo::ApplicationWindow window;
    Tolvo::WorkloadQueue workloads;
    Tolvo::SharedRenderState shared;
    std::unique_ptr<Tolvo::PresentQueue> queue;
};

// A default VI shows no framebuffer.
Tolvo::VI blankVI() { return {}; }

TEST_F(PresentQueueTest, BlankVIPresentsAClearedFrameWithTheUI) {
    start();
    present(blankVI(), 1);
    // No "wait" entry appears, because presentWait is off.
    EXPECT_EQ(swapChain.takeLog(), (std::vector<std::string>{"acquire", "present 0"}));
    EXPECT_EQ(drawHookCalls, 1);
    const std::vector<test_support::RecordedCommand> clears = presentList().named("clearColor");
    // One clear to transparent black and no draw: the image holds nothing but what the UI hook
    // adds.
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].color.r, 0.0f);
    EXPECT_EQ(clears[0].color.a, 0.0f);
    EXPECT_TRUE(presentList().named("drawInstanced").empty());
}

// The newest update shown again is given back only once: three more updates after it still find
// free slots in the four-slot ring, and the ring ends one slot behind the write cursor.
TEST_F(PresentQueueTest, RewoundUpdateIsPresentedAgainAndGivenBackOnce) {
    start();
    // Six updates go through four slots, so the ring wraps and slots have to be given back for the
    // later ones to fit.
    for (uint64_t id = 1; id <= 6; id++) {
        present(blankVI(), id, false);
    }
    queue->waitForPresentId(6);
    queue->waitForIdle();
    // Drops the events of the first six updates, so the next log holds the repeated one alone.
    swapChain.takeLog();
    Tolvo::PresentSlot &newest = queue->slots[queue->newestSlot()];
    // Edited in place. This is allowed because the thread is idle, and the new id makes the repeat
    // something that can be waited for.
    newest.presentId = 7;
    newest.rePresent = true;
    queue->rewindWrite();
    queue->waitForPresentId(7);
    queue->waitForIdle();
    const std::vector<std::string> again = swapChain.takeLog();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], "acquire");
    // Only the prefix is compared, since the image index depends on how many presents came before.
    EXPECT_EQ(again[1].rfind("present ", 0), 0u);
    for (uint64_t id = 8; id <= 10; id++) {
        present(blankVI(), id);
    }
    {
        // The inner block releases this mutex before the ring's mutex is taken, so the two are
        // never held together here.
        std::lock_guard presented(queue->presentedMutex);
        EXPECT_EQ(queue->presentedId, 10u);
    }
    std::lock_guard ring(queue->ringMutex);
    // With all work done, the last released slot is directly behind the write cursor. Releasing
    // the repeated slot twice would push releasedCursor one too far and break this.
    EXPECT_EQ((queue->releasedCursor + 1) % Tolvo::PresentQueue::SlotCount, queue->writeCursor);
}

TEST_F(PresentQueueTest, MinimisedWindowConsumesUpdatesAndReportsThemPresented) {
    // Set before start(), so no update ever sees a usable chain.
    swapChain.empty = true;
    {
        std::lock_guard lock(shared.pacingMutex);
        // Three frames are announced and none is marked ready; the thread must not wait for them.
        shared.pacing[0].total = 3;
    }
    start();
    // More updates than the ring has slots, so the loop finishes only if unseen updates give their
    // slots back.
    for (uint64_t id = 1; id <= 6; id++) {
        present(blankVI(), id);
    }
    EXPECT_EQ(queue->presentedId, 6u);
    // The frames count as presented although nothing was shown, so that nobody is left waiting for
    // them.
    EXPECT_EQ(shared.pacing[0].presented, 3u);
    // Not even an image is acquired.
    EXPECT_EQ(swapChain.takeLog(), std::vector<std::string>{});
    EXPECT_EQ(drawHookCalls, 0);
}

TEST_F(PresentQueueTest, ResizeStoresANewSizeOnlyWhenItDiffers) {
    {
        std::lock_guard lock(shared.mutex);
        // The stored size equals that of the first step, which is therefore a resize without a
        // change.
        shared.swapChainWidth = 640;
        shared.swapChainHeight = 480;
    }
    start();
    struct Step {
        uint32_t width, height;
        bool changed;
    } steps[] = {{640, 480, false}, {800, 600, true}, {800, 600, false}};
    uint64_t id = 0;
    for (const Step &step : steps) {
        {
            std::lock_guard lock(shared.mutex);
            // Cleared before each step, because the flag would otherwise still be set from an
            // earlier one.
            shared.swapChainSizeChanged = false;
        }
        swapChain.nextWidth = step.width;
        swapChain.nextHeight = step.height;
        // Requests one resize; the chain's resize() takes the request back.
        swapChain.needsResizeNow = true;
        present(blankVI(), ++id);
        std::lock_guard lock(shared.mutex);
        EXPECT_EQ(shared.swapChainSizeChanged, step.changed) << step.width;
        EXPECT_EQ(shared.swapChainWidth, step.width);
        EXPECT_EQ(shared.swapChainHeight.load(), step.height);
    }
}

TEST_F(PresentQueueTest, DisplayRateIsTheSmallerOfMonitorAndSwapChainAndWaitFollowsPresents) {
    device.capabilities.displayTiming = true;
    device.capabilities.presentWait = true;
    // One below the monitor's 144, so the smaller value is 143.
    swapChain.refreshRate = 143;
    // A resize on the first update measures the monitor.
    swapChain.needsResizeNow = true;
    start();
    present(blankVI(), 1);
    {
        std::lock_guard lock(shared.mutex);
        EXPECT_EQ(shared.displayRefreshRate.load(), 143u);
    }
    // The resize comes before an image is acquired, and the wait falls between acquiring and
    // presenting.
    EXPECT_EQ(swapChain.takeLog(), (std::vector<std::string>{"resize", "acquire", "wait", "present 0"}));

    // A chain that does not know its rate leaves the monitor's.
    swapChain.refreshRate = 0;
    present(blankVI(), 2);
    std::lock_guard lock(shared.mutex);
    EXPECT_EQ(shared.displayRefreshRate.load(), 144u);
}

TEST_F(PresentQueueTest, NoWaitWithoutPresentWait) {
    // Display timing alone gives the refresh rate but does not permit waiting on presents; that
    // depends on presentWait.
    device.capabilities.displayTiming = true;
    swapChain.refreshRate = 75;
    start();
    present(blankVI(), 1);
    EXPECT_EQ(swapChain.takeLog(), (std::vector<std::string>{"acquire", "present 0"}));
    std::lock_guard lock(shared.mutex);
    EXPECT_EQ(shared.displayRefreshRate.load(), 75u);
}

} // namespace

// An NTSC 320 x 240 16-bit VI showing the framebuffer at 0x100000.
Tolvo::VI shownVI() {
    Tolvo::VI vi;
    vi.status = 2;
    // The origin lies one line into the framebuffer: 320 pixels of 2 bytes are 640 bytes.
    vi.origin = 0x100000 + 640;
    vi.width = 320;
    // The high half is the start and the low half the end: 748 - 108 = 640 output columns, and 511
    // - 37 = 474 half lines, or 237 lines.
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 511u;
    // Scales are in 1024ths. 0x200 is one half, which maps 640 columns to 320 pixels, and 0x400 is
    // one framebuffer line per output line.
    vi.x_scale = 0x200;
    vi.y_scale = 0x400;
    return vi;
}

// The game drew the VI's framebuffer; the workload thread rendered frames of it.
class PresentInterpolationTest : public PresentQueueTest {
protected:
    void SetUp() override {
        PresentQueueTest::SetUp();
        const Tolvo::VI vi = shownVI();
        address = vi.framebufferAddress();
        // Registers the framebuffer under the address the VI resolves to, so the present thread
        // finds a picture there instead of a blank screen.
        shared.framebufferManager.get(address, vi.imageSize(), 320, 240);
        shared.presentAddresses = {address};
        // The scope covers the creation and resizing of the targets, which use the worker, and
        // ends with SetUp().
        Tolvo::RenderWorkerScope scope(&worker);
        gameTarget = shared.renderTargetManager.get({address, 320, vi.imageSize(), Tolvo::RenderTarget::Color}, true);
        gameTarget->resize(&worker, 320, 240);
        // Three frame targets, which together with the game's own target allow four pictures for
        // one update.
        for (int i = 0; i < 3; i++) {
            shared.frameTargets.push_back(
                std::make_unique<Tolvo::RenderTarget>(address, Tolvo::RenderTarget::Color, drenn::RenderMultisampling{}, false));
            shared.frameTargets.back()->resize(&worker, 320, 240);
        }
    }
    // The textures the VI renderer read, in order.
    std::vector<const drenn::RenderTexture *> shownTextures() {
        std::vector<const drenn::RenderTexture *> shown;
        // A texture about to be sampled is moved to the SHADER_READ layout, so these barriers show
        // which pictures were read and in which order.
        for (const test_support::RecordedCommand &barrier : presentList().named("barriers")) {
            for (const drenn::RenderTextureBarrier &texture : barrier.textureBarriers) {
                if (texture.layout == drenn::RenderTextureLayout::SHADER_READ) {
                    shown.push_back(texture.texture);
                }
            }
        }
        return shown;
    }
    void setPacing(uint32_t ready, uint32_t total, bool finished, uint32_t gameRate, uint32_t rate) {
        {
            // The two mutexes are taken one after the other and never nested.
            std::lock_guard lock(shared.mutex);
            shared.gameFrameRate = gameRate;
            shared.targetRate = rate;
        }
        std::lock_guard lock(shared.pacingMutex);
        // ready counts the frame targets, while total also includes the game's own picture: 3
        // ready of 4 fills a whole update.
        shared.pacing[0] = {.presented = 0, .ready = ready, .total = total, .finished = uint8_t(finished)};
    }

    uint32_t address = 0;
    Tolvo::RenderTarget *gameTarget = nullptr;
};

TEST_F(PresentInterpolationTest, GameTargetFirstThenFrameTargetsInOrder) {
    setPacing(3, 4, false, 20, 60);
    start();
    present(shownVI(), 1);
    const std::vector<const drenn::RenderTexture *> expected = {
        gameTarget->getResolvedTexture(), shared.frameTargets[0]->getResolvedTexture(),
        shared.frameTargets[1]->getResolvedTexture(), shared.frameTargets[2]->getResolvedTexture()};
    EXPECT_EQ(shownTextures(), expected);
    EXPECT_EQ(shared.pacing[0].presented, 3u);
    // The UI is drawn on each present, in-between frames included, hence four calls.
    EXPECT_EQ(drawHookCalls, 4);
    EXPECT_TRUE(shared.framebufferManager.find(address)->displayed);
}

TEST_F(PresentInterpolationTest, FinishedEarlyShowsOnlyTheReadyFrames) {
    // One frame target is ready and the workload is marked finished, so the other two will never
    // come and waiting for them would not end.
    setPacing(1, 4, true, 20, 60);
    start();
    present(shownVI(), 1);
    const std::vector<const drenn::RenderTexture *> expected = {gameTarget->getResolvedTexture(),
                                                                shared.frameTargets[0]->getResolvedTexture()};
    EXPECT_EQ(shownTextures(), expected);
    // The counter jumps to the total although two pictures were shown, which accounts for the
    // frames that were never rendered.
    EXPECT_EQ(shared.pacing[0].presented, 4u);
}

TEST_F(PresentInterpolationTest, PresentsArePacedOnePeriodApartWhenFasterThanTheGame) {
    struct Case {
        uint32_t gameRate, rate;
        bool paced;
    } cases[] = {{20, 60, true}, {60, 60, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gameRate);
        // Cleared while no present thread is running, since the list has no lock.
        sleeps.clear();
        setPacing(2, 3, false, c.gameRate, c.rate);
        start();
        present(shownVI(), 1);
        const size_t presents = 3;
        {
            std::lock_guard lock(shared.pacingMutex);
            // The first update used up the counters, so the second needs its frames announced
            // again before it is published.
            shared.pacing[0] = {.presented = 0, .ready = 2, .total = 3, .finished = 0};
        }
        present(shownVI(), 2);
        size_t presented = 0;
        for (const std::string &event : swapChain.takeLog()) {
            presented += event.starts_with("present");
        }
        EXPECT_EQ(presented, 2 * presents);
        if (c.paced) {
            // The first present of all has no previous one to follow.
            ASSERT_EQ(sleeps.size(), 2 * presents - 1);
            // The loop also covers the step from the last frame of one update to the first of the
            // next, so the spacing has to hold across updates.
            for (size_t i = 1; i < sleeps.size(); i++) {
                EXPECT_EQ(sleeps[i] - sleeps[i - 1], 1'000'000'000 / 60) << i;
            }
        } else {
            // At the game's own rate there is nothing to spread out, so no sleep is requested.
            EXPECT_TRUE(sleeps.empty());
        }
        // Ends the thread, so the next case starts with no previous present to follow.
        queue.reset();
    }
}

// The presents of one update of four frames at 20 -> 60 Hz, each as its time after the first:
// one slow acquire makes one present late without moving the next off the grid, and a frame
// target that becomes ready more than half a period after its point is left out.
TEST_F(PresentInterpolationTest, PresentsKeepTheDisplayGridAndDropALateInBetweenFrame) {
    // Integer division, as in the expected times: 16,666,666 ns.
    constexpr int64_t period = 1'000'000'000 / 60;
    struct Case {
        const char *name;
        int64_t slowAcquire;     // added to the clock by the second acquire
        int64_t lateReadiness;   // added to the clock by the second present
        // Slow acquire: the second present misses its point at 16.7 ms and goes out at 20 ms, yet
        // the third is on time at 33.3 ms. Late target: after the second present the clock stands
        // at 56.7 ms, 23.3 ms past the third point and beyond the 8.3 ms of half a period, so one
        // frame is dropped and the last waits for the grid point at 66.7 ms, four periods.
        std::vector<int64_t> presentTimes;
        uint64_t dropped;
    } cases[] = {
        {"slow acquire", 20'000'000, 0, {0, 20'000'000, 2 * period, 3 * period}, 0},
        {"late frame target", 0, 40'000'000, {0, period, 4 * period}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> presents;
        int acquires = 0;
        swapChain.onAcquire = [&] {
            // Both callbacks run on the present thread and use locals of this loop, so they must
            // not outlive the iteration.
            if (++acquires == 2) {
                clockNow += c.slowAcquire;
            }
        };
        swapChain.onPresent = [&] {
            // The time is noted before the clock is moved, so the delay affects only the presents
            // that follow.
            presents.push_back(clockNow);
            if (presents.size() == 2) {
                clockNow += c.lateReadiness;
            }
        };
        setPacing(3, 4, false, 20, 60);
        start();
        present(shownVI(), 1);
        EXPECT_EQ(queue->droppedFrames.load(), c.dropped);
        // Ends the thread before the test reads the list it fills and clears the callbacks.
        queue.reset();
        ASSERT_FALSE(presents.empty());
        const int64_t first = presents.front();
        for (int64_t &time : presents) {
            // Times are taken relative to the first present, because the clock carries on from one
            // case to the next.
            time -= first;
        }
        EXPECT_EQ(presents, c.presentTimes);
        {
            std::lock_guard lock(shared.pacingMutex);
            // A dropped frame counts as presented too, so the counter reaches 3 in both cases.
            EXPECT_EQ(shared.pacing[0].presented, 3u);
        }
        swapChain.onAcquire = nullptr;
        swapChain.onPresent = nullptr;
        swapChain.takeLog();
    }
}

// The UI leaves the screen to a started game at its first picture: a frame counts when it shows
// a framebuffer the game drew, not one a stand-in workload filled, nor a blank VI.
TEST_F(PresentInterpolationTest, OnlyAPictureTheGameDrewCountsAsAGamePicture) {
    // One picture per update at equal rates, so neither in-between frames nor sleeps affect the
    // count.
    setPacing(1, 1, false, 60, 60);
    start();
    // The counter is not part of the queue and may already be above 0 from other tests, so only
    // its increase is checked.
    const uint64_t before = Tolvo::game_pictures_presented();
    const auto markStandIn = [&](bool standIn) {
        // The present thread looks up the same framebuffer, so the mark is changed under the
        // mutex.
        std::lock_guard lock(shared.presentTargetMutex);
        shared.framebufferManager.find(address)->standIn = standIn;
    };
    markStandIn(true);
    present(shownVI(), 1);
    present(blankVI(), 2);
    EXPECT_EQ(Tolvo::game_pictures_presented(), before);
    // 0 means that no game picture has been shown yet.
    EXPECT_EQ(queue->firstGamePictureTime.load(), 0);
    markStandIn(false);
    present(shownVI(), 3);
    EXPECT_EQ(Tolvo::game_pictures_presented(), before + 1);
    EXPECT_NE(queue->firstGamePictureTime.load(), 0);
}
