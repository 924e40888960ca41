/*
 * Hands out blocks from one stretch of guest memory, keeping the bookkeeping inside that stretch
 * as offsets from its start. Fragments lie end to end and link to their address neighbours, while
 * free ones also sit in lists by size, with a bit mask showing which lists have entries.
 * Allocation takes a fragment from the lowest list that is sure to fit and splits off what is left
 * over; freeing checks the block, merges it with free neighbours and files the result again.
 * init_heap has to run first, since the guest entry points find the heap through heap_offset.
 */
#include "vesk/heap.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/overlays.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace vesk {

uint32_t heap_offset = 0;

namespace {

// The 32 list heads fill bytes 0 to 127, and the mask and counters follow up to 160, a multiple of
// 16 that keeps fragments and payloads aligned.
constexpr uint32_t header_size = 160;
// A used fragment keeps only its first 16 bytes as header. The free-list links at 16 and 20 lie in
// the payload, so they mean something only while the fragment is free.
constexpr uint32_t payload_offset = 16;
constexpr uint32_t min_fragment = 32;
constexpr uint32_t num_bins = 32;

// Header fields.
constexpr uint32_t h_mask = 128;
constexpr uint32_t h_capacity = 136;
constexpr uint32_t h_allocated = 140;
constexpr uint32_t h_peak_allocated = 144;
constexpr uint32_t h_peak_request = 148;
// A 64-bit count, so it takes the last two words of the header.
constexpr uint32_t h_failed_requests = 152;
// Fragment fields.
constexpr uint32_t f_next = 0;
constexpr uint32_t f_prev = 4;
constexpr uint32_t f_size = 8;
constexpr uint32_t f_used = 12;
constexpr uint32_t f_next_free = 16;
constexpr uint32_t f_prev_free = 20;

// The heap's words, addressed by offset from its start.
class Heap {
public:
    explicit Heap(void* base) : base_(static_cast<uint8_t*>(base)) {}

    uint32_t get(uint32_t offset) const {
        uint32_t value;
        std::memcpy(&value, base_ + offset, sizeof(value));
        return value;
    }
    void set(uint32_t offset, uint32_t value) { std::memcpy(base_ + offset, &value, sizeof(value)); }
    // Only the first byte of this word is the flag; the other three are never set or read.
    uint8_t used(uint32_t fragment) const { return base_[fragment + f_used]; }
    void set_used(uint32_t fragment, uint8_t used) { base_[fragment + f_used] = used; }
    uint8_t* pointer(uint32_t offset) const { return base_ + offset; }
    uint8_t* base() const { return base_; }

    uint32_t capacity() const { return get(h_capacity); }
    uint32_t end() const { return header_size + capacity(); }

    void count_failure() {
        uint64_t failed;
        std::memcpy(&failed, base_ + h_failed_requests, sizeof(failed));
        ++failed;
        std::memcpy(base_ + h_failed_requests, &failed, sizeof(failed));
    }

    // Puts the fragment at the head of its list, so the size must be final before the call. Offset
    // 0 can stand for "none" because no fragment starts below 160.
    void push_free(uint32_t fragment) {
        const uint32_t bin = bin_of(get(fragment + f_size));
        const uint32_t head = get(bin * 4);
        set(fragment + f_next_free, head);
        set(fragment + f_prev_free, 0);
        if (head != 0) set(head + f_prev_free, fragment);
        set(bin * 4, fragment);
        set(h_mask, get(h_mask) | (1u << bin));
    }

    // Finds the list from the stored size, so it must run before that size changes; otherwise the
    // wrong list head or mask bit is updated.
    void unlink_free(uint32_t fragment) {
        const uint32_t bin = bin_of(get(fragment + f_size));
        const uint32_t next = get(fragment + f_next_free);
        const uint32_t prev = get(fragment + f_prev_free);
        if (prev != 0) {
            set(prev + f_next_free, next);
        } else {
            set(bin * 4, next);
            if (next == 0) set(h_mask, get(h_mask) & ~(1u << bin));
        }
        if (next != 0) set(next + f_prev_free, prev);
    }

