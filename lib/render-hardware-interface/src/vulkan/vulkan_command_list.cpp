/*
 * Records draw, compute, ray tracing, copy and query commands into one primary Vulkan command
 * buffer from the list's own pool. A recording runs from begin to end; setters either record
 * native state at once or keep a framebuffer or pipeline layout for later calls. Draws and clears
 * open the current framebuffer's render pass when none is open, while barriers, copies, resolves,
 * a framebuffer change and end close it. Barriers store the new stages in buffers and textures,
 * and the new layout in textures, where later barriers and copies read them.
 */
#include "vulkan/vulkan_command_list.h"

#include "render_backend_records.h"

#include "vulkan/vulkan_acceleration_structure.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_query_pool.h"
#include "vulkan/vulkan_texture.h"

#include <algorithm>
#include <climits>

namespace drenn {

namespace {

// The geometry shader stage is left out because Vulkan accepts it in a mask only when that device
// feature is enabled; graphicsStages adds it.
constexpr VkPipelineStageFlags GraphicsStages =
    VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
    VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
static_assert(GraphicsStages == 0x78E);
// Both bits need ray tracing extensions, so computeStages adds them only for a device that has the
// capability.
constexpr VkPipelineStageFlags RaytracingStages = VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                                                  VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
constexpr VkPipelineStageFlags CopySourceStages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
constexpr VkPipelineStageFlags CopyDestinationStages =
    VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_HOST_BIT;
static_assert(CopySourceStages == 0x5000 && CopyDestinationStages == 0x7000);
// The broadest access masks. Barriers use them on both sides, so callers name stages but no kinds
// of access.
constexpr VkAccessFlags AllMemoryAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

VkPipelineStageFlags graphicsStages(bool geometryShader) {
    return GraphicsStages | (geometryShader ? VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT : 0);
}

// Ray tracing and structure builds count as compute work, so a compute barrier also orders a build
// against the rays that read its result.
VkPipelineStageFlags computeStages(bool raytracing) {
    return VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | (raytracing ? RaytracingStages : 0);
}

const VulkanBuffer* vulkanBuffer(const RenderBuffer* buffer) { return static_cast<const VulkanBuffer*>(buffer); }
const VulkanTexture* vulkanTexture(const RenderTexture* texture) {
    return static_cast<const VulkanTexture*>(texture);
}

// Each dimension halves per mip, rounds down and stops at 1, as Vulkan defines mip sizes. A
// 100x60x1 texture is 12x7x1 at mip 3 and 1x1x1 at mip 6, where the height would otherwise shift
// down to 0.
VkExtent3D mipExtent(const RenderTextureDesc& desc, uint32_t mipLevel) {
    return {std::max(desc.width >> mipLevel, 1u), std::max(desc.height >> mipLevel, 1u),
            std::max(desc.depth >> mipLevel, 1u)};
}

// Covers one mip of one array layer in the aspects the texture reports, so an image-to-image copy
// can move depth and stencil together.
VkImageSubresourceLayers subresourceLayers(const VulkanTexture* texture, uint32_t mipLevel, uint32_t arrayIndex) {
    return {texture->aspectFlags(), mipLevel, arrayIndex, 1};
}

// Copies between a buffer and an image move one aspect: the depth of a depth-stencil texture.
VkImageSubresourceLayers bufferCopyLayers(const VulkanTexture* texture, uint32_t mipLevel, uint32_t arrayIndex) {
    VkImageSubresourceLayers layers = subresourceLayers(texture, mipLevel, arrayIndex);
    // Vulkan accepts a single aspect bit for such a region. A texture without depth keeps its mask
    // unchanged.
    if (layers.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) layers.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    return layers;
}

// Formats other than these three map to an invalid enum value, so callers must pass one of them.
VkIndexType toVkIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32_UINT: return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT: return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT: return VK_INDEX_TYPE_UINT8_EXT;
    default: return VK_INDEX_TYPE_MAX_ENUM;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pure pieces
// ---------------------------------------------------------------------------------------------

VulkanClippedRect clipVulkanRect(const RenderRect& rect, int32_t limitWidth, int32_t limitHeight) {
    // The size can come out zero or negative when the rectangle lies outside the limits, and
    // callers must handle that. With limits of 100x100, left -10 and right 50 give x 0 and width
    // 50, but left 120 and right 150 give x 120 and width -20. setScissors raises a negative size
    // to 0, and clearRectangles drops the rectangle.
    VulkanClippedRect clipped;
    clipped.x = std::max(rect.left, 0);
    clipped.y = std::max(rect.top, 0);
    clipped.width = std::min(rect.right, limitWidth) - clipped.x;
    clipped.height = std::min(rect.bottom, limitHeight) - clipped.y;
    return clipped;
}

VkPipelineStageFlags vulkanSourceStages(uint32_t stages, bool geometryShader, bool raytracing) {
    // May return 0 when no stage is given, as for a resource that no barrier has named yet.
    // Vulkan's original barrier call needs a non-empty mask, so barriers starts from the
    // top-of-pipe bit and adds this result.
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) flags |= graphicsStages(geometryShader);
    if (stages & RenderBarrierStage::COMPUTE) flags |= computeStages(raytracing);
    if (stages & RenderBarrierStage::COPY) flags |= CopySourceStages;
    return flags;
}

VkPipelineStageFlags vulkanDestinationStages(uint32_t stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) flags |= graphicsStages(geometryShader);
    if (stages & RenderBarrierStage::COMPUTE) flags |= computeStages(raytracing);
    // Bottom of pipe is present in both cases, so the mask is never empty: no stages give 0x2000
    // and COPY alone gives 0x7000. COMPUTE without ray tracing gives 0x2800.
    flags |= (stages & RenderBarrierStage::COPY) ? CopyDestinationStages
                                                 : VkPipelineStageFlags(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    return flags;
}

uint32_t vulkanCopyRowTexels(uint32_t texels, RenderFormat textureFormat) {
    // Vulkan wants buffer row lengths and image heights in whole blocks for compressed formats,
    // still counted in texels. A width of 5 becomes 8, and 8 stays 8. A value of 0 stays 0, which
    // Vulkan reads as tightly packed rows.
    return RenderFormatIsBlockCompressed(textureFormat) ? (texels + 3) / 4 * 4 : texels;
}

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

VulkanCommandList::VulkanCommandList(VulkanCommandQueue* commandQueue) : commandQueue(commandQueue) {
    VulkanDevice* device = commandQueue->device;
    // The reset flag lets begin reset the command buffer by itself. The family must match the
    // queue the list is submitted to, so it is derived from that queue's type.
    const VkCommandPoolCreateInfo poolInfo = {
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        .queueFamilyIndex = vulkanFamilyIndexForType(*device, commandQueue->type),
    };
    VkResult res = vkCreateCommandPool(device->nativeDevice, &poolInfo, nullptr, &commandPool);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateCommandPool", res);
        commandPool = VK_NULL_HANDLE;
        // Without a pool there is nothing to allocate from; both handles stay null and the
        // destructor skips them.
        return;
    }
    const VkCommandBufferAllocateInfo bufferInfo = {
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
        .commandPool = commandPool,
        .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
        .commandBufferCount = 1,
    };
    res = vkAllocateCommandBuffers(device->nativeDevice, &bufferInfo, &commandBuffer);
    if (res != VK_SUCCESS) {
        printVkFailure("vkAllocateCommandBuffers", res);
        commandBuffer = VK_NULL_HANDLE;
    }
}

