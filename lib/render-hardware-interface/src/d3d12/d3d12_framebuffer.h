/*
 * Ties a framebuffer's colour targets and optional depth target to the CPU descriptor handles that
 * name them, and keeps the heap indices of those descriptors beside the handles.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_descs.h"
#include "drenn/render_framebuffer.h"

#include <vector>

namespace drenn {

struct D3D12Device;
struct D3D12Texture;

struct D3D12Framebuffer final : RenderFramebuffer {
    D3D12Device* device = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<const D3D12Texture*> colorTargets;
    const D3D12Texture* depthTarget = nullptr;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    std::vector<uint32_t> colorHeapIndices;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};
    // The same value as D3D12NoDescriptor, so a framebuffer that reserved no depth descriptor has
    // nothing to give back.
    uint32_t depthHeapIndex = 0xFFFFFFFFu;

    // Without room for every descriptor the framebuffer has no targets at all.
    D3D12Framebuffer(D3D12Device* device, const RenderFramebufferDesc& desc);
    ~D3D12Framebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
};

} // namespace drenn
