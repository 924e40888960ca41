/*
 * Declares the Vulkan recorder behind the RenderCommandList interface, plus a few free helpers for
 * rectangle, stage and copy-size arithmetic. A list is filled between begin() and end(), and its
 * command buffer handle is then read directly by the queue at submission. Between calls the list
 * remembers the target framebuffer, one pipeline layout per bind point and the open render pass,
 * because later calls such as draws, push constants and descriptor binds don't receive them as
 * arguments.
 */
#pragma once
#include "drenn/render_command_list.h"
#include "vulkan/vulkan_common.h"

namespace drenn {

// Forward declarations suffice because the class only holds and passes pointers to these types.
struct VulkanCommandQueue;
struct VulkanFramebuffer;
struct VulkanPipelineLayout;

struct VulkanCommandList final : RenderCommandList {
    // VulkanCommandQueue::executeCommandLists copies this handle into the submit, so the buffer
    // has to stay alive until the GPU has finished with it.
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    // Vulkan requires external synchronization of a pool, including while its buffers are
    // recorded. With one pool per list, two lists can be recorded on two threads without a shared
    // lock.
    VkCommandPool commandPool = VK_NULL_HANDLE;  // owned by this list alone
    // Raw pointer that doesn't keep the queue alive; createCommandList passes the queue it is
    // called on.
    VulkanCommandQueue* commandQueue = nullptr;
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    // Vulkan tracks descriptor bindings separately for compute, graphics and ray tracing, so a
    // layout set for one of them must not replace those of the other two.
    const VulkanPipelineLayout* activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* activeRaytracingPipelineLayout = nullptr;
    // VK_NULL_HANDLE means that no instance is open.
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;  // of the open render pass instance

    explicit VulkanCommandList(VulkanCommandQueue* commandQueue);
    ~VulkanCommandList() override;
    // A new recording inherits no pipeline, descriptor sets, viewports or scissors from an earlier
    // one, so callers must set them again after each begin().
    void begin() override;
    // Vulkan doesn't let a primary command buffer end inside a render pass instance, and it has to
    // be ended before it is submitted.
    void end() override;
    void barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    // Vulkan forbids dispatches inside a render pass instance, whereas the draws below are valid
    // only inside one.
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    // No bind point is passed here, unlike in the layout setters, so it has to come from the
    // pipeline object itself.
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    // Vulkan requires the offset and size of a push constant update to be multiples of 4.
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    // Binding a set in Vulkan needs a pipeline layout and none is passed, so
    // setComputePipelineLayout has to be called first. The graphics and ray tracing variants have
    // the same order.
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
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
    // Vulkan transfer copies must be recorded outside a render pass instance, so a copy between
    // two draws splits the pass in two.
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    // Acceleration structure builds are also barred from render pass instances. The scratch memory
    // must stay untouched by other work until the build has finished on the GPU.
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    // Vulkan requires a query to be reset before it is written again, and the reset itself must be
    // outside a render pass instance.
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

private:
    // Vulkan render pass instances can't nest, so activeRenderPass has to tell whether one is
    // already open.
    void openRenderPass();
    void closeRenderPass();
    // The layout and stages are parameters so that one routine can serve the compute, graphics and
    // ray tracing setters.
    void pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags bindPointStages, uint32_t rangeIndex,
                       const void* data, uint32_t offset, uint32_t size);
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                           RenderDescriptorSet* descriptorSet, uint32_t setIndex);
};

// ---------------------------------------------------------------------------------------------
// Pure pieces of the recording, kept apart so they can be checked without a device
// ---------------------------------------------------------------------------------------------

// A rectangle clipped to [0, W) x [0, H); width and height may come out 0 or negative.
struct VulkanClippedRect {
    // Signed on purpose: with a limit of 800, a span from 900 to 1000 ends up with no positive
    // width. Test for width or height <= 0 before converting to the unsigned extent of a VkRect2D,
    // where -100 would become a huge value.
    int32_t x = 0, y = 0, width = 0, height = 0;
};
VulkanClippedRect clipVulkanRect(const RenderRect& rect, int32_t limitWidth, int32_t limitHeight);

// The native stages that last used a resource (as a barrier source) or will use it next (as a
// destination), for RenderBarrierStage bits.
VkPipelineStageFlags vulkanSourceStages(uint32_t stages, bool geometryShader, bool raytracing);
// The two flags matter because Vulkan accepts geometry and ray tracing stage bits only when the
// matching device feature is enabled.
VkPipelineStageFlags vulkanDestinationStages(uint32_t stages, bool geometryShader, bool raytracing);

// The buffer row length or image height of a buffer-to-image copy: rounded up to a whole block
// for block-compressed formats.
uint32_t vulkanCopyRowTexels(uint32_t texels, RenderFormat textureFormat);

} // namespace drenn
