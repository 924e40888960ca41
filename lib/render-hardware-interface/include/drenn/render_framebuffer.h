#pragma once
#include <cstdint>

namespace drenn {

// Colour attachments plus an optional depth attachment.
struct RenderFramebuffer {
    virtual ~RenderFramebuffer() = default;
    // From the first colour attachment, or from the depth attachment when there is none.
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

} // namespace drenn
