#pragma once

// The steady clock the renderer's timers read, in signed nanoseconds; tests pass their own.

#include <cstdint>

#include "platform/clock.h"

namespace Tolvo {

using SteadyClock = int64_t (*)();

inline int64_t steadyClockNs() {
    return int64_t(platform::now_ns());
}

} // namespace Tolvo
