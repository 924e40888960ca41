/*
 * Brings up the runtime's services in order; a failed init_events returns false before the timer
 * thread and thread cleaner are started.
 */
#include "zentil/preinit.h"

#include "zentil/audio.h"
#include "zentil/service_threads.h"
#include "zentil/threads.h"
#include "zentil/timers.h"

namespace zentil {

bool preinit(uint8_t* rdram, WindowHandle window) {
    init_game_thread_flags();
    if (!init_events(rdram, window)) {
        return false;
    }
    start_timer_thread(rdram);
    set_default_frequency();
    start_thread_cleaner();
    return true;
}

} // namespace zentil