VulkanCommandList::~VulkanCommandList() {
    VkDevice device = commandQueue->device->nativeDevice;
    // The buffer is freed before the pool it came from. The GPU must have finished with it by
    // then, and the queue object must still exist, because the device is reached through it.
    if (commandBuffer != VK_NULL_HANDLE) vkFreeCommandBuffers(device, commandPool, 1, &commandBuffer);
    if (commandPool != VK_NULL_HANDLE) vkDestroyCommandPool(device, commandPool, nullptr);
}

void VulkanCommandList::begin() {
    // Discards the previous recording, so the GPU must no longer be using it. The one-time flag
    // below means that each submission needs a fresh recording.
    vkResetCommandBuffer(commandBuffer, 0);
    const VkCommandBufferBeginInfo info = {
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
    };
    const VkResult res = vkBeginCommandBuffer(commandBuffer, &info);
    if (res != VK_SUCCESS) printVkFailure("vkBeginCommandBuffer", res);
}

void VulkanCommandList::end() {
    // Vulkan does not allow a command buffer to end inside a render pass, and the last draw or
    // clear may have left one open.
    closeRenderPass();
    const VkResult res = vkEndCommandBuffer(commandBuffer);
    if (res != VK_SUCCESS) {
        printVkFailure("vkEndCommandBuffer", res);
        return;
    }
    // Nothing carries over to the next recording: the framebuffer and the layouts have to be set
    // again after begin. Until then, push constants and descriptor sets are ignored.
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

void VulkanCommandList::openRenderPass() {
    // Draws and clears can call this every time, since it does nothing while a pass is open. An
    // open pass belongs to the current target, because setFramebuffer closes the old one before it
    // changes the pointer.
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) return;
    // The render area is the whole framebuffer. No clear values are passed, so the render pass
    // must not use clearing load operations; clears are recorded separately with
    // vkCmdClearAttachments.
    const VkRenderPassBeginInfo info = {
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .renderPass = targetFramebuffer->renderPass,
        .framebuffer = targetFramebuffer->vk,
        .renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}},
    };
    vkCmdBeginRenderPass(commandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
    // A non-null handle is what marks the pass as open for openRenderPass and closeRenderPass.
    activeRenderPass = targetFramebuffer->renderPass;
}

