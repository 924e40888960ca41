#pragma once
#include <cmath>
#include <concepts>
#include <limits>

namespace platform {

// Drops the fraction of value (2.75 gives 2, -2.75 gives -2). Values past T's range give its
// nearest end and NaN gives 0, where a plain cast would be undefined: numbers from files
// edited by hand can be anything.
template <std::integral T>
T truncate_to_integer(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both ends are powers of two (or one below): lowest converts exactly, and a double at or
    // above highest rounded up is at least 2^bits, past every T.
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= lowest) {
        return std::numeric_limits<T>::min();
    }
    if (value >= highest) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

} // namespace platform
