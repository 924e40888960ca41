#pragma once
// Rewriting the start of a translated function's native code while mods load, with nothing
// running it: a redirect makes the function jump elsewhere, and saved bytes put it back.
#include "vesk/cpu_context.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk {

// The bytes the start of a native function is given back, or overwritten with.
constexpr size_t redirect_window = 16;

// Writes size bytes (at most redirect_window) over the start of function. The pages holding its
// first redirect_window bytes take write access for the write, execute kept, and then their
// protection from before. False when that protection cannot be read or changed; nothing is
// written when it could not be made writable.
bool write_native_code(TranslatedFunction* function, const uint8_t* bytes, size_t size);

// Saves the function's first redirect_window bytes, then writes mov rax, target; jmp rax
// (48 B8, the 8 bytes of target in little-endian order, FF E0) over its first 12.
bool write_redirect(TranslatedFunction* function, const void* target, std::array<uint8_t, redirect_window>& saved);

} // namespace vesk
