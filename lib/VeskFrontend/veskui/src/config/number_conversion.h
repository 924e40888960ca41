#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk::config {

// Drops the fraction of value (2.75 gives 2, -2.75 gives -2). Values past the i32 range give
// the nearest end and NaN gives 0, where a plain cast would be undefined; files edited by hand
// can bring such values in because loading does not clamp.
inline int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    if (value <= lowest) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= highest) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

} // namespace vesk::config
