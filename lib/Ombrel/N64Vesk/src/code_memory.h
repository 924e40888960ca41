#pragma once
// Executable memory of generated code. The only place where memory becomes executable: a
// block is writable while it is filled, then its code pages become read-and-execute and never
// writable again; the pages after the code stay writable data (call slots rewritten later).
#include <cstddef>
#include <cstdint>

namespace N64Vesk {

// size rounded up to whole pages; nullptr when no memory is left.
uint8_t* allocate_code_block(size_t size);
// Makes [block, block + code_size) executable; code_size is a multiple of the page size.
bool seal_code_block(uint8_t* block, size_t code_size);
void release_code_block(uint8_t* block, size_t size);
size_t round_to_pages(size_t size);

} // namespace N64Vesk
