/*
 * Allocates and releases blocks for generated code in whole pages, and turns their code part from
 * writable to executable.
 */
#include "code_memory.h"

#include "platform/memory.h"

namespace N64Vesk {

size_t round_to_pages(size_t size) {
    const size_t page = platform::page_size();
    // With 4096-byte pages, 1 gives 4096, 4097 gives 8192 and 0 stays 0.
    return (size + page - 1) / page * page;
}

uint8_t* allocate_code_block(size_t size) {
    return static_cast<uint8_t*>(platform::allocate_memory(round_to_pages(size), platform::Protection::ReadWrite));
}

bool seal_code_block(uint8_t* block, size_t code_size) {
    return code_size == 0 || platform::protect_memory(block, code_size, platform::Protection::ReadExecute);
}

void release_code_block(uint8_t* block, size_t size) { platform::release_memory(block, round_to_pages(size)); }

} // namespace N64Vesk
