/*
 * Records rendering, compute, copy and ray tracing work into a Direct3D 12 command list. Recording
 * runs from begin to end, and the layout setters must come before the push constants and
 * descriptor sets that depend on them. Some state is only remembered when set and reaches the
 * native list when first needed: topology, stencil reference and sample positions before a draw,
 * descriptor heaps before the first set is bound. The cached values describe what the native list
 * currently holds, so end clears them together. Features that need a newer list interface are
 * skipped when the runtime doesn't offer it.
 */
#include "d3d12/d3d12_command_list.h"

#include "d3d12/d3d12_acceleration_structure.h"
#include "d3d12/d3d12_barrier_states.h"
#include "d3d12/d3d12_buffer.h"
#include "d3d12/d3d12_command_queue.h"
#include "d3d12/d3d12_copy_locations.h"
#include "d3d12/d3d12_descriptor_heap_allocator.h"
#include "d3d12/d3d12_descriptor_set.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_framebuffer.h"
#include "d3d12/d3d12_pipeline.h"
#include "d3d12/d3d12_pipeline_layout.h"
#include "d3d12/d3d12_query_pool.h"
#include "d3d12/d3d12_texture.h"
#include "render_backend_records.h"

#include <algorithm>

namespace drenn {

namespace {

// These empty types only select a threadScratch list. Two lists with the same element type that
// are in use at once need different tags, as the two barrier lists in barriers do.
struct BarrierTag;
struct ViewportTag;
struct ScissorTag;
struct VertexViewTag;
struct SamplePositionTag;

static_assert(sizeof(RenderViewport) == sizeof(D3D12_VIEWPORT));
// nativeRects reinterprets RenderRect arrays as D3D12_RECT without copying, so the layouts must
// agree. This checks the size only; the field order (left, top, right, bottom) has to be kept in
// step by hand.
static_assert(sizeof(RenderRect) == sizeof(D3D12_RECT));

ID3D12Resource* resourceOf(const RenderBuffer* buffer) {
    return buffer != nullptr ? static_cast<const D3D12Buffer*>(buffer)->nativeResource : nullptr;
}

ID3D12Resource* resourceOf(const RenderTexture* texture) {
    return texture != nullptr ? static_cast<const D3D12Texture*>(texture)->nativeResource : nullptr;
}

// The result points into the caller's array and is valid only as long as that is. A count of zero
// gives null, which the clear calls take as the whole view.
const D3D12_RECT* nativeRects(const RenderRect* rects, uint32_t count) {
    return count > 0 ? reinterpret_cast<const D3D12_RECT*>(rects) : nullptr;
}

// Builds one end of a texture copy: either a subresource of a texture or texel data laid out in a
// buffer. A location of another type comes back zeroed, with no resource.
D3D12_TEXTURE_COPY_LOCATION copyLocation(const RenderTextureCopyLocation& location) {
    D3D12_TEXTURE_COPY_LOCATION native = {};
    if (location.type == RenderTextureCopyType::SUBRESOURCE) {
        const auto* texture = static_cast<const D3D12Texture*>(location.texture);
        native.pResource = resourceOf(location.texture);
        native.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // Direct3D 12 numbers the mips of one array layer before moving to the next, so the index
        // needs the texture's mip count. With 5 mip levels, mip 2 of layer 1 is 1 * 5 + 2 = 7.
        native.SubresourceIndex = d3d12SubresourceIndex(location.subresource.mipLevel, location.subresource.arrayIndex,
                                                        texture != nullptr ? texture->desc.mipLevels : 1);
    } else if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const auto& footprint = location.placedFootprint;
        native.pResource = resourceOf(location.buffer);
        native.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        // The footprint tells the copy how to read the buffer as an image: its format, size, row
        // width and starting offset.
        native.PlacedFootprint = d3d12PlacedFootprint(footprint.format, footprint.width, footprint.height,
                                                      footprint.depth, footprint.rowWidth, footprint.offset);
    }
    return native;
}

// Turns one shader binding group into an address range inside the table that starts at
// tableAddress. rayGen marks the ray generation group, from which traceRays uses a single record.
D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE rayRegion(uint64_t tableAddress, const RenderShaderBindingGroupInfo& group,
                                                     bool rayGen) {
    const RenderTraceRaysRegion region = traceRaysRegion(tableAddress, group, rayGen);
    return {region.address, region.size, region.stride};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

D3D12CommandList::D3D12CommandList(D3D12CommandQueue* queue) : queue(queue) {
    D3D12_COMMAND_LIST_TYPE type;
    switch (queue->type) {
    case RenderCommandListType::DIRECT: type = D3D12_COMMAND_LIST_TYPE_DIRECT; break;
    case RenderCommandListType::COMPUTE: type = D3D12_COMMAND_LIST_TYPE_COMPUTE; break;
    case RenderCommandListType::COPY: type = D3D12_COMMAND_LIST_TYPE_COPY; break;
    // An unknown queue type leaves the native pointers null, since nothing has been created yet.
    default: return;
    }
    ID3D12Device8* device = queue->device->nativeDevice;
    commandAllocator = createD3D12Object<ID3D12CommandAllocator>("CreateCommandAllocator", [&](ID3D12CommandAllocator** out) {
        return device->CreateCommandAllocator(type, IID_PPV_ARGS(out));
    });
    if (commandAllocator == nullptr) return;
    nativeList = createD3D12Object<ID3D12GraphicsCommandList>("CreateCommandList", [&](ID3D12GraphicsCommandList** out) {
        // No initial pipeline state is given; setPipeline supplies one during recording.
        return device->CreateCommandList(0, type, commandAllocator, nullptr, IID_PPV_ARGS(out));
    });
    if (nativeList == nullptr) return;
    // The newer interfaces are optional. Without nativeList1 custom sample positions and region
    // resolves are skipped, and without nativeList4 ray tracing is. Each successful query adds a
    // reference, which is why the destructor releases the three list pointers separately.
    if (FAILED(nativeList->QueryInterface(IID_PPV_ARGS(&nativeList1)))) nativeList1 = nullptr;
    if (FAILED(nativeList->QueryInterface(IID_PPV_ARGS(&nativeList4)))) nativeList4 = nullptr;
    // Every list starts closed.
    nativeList->Close();
}

D3D12CommandList::~D3D12CommandList() {
    releaseD3D12(nativeList4);
    releaseD3D12(nativeList1);
    releaseD3D12(nativeList);
    // The allocator backs the recorded commands, so it is released after the list interfaces.
    releaseD3D12(commandAllocator);
}

// The GPU must have finished the commands recorded earlier from this allocator, because Reset
// reclaims their memory. The list has to be closed at this point, which the constructor and end
// both ensure.
void D3D12CommandList::begin() {
    commandAllocator->Reset();
    // Resetting the list also returns its bindings and state to the defaults, matching the cached
    // values that end leaves behind.
    nativeList->Reset(commandAllocator, nullptr);
}

void D3D12CommandList::end() {
    // This records a command, so it has to come before Close.
    if (customSamplePositionsSet) resetSamplePositions();
    nativeList->Close();
    // From here the cached state goes back to what a freshly reset list holds: no root signatures,
    // no heaps, undefined topology (0) and stencil reference 0. A value kept from this recording
    // would make the next one skip a call it needs.
    targetFramebuffer = nullptr;
    targetSamplePositionsSet = false;
    customSamplePositionsSet = false;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    descriptorHeapsSet = false;
    activeTopology = 0;
    activeStencilReference = 0;
}

// Binds the device's shared view and sampler heaps once per recording. bindDescriptorSet calls
// this first because a descriptor table handle must point into a heap that is currently set.
// Binding on demand keeps the call out of lists that use no descriptor sets.
void D3D12CommandList::checkDescriptorHeaps() {
    if (descriptorHeapsSet) return;
    D3D12Device* device = queue->device;
    ID3D12DescriptorHeap* heaps[] = {device->viewHeap->nativeHeap, device->samplerHeap->nativeHeap};
    nativeList->SetDescriptorHeaps(2, heaps);
    descriptorHeapsSet = true;
}

// ---------------------------------------------------------------------------------------------
// Barriers and sample positions
// ---------------------------------------------------------------------------------------------

void D3D12CommandList::barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                                const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) {
    // The queue type goes to appendD3D12Barrier with each resource, and it also turns off the
    // sample position path below.
    const bool copyQueue = queue->type == RenderCommandListType::COPY;
    // Barriers gather here and are recorded in one ResourceBarrier call at the end, which is
    // cheaper than one call per resource.
    auto& collected = threadScratch<D3D12_RESOURCE_BARRIER, BarrierTag>();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<D3D12Buffer*>(bufferBarriers[i].buffer);
        if (buffer == nullptr) continue;
        const uint32_t flags = buffer->desc.flags;
        // The target state comes from the pipeline stages, the buffer's creation flags and the
        // requested access together.
        const auto target = d3d12BufferBarrierState(stages, flags, bufferBarriers[i].accessBits);
        // Acceleration structure buffers count as unordered access because builds write them that
        // way, even if the write flag is absent.
        const bool unorderedAccess = flags & (RenderBufferFlag::UNORDERED_ACCESS_WRITE | RenderBufferFlag::ACCELERATION_STRUCTURE);
        appendD3D12Barrier(collected, buffer->nativeResource, buffer->resourceStates, target, unorderedAccess, copyQueue);
    }
    bool positionsChanged = false;
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<D3D12Texture*>(textureBarriers[i].texture);
        if (texture == nullptr) continue;
        const uint32_t flags = texture->desc.flags;
        const auto target = d3d12TextureBarrierState(stages, flags, textureBarriers[i].layout);
        const bool unorderedAccess = flags & RenderTextureFlag::UNORDERED_ACCESS;
        // Stored even if no native barrier turns out to be needed, so the texture reports the
        // layout last asked for.
        texture->layout = textureBarriers[i].layout;
        const RenderMultisampling& multisampling = texture->desc.multisampling;
        // Custom positions matter only for a multisampled depth target: with sampleCount 1, or
        // with sample locations disabled, the texture joins the common batch.
        const bool positioned = (flags & RenderTextureFlag::DEPTH_TARGET) && multisampling.sampleCount >= 2 &&
                                multisampling.sampleLocationsEnabled;
        if (positioned && !copyQueue) {
            // A depth transition must see the positions the texture was rendered with.
            auto& alone = threadScratch<D3D12_RESOURCE_BARRIER, SamplePositionTag>();
            // This list uses another tag than collected, which has the same element type and may
            // already hold barriers that must survive.
            appendD3D12Barrier(alone, texture->nativeResource, texture->resourceStates, target, unorderedAccess, false);
            // An empty list means the texture needs no transition, so the sample positions are
            // left alone too.
            if (!alone.empty()) {
                // Positions are list state and can differ between textures, so each such
                // transition is recorded by itself right after its own positions. These barriers
                // therefore come ahead of the whole collected batch, whatever their place in the
                // input.
                applySamplePositions(texture);
                nativeList->ResourceBarrier(UINT(alone.size()), alone.data());
                positionsChanged = true;
            }
            continue;
        }
        appendD3D12Barrier(collected, texture->nativeResource, texture->resourceStates, target, unorderedAccess, copyQueue);
    }
    // Returning to the default positions also clears targetSamplePositionsSet, so the next draw or
    // clear applies the framebuffer's positions again.
    if (positionsChanged && customSamplePositionsSet) resetSamplePositions();
    if (!collected.empty()) nativeList->ResourceBarrier(UINT(collected.size()), collected.data());
}

