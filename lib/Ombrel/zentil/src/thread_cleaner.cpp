#include "threads_internal.h"
#include "vesk/exit_flag.h"
#include "zentil/threads.h"

#include <blockingconcurrentqueue.h>

#include <chrono>

namespace zentil {

namespace {

// Never destroyed: host threads of guest threads that end while the process exits still post.
auto& cleaner_queue = *new moodycamel::BlockingConcurrentQueue<UltraThreadContext*>(192);
std::thread cleaner_thread;

void thread_cleaner_func() {
    while (!vesk::is_exit_flag_set()) {
        UltraThreadContext* context = nullptr;
        if (cleaner_queue.wait_dequeue_timed(context, std::chrono::milliseconds(10))) {
            context->thread.join();
            delete context;
        }
    }
}

} // namespace

void queue_for_cleaning(UltraThreadContext* context) { cleaner_queue.enqueue(context); }

void start_thread_cleaner() { cleaner_thread = std::thread(thread_cleaner_func); }

void join_thread_cleaner() {
    if (cleaner_thread.joinable()) {
        cleaner_thread.join();
    }
}

} // namespace zentil
