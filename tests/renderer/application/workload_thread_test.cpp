// The workload and idle threads against a fake frame processor and the pacing test consumer.

#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/workload_queue.h"

#include "test_support/queue_consumers.h"
#include "test_support/recording_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Tolvo::UserConfiguration;
using Tolvo::WorkloadFrame;

// Holds values and not a pointer to the frame, so a record stays valid after the slot it came from
// is reset and filled with another workload.
struct RecordedFrame {
    uint64_t workloadId;
    float previousWeight, weight;
    uint32_t frameTargetIndex;
};

// Runs on the workload thread while the test thread reads the results, so one mutex guards both
// the recorded list and the hook.
class FakeProcessor : public Tolvo::FrameProcessor {
public:
    void processWorkloadFrame(Tolvo::WorkloadQueue &queue, const WorkloadFrame &frame) override {
        // The frame names its workload by slot index. The id has to be read during the call, since
        // a later publish can put another workload in the same slot.
        const uint64_t id = queue.workloads[frame.current->workloadIndices[0]].id;
        std::function<void(const RecordedFrame &)> hook;
        RecordedFrame recorded{id, frame.previousWeight, frame.weight, frame.frameTargetIndex};
        {
            // The hook is copied under the lock but called after it is released, because a hook
            // may publish, store a configuration or block for a while, and recorded() must stay
            // callable meanwhile. The frame is stored first, so a test polling recorded() can see
            // it while its hook is still running.
            std::lock_guard lock(mutex);
            frames.push_back(recorded);
            hook = during;
        }
        if (hook) {
            hook(recorded);
        }
    }
    std::vector<RecordedFrame> recorded() {
        std::lock_guard lock(mutex);
        return frames;
    }
    void setHook(std::function<void(const RecordedFrame &)> hook) {
        std::lock_guard lock(mutex);
        during = std::move(hook);
    }

private:
    std::mutex mutex;
    std::vector<RecordedFrame> frames;
    std::function<void(const RecordedFrame &)> during;
};