// Puts the texture's custom sample positions in force, or goes back to the defaults if it has none
// and custom ones are still set. Callers that need the positions for one command only, such as the
// copies, reset them afterwards.
void D3D12CommandList::applySamplePositions(const D3D12Texture* texture) {
    const RenderMultisampling& multisampling = texture->desc.multisampling;
    if (multisampling.sampleLocationsEnabled && nativeList1 != nullptr) {
        auto& positions = threadScratch<D3D12_SAMPLE_POSITION, SamplePositionTag>();
        // Direct3D 12 takes at most 16 positions for a one-pixel pattern, so a larger sample count
        // is cut to 16.
        const uint32_t count = std::min<uint32_t>(multisampling.sampleCount, 16);
        for (uint32_t i = 0; i < count; i++) {
            positions.push_back({multisampling.sampleLocations[i].x, multisampling.sampleLocations[i].y});
        }
        // The second argument is the number of pixels in the pattern: 1 means that every pixel
        // uses the same positions. A 4x texture passes 4 samples for 1 pixel, so 4 entries.
        nativeList1->SetSamplePositions(count, 1, positions.data());
        customSamplePositionsSet = true;
    } else if (customSamplePositionsSet) {
        resetSamplePositions();
    }
}

// Zero counts with a null array restore the standard pattern. Both flags are cleared because the
// framebuffer's positions, if they were in force, have just been dropped.
void D3D12CommandList::resetSamplePositions() {
    if (nativeList1 != nullptr) nativeList1->SetSamplePositions(0, 0, nullptr);
    customSamplePositionsSet = false;
    targetSamplePositionsSet = false;
}