void VulkanCommandList::closeRenderPass() {
    // Ending a pass that was never begun is invalid, so callers may rely on this check and close
    // without testing first.
    if (activeRenderPass == VK_NULL_HANDLE) return;
    vkCmdEndRenderPass(commandBuffer);
    activeRenderPass = VK_NULL_HANDLE;
}

// ---------------------------------------------------------------------------------------------
// Barriers
// ---------------------------------------------------------------------------------------------

void VulkanCommandList::barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    // An empty call leaves an open render pass untouched. Otherwise the pass is closed first,
    // because a barrier inside one would need a matching subpass self-dependency. The next draw or
    // clear opens it again.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) return;
    closeRenderPass();
    const RenderDeviceCapabilities& capabilities = commandQueue->device->capabilities;
    const bool geometry = capabilities.geometryShader;
    const bool raytracing = capabilities.raytracing;

    // The vectors are shared by all command lists on this thread and emptied on each request. They
    // hold the native records only until the barrier command below has read them.
    std::vector<VkBufferMemoryBarrier>& nativeBuffers = threadScratch<VkBufferMemoryBarrier, struct BufferBarrierTag>();
    std::vector<VkImageMemoryBarrier>& nativeImages = threadScratch<VkImageMemoryBarrier, struct ImageBarrierTag>();
    // Keeps the source mask valid when none of the resources has been named in a barrier before.
    VkPipelineStageFlags sourceStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        // The barrier covers the whole buffer and does not transfer it between queue families.
        nativeBuffers.push_back({
            .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
            .srcAccessMask = AllMemoryAccess,
            .dstAccessMask = AllMemoryAccess,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .buffer = buffer->vk,
            .offset = 0,
            .size = buffer->desc.size,
        });
        // The stages stored by the previous barrier are what this one must wait for, so they are
        // read before being replaced. A buffer last prepared for COPY and now passed with COMPUTE
        // waits on the copy stages, and its next barrier will wait on the compute stages.
        sourceStages |= vulkanSourceStages(buffer->barrierStages, geometry, raytracing);
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        // The old layout comes from the texture object and the new one from the caller. The range
        // takes in each mip and array layer, because the object keeps one layout for the whole
        // texture.
        nativeImages.push_back({
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .srcAccessMask = AllMemoryAccess,
            .dstAccessMask = AllMemoryAccess,
            .oldLayout = toVkImageLayout(texture->textureLayout),
            .newLayout = toVkImageLayout(textureBarriers[i].layout),
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = texture->vk,
            .subresourceRange = {texture->aspectFlags(), 0, texture->desc.mipLevels, 0, texture->desc.arraySize},
        });
        sourceStages |= vulkanSourceStages(texture->barrierStages, geometry, raytracing);
        // The layout changes here at recording time, not when the GPU runs the barrier. Lists that
        // touch the same texture must therefore be submitted in the order they were recorded, or
        // the stored layout will not match the real one.
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    // One command carries the barriers of both kinds, so its source mask is the union over all
    // resources: each of them waits for the stages of the others too.
    vkCmdPipelineBarrier(commandBuffer, sourceStages, vulkanDestinationStages(stages, geometry, raytracing), 0, 0,
                         nullptr, static_cast<uint32_t>(nativeBuffers.size()),
                         nativeBuffers.empty() ? nullptr : nativeBuffers.data(),
                         static_cast<uint32_t>(nativeImages.size()), nativeImages.empty() ? nullptr : nativeImages.data());
}

