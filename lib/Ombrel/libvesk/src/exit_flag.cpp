/*
 * A process-wide exit request that threads can set and poll without a lock.
 */
#include "vesk/exit_flag.h"

#include <atomic>

namespace vesk {

namespace {
std::atomic<bool> exit_flag{false};
}

bool is_exit_flag_set() { return exit_flag.load(); }
void set_exit_flag() { exit_flag.store(true); }

} // namespace vesk
