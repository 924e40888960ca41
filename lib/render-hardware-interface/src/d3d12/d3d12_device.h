/*
 * Declares the Direct3D 12 device, which owns the native device and adapter, the memory allocator
 * and the descriptor heaps, and makes the other render objects. Its members are public because
 * those objects reach back through their device pointer, as framebuffers do to reserve and return
 * descriptors. The constructor sets the members up in dependency order and release() takes them
 * down again.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_device.h"

#include <memory>

// Declared outside the namespace because it is a global DXGI type; inside drenn it would name a
// different type.
struct IDXGIAdapter1;

namespace drenn {

// Forward declarations are enough for the unique_ptr members below, as long as the constructor and
// destructor are defined where these types are complete.
class D3D12MemoryAllocator;
struct D3D12DescriptorHeapAllocator;
struct D3D12Interface;
struct D3D12PipelineLayout;
struct D3D12Pool;

struct D3D12Device final : RenderDevice {
    // Owned reference; stays null when no adapter met the requirements.
    ID3D12Device8* nativeDevice = nullptr;
    // Borrowed: release() leaves it alone. The constructor enumerates adapters through its DXGI
    // factory.
    D3D12Interface* renderInterface = nullptr;
    IDXGIAdapter1* nativeAdapter = nullptr;
    std::unique_ptr<D3D12MemoryAllocator> memoryAllocator;
    // The D3D_SHADER_MODEL value the device reported, or 0 when the runtime rejected the query.
    uint32_t shaderModel = 0;
    // Both ray-tracing layouts stay null unless capabilities.raytracing is set.
    std::unique_ptr<D3D12PipelineLayout> emptyGlobalRayLayout;
    std::unique_ptr<D3D12PipelineLayout> emptyLocalRayLayout;
    // Descriptor sets keep offsets into this heap and samplerHeap, which setShaderBindingTableInfo
    // turns into GPU handles.
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeap;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeap;
    std::unique_ptr<D3D12DescriptorHeapAllocator> renderTargetHeap;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeap;
    // Null unless isUma is true.
    std::unique_ptr<D3D12Pool> umaUploadPool;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Ticks per second of a direct queue; remains 1 when it could not be read.
    uint64_t timestampFrequency = 1;
    bool isUma = false;

    D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName);
    ~D3D12Device() override;
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets) override;
    const RenderDeviceCapabilities& getCapabilities() const override;
    const RenderDeviceDescription& getDescription() const override;
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;

private:
    void release();
};

} // namespace drenn