// Applies the depth target's positions at most once until the framebuffer changes or
// resetSamplePositions runs. Draws and clears call it, so setting a framebuffer that is never used
// costs no extra command.
void D3D12CommandList::applyTargetSamplePositions() {
    if (targetSamplePositionsSet || targetFramebuffer == nullptr) return;
    if (targetFramebuffer->depthTarget != nullptr) applySamplePositions(targetFramebuffer->depthTarget);
    // Set last, because applySamplePositions can go through resetSamplePositions, which clears
    // this flag.
    targetSamplePositionsSet = true;
}

// ---------------------------------------------------------------------------------------------
// Dispatch and draws
// ---------------------------------------------------------------------------------------------

void D3D12CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { nativeList->Dispatch(x, y, z); }

// Launches width * height * depth rays. The ray generation, miss, hit group and callable regions
// are addressed relative to one shader binding table buffer. A ray tracing pipeline and its layout
// must have been set first.
void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                                 const RenderShaderBindingGroupsInfo& groups) {
    if (nativeList4 == nullptr) return;
    const uint64_t table = renderReferenceAddress(shaderBindingTable);
    const D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE rayGen = rayRegion(table, groups.rayGen, true);
    D3D12_DISPATCH_RAYS_DESC desc = {};
    // Ray generation is a single record, not a table, so it has a start and a size but no stride.
    desc.RayGenerationShaderRecord = {rayGen.StartAddress, rayGen.SizeInBytes};
    desc.MissShaderTable = rayRegion(table, groups.miss, false);
    desc.HitGroupTable = rayRegion(table, groups.hitGroup, false);
    desc.CallableShaderTable = rayRegion(table, groups.callable, false);
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    nativeList4->DispatchRays(&desc);
}