// ---------------------------------------------------------------------------------------------
// Work
// ---------------------------------------------------------------------------------------------

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    vkCmdDispatch(commandBuffer, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groups) {
    // Nothing is recorded when the check fails, so the extension function below is not reached.
    if (!commandQueue->device->checkRaytracing("traceRays")) return;
    const VkDeviceAddress base = renderReferenceAddress(shaderBindingTable);
    // The four regions are cut from the same table, so its address is looked up once. Only ray
    // generation passes true, since Vulkan requires that region to be one record, with its size
    // equal to its stride.
    auto region = [&](const RenderShaderBindingGroupInfo& group, bool rayGenGroup) {
        const RenderTraceRaysRegion native = traceRaysRegion(base, group, rayGenGroup);
        return VkStridedDeviceAddressRegionKHR{native.address, native.stride, native.size};
    };
    const VkStridedDeviceAddressRegionKHR rayGen = region(groups.rayGen, true);
    const VkStridedDeviceAddressRegionKHR miss = region(groups.miss, false);
    const VkStridedDeviceAddressRegionKHR hitGroup = region(groups.hitGroup, false);
    const VkStridedDeviceAddressRegionKHR callable = region(groups.callable, false);
    vkCmdTraceRaysKHR(commandBuffer, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // Must come before the draw, which is valid only inside a render pass. A barrier or copy
    // recorded since the last draw will have closed the pass.
    openRenderPass();
    vkCmdDraw(commandBuffer, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    openRenderPass();
    vkCmdDrawIndexed(commandBuffer, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// ---------------------------------------------------------------------------------------------
// Bindings
// ---------------------------------------------------------------------------------------------

void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    // Vulkan keeps a separate binding for each of the three bind points, so binding a compute
    // pipeline leaves the current graphics pipeline in place.
    switch (vulkanPipeline->type) {
    case VulkanPipeline::Type::Compute:
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Graphics:
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Raytracing:
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->vk);
        break;
    default: break;
    }
}

void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags bindPointStages,
                                      uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    // A push without a layout or with an unknown range index is dropped silently. The matching
    // layout setter must therefore run before the push in each recording.
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) return;
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // Never past the range: a push spilling out of it would overwrite the neighbouring range.
    const RenderPushConstantWrite write = clampPushConstantWrite(range.size, offset, size);
    if (write.size == 0) return;
    // The write offset counts from the start of the range and Vulkan counts from the start of the
    // push constant block, so the two are added: offset 4 in a range that begins at 64 lands at
    // 68. The data pointer skips any leading bytes the clamp cut off. The stage mask keeps only
    // the range's stages that belong to this bind point.
    vkCmdPushConstants(commandBuffer, layout->vk, range.stageFlags & bindPointStages, range.offset + write.offset,
                       write.size, static_cast<const uint8_t*>(data) + write.dataOffset);
}

void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    // A null set leaves whatever is bound at this index in place; it does not unbind it.
    if (layout == nullptr || descriptorSet == nullptr) return;
    const VkDescriptorSet set = static_cast<const VulkanDescriptorSet*>(descriptorSet)->vk;
    // Binds a single set with no dynamic offsets. The layout used here must be compatible with
    // that of the pipeline that later runs.
    vkCmdBindDescriptorSets(commandBuffer, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    // Only the pointer is kept, so no command is recorded and the layout must stay alive while the
    // list uses it. Each kind of pipeline has its own pointer, which lets compute and graphics
    // layouts be current together.
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                uint32_t size) {
    pushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    // These are the six ray tracing shader stages. They act as a filter in pushConstants, so a
    // range declared for other stages is not written for them here.
    constexpr VkShaderStageFlags raytracingStages =
        VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
        VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    static_assert(raytracingStages == 0x3F00);
    pushConstants(activeRaytracingPipelineLayout, raytracingStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) return;
    const VulkanBuffer* buffer = vulkanBuffer(view->buffer.ref);
    // The view's offset is in bytes from the start of the buffer, and the format decides how wide
    // each index is.
    vkCmdBindIndexBuffer(commandBuffer, buffer != nullptr ? buffer->vk : VK_NULL_HANDLE, view->buffer.offset,
                         toVkIndexType(view->format));
}

