#include "tolvo/profiling_timer.h"

#include <chrono>

namespace Tolvo {

static uint64_t steadyNowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

void ProfilingTimer::start() {
    startNs = steadyNowNs();
}

double ProfilingTimer::end() {
    if (startNs != 0) {
        totalMs += double(steadyNowNs() - startNs) / 1.0e6;
        startNs = 0;
    }
    return totalMs;
}

} // namespace Tolvo