// Brings the list in line with the active graphics pipeline and framebuffer just before a draw.
// Topology and stencil reference are list state in Direct3D 12, not part of the pipeline object,
// so they are sent here and only when they differ. Switching from one triangle list pipeline to
// another, for example, records no topology call.
void D3D12CommandList::prepareDraw() {
    if (activeGraphicsPipeline != nullptr) {
        if (uint32_t(activeGraphicsPipeline->topology) != activeTopology) {
            nativeList->IASetPrimitiveTopology(activeGraphicsPipeline->topology);
            activeTopology = activeGraphicsPipeline->topology;
        }
        if (activeGraphicsPipeline->stencilReference != activeStencilReference) {
            nativeList->OMSetStencilRef(activeGraphicsPipeline->stencilReference);
            activeStencilReference = activeGraphicsPipeline->stencilReference;
        }
    }
    applyTargetSamplePositions();
}

// The arguments pass through unchanged; prepareDraw must run first because it may record state
// that this draw depends on.
void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                     uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    prepareDraw();
    nativeList->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

// baseVertexLocation is signed and is added to each index read from the index buffer: index 5 with
// a base of -2 fetches vertex 3.
void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    prepareDraw();
    nativeList->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                                     startInstanceLocation);
}

// ---------------------------------------------------------------------------------------------
// Pipelines, layouts, push constants and descriptor sets
// ---------------------------------------------------------------------------------------------

