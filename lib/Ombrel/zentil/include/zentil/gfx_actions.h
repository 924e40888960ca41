#pragma once
// Work for the graphics thread, queued by game threads, the video-interface thread and the
// settings; the graphics thread alone takes it.
#include "zentil/os_records.h"
#include "zentil/vi.h"

#include <chrono>
#include <variant>

namespace zentil {

struct SpTaskAction {
    OSTask task; // a copy of a graphics task's record
};
struct ScreenUpdateAction {
    ViRegisters registers;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    uint32_t framebuffer;
};
using Action = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

void queue_action(const Action& action);
// Queues a stand-in frame for the idle framebuffer unless one is still waiting in the queue: one
// that takes longer than a tick would otherwise pile up, and a game's first task would wait behind
// all of them.
void queue_dummy_workload(uint32_t framebuffer);
// Tells the graphics thread that the graphics settings changed.
void queue_config_update();
// False when no action came within the timeout.
bool wait_for_action(Action& action, std::chrono::microseconds timeout);

} // namespace zentil