// A running queue with a frozen clock (no frame is late), a 60 Hz target unless told otherwise,
// and a displayed framebuffer at 0x100000.
class WorkloadThread : public testing::Test {
protected:
    // The configuration and the displayed framebuffer are in place before start(), so the first
    // workload already finds both. The address, the 2 and the width of 320 match the framebuffer
    // pair that publish() adds.
    void SetUp() override {
        configure(60);
        shared.framebufferManager.get(0x100000, 2, 320, 240).displayed = true;
        Tolvo::WorkloadQueue::Setup setup;
        setup.sharedState = &shared;
        setup.frameProcessor = &processor;
        setup.clock = [] { return int64_t(0); };
        setup.worker = &worker;
        setup.shaderLibrary = &library;
        queue.start(setup);
    }
    // Stores a whole new configuration, so whatever isn't passed goes back to its default:
    // configure(0) also turns idle work off. A target of 0 selects the original rate, any other
    // value a manual one.
    void configure(int32_t targetRate, bool idle = false) {
        UserConfiguration config;
        config.refreshRate = targetRate != 0 ? UserConfiguration::RefreshRate::Manual : UserConfiguration::RefreshRate::Original;
        config.refreshRateTarget = targetRate;
        config.idleWorkActive = idle;
        Tolvo::storeUserConfig(shared, config, false);
    }
    // Publishes a frame drawing the displayed framebuffer at the given game rate, for its own
    // present unless one is given.
    uint64_t publish(uint32_t gameRate, uint64_t presentId = 0) {
        Tolvo::Workload &w = queue.writeSlot();
        w.reset();
        w.resetDrawData();
        // The id is read before the slot is handed over: a hook on the workload thread may publish.
        const uint64_t id = ++lastId;
        // Ids start at 1 and rise by one per publish, which lets the tests and their hooks name
        // workloads as 1 and 2.
        w.id = id;
        w.presentId = presentId != 0 ? presentId : id;
        w.frameRate = gameRate;
        w.displayRectangle = {320, 240};
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
        Tolvo::FramebufferPair &pair = w.currentPair();
        pair.addProjection(0, 3);
        Tolvo::DrawCall d;
        d.scissor = Tolvo::FixedRect(0, 0, 1280, 960);
        pair.addDrawCall(d);
        pair.drawArea = d.scissor;
        // Hands the slot to the workload thread. Everything in it must be written before this
        // call, and w must not be touched after it.
        queue.advanceWrite();
        return id;
    }
    // Waits until n workloads were given back.
    void waitReleased(uint32_t n) {
        // n counts from the start of the test, not from the previous call, so a test calls this
        // with 1, then 2, then 3. The cursor is taken to start at 3: after two workloads it stands
        // at 5, modulo the slot count.
        const uint32_t target = (3 + n) % Tolvo::SlotRing::SlotCount;
        for (int i = 0; i < 5000; i++) {
            {
                std::lock_guard ring(queue.ringMutex);
                // Both conditions are needed: enough slots given back, and no published slot still
                // unread. If that takes longer than about five seconds the loop just ends, and the
                // test's own checks report the difference.
                if (queue.releasedCursor == target && queue.readCursor == queue.writeCursor) {
                    break;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        queue.waitForIdle();
    }
    // Returns a copy taken under the lock, as the workload thread and the consumer may go on
    // changing the record.
    Tolvo::FramePacingRecord pacing(uint32_t index) {
        std::lock_guard lock(shared.pacingMutex);
        return shared.pacing[index];
    }

    test_support::RecordingDevice device;
    Tolvo::RenderWorker worker{&device, "Workload Graphics", drenn::RenderCommandListType::DIRECT};
    Tolvo::ShaderLibrary library{false, false};
    Tolvo::SharedRenderState shared;
    FakeProcessor processor;
    test_support::PacingConsumer presenter{shared};
    // Declared after the objects whose addresses it gets in SetUp. Members are destroyed in
    // reverse order, so the queue goes before the worker, library, shared state and processor it
    // points to.
    Tolvo::WorkloadQueue queue;
    uint64_t lastId = 0;
};

TEST_F(WorkloadThread, TwentyHertzAtSixtyGivesThreeFramesIntoTheOwnTargetThenFrameTargets) {
    publish(20);
    waitReleased(1);
    publish(20);
    waitReleased(2);
    const auto frames = processor.recorded();
    ASSERT_EQ(frames.size(), 6u);
    // 60 Hz over 20 Hz gives three frames per workload, each a step of 1/3, and every frame's
    // previous weight is one step behind its own: 0, 1/3, 2/3.
    const float weights[3] = {1 / 3.0f, 2 / 3.0f, 1.0f};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_NEAR(frames[i].weight, weights[i % 3], 1e-6f) << i;
        EXPECT_NEAR(frames[i].previousWeight, weights[i % 3] - 1 / 3.0f, 1e-6f) << i;
        EXPECT_EQ(frames[i].frameTargetIndex, i % 3) << i;
    }
    // Index 0 is the workload's own target, so only indices 1 and 2 need frame targets. Two and
    // not four shows that the second workload used the same ones again.
    EXPECT_EQ(shared.frameTargets.size(), 2u);
    EXPECT_EQ(shared.gameFrameRate.load(), 20u);
    EXPECT_EQ(queue.processedWorkloadId, 2u);
    // Each record counted the two frame-target frames, and the consumer took them.
    EXPECT_EQ(pacing(0).ready, 2u);
    // The total covers all three frames, while ready leaves out the one in the workload's own
    // target.
    EXPECT_EQ(pacing(0).total, 3u);
    EXPECT_EQ(pacing(1).ready, 2u);
    // The present side takes the last frames in its own time.
    for (int i = 0; i < 5000 && presenter.taken().size() < 4; i++) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(presenter.taken().size(), 4u);
}

TEST_F(WorkloadThread, NewerWorkloadAbandonsTheRestOfTheFrames) {
    processor.setHook([&](const RecordedFrame &frame) {
        // Publishes while the second of three frames is being processed, so the third is dropped:
        // 2 frames from workload 1 and 3 from workload 2 make 5. Checking the id keeps workload 2
        // from publishing yet another.
        if (frame.workloadId == 1 && frame.frameTargetIndex == 1) {
            publish(20);
        }
    });
    publish(20);
    waitReleased(2);
    const auto frames = processor.recorded();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[1].workloadId, 1u);
    EXPECT_EQ(frames[2].workloadId, 2u);
    // The timeline went past the abandoned frame: the next workload starts at a third again.
    EXPECT_NEAR(frames[2].weight, 1 / 3.0f, 1e-6f);
    EXPECT_NEAR(frames[4].weight, 1.0f, 1e-6f);
    // The index names the record of the latest workload, and flipping its low bit gives the other
    // of the two. The abandoned record is closed by its finished flag with 1 frame ready out of 3,
    // while the one that ran to its end leaves the flag at 0.
    const uint32_t first = shared.pacingIndex ^ 1;
    EXPECT_EQ(pacing(first).finished, 1);
    EXPECT_EQ(pacing(first).ready, 1u);
    EXPECT_EQ(pacing(first).total, 3u);
    EXPECT_EQ(pacing(first ^ 1).finished, 0);
}

TEST_F(WorkloadThread, RewoundSlotRendersOnceAtItsCutWeight) {
    // At the original rate a workload gives a single frame of weight 1, so the second recorded
    // frame can only come from the rewind.
    configure(0);
    publish(30);
    waitReleased(1);
    uint32_t released = 0;
    {
        std::lock_guard ring(queue.ringMutex);
        released = queue.releasedCursor;
    }
    Tolvo::Workload &newest = queue.workloads[queue.newestSlot()];
    newest.paused = 1;
    newest.presentCut.weight = 0.25f;
    // The pause flag and the cut weight must be set before this call, which offers the same slot
    // to the workload thread again.
    queue.rewindWrite();
    // Waits on the number of frames, because a rewound slot is not given back a second time and
    // the released cursor stays where it was.
    for (int i = 0; i < 5000 && processor.recorded().size() < 2; i++) {
        std::this_thread::sleep_for(1ms);
    }
    queue.waitForIdle();
    const auto frames = processor.recorded();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].weight, 1.0f);
    EXPECT_EQ(frames[0].previousWeight, 0.0f);
    EXPECT_FLOAT_EQ(frames[1].weight, 0.25f);
    // The previous weight is what the cut leaves of the whole: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(frames[1].previousWeight, 0.75f);
    std::lock_guard ring(queue.ringMutex);
    EXPECT_EQ(queue.releasedCursor, released);
}

