#pragma once
#include "drenn/render_descs.h"

#include <memory>

namespace drenn {

// A typed (texel) view of a buffer.
struct RenderBufferFormattedView {
    virtual ~RenderBufferFormattedView() = default;
};

// A GPU buffer with its memory.
struct RenderBuffer {
    virtual ~RenderBuffer() = default;
    // CPU pointer to the whole buffer, null on failure; readRange null: all of it may be read.
    virtual void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) = 0;
    virtual void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual uint64_t getDeviceAddress() const = 0;
    // Whether the buffer's contents may be read now. GPU writes into it are waited for through
    // command fences, so the back ends answer true.
    virtual bool isReady() const = 0;
};

} // namespace drenn