    // A live block: a used fragment inside the heap whose neighbours link to it.
    bool is_live(uint32_t fragment) const {
        if (fragment < header_size || fragment >= end() || (fragment & 15) != 0 || used(fragment) != 1) return false;
        const uint32_t size = get(fragment + f_size);
        // Allocated fragments have power-of-two sizes, and a fragment absorbed by a merge has size
        // 0, so a stale offset fails here.
        if (size < min_fragment || !std::has_single_bit(size) || size > end() - fragment) return false;
        const uint32_t next = get(fragment + f_next);
        const uint32_t prev = get(fragment + f_prev);
        const bool next_ok = next == 0 ? fragment + size == end() : next == fragment + size && get(next + f_prev) == fragment;
        const bool prev_ok = prev == 0 ? fragment == header_size
                                       : prev < fragment && get(prev + f_next) == fragment && prev + get(prev + f_size) == fragment;
        return next_ok && prev_ok;
    }

    // Bin k holds sizes from 32 << k up to just below twice that: 32 gives 0, while 64 and 96 both
    // give 1.
    static uint32_t bin_of(uint32_t size) { return static_cast<uint32_t>(std::bit_width(size / min_fragment)) - 1; }

private:
    uint8_t* base_;
};

void vesk_alloc(uint8_t* rdram, CpuContext* ctx) {
    void* payload = heap_alloc_guest(rdram, static_cast<uint32_t>(ctx->gpr[r_a0]));
    // An exhausted heap gives the guest's null address.
    set_return_u32(*ctx, payload == nullptr ? 0 : guest_address(rdram, payload));
}

void vesk_free(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->gpr[r_a0]);
    if (address == 0) return;
    if (!heap_free_guest(rdram, guest_pointer(rdram, address))) {
        std::printf("[WARN] vesk_free: 0x%08X is not an allocated block; ignored\n", address);
    }
}

} // namespace

void init_heap(uint8_t* rdram, uint32_t start_address) {
    // Rounds up to 16 and turns the guest address into an offset into rdram: 0x80123455 becomes
    // 0x80123460, then 0x00123460.
    heap_offset = ((start_address + 15) & ~15u) - 0x80000000u;
    const uint32_t size = static_cast<uint32_t>(guest_committed_size) - heap_offset;
    std::printf("Initializing vesk heap at offset 0x%08X with size 0x%08X\n", heap_offset, size);
    heap_init(rdram + heap_offset, size);
}

void* heap_init(void* base, size_t size) {
    if (base == nullptr || (reinterpret_cast<uintptr_t>(base) & 15) != 0 || size < header_size + min_fragment) {
        return nullptr;
    }
    std::memset(base, 0, header_size);
    Heap heap(base);
    // Capped at 2 GiB so that bit_ceil in heap_alloc cannot overflow, and cut to a multiple of 32:
    // a size of 1000 leaves 840, which becomes 832.
    const uint32_t capacity = static_cast<uint32_t>(std::min<size_t>(size - header_size, 0x80000000u)) & ~(min_fragment - 1);
    heap.set(h_capacity, capacity);
    heap.set(header_size + f_next, 0);
    heap.set(header_size + f_prev, 0);
    heap.set(header_size + f_size, capacity);
    heap.set_used(header_size, 0);
    heap.push_free(header_size);
    return base;
}

