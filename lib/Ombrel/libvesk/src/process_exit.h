#pragma once
// Ends the process at once after a failure of translated code, with its printed line flushed.
#include <cstdio>
#include <cstdlib>

namespace vesk {

[[noreturn]] inline void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace vesk