void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) return;
    const VulkanDevice* device = commandQueue->device;
    // Handles and offsets go into parallel arrays: entry i describes slot startSlot + i.
    std::vector<VkBuffer>& buffers = threadScratch<VkBuffer, struct VertexBuffersTag>();
    std::vector<VkDeviceSize>& offsets = threadScratch<VkDeviceSize, struct VertexOffsetsTag>();
    for (uint32_t i = 0; i < viewCount; i++) {
        const VulkanBuffer* buffer = vulkanBuffer(views[i].buffer.ref);
        // A null vertex buffer handle is valid only with the null descriptor feature. Without it,
        // an empty view gets the device's null buffer, if there is one, so that its slot still has
        // a real handle.
        if (buffer == nullptr && !device->nullDescriptorSupported && device->nullBuffer != nullptr) {
            buffer = vulkanBuffer(device->nullBuffer.get());
        }
        buffers.push_back(buffer != nullptr ? buffer->vk : VK_NULL_HANDLE);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(commandBuffer, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    auto toNative = [](const RenderViewport& viewport) {
        return VkViewport{viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth,
                          viewport.maxDepth};
    };
    // A single viewport goes through a local variable and leaves the thread's scratch vector
    // alone.
    if (count < 2) {
        const VkViewport viewport = toNative(viewports[0]);
        vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
        return;
    }
    std::vector<VkViewport>& native = threadScratch<VkViewport, struct ViewportsTag>();
    for (uint32_t i = 0; i < count; i++) native.push_back(toNative(viewports[i]));
    vkCmdSetViewport(commandBuffer, 0, count, native.data());
}

void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    // Scissors are clipped against the framebuffer set at this moment, so setFramebuffer should
    // come first; a later change does not clip them again. With no framebuffer there is no real
    // right or bottom limit, but negative left and top values are still raised to 0, as Vulkan
    // requires.
    const int32_t limitWidth = targetFramebuffer != nullptr ? int32_t(targetFramebuffer->width) : INT32_MAX;
    const int32_t limitHeight = targetFramebuffer != nullptr ? int32_t(targetFramebuffer->height) : INT32_MAX;
    auto toNative = [&](const RenderRect& rect) {
        const VulkanClippedRect clipped = clipVulkanRect(rect, limitWidth, limitHeight);
        // The sizes become unsigned, so a negative one must be raised to 0 first: -20 would
        // otherwise turn into a width of over four billion. A zero size is a valid scissor that
        // lets nothing through.
        return VkRect2D{{clipped.x, clipped.y},
                        {uint32_t(std::max(clipped.width, 0)), uint32_t(std::max(clipped.height, 0))}};
    };
    if (count < 2) {
        const VkRect2D scissor = toNative(scissorRects[0]);
        vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
        return;
    }
    std::vector<VkRect2D>& native = threadScratch<VkRect2D, struct ScissorsTag>();
    for (uint32_t i = 0; i < count; i++) native.push_back(toNative(scissorRects[i]));
    vkCmdSetScissor(commandBuffer, 0, count, native.data());
}