void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* native = static_cast<const D3D12Pipeline*>(pipeline);
    if (native == nullptr) return;
    switch (native->type) {
    case D3D12Pipeline::Type::COMPUTE:
        nativeList->SetPipelineState(static_cast<const D3D12ComputePipeline*>(native)->pipelineState);
        break;
    case D3D12Pipeline::Type::GRAPHICS:
        // Remembered so that prepareDraw can read its topology and stencil reference later. Only
        // the pointer is kept, so the pipeline must stay alive until the draws that use it are
        // recorded.
        activeGraphicsPipeline = static_cast<const D3D12GraphicsPipeline*>(native);
        nativeList->SetPipelineState(activeGraphicsPipeline->pipelineState);
        break;
    case D3D12Pipeline::Type::RAYTRACING:
        // Ray tracing pipelines are state objects and are bound through the newer list interface;
        // without it the call has no effect.
        if (nativeList4 != nullptr) nativeList4->SetPipelineState1(static_cast<const D3D12RaytracingPipeline*>(native)->stateObject);
        break;
    }
}

// Shared by the compute and graphics setters. rangeIndex serves both as the index into the
// layout's ranges and as the root parameter index, so push constant ranges must occupy the first
// root parameters. A missing layout or an index outside the ranges records nothing.
void D3D12CommandList::pushConstants(BindPoint bindPoint, const D3D12PipelineLayout* layout, uint32_t rangeIndex,
                                     const void* data, uint32_t offset, uint32_t size) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) return;
    // Never past the range: the next root parameter follows it.
    const RenderPushConstantWrite write = clampPushConstantWrite(layout->pushConstantRanges[rangeIndex].size, offset, size);
    if (write.size == 0) return;
    // The clamped write says where in the caller's data it starts, so the source pointer moves
    // together with the destination.
    const void* values = static_cast<const uint8_t*>(data) + write.dataOffset;
    if (bindPoint == BindPoint::COMPUTE) {
        // Root constants are counted in 32-bit values, while sizes and offsets here are in bytes.
        // A write of 8 bytes at offset 16 sets 2 values starting at value 4, so both should be
        // multiples of 4.
        nativeList->SetComputeRoot32BitConstants(rangeIndex, write.size / 4, values, write.offset / 4);
    } else {
        nativeList->SetGraphicsRoot32BitConstants(rangeIndex, write.size / 4, values, write.offset / 4);
    }
}

// Binds a descriptor set as up to two root descriptor tables. Direct3D 12 keeps samplers in a heap
// of their own, so a set with both views and samplers needs one table for each. The layout gives
// the root parameter index of either table for setIndex.
void D3D12CommandList::bindDescriptorSet(BindPoint bindPoint, const D3D12PipelineLayout* layout,
                                         RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    if (layout == nullptr || descriptorSet == nullptr || setIndex >= layout->setCount) return;
    checkDescriptorHeaps();
    const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    D3D12Device* device = queue->device;
    // A set whose reservation failed has neither range and is never bound.
    auto bind = [&](uint32_t rootIndex, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
        if (bindPoint == BindPoint::COMPUTE) nativeList->SetComputeRootDescriptorTable(rootIndex, handle);
        else nativeList->SetGraphicsRootDescriptorTable(rootIndex, handle);
    };
    if (set->viewAllocation.count > 0) {
        // The set's descriptors already lie in the shared heap, so binding only passes the GPU
        // handle of the first one and copies nothing.
        bind(layout->setViewRootIndices[setIndex], device->viewHeap->getGPUHandleAt(set->viewAllocation.offset));
    }
    if (set->samplerAllocation.count > 0) {
        bind(layout->setSamplerRootIndices[setIndex], device->samplerHeap->getGPUHandleAt(set->samplerAllocation.offset));
    }
}

// The layout is remembered because later push constants and descriptor sets look up their root
// parameters in it. Changing to a different root signature drops the root arguments bound before,
// so those have to be set again afterwards.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    nativeList->SetComputeRootSignature(activeComputePipelineLayout != nullptr ? activeComputePipelineLayout->rootSignature
                                                                              : nullptr);
}

