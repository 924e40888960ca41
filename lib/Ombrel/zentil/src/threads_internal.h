#pragma once
#include "guest_record.h"
#include "zentil/os_records.h"

#include <blockingconcurrentqueue.h> // also the lightweight semaphore

#include <atomic>
#include <thread>

namespace zentil {

// Host side of one guest thread.
struct UltraThreadContext {
    std::thread thread;
    moodycamel::LightweightSemaphore running{0, 10000};     // released to let the thread run
    moodycamel::LightweightSemaphore initialized{0, 10000}; // released once it has named itself
    // Set by another thread that destroyed this one, before it wakes it: the record may then be
    // reused at once, so the woken thread must not read it again.
    std::atomic<bool> destroyed{false};
};

inline UltraThreadContext* host_context(const OSThread* t) {
    uintptr_t value = uintptr_t(t->host_context_low) | (uintptr_t(t->host_context_high) << 32);
    return reinterpret_cast<UltraThreadContext*>(value);
}
inline void set_host_context(OSThread* t, UltraThreadContext* context) {
    uintptr_t value = reinterpret_cast<uintptr_t>(context);
    t->host_context_low = uint32_t(value);
    t->host_context_high = uint32_t(value >> 32);
}

inline OSThread* thread_record(uint8_t* rdram, uint32_t t) { return guest_record<OSThread>(rdram, t); }

// Around every wait of a guest thread's host thread: it touches no guest memory in between.
// Once the exit flag is set, resume_guest_code parks the thread for good instead.
void leave_guest_code();
void resume_guest_code();

// Hands the context of an ended guest thread to the cleaner, which joins and deletes it.
void queue_for_cleaning(UltraThreadContext* context);

} // namespace zentil
