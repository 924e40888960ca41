/*
 * Exercises the guest heap allocator and checks its bookkeeping by reading the raw bytes it leaves
 * in memory, not by asking the allocator. A view decodes the 160-byte header, the chain of
 * fragments in address order and the lists of free fragments, and cross-checks them against each
 * other. The first fixture places a heap of a chosen size in guest memory and points the view at
 * it, which has to happen before the view is used. The second drives the same heap through the
 * exported functions, with arguments and results in guest registers.
 */
#include "test_cartridge/cartridge.h"
#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/overlays.h"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace {

// Reads the heap's guest-memory layout independently of the allocator.
struct HeapView {
    // Start of the heap header. Every link in the structure is a byte offset from here, and 0 can
    // mean "none" because offset 0 is the header itself, never a fragment.
    uint8_t* base;

    uint32_t word(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, base + offset, sizeof(v));
        return v;
    }
    // The 32 list heads are 4-byte offsets that fill bytes 0 to 127, right below the mask at 128.
    uint32_t bin(int i) const { return word(4 * i); }
    uint32_t mask() const { return word(128); }
    uint32_t capacity() const { return word(136); }
    uint32_t allocated() const { return word(140); }
    uint32_t peak_allocated() const { return word(144); }
    uint32_t peak_request() const { return word(148); }
    uint64_t failed_requests() const {
        uint64_t v;
        std::memcpy(&v, base + 152, sizeof(v));
        return v;
    }
    // A payload begins 16 bytes after its fragment's header, so the fragment's own offset is that
    // much lower.
    uint32_t offset_of(const void* payload) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(payload) - base) - 16; }

    struct Fragment {
        uint32_t offset, size;
        bool used;
    };

    // Checks every invariant of the structure; returns the fragments in address order.
    std::vector<Fragment> check() const {
        std::vector<Fragment> fragments;
        // The first fragment follows the 160-byte header and has no predecessor. This pass walks
        // the address-ordered chain and collects the free fragments for comparison with the bins.
        uint32_t at = 160, prev = 0, used_total = 0;
        std::set<uint32_t> free_fragments;
        while (at != 0) {
            EXPECT_EQ(at % 16, 0u);
            EXPECT_EQ(word(at + 4), prev) << "prev link of " << at;
            const uint32_t size = word(at + 8);
            const bool used = base[at + 12] == 1;
            EXPECT_TRUE(base[at + 12] <= 1);
            EXPECT_GE(size, 32u);
            EXPECT_EQ(size % 32, 0u);
            if (used) {
                // Only used fragments must be powers of two. A free one can be what is left after
                // splitting, such as 4096 - 128 = 3968, and needs only to be a multiple of 32.
                EXPECT_TRUE(std::has_single_bit(size)) << size;
                used_total += size;
            } else {
                // Free neighbours must have been merged at the time of the free, so a free
                // fragment may only follow a used one or come first.
                EXPECT_TRUE(fragments.empty() || fragments.back().used) << "two free neighbours at " << at;
                free_fragments.insert(at);
            }
            const uint32_t next = word(at);
            EXPECT_TRUE(next == 0 || next == at + size) << "next link of " << at;
            fragments.push_back({at, size, used});
            prev = at;
            at = next;
            // A failed expectation does not end the walk, so damaged links that form a loop need
            // this limit.
            if (fragments.size() > 1'000'000) break;
        }
        // When the walk ends, prev is the last fragment, and its end must be the end of the heap.
        // With the contiguous links checked above, this shows that no byte is lost.
        EXPECT_EQ(prev + word(prev + 8), 160 + capacity()) << "fragments cover the capacity";
        EXPECT_EQ(allocated(), used_total);
        EXPECT_GE(peak_allocated(), allocated());

        std::set<uint32_t> in_bins;
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ((mask() >> i) & 1, bin(i) != 0 ? 1u : 0u) << "mask bit " << i;
            uint32_t previous_free = 0;
            // A free fragment keeps its list links where a used one has its payload: the next at
            // +16, the previous at +20. That is why even the smallest fragment needs 32 bytes.
            for (uint32_t f = bin(i); f != 0; f = word(f + 16)) {
                EXPECT_EQ(word(f + 20), previous_free);
                const uint32_t size = word(f + 8);
                // The bin is the rounded-down base-2 logarithm of size / 32: 32 goes to bin 0, 64
                // and 96 to bin 1, and 4096 to bin 7.
                EXPECT_EQ(std::bit_width(size / 32) - 1, i) << "fragment " << f << " in the wrong bin";
                EXPECT_TRUE(in_bins.insert(f).second) << "fragment " << f << " listed twice";
                previous_free = f;
                // More entries than fragments means the lists are damaged, so the check gives up
                // instead of following them further.
                if (in_bins.size() > fragments.size()) return fragments;
            }
        }
        // Together with the duplicate check, equality means that each free fragment is in exactly
        // one list and no used fragment is in one.
        EXPECT_EQ(in_bins, free_fragments);
        return fragments;
    }
};

