#pragma once
// The graphics settings the runtime keeps for the renderer. The runtime only stores, copies
// and hands them on; what each value means is the settings' and the renderer's business.
#include <cstdint>
#include <functional>

namespace zentil::renderer {

class GraphicsConfig {
public:
    GraphicsConfig() = default;
    GraphicsConfig(const GraphicsConfig&) = default;
    GraphicsConfig& operator=(const GraphicsConfig&) = default;
    virtual ~GraphicsConfig() = default;
    bool operator==(const GraphicsConfig&) const = default;

    bool developer_mode = false;
    uint32_t res_option = 0;
    uint32_t wm_option = 0;
    uint32_t hr_option = 0;
    uint32_t api_option = 0;
    uint32_t ar_option = 0;
    uint32_t msaa_option = 0;
    uint32_t rr_option = 0;
    uint32_t hpfb_option = 0;
    int32_t rr_manual_value = 0;
    uint32_t ds_option = 0;
};

// A copy of the current settings (all fields 0 at start); any thread.
GraphicsConfig get_graphics_config();
// Replaces the current settings under their mutex and tells the graphics thread, which hands
// them to the renderer; also hands the previous and the new settings to the receiver, when one
// is set. Any thread.
void set_graphics_config(const GraphicsConfig& config);

// An observer of set_graphics_config, handed (previous, new) on the caller's thread after the
// mutex has been released.
using GraphicsConfigReceiver = std::function<void(const GraphicsConfig& previous, const GraphicsConfig& current)>;
void set_graphics_config_receiver(GraphicsConfigReceiver receiver);

} // namespace zentil::renderer
