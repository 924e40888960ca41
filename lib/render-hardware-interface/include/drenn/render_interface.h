#pragma once
#include "drenn/render_descs.h"

#include <memory>
#include <string>
#include <vector>

namespace drenn {

struct RenderDevice;

// One graphics API, loaded and initialised.
struct RenderInterface {
    virtual ~RenderInterface() = default;
    // preferredDeviceName empty: the back end's best device. Empty when no device can be made.
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName = {}) = 0;
    // Usable devices in enumeration order.
    virtual const std::vector<std::string>& getDeviceNames() const = 0;
    virtual const RenderInterfaceCapabilities& getCapabilities() const = 0;
};

} // namespace drenn
