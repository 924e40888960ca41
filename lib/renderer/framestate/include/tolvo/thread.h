#pragma once

#include <cstdint>
#include <string_view>

#include "platform/thread.h"

namespace Tolvo::Thread {

enum class Priority : int32_t {
    Idle = 0,
    Lowest = 1,
    BelowNormal = 2,
    Normal = 3,
    AboveNormal = 4,
    Highest = 5,
};

// The platform level a priority runs at; values outside the enumeration run at normal.
platform::ThreadPriority platformPriority(Priority priority);

// Names the calling thread (the platform keeps the first 15 bytes).
void setCurrentThreadName(std::string_view name);
// Best effort: a refused raise leaves the thread as it was.
void setCurrentThreadPriority(Priority priority);
void sleepMilliseconds(uint32_t milliseconds);

} // namespace Tolvo::Thread
