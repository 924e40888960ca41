#pragma once

// Accumulates the milliseconds spent between start and end calls.

#include <cstdint>

namespace Tolvo {

class ProfilingTimer {
public:
    void start();
    // Adds the time since start to the total, clears the start and returns the total.
    double end();

private:
    uint64_t startNs = 0;
    double totalMs = 0.0;
};

} // namespace Tolvo
