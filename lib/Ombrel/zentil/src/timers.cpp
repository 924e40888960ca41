#include "zentil/timers.h"

#include "guest_record.h"
#include "zentil/clock.h"
#include "zentil/message_queues.h"
#include "zentil/os_records.h"
#include "zentil/threads.h"

#include <blockingconcurrentqueue.h>

#include <set>
#include <thread>

namespace zentil {

namespace {

// Nothing in the console library the game uses stops a timer, so adding is the only action.
struct AddTimerAction {
    uint32_t timer;
};

// Never destroyed: the detached timer thread still waits on it while the process exits.
auto& timer_actions = *new moodycamel::BlockingConcurrentQueue<AddTimerAction>(192);

OSTimer* timer_record(uint8_t* rdram, uint32_t timer) { return guest_record<OSTimer>(rdram, timer); }

// Earliest due count first, then the lower address; the due count is read from the record.
struct TimerOrder {
    uint8_t* rdram;
    bool operator()(uint32_t a, uint32_t b) const {
        uint64_t due_a = read_u64_field(timer_record(rdram, a)->due_count);
        uint64_t due_b = read_u64_field(timer_record(rdram, b)->due_count);
        return due_a != due_b ? due_a < due_b : a < b;
    }
};
using ActiveTimers = std::set<uint32_t, TimerOrder>;

void add_timer(ActiveTimers& active, const AddTimerAction& action) { active.insert(action.timer); }

void timer_thread_func(uint8_t* rdram) {
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(3);
    ActiveTimers active(TimerOrder{rdram});
    AddTimerAction action;
    while (true) {
        while (timer_actions.try_dequeue(action)) {
            add_timer(active, action);
        }
        while (active.empty()) {
            timer_actions.wait_dequeue(action);
            add_timer(active, action);
        }
        uint32_t timer = *active.begin();
        active.erase(active.begin());
        OSTimer* record = timer_record(rdram, timer);
        int64_t remaining = nanoseconds_at_count(read_u64_field(record->due_count)) - time_since_start();
        if (remaining >= 1000) {
            if (timer_actions.wait_dequeue_timed(action, std::chrono::milliseconds(remaining / 1000000))) {
                active.insert(timer);
                add_timer(active, action);
                continue;
            }
        }
        enqueue_external_message(record->mq, record->msg, false, MessageKind::Timer);
        uint64_t interval = read_u64_field(record->interval);
        if (interval != 0) {
            write_u64_field(record->due_count, get_count() + interval);
            active.insert(timer);
        }
    }
}

} // namespace

int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t mq,
                  uint32_t msg) {
    if (countdown == 0) {
        countdown = interval;
    }
    OSTimer* record = timer_record(rdram, timer);
    write_u64_field(record->due_count, get_count() + countdown);
    write_u64_field(record->interval, interval);
    record->mq = mq;
    record->msg = msg;
    timer_actions.enqueue(AddTimerAction{timer});
    return 0;
}

void start_timer_thread(uint8_t* rdram) { std::thread(timer_thread_func, rdram).detach(); }

} // namespace zentil
