/*
 * Manages address space in two stages: mmap reserves a range with no access, then mprotect opens
 * parts of it as needed. Decommitting maps fresh inaccessible pages over the range, so the
 * addresses stay taken until munmap gives them back. Failed calls print errno through one helper,
 * while protection queries read the kernel's own list of mappings.
 */
#include "platform/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// Returns false so callers can chain it after a failed test with ||. It must run straight after
// the failing call, before anything else changes errno.
bool report(const char* call) {
    std::fprintf(stderr, "%s: %s\n", call, std::strerror(errno));
    return false;
}

int native_protection(Protection protection) {
    switch (protection) {
    case Protection::NoAccess: return PROT_NONE;
    case Protection::ReadOnly: return PROT_READ;
    case Protection::ReadWrite: return PROT_READ | PROT_WRITE;
    case Protection::ReadExecute: return PROT_READ | PROT_EXEC;
    case Protection::ReadWriteExecute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}

} // namespace

void* reserve_memory(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        report("mmap");
        return nullptr;
    }
    return p;
}

bool commit_memory(void* address, size_t size) {
    // Only the access changes: untouched anonymous pages read as zero, and pages already committed
    // keep their contents. address must be page-aligned, or mprotect fails.
    return mprotect(address, size, PROT_READ | PROT_WRITE) == 0 || report("mprotect");
}

bool decommit_memory(void* address, size_t size) {
    // Replacing the mapping drops the pages and leaves them reserved.
    void* p = mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return p != MAP_FAILED || report("mmap");
}

bool release_memory(void* address, size_t size) {
    return munmap(address, size) == 0 || report("munmap");
}

bool protect_memory(void* address, size_t size, Protection protection) {
    return mprotect(address, size, native_protection(protection)) == 0 || report("mprotect");
}

bool query_protection(const void* address, Protection& out) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // "start-end perms offset device inode path", addresses in hexadecimal.
        unsigned long long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) != 3) continue;
        // end is exclusive: a mapping 1000-3000 holds 2fff but not 3000.
        if (at < start || at >= end) continue;
        const bool read = perms[0] == 'r', write = perms[1] == 'w', execute = perms[2] == 'x';
        // Execute is tested first and read is not consulted with it, so "r-xp" and "--xp" both
        // give ReadExecute, while "rw-p" gives ReadWrite.
        if (execute) out = write ? Protection::ReadWriteExecute : Protection::ReadExecute;
        else if (write) out = Protection::ReadWrite;
        else out = read ? Protection::ReadOnly : Protection::NoAccess;
        return true;
    }
    return false;
}

void* allocate_memory(size_t size, Protection protection) {
    void* p = mmap(nullptr, size, native_protection(protection), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        report("mmap");
        return nullptr;
    }
    return p;
}

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace platform
