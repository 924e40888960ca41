#pragma once
// The MIPS rounding mode (FCSR RM) lives in the host thread's floating-point environment, so
// each guest thread, running on its own host thread, keeps its own.
#include <cfenv>
#include <cstdint>

namespace vesk {

inline uint32_t fcsr_rounding_mode() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO: return 1;
    case FE_UPWARD: return 2;
    case FE_DOWNWARD: return 3;
    default: return 0;
    }
}

inline void set_fcsr_rounding_mode(uint32_t rm) {
    static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[rm & 3]);
}

} // namespace vesk
