/*
 * Checks how descriptor slots are handed out for the D3D12 heaps, without creating a heap. A range
 * allocator takes and returns runs of indices and keeps its free ranges merged, while a set layout
 * splits a set's entries between a view heap and a sampler heap. The set tests build a layout,
 * reserve one range in each allocator, then look up descriptor indices, which give a heap slot or
 * nothing. Releases need not match earlier allocations one to one: some tests take the whole heap
 * and give back pieces to shape the free list.
 */
#include "d3d12/d3d12_descriptor_set_layout.h"
#include "d3d12/d3d12_range_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace drenn {
namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Checks that the free ranges are sorted by offset, non-empty, apart from each other and add up to
// the free count. A failed ASSERT returns from this helper only, so the calling test carries on.
void expectInvariant(const D3D12RangeAllocator& allocator) {
    const Ranges ranges = allocator.freeRanges();
    // Summed in 64 bits so that bad ranges cannot wrap around to the expected total.
    uint64_t total = 0;
    for (size_t i = 0; i < ranges.size(); i++) {
        total += ranges[i].second;
        ASSERT_GT(ranges[i].second, 0u);
        // Disjoint and never adjacent: a gap separates every pair of neighbours.
        if (i > 0) {
            // Strictly less, because {0, 4} and {4, 4} touch and should have been stored as {0,
            // 8}.
            ASSERT_LT(ranges[i - 1].first + ranges[i - 1].second, ranges[i].first);
        }
    }
    ASSERT_EQ(total, allocator.getFreeCount());
}

TEST(D3D12RangeAllocator, SeededStressKeepsRangesDisjointMergedAndCounted) {
    D3D12RangeAllocator allocator(4096);
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    // A separate record of which indices are out, used to catch overlaps that the allocator's own
    // bookkeeping would not show.
    std::vector<bool> used(4096, false);
    for (int step = 0; step < 20000; step++) {
        // About two steps in three allocate, so the heap tends to fill up and failed allocations
        // get exercised too. The empty check also keeps the release branch from taking a remainder
        // by zero.
        if (taken.empty() || random() % 3 != 0) {
            const uint32_t count = 1 + random() % 64;
            const uint32_t offset = allocator.allocate(count);
            // No single free range is long enough. Nothing was taken, so the records stay as they
            // are and the step ends without the invariant check.
            if (offset == D3D12RangeAllocator::Invalid) continue;
            ASSERT_LE(offset + count, 4096u);
            for (uint32_t i = offset; i < offset + count; i++) {
                ASSERT_FALSE(used[i]) << "descriptor " << i << " handed out twice";
                used[i] = true;
            }
            taken.emplace_back(offset, count);
        } else {
            const size_t pick = random() % taken.size();
            // The pair is copied here, so offset and count stay valid after the erase below.
            const auto [offset, count] = taken[pick];
            taken.erase(taken.begin() + pick);
            for (uint32_t i = offset; i < offset + count; i++) used[i] = false;
            allocator.release(offset, count);
        }
        expectInvariant(allocator);
    }
    for (const auto& [offset, count] : taken) allocator.release(offset, count);
    // With everything given back, merging must have rebuilt the single starting range.
    EXPECT_EQ(allocator.freeRanges(), (Ranges{{0, 4096}}));
}

TEST(D3D12RangeAllocator, WholeHeapOnceThenNothingUntilRelease) {
    D3D12RangeAllocator allocator(1024);
    EXPECT_EQ(allocator.allocate(1024), 0u);
    // The exact fit above used up the only free range, so even a request for one descriptor fails
    // until the release.
    EXPECT_EQ(allocator.allocate(1024), D3D12RangeAllocator::Invalid);
    EXPECT_EQ(allocator.allocate(1), D3D12RangeAllocator::Invalid);
    allocator.release(0, 1024);
    EXPECT_EQ(allocator.allocate(1), 0u);
}

TEST(D3D12RangeAllocator, EmptyHeapAllocatesNothing) {
    D3D12RangeAllocator allocator;
    EXPECT_EQ(allocator.allocate(1), D3D12RangeAllocator::Invalid);
}

