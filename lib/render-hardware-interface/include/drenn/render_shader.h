#pragma once

namespace drenn {

// One shader binary with an entry point name.
struct RenderShader {
    virtual ~RenderShader() = default;
};

} // namespace drenn
