#include "zentil/threads.h"

#include "callbacks_internal.h"
#include "threads_internal.h"
#include "vesk/exit_flag.h"
#include "vesk/thread_entry.h"
#include "zentil/error_handling.h"
#include "zentil/message_queues.h"
#include "zentil/thread_queue.h"

#include "platform/thread.h"

#include <atomic>
#include <stdexcept>

namespace zentil {

namespace {

thread_local uint32_t current_thread = 0;
thread_local bool game_thread = false;

// Host threads of guest threads that may touch guest memory now: those not blocked in one of
// the runtime's waits. Once the exit flag is set, a thread leaving a wait parks instead, so the
// count only falls.
std::atomic<int> active_guest_threads{0};

// Blocks the calling host thread for the rest of the process.
[[noreturn]] void park() {
    static auto& never = *new moodycamel::LightweightSemaphore(0);
    while (true) {
        never.wait();
    }
}

[[noreturn]] void no_threads_left() { throw std::runtime_error("No threads left to run!\n"); }

// Resumes the head of the running queue.
void hand_over(uint8_t* rdram) {
    if (thread_queue_empty(rdram, running_queue)) {
        no_threads_left();
    }
    uint32_t next = thread_queue_pop(rdram, running_queue);
    host_context(thread_record(rdram, next))->running.signal();
}

// Runs one guest thread on its own host thread.
void guest_thread_func(uint8_t* rdram, uint32_t t, uint32_t entry, uint32_t arg, UltraThreadContext* context) {
    // Counted before it reads its record; its creator stays counted until it is told this began.
    ++active_guest_threads;
    current_thread = t;
    game_thread = true;
    OSThread* thread = thread_record(rdram, t);
    set_native_thread_name(get_thread_name(thread));
    context->initialized.signal();

    // An uncaught error here would abort the process with no word to the user.
    try {
        bool owner = true;
        try {
            wait_for_resumed(rdram, context);
        } catch (const thread_terminated&) {
            owner = false; // destroyed before it ever ran
        }
        if (owner) {
            try {
                vesk::run_thread_entry(rdram, entry, int32_t(thread->stack_pointer), int32_t(arg));
            } catch (const thread_terminated&) {
            }
            if (!context->destroyed.load(std::memory_order_acquire)) {
                set_host_context(thread, nullptr);
                if (!vesk::is_exit_flag_set()) { // at exit nothing runs on
                    hand_over(rdram);
                }
            }
        }
    } catch (const std::exception& error) {
        error_handling::message_box(error.what());
        error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
    }
    --active_guest_threads;
    queue_for_cleaning(context);
}

} // namespace

void leave_guest_code() {
    if (current_thread != 0) {
        --active_guest_threads;
    }
}

void resume_guest_code() {
    if (current_thread == 0) {
        return;
    }
    // Counted first, then the flag read: a shutdown that saw no thread counted has set the flag
    // before this thread reads it.
    ++active_guest_threads;
    if (vesk::is_exit_flag_set()) {
        --active_guest_threads;
        park();
    }
}

bool guest_code_stopped() { return vesk::is_exit_flag_set() && active_guest_threads.load() == 0; }

uint32_t this_thread() { return current_thread; }
bool is_game_thread() { return game_thread; }
void init_game_thread_flags() {
    current_thread = 0;
    game_thread = true;
}

void create_thread(uint8_t* rdram, uint32_t t, int32_t id, uint32_t entry, uint32_t arg, uint32_t sp,
                   int32_t priority) {
    OSThread* thread = thread_record(rdram, t);
    thread->next = 0;
    thread->queue = 0;
    thread->priority = priority;
    thread->id = id;
    thread->started = 0;
    thread->stack_pointer = sp - 16;
    auto* context = new UltraThreadContext;
    set_host_context(thread, context);
    context->thread = std::thread(guest_thread_func, rdram, t, entry, arg, context);
    context->initialized.wait();
}

void start_thread(uint8_t* rdram, uint32_t t) {
    if (current_thread != 0) {
        schedule_running_thread(rdram, t);
        check_running_queue(rdram);
        return;
    }
    // From the boot thread the new thread runs at once, beside the rest of the boot code.
    OSThread* thread = thread_record(rdram, t);
    thread->started = 1;
    host_context(thread)->running.signal();
}

void stop_thread(uint8_t* rdram, uint32_t t) {
    if (t == 0 || t == current_thread) {
        swap_to_next_thread(rdram);
    }
}

void destroy_thread(uint8_t* rdram, uint32_t t) {
    if (t == 0 || t == current_thread) {
        throw thread_terminated();
    }
    OSThread* thread = thread_record(rdram, t);
    if (thread->started != 0) {
        thread_queue_remove(rdram, thread->queue, t);
    }
    UltraThreadContext* context = host_context(thread);
    if (context == nullptr) {
        return;
    }
    set_host_context(thread, nullptr);
    context->destroyed.store(true, std::memory_order_release);
    context->running.signal(); // it wakes, finds itself destroyed and ends
}

void set_thread_priority(uint8_t* rdram, uint32_t t, int32_t priority) {
    if (t == 0) {
        t = current_thread;
    }
    OSThread* thread = thread_record(rdram, t);
    if (thread->priority == priority) {
        return;
    }
    thread->priority = priority;
    if (t != current_thread && thread->started != 0 && thread->queue != 0) {
        uint32_t queue = thread->queue;
        thread_queue_remove(rdram, queue, t);
        thread_queue_insert(rdram, queue, t);
    }
    check_running_queue(rdram);
}

int32_t get_thread_priority(uint8_t* rdram, uint32_t t) {
    return thread_record(rdram, t == 0 ? current_thread : t)->priority;
}

void swap_to_next_thread(uint8_t* rdram) {
    if (vesk::is_exit_flag_set()) {
        // Nothing is handed on at exit; the waiting thread would only park.
        leave_guest_code();
        park();
    }
    UltraThreadContext* own = host_context(thread_record(rdram, current_thread));
    hand_over(rdram);
    wait_for_resumed(rdram, own);
}

void check_running_queue(uint8_t* rdram) {
    // The boot thread runs no guest thread and cannot be preempted.
    if (current_thread == 0 || thread_queue_empty(rdram, running_queue)) {
        return;
    }
    OSThread* self = thread_record(rdram, current_thread);
    uint32_t head = thread_queue_peek(rdram, running_queue);
    if (thread_record(rdram, head)->priority <= self->priority) {
        return;
    }
    UltraThreadContext* own = host_context(self);
    thread_queue_pop(rdram, running_queue);
    schedule_running_thread(rdram, current_thread);
    host_context(thread_record(rdram, head))->running.signal();
    wait_for_resumed(rdram, own);
}

void schedule_running_thread(uint8_t* rdram, uint32_t t) {
    thread_queue_insert(rdram, running_queue, t);
    thread_record(rdram, t)->started = 1;
}

void wait_forever(uint8_t* rdram) {
    while (true) {
        wait_for_external_message(rdram);
        check_running_queue(rdram);
    }
}

void wait_for_resumed(uint8_t*, UltraThreadContext* context) {
    leave_guest_code();
    context->running.wait();
    resume_guest_code();
    if (context->destroyed.load(std::memory_order_acquire)) {
        throw thread_terminated();
    }
}

std::string get_thread_name(const OSThread* t) {
    if (callbacks::threads.get_game_thread_name != nullptr) {
        return callbacks::threads.get_game_thread_name(t);
    }
    return "Game Thread " + std::to_string(t->id);
}

void set_native_thread_name(const std::string& name) { platform::set_thread_name(name); }

void set_native_thread_priority(int level) {
    if (level < 0 || level > 4) {
        throw std::runtime_error("Invalid thread priority!");
    }
}

} // namespace zentil
