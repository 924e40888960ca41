#include "d3d12/d3d12_adapter_choice.h"
#include "d3d12/d3d12_framebuffer_descriptors.h"
#include "d3d12/d3d12_presentation.h"
#include "d3d12/d3d12_submission.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace drenn {
namespace {

// Records the native queue calls of a submission; fences complete at once, as an idle GPU's would.
struct RecordingQueue {
    std::vector<std::string> calls;
    // Last value signalled on each fence. A fence not entered yet reads as 0, so a wait on it for
    // 1 or more is logged as blocking.
    std::map<ID3D12Fence*, uint64_t> completed;

    // A wait only logs whether the fence had already reached the value; it never stops the test,
    // so a wrong order shows up as "(blocks)" in the log instead of a hang.
    void Wait(ID3D12Fence* fence, uint64_t value) {
        calls.push_back("wait " + std::to_string(value) + (completed[fence] >= value ? " (satisfied)" : " (blocks)"));
    }
    void ExecuteCommandLists(UINT count, ID3D12CommandList* const*) { calls.push_back("execute " + std::to_string(count)); }
    void Signal(ID3D12Fence* fence, uint64_t value) {
        completed[fence] = value;
        calls.push_back("signal " + std::to_string(value));
    }
};

struct FakeSemaphore {
    ID3D12Fence* nativeFence;
    // The submission advances this count itself, which is why the tests can read it back
    // afterwards.
    uint64_t semaphoreValue = D3D12SemaphoreInitialValue;
};

struct FakeList {};

// Adapts the fakes to the submission template. The first callback turns a semaphore pointer into
// the object holding the fence and its value; the second supplies a native list pointer, which the
// recording queue ignores.
void submit(RecordingQueue& queue, std::vector<FakeSemaphore*> waits, std::vector<FakeSemaphore*> signals, uint32_t lists) {
    std::vector<FakeList> storage(lists);
    std::vector<const FakeList*> pointers;
    // Pointers are taken once the storage has its final size, since a later growth of the vector
    // would leave them dangling.
    for (const FakeList& list : storage) pointers.push_back(&list);
    submitD3D12CommandLists(
        &queue, pointers.data(), lists, waits.data(), uint32_t(waits.size()), signals.data(), uint32_t(signals.size()),
        [](FakeSemaphore* semaphore) -> FakeSemaphore& { return *semaphore; },
        [](const FakeList*) { return reinterpret_cast<ID3D12CommandList*>(uintptr_t(0x100)); });
}

TEST(D3D12Submission, SemaphoresCountTheirSignals) {
    RecordingQueue queue;
    FakeSemaphore a{reinterpret_cast<ID3D12Fence*>(uintptr_t(0xA))}, b{reinterpret_cast<ID3D12Fence*>(uintptr_t(0xB))};
    // Semaphore fences are created at their initial value.
    queue.completed[a.nativeFence] = D3D12SemaphoreInitialValue;
    queue.completed[b.nativeFence] = D3D12SemaphoreInitialValue;

    // The wait uses the initial value 1, which the fence already holds, so a semaphore that was
    // never signalled does not block the queue.
    submit(queue, {&a}, {}, 1);  // nobody signalled a yet
    submit(queue, {}, {&a, &b}, 2);
    // With no lists the waits are still issued but no execute call is made, hence no "execute 0"
    // in the log. Both waits ask for 2, the value the previous submission signalled.
    submit(queue, {&a, &b}, {}, 0);
    EXPECT_EQ(queue.calls, (std::vector<std::string>{"wait 1 (satisfied)", "execute 1", "execute 2", "signal 2",
                                                     "signal 2", "wait 2 (satisfied)", "wait 2 (satisfied)"}));
    EXPECT_EQ(a.semaphoreValue, 2u);
    EXPECT_EQ(b.semaphoreValue, 2u);
}

TEST(D3D12Timestamps, TicksConvertWithTheFrequency) {
    EXPECT_EQ(d3d12TicksToNanoseconds(10'000'000, 10'000'000), 1'000'000'000u);
    EXPECT_EQ(d3d12TicksToNanoseconds(3, 1), 3'000'000'000u);  // an unmeasured frequency of 1
    // One hour at 24 MHz is 86.4 billion ticks. Multiplying that by 1,000,000,000 before dividing
    // would give 8.64e19, more than 64 bits hold, so the conversion has to avoid that product.
    EXPECT_EQ(d3d12TicksToNanoseconds(24'000'000ull * 3600, 24'000'000), 3'600'000'000'000u);
}

TEST(D3D12Presentation, TearingOnlyWhenSupportedAndVsyncIsOff) {
    struct Case {
        bool tearingSupported, vsync, presentWait;
        uint32_t syncInterval, flags;
    } cases[] = {
        {true, false, false, 0, D3D12PresentAllowTearing},
        {true, true, false, 1, 0},
        {false, false, false, 0, 0},
        {true, true, true, 0, 0},  // paced through wait(), still never tearing with vsync on
        {false, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        // The present flags are derived from the flags the chain was made with, so tearing support
        // reaches d3d12PresentParameters only through this value. The latency waitable is expected
        // with and without tearing support.
        const uint32_t chainFlags = d3d12SwapChainFlags(c.tearingSupported);
        EXPECT_TRUE(chainFlags & D3D12ChainFrameLatencyWaitable);
        const D3D12PresentParameters present = d3d12PresentParameters(c.vsync, c.presentWait, chainFlags);
        // The interval is 1 only when vsync is on and present wait is off; the other combinations
        // present with interval 0.
        EXPECT_EQ(present.syncInterval, c.syncInterval);
        EXPECT_EQ(present.flags, c.flags) << c.tearingSupported << c.vsync << c.presentWait;
    }
}

TEST(D3D12FramebufferDescriptors, TakenPerAttachmentAndReturnedWhole) {
    D3D12RangeAllocator renderTargets(16), depthTargets(16);
    std::vector<uint32_t> colors;
    // Starts at 0, which is a valid descriptor index, so the later comparison with
    // D3D12NoDescriptor proves that the release wrote to it.
    uint32_t depth = 0;
    ASSERT_TRUE(reserveD3D12FramebufferDescriptors(renderTargets, depthTargets, 2, true, colors, depth));
    EXPECT_EQ(colors.size(), 2u);
    EXPECT_NE(colors[0], colors[1]);
    // Two colours leave 16 - 2 = 14 render target descriptors, and the one depth attachment leaves
    // 15 on the other side.
    EXPECT_EQ(renderTargets.getFreeCount(), 14u);
    EXPECT_EQ(depthTargets.getFreeCount(), 15u);
    releaseD3D12FramebufferDescriptors(renderTargets, depthTargets, colors, depth);
    EXPECT_EQ(renderTargets.getFreeCount(), 16u);
    EXPECT_EQ(depthTargets.getFreeCount(), 16u);
    EXPECT_EQ(depth, D3D12NoDescriptor);
}

TEST(D3D12FramebufferDescriptors, OneMissingDescriptorFailsTheWholeFramebuffer) {
    struct Case {
        uint32_t renderTargetsFree, depthTargetsFree;
    } cases[] = {{1, 4}, {4, 0}};
    for (const Case& c : cases) {
        D3D12RangeAllocator renderTargets(c.renderTargetsFree), depthTargets(c.depthTargetsFree);
        std::vector<uint32_t> colors;
        uint32_t depth = 0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(reserveD3D12FramebufferDescriptors(renderTargets, depthTargets, 2, true, colors, depth));
        // Compared for equality, so the message must appear exactly once and with nothing else
        // printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Allocator was unable to find free space for the set.");
        EXPECT_TRUE(colors.empty());
        EXPECT_EQ(depth, D3D12NoDescriptor);
        EXPECT_EQ(renderTargets.getFreeCount(), c.renderTargetsFree);
        EXPECT_EQ(depthTargets.getFreeCount(), c.depthTargetsFree);
    }
}

struct FakeAdapter {
    std::string name;
    uint64_t memory;
    uint32_t flags;
};

// Runs the device's walk over fake adapter records: the index taken and how many were offered.
std::pair<int, int> choose(const std::vector<FakeAdapter>& adapters, const std::string& preferred) {
    D3D12AdapterChoice choice(preferred);
    int taken = -1, offered = 0;
    for (size_t i = 0; i < adapters.size(); i++) {
        // Unusable adapters are passed over before the choice sees them, so they do not count as
        // offered, while the returned index still refers to the full list.
        if (!d3d12AdapterUsable(adapters[i].flags)) continue;
        offered++;
        const auto decision = choice.offer(adapters[i].name, adapters[i].memory);
        // Any decision but SKIP replaces the earlier pick, so the last adapter taken wins.
        if (decision != D3D12AdapterChoice::Decision::SKIP) taken = int(i);
        if (decision == D3D12AdapterChoice::Decision::TAKE_AND_STOP) break;
    }
    return {taken, offered};
}

TEST(D3D12AdapterChoice, MemoryDecidesUnlessANameMatches) {
    // Flag 2 marks the software adapter and flag 1 the remote one. Both have more memory than any
    // usable adapter, so ignoring the flags would change the result.
    const std::vector<FakeAdapter> adapters = {
        {"Basic Render Driver", 1ull << 40, 2}, {"GPU A", 4ull << 30, 0}, {"GPU B", 8ull << 30, 0},
        {"GPU C", 8ull << 30, 0}, {"Remote GPU", 16ull << 30, 1}, {"GPU D", 1ull << 30, 0}};
    EXPECT_EQ(choose(adapters, ""), std::make_pair(2, 4));       // most memory, the first of equals
    EXPECT_EQ(choose(adapters, "GPU A"), std::make_pair(1, 1));  // taken at once; the walk stops
    // The last adapter has the least memory, 1 GiB, yet replaces the 8 GiB one picked earlier
    // because its name matches.
    EXPECT_EQ(choose(adapters, "GPU D"), std::make_pair(5, 4));
    EXPECT_EQ(choose(adapters, "Basic Render Driver"), std::make_pair(2, 4));  // software: never
    EXPECT_EQ(choose({{"Basic Render Driver", 0, 2}}, ""), std::make_pair(-1, 0));
    EXPECT_FALSE(d3d12AdapterUsable(2));
    EXPECT_FALSE(d3d12AdapterUsable(1));
}

TEST(D3D12SampleCounts, OnlyCountsWithAQualityLevel) {
    // A count needs both a successful query and at least one quality level: 2 succeeds with 0
    // levels and 8 fails despite reporting 5, so both are left out.
    const std::map<uint32_t, std::pair<bool, uint32_t>> answers = {
        {1, {true, 1}}, {2, {true, 0}}, {4, {true, 3}}, {8, {false, 5}}, {16, {true, 1}}};
    const RenderSampleCounts counts = d3d12SampleCounts([&](uint32_t count, uint32_t& levels) {
        const auto found = answers.find(count);
        // Counts absent from the table fail the query, leaving levels untouched.
        if (found == answers.end()) return false;
        levels = found->second.second;
        return found->second.first;
    });
    EXPECT_EQ(counts, RenderSampleCount::COUNT_1 | RenderSampleCount::COUNT_4 | RenderSampleCount::COUNT_16);
    EXPECT_EQ(d3d12SampleCounts([](uint32_t, uint32_t&) { return false; }), 0u);
}

} // namespace
} // namespace drenn
