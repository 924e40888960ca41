#include "zentil/rsp_tasks.h"

#include "callbacks_internal.h"
#include "guest_record.h"
#include "zentil/error_handling.h"
#include "zentil/events.h"
#include "zentil/gfx_actions.h"
#include "zentil/threads.h"

#include <blockingconcurrentqueue.h>

#include <cstdio>
#include <optional>
#include <thread>

namespace zentil {

namespace {

constexpr uint32_t graphics_task = 1;

// Copies of the task records, taken when the task starts, as the console loads a task into the
// RSP before the game may reuse its record; none ends the thread.
moodycamel::BlockingConcurrentQueue<std::optional<OSTask>> rsp_tasks(192);
std::thread task_thread;

void task_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready) {
    set_native_thread_name("SP Task Thread");
    set_native_thread_priority(1);
    ready->signal();
    while (true) {
        std::optional<OSTask> task;
        rsp_tasks.wait_dequeue(task);
        if (!task) {
            return;
        }
        if (callbacks::rsp.run_task == nullptr || !callbacks::rsp.run_task(rdram, &*task)) {
            std::fprintf(stderr, "Failed to execute task type: %u\n", task->type);
            error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
        }
        send_sp_message();
    }
}

} // namespace

void submit_rsp_task(uint8_t* rdram, uint32_t task) {
    const OSTask* record = guest_record<const OSTask>(rdram, task);
    if (record->type == graphics_task) {
        queue_action(SpTaskAction{*record});
    } else {
        rsp_tasks.enqueue(*record);
    }
}

void start_rsp_task_thread(uint8_t* rdram, moodycamel::LightweightSemaphore& ready) {
    task_thread = std::thread(task_thread_func, rdram, &ready);
}

void join_rsp_task_thread() {
    if (task_thread.joinable()) {
        rsp_tasks.enqueue(std::nullopt);
        task_thread.join();
    }
}

} // namespace zentil
