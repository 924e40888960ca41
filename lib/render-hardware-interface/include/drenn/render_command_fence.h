#pragma once

namespace drenn {

// A CPU-waitable fence signalled by a submission.
struct RenderCommandFence {
    virtual ~RenderCommandFence() = default;
};

} // namespace drenn
