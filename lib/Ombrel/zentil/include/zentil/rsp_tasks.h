#pragma once
// RSP tasks started by translated code: graphics tasks go to the graphics thread's action
// queue, every other task to the RSP task thread, which runs it through the RSP callback group.
#include <cstdint>

namespace moodycamel {
class LightweightSemaphore;
}

namespace zentil {

// osSpTaskStartGo; task is the guest address of the task record.
void submit_rsp_task(uint8_t* rdram, uint32_t task);

// Starts the RSP task thread, which releases ready once it runs.
void start_rsp_task_thread(uint8_t* rdram, moodycamel::LightweightSemaphore& ready);
// Tells the RSP task thread to end and joins it.
void join_rsp_task_thread();

} // namespace zentil
