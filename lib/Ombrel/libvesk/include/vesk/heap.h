#pragma once
// The guest heap: a constant-time allocator whose whole state lies in guest memory, above the
// game's memory and the mod code, linked by 32-bit offsets from its start. Mod code reaches it
// through the exports "vesk_alloc" and "vesk_free"; runtime units through heap_alloc_guest and
// heap_free_guest. No lock: only one guest thread runs at a time.
//
// Layout (host-order words at offsets from the heap start): a 160-byte header (32 bin heads,
// the non-empty mask, capacity, allocated, peak allocated, peak request, a 64-bit count of
// failed requests), then fragments on 16-byte boundaries from offset 160: next and prev in
// address order, size (a multiple of 32, a power of two while in use), the used byte, and for
// free fragments the next and prev links of their bin. Payloads start 16 bytes in.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk {

// The heap start as an offset in guest memory (guest address - 0x80000000).
extern uint32_t heap_offset;

// Places the heap at the first 16-byte boundary at or above start_address, up to the end of
// committed guest memory.
void init_heap(uint8_t* rdram, uint32_t start_address);

// Null for a null or misaligned base or a size below 192.
void* heap_init(void* base, size_t size);
// Null for 0 bytes or when no fragment can serve the request.
void* heap_alloc(void* heap, uint32_t size);
// Frees a live block; null does nothing. Anything else that is not a live block of this heap
// is refused (false) and leaves the heap unchanged.
bool heap_free(void* heap, void* payload);

void* heap_alloc_guest(uint8_t* rdram, uint32_t size);
bool heap_free_guest(uint8_t* rdram, void* payload);
// A new guest-heap block of block_size bytes (more than text's length) holding text and its 0,
// written as guest bytes: its guest address, or 0 (nothing written) when the heap cannot supply it.
uint32_t heap_write_guest_string(uint8_t* rdram, std::string_view text, uint32_t block_size);

// Registers "vesk_alloc" and "vesk_free" as base exports.
void register_heap_exports();

} // namespace vesk