void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    // The open pass belongs to the old framebuffer, so it is ended before the pointer changes. The
    // new pass begins at the next draw or clear, not here. Null is accepted and leaves the list
    // with no target.
    closeRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(commandBuffer, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

// ---------------------------------------------------------------------------------------------
// Clears
// ---------------------------------------------------------------------------------------------

static std::vector<VkClearRect>& clearRectangles(const VulkanFramebuffer* framebuffer, const RenderRect* rects,
                                                 uint32_t count) {
    // The result lives in the thread's scratch vector and is valid only until the next call on
    // this thread. A count of 0 means the whole framebuffer. In a 64x64 framebuffer, a rectangle
    // from (-10, 5) to (20, 15) becomes 20x10 at (0, 5).
    std::vector<VkClearRect>& native = threadScratch<VkClearRect, struct ClearRectsTag>();
    const auto width = int32_t(framebuffer->width);
    const auto height = int32_t(framebuffer->height);
    if (count == 0) {
        native.push_back({{{0, 0}, {framebuffer->width, framebuffer->height}}, 0, 1});
        return native;
    }
    for (uint32_t i = 0; i < count; i++) {
        const VulkanClippedRect clipped = clipVulkanRect(rects[i], width, height);
        // Vulkan does not accept clear rectangles of zero width or height, so those outside the
        // framebuffer are left out. The list may end up empty.
        if (clipped.width <= 0 || clipped.height <= 0) continue;
        native.push_back({{{clipped.x, clipped.y}, {uint32_t(clipped.width), uint32_t(clipped.height)}}, 0, 1});
    }
    return native;
}

void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr) return;
    // vkCmdClearAttachments is valid only inside a render pass. It works on the attachments of the
    // current subpass, so attachmentIndex is a position among its colour attachments and not a
    // texture.
    openRenderPass();
    const std::vector<VkClearRect>& rects = clearRectangles(targetFramebuffer, clearRects, clearRectsCount);
    // The command needs at least one rectangle; when all were clipped away there is nothing to
    // clear.
    if (rects.empty()) return;
    VkClearAttachment attachment = {.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT, .colorAttachment = attachmentIndex};
    attachment.clearValue.color = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
    vkCmdClearAttachments(commandBuffer, 1, &attachment, static_cast<uint32_t>(rects.size()), rects.data());
}

void VulkanCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                          const RenderRect* clearRects, uint32_t clearRectsCount) {
    // With neither part selected the aspect mask would be empty, which Vulkan rejects.
    if (targetFramebuffer == nullptr || !(clearDepth || clearStencil)) return;
    openRenderPass();
    const std::vector<VkClearRect>& rects = clearRectangles(targetFramebuffer, clearRects, clearRectsCount);
    if (rects.empty()) return;
    VkClearAttachment attachment = {};
    // One attachment record can clear both parts together. The value of a part that is not
    // selected is ignored, so stencilValue has no effect on a depth-only clear.
    if (clearDepth) attachment.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil) attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    vkCmdClearAttachments(commandBuffer, 1, &attachment, static_cast<uint32_t>(rects.size()), rects.data());
}

