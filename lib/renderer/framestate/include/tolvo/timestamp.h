#pragma once

#include <cstdint>

namespace Tolvo {

// Nanoseconds of the steady clock.
struct Timestamp {
    uint64_t value = 0;

    static Timestamp now();
    // Stores now.
    void update();
    // Microseconds from the stored time to now.
    uint64_t elapsedMicroseconds() const;
};

} // namespace Tolvo
