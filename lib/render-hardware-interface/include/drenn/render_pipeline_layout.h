#pragma once

namespace drenn {

// Push-constant ranges plus descriptor set layouts.
struct RenderPipelineLayout {
    virtual ~RenderPipelineLayout() = default;
};

} // namespace drenn