// ---------------------------------------------------------------------------------------------
// Copies and resolves
// ---------------------------------------------------------------------------------------------

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    closeRenderPass();
    // Offsets and size are in bytes. If both references name the same buffer, the two regions must
    // not overlap.
    const VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(commandBuffer, vulkanBuffer(srcBuffer.ref)->vk, vulkanBuffer(dstBuffer.ref)->vk, 1, &region);
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    closeRenderPass();
    // The location types choose the native command: a footprint source with a texture destination
    // fills the image from a buffer, the reverse reads it back, and two textures use an image
    // copy. Both ends must already be in a layout fit for copying, as no barrier is recorded here.
    const bool dstIsFootprint = dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;
    const bool srcIsFootprint = srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;
    if (!dstIsFootprint && srcIsFootprint) {
        const VulkanTexture* texture = vulkanTexture(dstLocation.texture);
        const auto& footprint = srcLocation.placedFootprint;
        // The footprint describes both the buffer's rows and the size of the region, while the
        // destination coordinates place it in the image. Row length may exceed width when rows are
        // padded: width 100 with rowWidth 128 skips 28 texels per row.
        const VkBufferImageCopy region = {
            .bufferOffset = footprint.offset,
            .bufferRowLength = vulkanCopyRowTexels(footprint.rowWidth, texture->desc.format),
            .bufferImageHeight = vulkanCopyRowTexels(footprint.height, texture->desc.format),
            .imageSubresource =
                bufferCopyLayers(texture, dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex),
            .imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)},
            .imageExtent = {footprint.width, footprint.height, footprint.depth},
        };
        // Uses the layout stored by the last recorded barrier, so that barrier must have moved the
        // texture to one that allows transfer writes.
        vkCmdCopyBufferToImage(commandBuffer, vulkanBuffer(srcLocation.buffer)->vk, texture->vk,
                               toVkImageLayout(texture->textureLayout), 1, &region);
        return;
    }

    const VulkanTexture* source = vulkanTexture(srcLocation.texture);
    const uint32_t srcMip = srcLocation.subresource.mipLevel;
    VkOffset3D srcOffset = {0, 0, 0};
    // Without a box the copy starts at the origin and takes the whole source mip. A box is given
    // by its edges, with right, bottom and back exclusive: left 16 and right 48 copy 32 texels.
    VkExtent3D extent = mipExtent(source->desc, srcMip);
    if (srcBox != nullptr) {
        srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                  uint32_t(srcBox->back - srcBox->front)};
    }
    const VkImageSubresourceLayers srcSubresource =
        subresourceLayers(source, srcMip, srcLocation.subresource.arrayIndex);

    if (dstIsFootprint && !srcIsFootprint) {
        // Texture to buffer: the footprint says where the texels land; its width, height and
        // depth are those of the copied region.
        const auto& footprint = dstLocation.placedFootprint;
        // A source box takes precedence over the footprint's own size, but the offset and row
        // layout in the buffer still come from the footprint. The buffer must have room for the
        // padded rows.
        const VkBufferImageCopy region = {
            .bufferOffset = footprint.offset,
            .bufferRowLength = vulkanCopyRowTexels(footprint.rowWidth, source->desc.format),
            .bufferImageHeight = vulkanCopyRowTexels(footprint.height, source->desc.format),
            .imageSubresource = bufferCopyLayers(source, srcMip, srcLocation.subresource.arrayIndex),
            .imageOffset = srcOffset,
            .imageExtent = srcBox != nullptr ? extent : VkExtent3D{footprint.width, footprint.height, footprint.depth},
        };
        vkCmdCopyImageToBuffer(commandBuffer, source->vk, toVkImageLayout(source->textureLayout),
                               vulkanBuffer(dstLocation.buffer)->vk, 1, &region);
        return;
    }

    const VulkanTexture* destination = vulkanTexture(dstLocation.texture);
    // The extent is measured in the source mip, so the same region must also fit in the
    // destination mip at the given coordinates.
    const VkImageCopy region = {
        .srcSubresource = srcSubresource,
        .srcOffset = srcOffset,
        .dstSubresource =
            subresourceLayers(destination, dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex),
        .dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)},
        .extent = extent,
    };
    vkCmdCopyImage(commandBuffer, source->vk, toVkImageLayout(source->textureLayout), destination->vk,
                   toVkImageLayout(destination->textureLayout), 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    closeRenderPass();
    const VulkanBuffer* destination = vulkanBuffer(dstBuffer);
    // The size is that of the destination, so the source buffer must be at least as large.
    const VkBufferCopy region = {0, 0, destination->desc.size};
    vkCmdCopyBuffer(commandBuffer, vulkanBuffer(srcBuffer)->vk, destination->vk, 1, &region);
}

void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    closeRenderPass();
    const VulkanTexture* destination = vulkanTexture(dstTexture);
    const VulkanTexture* source = vulkanTexture(srcTexture);
    std::vector<VkImageCopy>& regions = threadScratch<VkImageCopy, struct TextureCopyTag>();
    // One region per destination mip, each at the size that mip has in the destination. The source
    // therefore needs at least as many mips, with matching sizes.
    for (uint32_t mip = 0; mip < destination->desc.mipLevels; mip++) {
        regions.push_back({
            .srcSubresource = subresourceLayers(source, mip, 0),
            .srcOffset = {0, 0, 0},
            .dstSubresource = subresourceLayers(destination, mip, 0),
            .dstOffset = {0, 0, 0},
            .extent = mipExtent(destination->desc, mip),
        });
    }
    vkCmdCopyImage(commandBuffer, source->vk, toVkImageLayout(source->textureLayout), destination->vk,
                   toVkImageLayout(destination->textureLayout), static_cast<uint32_t>(regions.size()), regions.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    // A null rectangle at position (0, 0) selects the whole image.
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    closeRenderPass();
    const VulkanTexture* destination = vulkanTexture(dstTexture);
    const VulkanTexture* source = vulkanTexture(srcTexture);
    std::vector<VkImageResolve>& regions = threadScratch<VkImageResolve, struct ResolveTag>();
    for (uint32_t mip = 0; mip < destination->desc.mipLevels; mip++) {
        const VkExtent3D whole = mipExtent(destination->desc, mip);
        // The rectangle's edges become an offset and a size: (10, 20) to (50, 80) reads 40x60 from
        // (10, 20). The result goes to (dstX, dstY) in the destination, so the two places can
        // differ.
        regions.push_back({
            .srcSubresource = subresourceLayers(source, mip, 0),
            .srcOffset = srcRect != nullptr ? VkOffset3D{srcRect->left, srcRect->top, 0} : VkOffset3D{0, 0, 0},
            .dstSubresource = subresourceLayers(destination, mip, 0),
            .dstOffset = {int32_t(dstX), int32_t(dstY), 0},
            .extent = srcRect != nullptr ? VkExtent3D{uint32_t(srcRect->right - srcRect->left),
                                                      uint32_t(srcRect->bottom - srcRect->top), whole.depth}
                                         : whole,
        });
    }
    // Vulkan resolves from a multisampled source into a single-sampled destination, each in the
    // layout its last barrier stored.
    vkCmdResolveImage(commandBuffer, source->vk, toVkImageLayout(source->textureLayout), destination->vk,
                      toVkImageLayout(destination->textureLayout), static_cast<uint32_t>(regions.size()),
                      regions.data());
}

