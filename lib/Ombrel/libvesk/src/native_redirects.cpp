/*
 * Replaces the first bytes of a translated function in memory with native code that leads to
 * another target. write_redirect saves the old bytes and builds the code, then write_native_code
 * opens the pages for writing, copies and restores their protection. Handing the saved bytes back
 * to write_native_code undoes the redirect.
 */
#include "vesk/native_redirects.h"

#include "platform/memory.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace vesk {

bool write_native_code(TranslatedFunction* function, const uint8_t* bytes, size_t size) {
    const size_t page = platform::page_size();
    const uintptr_t start = reinterpret_cast<uintptr_t>(function) & ~(page - 1);
    // Rounded up so that code crossing a page boundary gets both pages: with 4096-byte pages, a
    // function at 0x1FF8 needs 0x1000 and 0x2000.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(function) + redirect_window + page - 1) & ~(page - 1);
    std::vector<std::pair<uint8_t*, platform::Protection>> pages;
    for (uintptr_t at = start; at < end; at += page) {
        platform::Protection old;
        if (!platform::query_protection(reinterpret_cast<void*>(at), old)) return false;
        pages.emplace_back(reinterpret_cast<uint8_t*>(at), old);
    }
    bool writable = true;
    size_t changed = 0;
    // A page whose change fails is counted too, so the loop below also resets that one.
    for (; changed < pages.size() && writable; changed++)
        writable = platform::protect_memory(pages[changed].first, page, platform::Protection::ReadWriteExecute);
    if (writable) std::memcpy(reinterpret_cast<void*>(function), bytes, std::min(size, redirect_window));
    bool restored = true;
    // The call stands before the && so that each page is tried even after one has failed.
    for (size_t i = 0; i < changed; i++) restored = platform::protect_memory(pages[i].first, page, pages[i].second) && restored;
    return writable && restored;
}

bool write_redirect(TranslatedFunction* function, const void* target, std::array<uint8_t, redirect_window>& saved) {
    std::memcpy(saved.data(), reinterpret_cast<const void*>(function), saved.size());
    uint8_t code[12] = {0x48, 0xB8};
    const uint64_t address = reinterpret_cast<uintptr_t>(target);
    // The target address goes in low byte first, at bytes 2 to 9.
    for (int i = 0; i < 8; i++) code[2 + i] = uint8_t(address >> (8 * i));
    code[10] = 0xFF;
    code[11] = 0xE0;
    return write_native_code(function, code, sizeof(code));
}

} // namespace vesk
