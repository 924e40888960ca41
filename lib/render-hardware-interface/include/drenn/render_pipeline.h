#pragma once
#include "drenn/render_descs.h"

namespace drenn {

// A compute, graphics or ray-tracing pipeline.
struct RenderPipeline {
    virtual ~RenderPipeline() = default;
    virtual void setName(const std::string& name) const = 0;
    // The program index registered under name in a ray-tracing pipeline; 0 for the others.
    virtual RenderPipelineProgram getProgram(const std::string& name) const = 0;
};

} // namespace drenn