TEST_F(WorkloadThread, ConfigurationStoredDuringAWorkloadIsAppliedWithTheNext) {
    EXPECT_TRUE(shared.userConfigChanged);
    processor.setHook([&](const RecordedFrame &frame) {
        if (frame.workloadId == 2 && frame.frameTargetIndex == 0) {
            // Stores a configuration in the middle of workload 2, after that workload has taken up
            // its own. The flags must therefore still ask for an update when it ends, and only
            // workload 3 clears them.
            configure(60);
        }
    });
    publish(20);
    waitReleased(1);
    {
        // The lock is held just for the checks and dropped before the next publish, since the
        // workload thread changes these flags too.
        std::lock_guard lock(shared.mutex);
        EXPECT_TRUE(shared.userConfigApplied);
        EXPECT_FALSE(shared.userConfigChanged);
        EXPECT_FALSE(shared.resolutionChanged);
    }
    publish(20);
    waitReleased(2);
    {
        std::lock_guard lock(shared.mutex);
        EXPECT_FALSE(shared.userConfigApplied);
        EXPECT_TRUE(shared.userConfigChanged);
    }
    publish(20);
    waitReleased(3);
    std::lock_guard lock(shared.mutex);
    EXPECT_TRUE(shared.userConfigApplied);
    EXPECT_FALSE(shared.userConfigChanged);
}

TEST_F(WorkloadThread, ResizeAfterAnUnshownInterpolatedWorkloadDoesNotDeadlock) {
    // Nobody takes the first workload's frames; the present side only comes back once it sees
    // the next workload recorded, as the present thread waits for it.
    presenter.hold(true);
    publish(20);
    waitReleased(1);
    EXPECT_EQ(pacing(shared.pacingIndex).ready, 2u);
    EXPECT_EQ(pacing(shared.pacingIndex).presented, 0u);
    Tolvo::storeSwapChainSize(shared, 1280, 720);
    const uint64_t second = publish(20);
    // The consumer is still held here, so this returns only if the workload thread records the
    // second workload without waiting for the first one's two unshown frames.
    queue.waitForProcessed(second);
    presenter.hold(false);
    waitReleased(2);
    EXPECT_EQ(processor.recorded().size(), 6u);
}

TEST_F(WorkloadThread, ASecondWorkloadForOnePresentWaitsForTheFrameThePresentSideIsShowing) {
    // The present side has begun on the first workload's first frame target but not shown it yet.
    presenter.hold(true);
    publish(20);
    waitReleased(1);
    {
        std::lock_guard lock(shared.pacingMutex);
        // A taken count of 1 with nothing presented stands for a present side that is halfway
        // through showing a frame.
        shared.pacing[shared.pacingIndex].taken = 1;
    }
    size_t shownWhenRecording = 0;
    processor.setHook([&](const RecordedFrame &frame) {
        if (frame.workloadId == 2 && frame.frameTargetIndex == 0) {
            shownWhenRecording = presenter.taken().size();
        }
    });
    // Gives the second workload the first one's present id, so both belong to one present.
    publish(20, 1);
    // Leaves the workload thread time to reach its wait. If it recorded without waiting, the hook
    // would see 0 frames shown instead of 2.
    std::this_thread::sleep_for(100ms);
    presenter.hold(false);
    waitReleased(2);
    EXPECT_EQ(processor.recorded().size(), 6u);
    // The record and its frame targets were reused only once both ready frames were shown.
    EXPECT_EQ(shownWhenRecording, 2u);
}

