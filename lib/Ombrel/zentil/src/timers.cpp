#include "zentil/timers.h"

#include "guest_record.h"
#include "vesk/exit_flag.h"
#include "zentil/clock.h"
#include "zentil/message_queues.h"
#include "zentil/os_records.h"
#include "zentil/threads.h"

#include <blockingconcurrentqueue.h>

#include <atomic>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace zentil {

namespace {

// A timer as set: the action carries the record's values, so that the timer thread never reads
// a record that the game may be rewriting.
struct AddTimerAction {
    uint32_t timer;
    uint64_t due_count;
    uint64_t interval;
    uint32_t mq;
    uint32_t msg;
};

// Never destroyed: the detached timer thread still waits on it while the process exits.
auto& timer_actions = *new moodycamel::BlockingConcurrentQueue<AddTimerAction>(192);

// For each periodic timer, by address: whether one of its messages is kept for a full queue.
// Never destroyed and never erased from, as posted messages point into it; only the timer thread
// adds to it.
auto& periodic_kept = *new std::unordered_map<uint32_t, std::atomic<bool>>();

// A periodic timer whose queue stays full has one message kept for it: more would pile up
// without end.
void fire(const AddTimerAction& timer) {
    std::atomic<bool>* one_kept = timer.interval != 0 ? &periodic_kept[timer.timer] : nullptr;
    enqueue_external_message(timer.mq, timer.msg, false, MessageKind::Timer, one_kept);
}

// Owned by the timer thread: the set timers by address, and their order of firing (earliest due
// count first, then the lower address).
struct ActiveTimers {
    std::unordered_map<uint32_t, AddTimerAction> timers;
    std::set<std::pair<uint64_t, uint32_t>> order;

    bool empty() const { return order.empty(); }
    // Setting a timer that is still active replaces it.
    void add(const AddTimerAction& action) {
        auto [it, inserted] = timers.try_emplace(action.timer, action);
        if (!inserted) {
            order.erase({it->second.due_count, action.timer});
            it->second = action;
        }
        order.insert({action.due_count, action.timer});
    }
    AddTimerAction& first() { return timers.at(order.begin()->second); }
    void erase_first() {
        timers.erase(order.begin()->second);
        order.erase(order.begin());
    }
};

void timer_thread_func() {
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(3);
    ActiveTimers active;
    AddTimerAction action;
    // Every wait ends with an action; stop_timer_thread posts one after setting the exit flag.
    while (!vesk::is_exit_flag_set()) {
        while (timer_actions.try_dequeue(action)) {
            active.add(action);
        }
        while (active.empty()) {
            timer_actions.wait_dequeue(action);
            if (vesk::is_exit_flag_set()) {
                return;
            }
            active.add(action);
        }
        AddTimerAction timer = active.first();
        const int64_t remaining = nanoseconds_at_count(timer.due_count) - time_since_start();
        if (remaining > 0) {
            // A timer fires only once due: the wait may end early, and a wait cut to whole
            // milliseconds would fire a 1 ms periodic timer over and over at once.
            if (timer_actions.wait_dequeue_timed(action, std::chrono::microseconds((remaining + 999) / 1000)) &&
                !vesk::is_exit_flag_set()) {
                active.add(action);
            }
            continue;
        }
        active.erase_first();
        fire(timer);
        if (timer.interval != 0) {
            timer.due_count = get_count() + timer.interval;
            active.add(timer);
        }
    }
}

} // namespace

int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t mq,
                  uint32_t msg) {
    if (countdown == 0) {
        countdown = interval;
    }
    AddTimerAction action{.timer = timer, .due_count = get_count() + countdown, .interval = interval, .mq = mq, .msg = msg};
    auto* record = guest_record<OSTimer>(rdram, timer);
    write_u64_field(record->due_count, action.due_count);
    write_u64_field(record->interval, interval);
    record->mq = mq;
    record->msg = msg;
    timer_actions.enqueue(action);
    return 0;
}

void start_timer_thread(uint8_t*) { std::thread(timer_thread_func).detach(); }

void stop_timer_thread() { timer_actions.enqueue(AddTimerAction{}); }

} // namespace zentil
