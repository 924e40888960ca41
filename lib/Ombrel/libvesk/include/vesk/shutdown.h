#pragma once
// Orders the renderer's shutdown after the main loop: the main thread signals once its loop has
// ended, the graphics thread waits for that before it shuts the renderer down.

namespace vesk {

void signal_shutdown();
void wait_for_shutdown();

} // namespace vesk