TEST_F(WorkloadThread, IdleThreadDispatchesOnlyWhileAsked) {
    auto dispatches = [&] {
        // The idle thread records into the worker's command list, so the list is read only under
        // this mutex. The cast holds because the worker was built on the recording device.
        std::lock_guard lock(queue.commandListMutex);
        return static_cast<test_support::RecordingCommandList &>(*worker.commandList).named("dispatch").size();
    };
    configure(0, true);
    publish(30);
    waitReleased(1);
    for (int i = 0; i < 5000 && dispatches() < 3; i++) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(dispatches(), 3u);
    {
        std::lock_guard lock(queue.commandListMutex);
        const auto calls = static_cast<test_support::RecordingCommandList &>(*worker.commandList).named("dispatch");
        EXPECT_EQ(calls.back().groups[0], 1u);
        EXPECT_EQ(calls.back().groups[1], 1u);
        EXPECT_EQ(calls.back().groups[2], 1u);
    }
    configure(0, false);
    // The cleared idle flag is taken up with the next workload, so one has to be published before
    // the dispatches can stop.
    publish(30);
    waitReleased(2);
    // One dispatch may have been under way when the flag went down.
    std::this_thread::sleep_for(5ms);
    const size_t stopped = dispatches();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(dispatches(), stopped);
}

// Reads the name of each thread in the process from Linux's /proc. A thread that ends during the
// walk fails to open or read and is skipped. The ".." entry leads to the process's own name, which
// the set absorbs as a duplicate. If the directory can't be opened the set is empty.
std::set<std::string> threadNames() {
    std::set<std::string> names;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name)) {
                names.insert(name);
            }
        }
        closedir(tasks);
    }
    return names;
}

TEST_F(WorkloadThread, ThreadsAreNamed) {
    // The threads name themselves once they run.
    publish(30);
    waitReleased(1);
    std::set<std::string> names;
    for (int i = 0; i < 1000 && !(names.count("Tolvo Workload") && names.count("Tolvo Idle")); i++) {
        names = threadNames();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(names.count("Tolvo Workload"));
    EXPECT_TRUE(names.count("Tolvo Idle"));
}

TEST(SharedRenderState, HandshakeFlags) {
    Tolvo::SharedRenderState state;
    EXPECT_TRUE(state.userConfigChanged);
    EXPECT_TRUE(state.resolutionChanged);
    EXPECT_FALSE(state.userConfigApplied);
    EXPECT_EQ(state.resolutionScale[0], 1.0f);
    Tolvo::storeSwapChainSize(state, 1280, 720);
    EXPECT_TRUE(state.swapChainSizeChanged);
    state.swapChainSizeChanged = false;
    // Storing the size it already has must not raise the flag again, so an unchanged size causes
    // no resize.
    Tolvo::storeSwapChainSize(state, 1280, 720);
    EXPECT_FALSE(state.swapChainSizeChanged);
    state.userConfigApplied = true;
    state.resolutionChanged = false;
    // The last argument raises the resolution flag. Storing also takes back the applied flag, as
    // the new configuration has not been applied yet.
    Tolvo::storeUserConfig(state, UserConfiguration(), true);
    EXPECT_TRUE(state.resolutionChanged);
    EXPECT_FALSE(state.userConfigApplied);
}

TEST(SharedRenderState, FinishedRecordsWakeAPresentSideWaitingForFrames) {
    Tolvo::SharedRenderState state;
    for (Tolvo::FramePacingRecord &record : state.pacing) {
        // The total must be above zero here: with 0 presented out of 0 the last wait condition
        // would hold at once, and the test would prove nothing.
        record.total = 3;
    }
    std::thread presenter([&] {
        std::unique_lock lock(state.pacingMutex);
        for (const Tolvo::FramePacingRecord &record : state.pacing) {
            // With nothing ready and 0 of 3 presented, the finished flag is the only condition
            // that can let the thread through each record.
            state.pacingCondition.wait(lock, [&] { return record.presented < record.ready || record.finished || record.presented >= record.total; });
        }
    });
    std::this_thread::sleep_for(5ms);
    {
        // The flags change under the mutex the waiter uses, so the wake-up can't fall between its
        // check and its sleep. If the waiter comes late, it finds the flags set and never sleeps.
        std::lock_guard lock(state.pacingMutex);
        state.pacing[0].finished = 1;
        state.pacing[1].finished = 1;
    }
    state.pacingCondition.notify_all();
    presenter.join();
}

} // namespace