class GuestHeap : public testing::Test {
protected:
    // The guest memory is made once per suite and shared by its tests. Each heap is initialised
    // afresh over whatever the previous one left there.
    static void SetUpTestSuite() { memory = new test_cartridge::GuestMemory(); }
    static void TearDownTestSuite() { delete memory; }

    // A heap in guest memory with the given size.
    void* make_heap(size_t size) {
        void* heap = vesk::heap_init(rdram + 0x100000, size);
        EXPECT_NE(heap, nullptr);
        view.base = static_cast<uint8_t*>(heap);
        return heap;
    }

    static inline test_cartridge::GuestMemory* memory = nullptr;
    // Read when the fixture object is built, which is after SetUpTestSuite has made the memory.
    uint8_t* rdram = memory->rdram();
    HeapView view{};
};

TEST_F(GuestHeap, InitRefusesBadAreasAndRoundsTheCapacity) {
    EXPECT_EQ(vesk::heap_init(nullptr, 4096), nullptr);
    EXPECT_EQ(vesk::heap_init(rdram + 8, 4096), nullptr);
    // The least area is 192 bytes: 160 for the header and 32 for one fragment. An area of 223
    // leaves 63 after the header, which is rounded down to a capacity of 32.
    EXPECT_EQ(vesk::heap_init(rdram, 191), nullptr);
    make_heap(192 + 31);
    EXPECT_EQ(view.capacity(), 32u);
    EXPECT_EQ(view.check().size(), 1u);
    // The capacity stops at 2 GiB however large the area.
    ASSERT_NE(vesk::heap_init(rdram + 0x100000, 0x90000000ull), nullptr);
    EXPECT_EQ(view.capacity(), 0x80000000u);
}

TEST_F(GuestHeap, SmallestHeapServesExactlyOneSmallRequest) {
    void* heap = make_heap(192);
    // The single 32-byte fragment has 16 bytes of header and 16 of payload, so 17 bytes can never
    // fit.
    EXPECT_EQ(vesk::heap_alloc(heap, 17), nullptr);
    void* p = vesk::heap_alloc(heap, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p), view.base + 176);
    EXPECT_EQ(vesk::heap_alloc(heap, 1), nullptr);
    EXPECT_EQ(view.failed_requests(), 2u);
    // The peak is the requested size without the header, and it counts the refused request for 17
    // as well.
    EXPECT_EQ(view.peak_request(), 17u);
    EXPECT_TRUE(vesk::heap_free(heap, p));
    EXPECT_NE(vesk::heap_alloc(heap, 1), nullptr);
    view.check();
}

TEST_F(GuestHeap, FragmentSizesArePowersOfTwoWithTheHeader) {
    void* heap = make_heap(1 << 20);
    void* a = vesk::heap_alloc(heap, 40);
    void* b = vesk::heap_alloc(heap, 40);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 64);
    // The fragment is the request plus 16, rounded up to a power of two and at least 32: 48 + 16
    // is exactly 64, while 49 + 16 = 65 needs 128.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 32}, {16, 32}, {17, 64}, {48, 64}, {49, 128}, {1000, 1024}, {1008, 1024}, {1009, 2048}};
    for (auto [request, fragment] : sizes) {
        void* p = vesk::heap_alloc(heap, request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(view.word(view.offset_of(p) + 8), fragment) << request;
        EXPECT_EQ((static_cast<uint8_t*>(p) - view.base) % 16, 0);
    }
    view.check();
    // Zero bytes is no request at all.
    const uint32_t peak = view.peak_request();
    EXPECT_EQ(vesk::heap_alloc(heap, 0), nullptr);
    EXPECT_EQ(view.peak_request(), peak);
    EXPECT_EQ(view.failed_requests(), 0u);
}