// Uses the layout set last and records nothing if there is none, so setComputePipelineLayout must
// come first.
void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(BindPoint::COMPUTE, activeComputePipelineLayout, rangeIndex, data, offset, size);
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(BindPoint::COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

// Graphics has its own layout and root arguments, so changing them leaves the compute bindings as
// they were.
void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    nativeList->SetGraphicsRootSignature(
        activeGraphicsPipelineLayout != nullptr ? activeGraphicsPipelineLayout->rootSignature : nullptr);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(BindPoint::GRAPHICS, activeGraphicsPipelineLayout, rangeIndex, data, offset, size);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(BindPoint::GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

// Binds a buffer by GPU address straight into the root signature, without a descriptor heap. Such
// a view carries no size, so the shader must stay within the buffer itself.
void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) {
    const D3D12PipelineLayout* layout = activeGraphicsPipelineLayout;
    if (layout == nullptr || rootDescriptorIndex >= layout->rootDescriptorIndices.size()) return;
    // rootDescriptorIndex counts root descriptors only; the layout maps it to the real root
    // parameter and to the view type that picks the call.
    const auto [rootIndex, type] = layout->rootDescriptorIndices[rootDescriptorIndex];
    const uint64_t address = renderReferenceAddress(bufferReference);
    switch (type) {
    case RenderRootDescriptorType::CONSTANT_BUFFER: nativeList->SetGraphicsRootConstantBufferView(rootIndex, address); break;
    case RenderRootDescriptorType::SHADER_RESOURCE: nativeList->SetGraphicsRootShaderResourceView(rootIndex, address); break;
    case RenderRootDescriptorType::UNORDERED_ACCESS: nativeList->SetGraphicsRootUnorderedAccessView(rootIndex, address); break;
    default: break;
    }
}

// Ray tracing binds through the compute root signature.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    // This replaces activeComputePipelineLayout, so compute and ray tracing work in the same list
    // share one layout, and switching between them means setting it again.
    setComputePipelineLayout(pipelineLayout);
}

// Reads the layout that setRaytracingPipelineLayout stored in the compute slot.
void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    setComputePushConstants(rangeIndex, data, offset, size);
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setComputeDescriptorSet(descriptorSet, setIndex);
}

// ---------------------------------------------------------------------------------------------
// Input assembly, viewports and framebuffers
// ---------------------------------------------------------------------------------------------

void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    // A null view unbinds the index buffer.
    if (view == nullptr) {
        nativeList->IASetIndexBuffer(nullptr);
        return;
    }
    const D3D12_INDEX_BUFFER_VIEW native = {renderReferenceAddress(view->buffer), view->size, toDXGIFormat(view->format)};
    nativeList->IASetIndexBuffer(&native);
}

// Binds viewCount consecutive slots from startSlot. Direct3D 12 keeps the stride in the vertex
// buffer view, so it is looked up in inputSlots, which must hold viewCount entries when given.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot* inputSlots) {
    // A null array unbinds the slots in the range.
    if (views == nullptr) {
        nativeList->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    auto& natives = threadScratch<D3D12_VERTEX_BUFFER_VIEW, VertexViewTag>();
    for (uint32_t i = 0; i < viewCount; i++) {
        uint32_t stride = 0;
        if (inputSlots != nullptr) {
            // Entries are matched by slot index and may come in any order. With startSlot 2 and i
            // 1, the entry whose index is 3 supplies the stride; without a match the stride stays
            // 0, which makes every vertex read the same data.
            const RenderInputSlot* slot = std::find_if(inputSlots, inputSlots + viewCount,
                                                       [&](const RenderInputSlot& s) { return s.index == startSlot + i; });
            if (slot != inputSlots + viewCount) stride = slot->stride;
        }
        natives.push_back({renderReferenceAddress(views[i].buffer), views[i].size, stride});
    }
    nativeList->IASetVertexBuffers(startSlot, viewCount, natives.data());
}

// Copies field by field into a scratch list, so the field order of RenderViewport doesn't matter
// here. The call replaces the whole set of viewports, not just the first count of them.
void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    auto& natives = threadScratch<D3D12_VIEWPORT, ViewportTag>();
    for (uint32_t i = 0; i < count; i++) {
        const RenderViewport& v = viewports[i];
        natives.push_back({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth});
    }
    nativeList->RSSetViewports(count, natives.data());
}

void D3D12CommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    // Passes the caller's array straight through. Scissoring is always on in Direct3D 12, so
    // rectangles must be set before drawing for anything to appear.
    nativeList->RSSetScissorRects(count, nativeRects(scissorRects, count));
}

