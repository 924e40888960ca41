/*
 * Declares the factory through which a caller obtains GPU objects. The create operations hand back
 * owning pointers to abstract types, so calling code stays independent of the graphics API behind
 * them. The three operations that prepare acceleration structure builds and shader binding tables
 * instead fill a structure the caller passes in. The remaining queries report what the device is
 * and supports.
 */
#pragma once
#include "drenn/render_descs.h"

#include <memory>

namespace drenn {

// Incomplete types are enough to declare the unique_ptr results below. The default deleter needs
// the complete type, so code that destroys a result must include that type's own header.
struct RenderAccelerationStructure;
struct RenderCommandFence;
struct RenderCommandQueue;
struct RenderCommandSemaphore;
struct RenderDescriptorSet;
struct RenderFramebuffer;
struct RenderPipeline;
struct RenderPool;
struct RenderQueryPool;

// One GPU. Every create operation returns an object, also when its native creation failed
// (the failed call is printed); the device must outlive what it made.
struct RenderDevice {
    // Virtual, so that the unique_ptr from RenderInterface::createDevice can destroy a back end's
    // device through this base.
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    // data is untyped, so format is what tells DXIL from SPIR-V.
    virtual std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    // previousPipeline is a plain const pointer: no ownership passes with it.
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    // Creates no object: the outcome goes into buildInfo. meshes points at meshCount consecutive
    // elements.
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                           const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                           bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                        const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                        bool preferFastBuild, bool preferFastTrace) = 0;
    // descriptorSets is an array of pointers that comes without a count.
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                           const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                           RenderDescriptorSet** descriptorSets) = 0;
    virtual const RenderDeviceCapabilities& getCapabilities() const = 0;
    virtual const RenderDeviceDescription& getDescription() const = 0;
    // The result is a mask in which each bit equals its sample count: 0x1 | 0x4 = 0x5 means that
    // one and four samples are supported. Support can differ between formats, hence the parameter.
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
};

} // namespace drenn