TEST_F(GuestHeap, WholeCapacityRequestSucceedsOnlyForPowerOfTwoCapacities) {
    for (uint32_t capacity : {4096u, 4096u + 32, 8192u - 32}) {
        SCOPED_TRACE(capacity);
        void* heap = make_heap(160 + capacity);
        // With its header this request is exactly the capacity. For 4096 that is already a power
        // of two and fits, but 4128 and 8160 are both rounded up to 8192, more than the heap
        // holds.
        void* p = vesk::heap_alloc(heap, capacity - 16);
        EXPECT_EQ(p != nullptr, std::has_single_bit(capacity));
        if (p != nullptr) {
            EXPECT_EQ(view.check().size(), 1u);
            EXPECT_EQ(view.allocated(), capacity);
        }
        EXPECT_EQ(vesk::heap_alloc(heap, capacity), nullptr);
    }
}

TEST_F(GuestHeap, FreeingMergesNeighboursBackIntoOneFragment) {
    // The orders cover a block freed between two used ones, next to one free neighbour and between
    // two free ones. The third block borders the free rest of the heap, so freeing it always
    // merges at least once.
    for (auto order : {std::array{1, 0, 2}, std::array{1, 2, 0}, std::array{0, 2, 1}, std::array{2, 0, 1}}) {
        void* heap = make_heap(160 + 4096);
        void* blocks[3] = {vesk::heap_alloc(heap, 100), vesk::heap_alloc(heap, 100), vesk::heap_alloc(heap, 100)};
        for (int i : order) {
            EXPECT_TRUE(vesk::heap_free(heap, blocks[i]));
            view.check();
        }
        auto fragments = view.check();
        ASSERT_EQ(fragments.size(), 1u);
        EXPECT_EQ(fragments[0].size, 4096u);
        EXPECT_EQ(view.allocated(), 0u);
        // Each request of 100 takes 116 bytes with its header and so a 128-byte fragment. The peak
        // stays at 384 after everything has been freed.
        EXPECT_EQ(view.peak_allocated(), 3 * 128u);
    }
}

TEST_F(GuestHeap, ValuesThatAreNotLiveBlocksAreRefused) {
    void* heap = make_heap(160 + 8192);
    auto* a = static_cast<uint8_t*>(vesk::heap_alloc(heap, 100));
    auto* b = static_cast<uint8_t*>(vesk::heap_alloc(heap, 100));
    // A payload that looks like a fragment header: used, power-of-two size.
    std::memset(b, 0, 64);
    // The words follow the header's layout: next, previous, size, then the used byte, which is the
    // low byte of the last word.
    const uint32_t fake[4] = {0, 0, 32, 1};
    std::memcpy(b + 16, fake, sizeof(fake));
    ASSERT_TRUE(vesk::heap_free(heap, a));

    // The copy includes the heap header, so a refused free may not touch counters or bins either,
    // just as it may not touch fragments.
    const std::vector<uint8_t> before(view.base, view.base + 160 + 8192);
    struct Case {
        const char* what;
        void* value;
    };
    const Case cases[] = {
        {"a freed block", a},
        {"inside a block", b + 8},
        {"a forged header inside a block", b + 32},
        {"the header", view.base},
        {"just past the header", view.base + 160},
        {"below the heap", view.base - 64},
        {"past the heap", view.base + 160 + 8192 + 16},
        {"far away", rdram + 0x10000000},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(vesk::heap_free(heap, c.value)) << c.what;
    }
    EXPECT_EQ(std::memcmp(before.data(), view.base, before.size()), 0) << "a refused free changed the heap";
    EXPECT_TRUE(vesk::heap_free(heap, b));
    EXPECT_EQ(view.check().size(), 1u);
}