// The pointer is kept for later clears and draws, so the framebuffer must outlive them. Null
// unbinds the colour and depth targets.
void D3D12CommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    targetFramebuffer = static_cast<const D3D12Framebuffer*>(framebuffer);
    // The new depth target may use other sample positions, so the next draw or clear has to apply
    // them.
    targetSamplePositionsSet = false;
    if (targetFramebuffer == nullptr) {
        nativeList->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        return;
    }
    const auto& colors = targetFramebuffer->colorHandles;
    // FALSE says that the colour handles form an array of separate descriptors, not one handle to
    // a contiguous run. A framebuffer with depth only passes zero colours and a null array.
    nativeList->OMSetRenderTargets(UINT(colors.size()), colors.empty() ? nullptr : colors.data(), FALSE,
                                   targetFramebuffer->depthTarget != nullptr ? &targetFramebuffer->depthHandle : nullptr);
}

// The list interfaces used here have no depth bias command; in Direct3D 12 the bias belongs to the
// pipeline state, so the arguments are ignored.
void D3D12CommandList::setDepthBias(float, float, float) {}

// attachmentIndex refers to the current framebuffer's colour targets, and an index outside them
// records nothing. With no rectangles the whole attachment is cleared.
void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                  uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) return;
    applyTargetSamplePositions();
    const float color[4] = {colorValue.r, colorValue.g, colorValue.b, colorValue.a};
    nativeList->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], color, clearRectsCount,
                                      nativeRects(clearRects, clearRectsCount));
}

void D3D12CommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                         const RenderRect* clearRects, uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthTarget == nullptr) return;
    // The clear must use the same sample positions as the draws that follow it on this depth
    // target.
    applyTargetSamplePositions();
    // Depth and stencil can be cleared separately; the aspect whose flag is left out keeps its
    // contents.
    const UINT flags = (clearDepth ? D3D12_CLEAR_FLAG_DEPTH : 0) | (clearStencil ? D3D12_CLEAR_FLAG_STENCIL : 0);
    nativeList->ClearDepthStencilView(targetFramebuffer->depthHandle, D3D12_CLEAR_FLAGS(flags), depthValue,
                                      UINT8(stencilValue), clearRectsCount, nativeRects(clearRects, clearRectsCount));
}

// ---------------------------------------------------------------------------------------------
// Copies and resolves
// ---------------------------------------------------------------------------------------------

void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) {
    nativeList->CopyBufferRegion(resourceOf(dstBuffer.ref), dstBuffer.offset, resourceOf(srcBuffer.ref), srcBuffer.offset,
                                 size);
}

void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    const D3D12_TEXTURE_COPY_LOCATION dst = copyLocation(dstLocation);
    const D3D12_TEXTURE_COPY_LOCATION src = copyLocation(srcLocation);
    // Only the destination's positions are applied. A destination that is a buffer has no texture
    // here, so this is skipped.
    if (dstLocation.texture != nullptr) applySamplePositions(static_cast<const D3D12Texture*>(dstLocation.texture));
    // Right, bottom and back are exclusive: left 0 and right 4 copies 4 texels. A null srcBox
    // copies the whole source subresource.
    const D3D12_BOX box = srcBox != nullptr ? D3D12_BOX{UINT(srcBox->left), UINT(srcBox->top), UINT(srcBox->front),
                                                        UINT(srcBox->right), UINT(srcBox->bottom), UINT(srcBox->back)}
                                            : D3D12_BOX{};
    nativeList->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, srcBox != nullptr ? &box : nullptr);
    // The positions served this copy alone. The reset also makes the next draw apply the
    // framebuffer's own positions again.
    if (customSamplePositionsSet) resetSamplePositions();
}

// Copies the entire resource, so both buffers need the same size; copyBufferRegion handles partial
// copies.
void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    nativeList->CopyResource(resourceOf(dstBuffer), resourceOf(srcBuffer));
}

// Copies every mip and array layer, which requires textures of matching dimensions and compatible
// formats.
void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    if (dstTexture == nullptr || srcTexture == nullptr) return;
    applySamplePositions(static_cast<const D3D12Texture*>(dstTexture));
    nativeList->CopyResource(resourceOf(dstTexture), resourceOf(srcTexture));
    if (customSamplePositionsSet) resetSamplePositions();
}

