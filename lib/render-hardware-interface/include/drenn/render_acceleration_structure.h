#pragma once

namespace drenn {

// A ray-tracing acceleration structure placed in a buffer range.
struct RenderAccelerationStructure {
    virtual ~RenderAccelerationStructure() = default;
};

} // namespace drenn
