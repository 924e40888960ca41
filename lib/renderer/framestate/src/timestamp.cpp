/*
 * Keeps a nanosecond clock reading in value and reports the time since then in microseconds.
 */
#include "tolvo/timestamp.h"

#include "platform/clock.h"

namespace Tolvo {

Timestamp Timestamp::now() {
    return {platform::now_ns()};
}

void Timestamp::update() {
    value = platform::now_ns();
}

uint64_t Timestamp::elapsedMicroseconds() const {
    return (platform::now_ns() - value) / 1000;
}

} // namespace Tolvo