void* heap_alloc(void* base, uint32_t n) {
    if (n == 0) return nullptr;
    Heap heap(base);
    // Recorded before the checks, so the peak includes requests that fail.
    heap.set(h_peak_request, std::max(heap.get(h_peak_request), n));
    const uint32_t capacity = heap.capacity();
    // Also keeps n + payload_offset from wrapping; capacity is at least 32, so the subtraction
    // cannot go below zero.
    if (n > capacity - payload_offset) {
        heap.count_failure();
        return nullptr;
    }
    const uint32_t fragment_size = std::bit_ceil(n + payload_offset);
    // Clears the bins below the wanted one. For n = 100 the fragment is 128 bytes, bin 2, so bins
    // 0 and 1 drop out. A power of two is the smallest size in its bin, so whatever remains fits
    // without searching a list.
    const uint32_t candidates = heap.get(h_mask) & ~((1u << Heap::bin_of(fragment_size)) - 1);
    if (candidates == 0) {
        heap.count_failure();
        return nullptr;
    }
    const uint32_t bin = static_cast<uint32_t>(std::countr_zero(candidates));
    const uint32_t f = heap.get(bin * 4);
    heap.unlink_free(f);

    const uint32_t size = heap.get(f + f_size);
    // Sizes are multiples of 32, so the remainder is either 0 or large enough to be a fragment of
    // its own.
    if (size - fragment_size >= min_fragment) {
        const uint32_t rest = f + fragment_size;
        const uint32_t next = heap.get(f + f_next);
        heap.set(rest + f_next, next);
        heap.set(rest + f_prev, f);
        heap.set(rest + f_size, size - fragment_size);
        heap.set_used(rest, 0);
        // The neighbour must point back at the remainder, or is_live would reject it when it is
        // freed.
        if (next != 0) heap.set(next + f_prev, rest);
        heap.set(f + f_next, rest);
        heap.set(f + f_size, fragment_size);
        heap.push_free(rest);
    }

    const uint32_t allocated = heap.get(h_allocated) + heap.get(f + f_size);
    heap.set(h_allocated, allocated);
    heap.set(h_peak_allocated, std::max(heap.get(h_peak_allocated), allocated));
    heap.set_used(f, 1);
    return heap.pointer(f + payload_offset);
}

bool heap_free(void* base, void* payload) {
    if (payload == nullptr) return true;
    Heap heap(base);
    const uintptr_t distance = reinterpret_cast<uintptr_t>(payload) - reinterpret_cast<uintptr_t>(heap.base());
    // A payload below the base wraps to a huge distance and is rejected here too. The first
    // possible payload is at 176.
    if (distance < header_size + payload_offset || distance >= heap.end()) return false;
    uint32_t f = static_cast<uint32_t>(distance) - payload_offset;
    // Catches a second free of the same block, whose used flag is already 0, before any list is
    // touched.
    if (!heap.is_live(f)) return false;

    heap.set_used(f, 0);
    heap.set(h_allocated, heap.get(h_allocated) - heap.get(f + f_size));

    const uint32_t prev = heap.get(f + f_prev);
    // Merging on both sides keeps two free fragments from ever being adjacent, so one step each
    // way is enough. The free neighbour leaves its list first because its size is about to change.
    if (prev != 0 && heap.used(prev) == 0) {
        heap.unlink_free(prev);
        heap.set(prev + f_size, heap.get(prev + f_size) + heap.get(f + f_size));
        heap.set(f + f_size, 0);
        const uint32_t next = heap.get(f + f_next);
        heap.set(prev + f_next, next);
        if (next != 0) heap.set(next + f_prev, prev);
        f = prev;
    }
    const uint32_t next = heap.get(f + f_next);
    if (next != 0 && heap.used(next) == 0) {
        heap.unlink_free(next);
        heap.set(f + f_size, heap.get(f + f_size) + heap.get(next + f_size));
        heap.set(next + f_size, 0);
        const uint32_t after = heap.get(next + f_next);
        heap.set(f + f_next, after);
        if (after != 0) heap.set(after + f_prev, f);
    }
    heap.push_free(f);
    return true;
}

void* heap_alloc_guest(uint8_t* rdram, uint32_t size) { return heap_alloc(rdram + heap_offset, size); }

bool heap_free_guest(uint8_t* rdram, void* payload) { return heap_free(rdram + heap_offset, payload); }

// Returns 0 without writing when the heap is exhausted. block_size must cover the text and its
// closing 0.
uint32_t heap_write_guest_string(uint8_t* rdram, std::string_view text, uint32_t block_size) {
    void* block = heap_alloc_guest(rdram, block_size);
    if (block == nullptr) return 0;
    const uint32_t address = guest_address(rdram, block);
    for (size_t i = 0; i < text.size(); ++i) {
        store_u8(rdram, static_cast<uint32_t>(address + i), static_cast<uint8_t>(text[i]));
    }
    store_u8(rdram, static_cast<uint32_t>(address + text.size()), 0);
    return address;
}

void register_heap_exports() {
    overlays::register_base_export("vesk_alloc", vesk_alloc);
    overlays::register_base_export("vesk_free", vesk_free);
}

} // namespace vesk