TEST(D3D12RangeAllocator, ThreeAdjacentReleasesInAnyOrderMergeIntoOne) {
    // Every order of three releases. They cover a range that joins its left neighbour, its right
    // one, and, when the middle comes last, both at once.
    const uint32_t order[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& sequence : order) {
        D3D12RangeAllocator allocator(30);
        // Braced initialisers run left to right, so the offsets are 0, 10 and 20 and the heap is
        // full before the first release.
        const uint32_t offsets[3] = {allocator.allocate(10), allocator.allocate(10), allocator.allocate(10)};
        for (uint32_t which : sequence) allocator.release(offsets[which], 10);
        EXPECT_EQ(allocator.freeRanges(), (Ranges{{0, 30}})) << sequence[0] << sequence[1] << sequence[2];
    }
}

TEST(D3D12RangeAllocator, BestFitTakesTheShortestRangeThatFits) {
    // Free ranges of 8 (at 0, recorded first) and 4 (at 9), kept apart by taken descriptors.
    D3D12RangeAllocator allocator(16);
    ASSERT_EQ(allocator.allocate(16), 0u);
    allocator.release(0, 8);
    allocator.release(9, 4);
    // First fit would answer 0. The request takes 3 from the front of the range of 4, which leaves
    // {12, 1}.
    EXPECT_EQ(allocator.allocate(3), 9u);
    EXPECT_EQ(allocator.freeRanges(), (Ranges{{0, 8}, {12, 1}}));
}

TEST(D3D12RangeAllocator, EqualLengthsGoInTheOrderTheyWereRecorded) {
    D3D12RangeAllocator allocator(20);
    ASSERT_EQ(allocator.allocate(20), 0u);
    // The higher offset is released first, so a tie decided by lowest offset would give 0 and not
    // 10.
    allocator.release(10, 4);
    allocator.release(0, 4);
    EXPECT_EQ(allocator.allocate(4), 10u);
    EXPECT_EQ(allocator.allocate(4), 0u);
}

// ---------------------------------------------------------------------------------------------
// Descriptor sets
// ---------------------------------------------------------------------------------------------

TEST(D3D12DescriptorSetLayout, TexturesAndASamplerSplitBetweenTheHeaps) {
    // Each range gives a type, a count and a first binding. Descriptor indices run on through the
    // ranges: 0 and 1 are the textures, 2 is the sampler.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 2, 0},
                                            {RenderDescriptorRangeType::SAMPLER, 1, 2}};
    const D3D12DescriptorSetLayout layout = buildD3D12DescriptorSetLayout({ranges, 2});
    EXPECT_EQ(layout.viewCount, 2u);
    EXPECT_EQ(layout.samplerCount, 1u);
    EXPECT_EQ(layout.lastEntryIndex, 2u);

    D3D12RangeAllocator viewHeap(64), samplerHeap(64);
    ASSERT_EQ(viewHeap.allocate(5), 0u);     // the set's ranges do not start at 0
    ASSERT_EQ(samplerHeap.allocate(7), 0u);
    D3D12DescriptorAllocation views, samplers;
    ASSERT_TRUE(reserveD3D12DescriptorSet(layout, viewHeap, samplerHeap, views, samplers));
    const auto texture1 = locateD3D12Descriptor(layout, views, samplers, 1);
    const auto sampler = locateD3D12Descriptor(layout, views, samplers, 2);
    ASSERT_TRUE(texture1 && sampler);
    EXPECT_FALSE(texture1->inSamplerHeap);
    // View range offset 5 plus the second texture's place 1.
    EXPECT_EQ(texture1->heapIndex, 6u);
    EXPECT_TRUE(sampler->inSamplerHeap);
    EXPECT_EQ(sampler->heapIndex, 7u);  // sampler slot 0 of the set
}

TEST(D3D12DescriptorSetLayout, BoundlessLastRangeContinuesPastTheLastEntry) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0},
                                            {RenderDescriptorRangeType::TEXTURE, 3, 1},
                                            {RenderDescriptorRangeType::TEXTURE, 1, 4}};
    const D3D12DescriptorSetLayout layout = buildD3D12DescriptorSetLayout({ranges, 3, true, 1000});
    // The boundless size replaces the last range's own count of 1 and is not added to it: 1 + 3 +
    // 1000.
    EXPECT_EQ(layout.viewCount, 4u + 1000u);
    EXPECT_EQ(layout.lastEntryIndex, 4u);
    D3D12RangeAllocator viewHeap(2048), samplerHeap(16);
    D3D12DescriptorAllocation views, samplers;
    ASSERT_TRUE(reserveD3D12DescriptorSet(layout, viewHeap, samplerHeap, views, samplers));
    // The first, second and last of the 1000 boundless slots. Index 4 + 1000, checked after the
    // loop, is the first one outside.
    for (uint32_t k : {0u, 1u, 999u}) {
        const auto slot = locateD3D12Descriptor(layout, views, samplers, layout.lastEntryIndex + k);
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->type, RenderDescriptorRangeType::TEXTURE);
        EXPECT_EQ(slot->heapIndex, views.offset + 4 + k);
    }
    EXPECT_FALSE(locateD3D12Descriptor(layout, views, samplers, layout.lastEntryIndex + 1000));
}

