#pragma once
#include <cstdint>

namespace vesk {

// Runs a guest thread's body on the calling host thread: a fresh context in FR = 0 mode with
// sp and a0 set, the current game's thread-start callback, then the function at entry. Returns
// when the body returns.
void run_thread_entry(uint8_t* rdram, uint32_t entry, int64_t sp, int64_t arg);

} // namespace vesk
