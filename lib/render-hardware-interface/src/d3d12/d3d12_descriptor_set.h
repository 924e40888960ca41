/*
 * Declares a descriptor set that owns one range in each of the device's view and sampler heaps,
 * and a layout that maps descriptor indices to slots in them. The setters write descriptors in
 * place, and the destructor returns the ranges.
 */
#pragma once
#include "d3d12/d3d12_descriptor_set_layout.h"
#include "drenn/render_descriptor_set.h"

namespace drenn {

struct D3D12Device;

struct D3D12DescriptorSet final : RenderDescriptorSet {
    // Must outlive the set, because the destructor returns its ranges to the heaps of this device.
    D3D12Device* device = nullptr;
    D3D12DescriptorAllocation viewAllocation;
    D3D12DescriptorAllocation samplerAllocation;
    // Built before the constructor's body runs, since the reservation there is made from it.
    D3D12DescriptorSetLayout layout;

    D3D12DescriptorSet(D3D12Device* device, const RenderDescriptorSetDesc& desc);
    ~D3D12DescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;
};

} // namespace drenn