// Resolves subresource 0, the first mip of the first layer, from the multisampled source into the
// destination. The destination's format decides how samples are interpreted and averaged.
void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    if (dstTexture == nullptr || srcTexture == nullptr) return;
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    applySamplePositions(dst);
    nativeList->ResolveSubresource(dst->nativeResource, 0, resourceOf(srcTexture), 0, toDXGIFormat(dst->desc.format));
    if (customSamplePositionsSet) resetSamplePositions();
}

// Resolves part of a texture, with a choice of how samples combine. It needs nativeList1 and
// records nothing without it.
void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode resolveMode) {
    if (dstTexture == nullptr || srcTexture == nullptr || nativeList1 == nullptr) return;
    const auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    // Modes other than MIN and MAX fall back to averaging.
    D3D12_RESOLVE_MODE mode = D3D12_RESOLVE_MODE_AVERAGE;
    if (resolveMode == RenderResolveMode::MIN) mode = D3D12_RESOLVE_MODE_MIN;
    else if (resolveMode == RenderResolveMode::MAX) mode = D3D12_RESOLVE_MODE_MAX;
    applySamplePositions(dst);
    D3D12_RECT rect = {};
    if (srcRect != nullptr) rect = {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    // A null rectangle resolves the whole source subresource, placed at dstX and dstY.
    nativeList1->ResolveSubresourceRegion(dst->nativeResource, 0, dstX, dstY, resourceOf(srcTexture), 0,
                                          srcRect != nullptr ? &rect : nullptr, toDXGIFormat(dst->desc.format), mode);
    if (customSamplePositionsSet) resetSamplePositions();
}

// ---------------------------------------------------------------------------------------------
// Acceleration structures, discards and queries
// ---------------------------------------------------------------------------------------------

void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                          RenderBufferReference scratchBuffer,
                                          const RenderBottomLevelASBuildInfo& buildInfo) {
    if (nativeList4 == nullptr || dstAccelerationStructure == nullptr) return;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = static_cast<const D3D12AccelerationStructure*>(dstAccelerationStructure)->getAddress();
    desc.Inputs = d3d12BuildInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL, buildInfo.meshCount,
                                   buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    // buildData is raw bytes holding meshCount native geometry descriptions. They are read from
    // CPU memory while the command is recorded, whereas the vertex and index data they point to is
    // read when the GPU runs it.
    desc.Inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    desc.ScratchAccelerationStructureData = renderReferenceAddress(scratchBuffer);
    // The zero count and null pointer mean that no post-build information, such as a compacted
    // size, is requested.
    nativeList4->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                       RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                       const RenderTopLevelASBuildInfo& buildInfo) {
    if (nativeList4 == nullptr || dstAccelerationStructure == nullptr) return;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = static_cast<const D3D12AccelerationStructure*>(dstAccelerationStructure)->getAddress();
    desc.Inputs = d3d12BuildInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL, buildInfo.instanceCount,
                                   buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    // Unlike the geometry descriptions, instances are read from GPU memory, so the buffer must
    // keep its contents until the build has run. The bottom level structures they refer to must be
    // built before this one.
    desc.Inputs.InstanceDescs = renderReferenceAddress(instancesBuffer);
    desc.ScratchAccelerationStructureData = renderReferenceAddress(scratchBuffer);
    nativeList4->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    // The null region discards the whole texture. Its contents are undefined afterwards, so it
    // must be cleared, copied to or fully drawn before being read.
    if (texture != nullptr) nativeList->DiscardResource(resourceOf(texture), nullptr);
}

// Direct3D 12 timestamp queries can be written again without a reset, so nothing is recorded.
void D3D12CommandList::resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) {}

// Writes a GPU timestamp and at once records its copy to the pool's readback buffer. The value can
// be read by the CPU only after the GPU has executed this list.
void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    if (pool == nullptr || pool->queryHeap == nullptr || queryIndex >= pool->results.size()) return;
    // A timestamp has no begin, only an end, which is the moment it samples.
    nativeList->EndQuery(pool->queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    // A timestamp takes 8 bytes, so query 3 lands at byte 24 of the readback buffer.
    nativeList->ResolveQueryData(pool->queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1,
                                 pool->readbackBuffer->nativeResource, uint64_t(queryIndex) * 8);
}

} // namespace drenn