// ---------------------------------------------------------------------------------------------
// Acceleration structures and queries
// ---------------------------------------------------------------------------------------------

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    if (!commandQueue->device->checkRaytracing("buildBottomLevelAS")) return;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR>& ranges =
        threadScratch<VkAccelerationStructureBuildRangeInfoKHR, struct BuildRangesTag>();
    // Entry i is the triangle count of geometry i, the number vulkanGeometryRecord reports.
    // Offsets stay 0, so each mesh is read from the start of its own buffer addresses.
    for (uint32_t count : buildInfo.primitiveCounts) ranges.push_back({.primitiveCount = count});
    // The build data is read directly as an array of native geometry records, so it must have been
    // filled with those and hold meshCount of them. primitiveCounts needs as many entries, because
    // Vulkan reads one range per geometry. The scratch memory must stay untouched until the build
    // has finished on the GPU.
    const VkAccelerationStructureBuildGeometryInfoKHR info = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR,
        .type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR,
        .flags = vulkanBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace),
        .mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR,
        .dstAccelerationStructure =
            static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->nativeStructure,
        .geometryCount = buildInfo.meshCount,
        .pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data()),
        .scratchData = {.deviceAddress = renderReferenceAddress(scratchBuffer)},
    };
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    vkCmdBuildAccelerationStructuresKHR(commandBuffer, 1, &info, &rangePointer);
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    if (!commandQueue->device->checkRaytracing("buildTopLevelAS")) return;
    // A top-level build takes exactly one geometry, of the instances kind. Its address points to
    // tightly packed 64-byte instance records, so 1000 instances take 64,000 bytes of the buffer.
    const VkAccelerationStructureGeometryKHR geometry = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR,
        .geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR,
        .geometry = {.instances = {.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR,
                                   .data = {.deviceAddress = renderReferenceAddress(instancesBuffer)}}},
    };
    const VkAccelerationStructureBuildGeometryInfoKHR info = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR,
        .type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR,
        .flags = vulkanBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace),
        .mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR,
        .dstAccelerationStructure =
            static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->nativeStructure,
        .geometryCount = 1,
        .pGeometries = &geometry,
        .scratchData = {.deviceAddress = renderReferenceAddress(scratchBuffer)},
    };
    // For an instances geometry, the primitive count is the number of instances.
    const VkAccelerationStructureBuildRangeInfoKHR range = {.primitiveCount = buildInfo.instanceCount};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = &range;
    // Recording only queues the build. A barrier is needed before rays use the structure, and the
    // bottom-level structures it refers to must be built first.
    vkCmdBuildAccelerationStructuresKHR(commandBuffer, 1, &info, &rangePointer);
}

void VulkanCommandList::discardTexture(const RenderTexture*) {}

void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                       uint32_t queryCount) {
    // Queries must be reset before they are written again, so this belongs ahead of writeTimestamp
    // for the same indices.
    vkCmdResetQueryPool(commandBuffer, static_cast<const VulkanQueryPool*>(queryPool)->vk, queryFirstIndex, queryCount);
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    // Bottom of pipe makes the GPU write the time once all earlier commands have completed. The
    // difference between two such queries therefore covers the work recorded between them.
    vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                        static_cast<const VulkanQueryPool*>(queryPool)->vk, queryIndex);
}

} // namespace drenn
