/*
 * Holds the current graphics settings under a mutex, and on each change queues an update for the
 * graphics thread and tells an optional receiver the old and new values.
 */
#include "zentil/graphics_config.h"

#include "zentil/gfx_actions.h"

#include <mutex>

namespace zentil::renderer {

namespace {

std::mutex graphics_config_mutex;
GraphicsConfig current_config;
GraphicsConfigReceiver config_receiver;

} // namespace

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(graphics_config_mutex);
    return current_config;
}

void set_graphics_config(const GraphicsConfig& config) {
    GraphicsConfig previous;
    GraphicsConfigReceiver receiver;
    {
        std::lock_guard lock(graphics_config_mutex);
        previous = current_config;
        current_config = config;
        // Configuration mutex before the action queue's.
        queue_config_update();
        receiver = config_receiver;
    }
    // Called through a copy with the mutex released, so the receiver may itself read or set the
    // configuration without deadlock.
    if (receiver) {
        receiver(previous, config);
    }
}

void set_graphics_config_receiver(GraphicsConfigReceiver receiver) {
    std::lock_guard lock(graphics_config_mutex);
    config_receiver = std::move(receiver);
}

} // namespace zentil::renderer
