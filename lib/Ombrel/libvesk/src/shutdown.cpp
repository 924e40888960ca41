#include "vesk/shutdown.h"

#include <blockingconcurrentqueue.h> // also the lightweight semaphore

namespace vesk {

namespace {
moodycamel::LightweightSemaphore shutdown_semaphore;
} // namespace

void signal_shutdown() { shutdown_semaphore.signal(); }
void wait_for_shutdown() { shutdown_semaphore.wait(); }

} // namespace vesk