TEST_F(GuestHeap, InvariantsHoldUnderRandomAllocationAndFree) {
    const uint32_t capacity = 1 << 16;
    void* heap = make_heap(160 + capacity);
    // The seed is fixed, so a failure comes back at the same step.
    std::mt19937 random(20261218);
    std::map<uint8_t*, std::pair<uint32_t, uint8_t>> live;  // payload -> (size, fill byte)
    uint64_t failures = 0;
    for (int step = 0; step < 4000; ++step) {
        // An empty map forces an allocation, since the other branch takes a remainder by its size.
        // Otherwise 55 percent of the steps allocate, which lets the heap fill up until requests
        // fail.
        const bool allocate = live.empty() || random() % 100 < 55;
        if (allocate) {
            // About one request in four may be as large as 8000 bytes, the others at most 200, so
            // that big and small fragments mix.
            const uint32_t size = random() % 4 == 0 ? 1 + random() % 8000 : 1 + random() % 200;
            auto* p = static_cast<uint8_t*>(vesk::heap_alloc(heap, size));
            if (p == nullptr) {
                ++failures;
                continue;
            }
            for (auto& [q, block] : live) {
                // Two blocks are apart when one ends at or before the start of the other.
                ASSERT_TRUE(p + size <= q || q + block.first <= p) << "overlapping blocks";
            }
            const uint8_t fill = static_cast<uint8_t>(random());
            // All requested bytes are filled with a value remembered per block, so a write by the
            // allocator into a live payload shows up when that block is freed.
            std::memset(p, fill, size);
            live[p] = {size, fill};
        } else {
            auto it = std::next(live.begin(), random() % live.size());
            // The payload kept its content while other blocks came and went.
            for (uint32_t i = 0; i < it->second.first; ++i) ASSERT_EQ(it->first[i], it->second.second);
            ASSERT_TRUE(vesk::heap_free(heap, it->first));
            live.erase(it);
        }
        if (step % 50 == 0) {
            view.check();
            // The expectations in check do not stop the test by themselves; this ends it within 50
            // steps of the damage.
            ASSERT_FALSE(testing::Test::HasFailure()) << "at step " << step;
        }
    }
    EXPECT_GT(failures, 0u) << "the stress never reached exhaustion";
    // The heap's own counter must agree with the null results seen here, one for each refused
    // request.
    EXPECT_EQ(view.failed_requests(), failures);
    for (auto& [p, block] : live) ASSERT_TRUE(vesk::heap_free(heap, p));
    auto fragments = view.check();
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0].size, capacity);
}

class HeapExports : public GuestHeap {
protected:
    void SetUp() override {
        vesk::register_heap_exports();
        testing::internal::CaptureStdout();
        // The start is rounded up to a multiple of 16, from 0x81000004 to 0x81000010. The printed
        // offset and size add up to 0x20000000, where the heap ends.
        vesk::init_heap(rdram, 0x81000004);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initializing vesk heap at offset 0x01000010 with size 0x1EFFFFF0\n");
        view.base = rdram + vesk::heap_offset;
        vesk::reset_context(ctx);
    }

    // Calls an export the way guest code does, with the argument in a0 and the result in v0. The
    // 0xDEAD put into v0 beforehand distinguishes a returned 0 from a register that was never
    // written.
    uint32_t call(const char* name, uint32_t a0) {
        ctx.gpr[vesk::r_a0] = vesk::sign_extend(a0);
        ctx.gpr[vesk::r_v0] = 0xDEAD;
        vesk::overlays::get_base_export(name)(rdram, &ctx);
        return static_cast<uint32_t>(ctx.gpr[vesk::r_v0]);
    }

    CpuContext ctx;
};

TEST_F(HeapExports, GuestAllocationsAndFrees) {
    EXPECT_EQ(vesk::heap_offset, 0x01000010u);
    const uint32_t a = call("vesk_alloc", 24);
    // The first payload comes after the 160-byte heap header and the 16-byte fragment header, at
    // 0x810000C0, the address the warning below names.
    EXPECT_EQ(a, 0x81000010u + 160 + 16);
    EXPECT_EQ(ctx.gpr[vesk::r_v0], vesk::sign_extend(a));
    vesk::store_u32(rdram, a, 0x12345678);
    EXPECT_EQ(view.allocated(), 64u);

    // Zero bytes and the null address change nothing.
    const std::vector<uint8_t> before(view.base, view.base + 512);
    EXPECT_EQ(call("vesk_alloc", 0), 0u);
    call("vesk_free", 0);
    EXPECT_EQ(std::memcmp(before.data(), view.base, before.size()), 0);

    call("vesk_free", a);
    EXPECT_EQ(view.allocated(), 0u);
    // Freeing it again is refused with a warning and leaves the heap as it is.
    testing::internal::CaptureStdout();
    call("vesk_free", a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[WARN] vesk_free: 0x810000C0 is not an allocated block; ignored\n");
    view.check();
}

TEST_F(HeapExports, ExhaustionReturnsTheGuestNullAddress) {
    EXPECT_EQ(call("vesk_alloc", 0x20000000), 0u);
    // All 64 bits must be zero: a failed allocation becomes the guest's null, not a translated
    // host address.
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 0u);
    EXPECT_EQ(view.failed_requests(), 1u);
    // The failed request leaves the heap usable, and these variants serve host code from the same
    // heap with host pointers.
    void* host = vesk::heap_alloc_guest(rdram, 100);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(vesk::heap_free_guest(rdram, host));
}

} // namespace