TEST(D3D12DescriptorSetLayout, ImmutableSamplersTakeNoSlot) {
    int fakeSampler = 0;
    // The address of an int stands in for a sampler, so the layout code may test this pointer but
    // must not read through it.
    const RenderSampler* immutable[] = {reinterpret_cast<const RenderSampler*>(&fakeSampler)};
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                            {RenderDescriptorRangeType::SAMPLER, 1, 1, immutable},
                                            {RenderDescriptorRangeType::SAMPLER, 1, 2},
                                            {RenderDescriptorRangeType::TEXTURE, 1, 3}};
    const D3D12DescriptorSetLayout layout = buildD3D12DescriptorSetLayout({ranges, 4});
    EXPECT_EQ(layout.viewCount, 2u);
    EXPECT_EQ(layout.samplerCount, 1u);
    // Offsets count separately in each heap: the textures get 0 and 1, the ordinary sampler 0. The
    // immutable sampler keeps an element so that the list can still be indexed by descriptor, but
    // its value leads to no slot.
    EXPECT_EQ(layout.descriptorHeapOffsets, (std::vector<uint32_t>{0, 1, 0, 1}));
    D3D12RangeAllocator viewHeap(8), samplerHeap(8);
    D3D12DescriptorAllocation views, samplers;
    ASSERT_TRUE(reserveD3D12DescriptorSet(layout, viewHeap, samplerHeap, views, samplers));
    EXPECT_FALSE(locateD3D12Descriptor(layout, views, samplers, 1));  // nothing to write for it
    EXPECT_EQ(locateD3D12Descriptor(layout, views, samplers, 2)->heapIndex, samplers.offset);
}

TEST(D3D12DescriptorSetLayout, FailedReservationLeavesASetThatIsNeverWritten) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 4, 0},
                                            {RenderDescriptorRangeType::SAMPLER, 2, 4}};
    const D3D12DescriptorSetLayout layout = buildD3D12DescriptorSetLayout({ranges, 2});
    struct Case {
        uint32_t viewHeapSize, samplerHeapSize;
    } cases[] = {{3, 8}, {8, 1}};
    // The set needs 4 views and 2 samplers. The first case is one view short, the second one
    // sampler short, so a range already taken from the other heap has to be given back.
    for (const Case& c : cases) {
        D3D12RangeAllocator viewHeap(c.viewHeapSize), samplerHeap(c.samplerHeapSize);
        D3D12DescriptorAllocation views, samplers;
        // Capturing has to start before the call that prints. GetCapturedStderr ends it, so each
        // pass starts its own.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(reserveD3D12DescriptorSet(layout, viewHeap, samplerHeap, views, samplers));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Allocator was unable to find free space for the set.");
        EXPECT_EQ(views.count, 0u);
        EXPECT_EQ(samplers.count, 0u);
        // Nothing stays reserved, and no index of the set addresses the heaps.
        EXPECT_EQ(viewHeap.getFreeCount(), c.viewHeapSize);
        EXPECT_EQ(samplerHeap.getFreeCount(), c.samplerHeapSize);
        // Covers the set's indices 0 to 5 and two beyond. The layout still knows the first six, so
        // it is the empty allocations that make the lookup refuse.
        for (uint32_t index = 0; index < 8; index++) EXPECT_FALSE(locateD3D12Descriptor(layout, views, samplers, index));
    }
}

TEST(D3D12DescriptorSetLayout, SetWithoutEntriesAddressesNothing) {
    const D3D12DescriptorSetLayout layout = buildD3D12DescriptorSetLayout({});
    EXPECT_EQ(layout.viewCount + layout.samplerCount, 0u);
    // With no entries even index 0 is out of range, and the lookup must say so without reading the
    // empty offset list.
    EXPECT_FALSE(locateD3D12Descriptor(layout, {}, {}, 0));
}

} // namespace
} // namespace drenn
