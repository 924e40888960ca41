/*
 * Base type of the samplers that RenderDevice::createSampler returns to its caller.
 */
#pragma once

namespace drenn {

struct RenderSampler {
    virtual ~RenderSampler() = default;
};

} // namespace drenn
