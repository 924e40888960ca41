#pragma once

namespace drenn {

// A GPU-side semaphore between submissions, acquires and presents.
struct RenderCommandSemaphore {
    virtual ~RenderCommandSemaphore() = default;
};

} // namespace drenn
