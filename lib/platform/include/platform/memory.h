#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

enum class Protection {
    NoAccess,     // any access faults
    ReadOnly,     // reads allowed, writes fault
    ReadWrite,    // ordinary data
    ReadExecute,  // code that may run but not be written
    ReadWriteExecute,
};

// Reserves address space without backing it; every access faults until committed.
// Returns nullptr on failure (the OS error is printed).
void* reserve_memory(size_t size);
// Makes [address, address + size) of a reservation readable and writable, zero-filled.
bool commit_memory(void* address, size_t size);
// Returns committed pages to the reservation (they fault again and read as zero when
// committed anew).
bool decommit_memory(void* address, size_t size);
// Releases a whole reservation made by reserve_memory.
bool release_memory(void* address, size_t size);
// Changes the protection of committed pages.
bool protect_memory(void* address, size_t size, Protection protection);
// The protection of the mapped page holding address; false when no mapping holds it.
bool query_protection(const void* address, Protection& out);
// Allocates committed memory with the given protection (nullptr on failure).
void* allocate_memory(size_t size, Protection protection);

size_t page_size();

} // namespace platform
