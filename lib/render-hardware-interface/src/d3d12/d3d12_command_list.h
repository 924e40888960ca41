/*
 * Declares the Direct3D 12 command list: one recording object that holds the native list, two
 * later interfaces of it and the allocator behind it, together with state that the recording calls
 * share. The layouts, the pipeline, the framebuffer and several flags are remembered between
 * calls, so what a draw or a binding does depends on what was set before it. A queue creates these
 * lists and reads nativeList from them when it submits. The private helpers for push constants and
 * descriptor sets take a bind point, so that one body can serve both compute and graphics.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_command_list.h"

namespace drenn {

struct D3D12CommandQueue;
struct D3D12Framebuffer;
struct D3D12GraphicsPipeline;
struct D3D12PipelineLayout;
struct D3D12Texture;

struct D3D12CommandList final : RenderCommandList {
    // D3D12CommandQueue::executeCommandLists hands this pointer to the native submission, so it
    // has to stay valid from recording through submission.
    ID3D12GraphicsCommandList* nativeList = nullptr;
    // Each interface version is a separate COM interface that a given runtime may not offer, so
    // neither this nor nativeList4 can be assumed non-null just because nativeList is.
    ID3D12GraphicsCommandList1* nativeList1 = nullptr;  // sample positions, region resolves
    ID3D12GraphicsCommandList4* nativeList4 = nullptr;  // ray tracing
    // Backs the memory of the recorded commands. Direct3D 12 allows an allocator to be reset only
    // after the GPU has finished the lists recorded from it, so reuse has to wait for the
    // submission's fence.
    ID3D12CommandAllocator* commandAllocator = nullptr;
    // The queue that created this list: createCommandList passes itself. The plain pointer does
    // not keep the queue alive.
    D3D12CommandQueue* queue = nullptr;
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    bool targetSamplePositionsSet = false;
    // Compute and graphics layouts are remembered apart because a native list holds a separate
    // root signature for each, and setting one leaves the other in place.
    const D3D12PipelineLayout* activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline* activeGraphicsPipeline = nullptr;
    // A native list starts each recording with no descriptor heaps bound, so a true value carried
    // over from an earlier recording would leave descriptor tables without their heaps.
    bool descriptorHeapsSet = false;
    // Zero equals D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, the topology of a freshly reset native list.
    uint32_t activeTopology = 0;
    // A freshly reset native list also has a stencil reference of 0, so this starting value agrees
    // with it.
    uint32_t activeStencilReference = 0;
    // Sample positions stay in force on a native list until they are changed, so custom ones would
    // leak into later work that expects the standard pattern unless they are reset.
    bool customSamplePositionsSet = false;

    explicit D3D12CommandList(D3D12CommandQueue* queue);
    ~D3D12CommandList() override;
    void begin() override;
    void end() override;
    void barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    // Takes no layout, while the shared pushConstants needs one, so the compute layout has to be
    // set first.
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    // Changing the root signature on a native list makes the earlier root arguments stale, so push
    // constants, descriptor sets and root descriptors belong after this call.
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    // Direct3D 12 ray dispatch reads its global root arguments through the compute root signature;
    // there is no third native bind point, which is why BindPoint has only two values.
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                           const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo& buildInfo) override;
    // The GPU reads the instances and writes the scratch memory when the list executes, not while
    // it is recorded, so both buffers must live until the submission has finished.
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure, RenderBufferReference scratchBuffer,
                         RenderBufferReference instancesBuffer, const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // Binds the device's view and sampler heaps once per recording (the inspector's overlay calls
    // it before recording its own commands).
    void checkDescriptorHeaps();

private:
    enum class BindPoint { COMPUTE, GRAPHICS };
    void pushConstants(BindPoint bindPoint, const D3D12PipelineLayout* layout, uint32_t rangeIndex, const void* data,
                       uint32_t offset, uint32_t size);
    void bindDescriptorSet(BindPoint bindPoint, const D3D12PipelineLayout* layout, RenderDescriptorSet* descriptorSet,
                           uint32_t setIndex);
    void applySamplePositions(const D3D12Texture* texture);
    void resetSamplePositions();
    void applyTargetSamplePositions();
    // Takes no arguments, so it can work only from the remembered state and not from the counts of
    // the draw about to be recorded.
    void prepareDraw();
};

} // namespace drenn
