/*
 * Fills ranges of the device's shader-visible heaps with the descriptors of one set. The
 * constructor builds a layout from the description and reserves a view range and a sampler range;
 * each setter then turns a descriptor index into a heap slot through locateD3D12Descriptor and
 * writes a native view there. Calls that do not fit the slot mostly return without writing, so the
 * slot keeps its earlier content. Writes reach the heap at once and are not recorded in a command
 * list, so a slot must not be rewritten while submitted work may still read it.
 */
#include "d3d12/d3d12_descriptor_set.h"

#include "d3d12/d3d12_acceleration_structure.h"
#include "d3d12/d3d12_buffer.h"
#include "d3d12/d3d12_descriptor_heap_allocator.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_resource_descs.h"
#include "d3d12/d3d12_sampler.h"
#include "d3d12/d3d12_texture.h"

namespace drenn {

namespace {

using Type = RenderDescriptorRangeType;

// Translates a texture view into its writable native form. Such a view covers a single mip, so
// mipLevels plays no part here.
D3D12_UNORDERED_ACCESS_VIEW_DESC textureUnorderedAccessView(const D3D12TextureView& view) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc = {};
    desc.Format = view.format;
    switch (view.dimension) {
    case RenderTextureViewDimension::TEXTURE_3D:
        desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {view.mipSlice, 0, UINT(-1)};  // every depth slice of the mip
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        // More than one slice selects the array form, which alone carries a first slice and a
        // slice count; the plain form addresses the first slice.
        if (view.arraySize > 1) {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray = {view.mipSlice, view.arrayIndex, view.arraySize, 0};
        } else {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
            desc.Texture2D = {view.mipSlice, 0};
        }
        break;
    case RenderTextureViewDimension::TEXTURE_1D:
        if (view.arraySize > 1) {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray = {view.mipSlice, view.arrayIndex, view.arraySize};
        } else {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
            desc.Texture1D = {view.mipSlice};
        }
        break;
    // A cube dimension would end here with no view dimension set, which is why setTexture turns
    // cube views away before calling.
    default: break;
    }
    return desc;
}

// Translates a texture view into its readable native form, where a range of mips can be visible,
// unlike the writable form.
D3D12_SHADER_RESOURCE_VIEW_DESC textureShaderResourceView(const D3D12TextureView& view) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = view.format;
    // Direct3D 12 needs a valid component mapping in every shader resource view; a zeroed field
    // would not mean the identity mapping.
    desc.Shader4ComponentMapping = view.componentMapping;
    // Taken from the texture and not from the view, because the sample count belongs to the
    // resource and the native view dimension has to agree with it.
    const bool multisampled = view.texture->desc.multisampling.sampleCount >= 2;
    switch (view.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        if (view.arraySize > 1) {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray = {view.mipSlice, view.mipLevels, view.arrayIndex, view.arraySize, 0.0f};
        } else {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
            desc.Texture1D = {view.mipSlice, view.mipLevels, 0.0f};
        }
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        // The multisampled cases come first, since a multisampled texture array also satisfies the
        // plain array test below. Their descriptions carry no mip fields, as multisampled textures
        // have a single mip.
        if (multisampled && view.arraySize > 1) {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY;
            desc.Texture2DMSArray = {view.arrayIndex, view.arraySize};
        } else if (multisampled) {
            // This form has no settings of its own, so only the dimension is written.
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
        } else if (view.arraySize > 1) {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray = {view.mipSlice, view.mipLevels, view.arrayIndex, view.arraySize, 0, 0.0f};
        } else {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            desc.Texture2D = {view.mipSlice, view.mipLevels, 0, 0.0f};
        }
        break;
    case RenderTextureViewDimension::TEXTURE_3D:
        desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {view.mipSlice, view.mipLevels, 0.0f};
        break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // Up to six faces make a single cube; larger views use the array form.
        if (view.arraySize < 7) {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
            desc.TextureCube = {view.mipSlice, view.mipLevels, 0.0f};
        } else {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
            // The native field counts cubes, not faces: an arraySize of 12 gives 2 cubes,
            // beginning at face arrayIndex.
            desc.TextureCubeArray = {view.mipSlice, view.mipLevels, view.arrayIndex, view.arraySize / 6, 0.0f};
        }
        break;
    default: break;
    }
    return desc;
}

} // namespace

D3D12DescriptorSet::D3D12DescriptorSet(D3D12Device* device, const RenderDescriptorSetDesc& desc)
    : device(device), layout(buildD3D12DescriptorSetLayout(desc)) {
    // Reads the layout that the initializer list has just built, and fills in both allocations,
    // one from each heap.
    reserveD3D12DescriptorSet(layout, *device->viewHeap->ranges, *device->samplerHeap->ranges, viewAllocation,
                              samplerAllocation);
}

D3D12DescriptorSet::~D3D12DescriptorSet() {
    // A count of 0 means there is nothing to give back. A released range can be handed to another
    // set, so GPU work that reads this set must have finished by now.
    if (viewAllocation.count > 0) device->viewHeap->release(viewAllocation.offset, viewAllocation.count);
    if (samplerAllocation.count > 0) device->samplerHeap->release(samplerAllocation.offset, samplerAllocation.count);
}

// Writes a constant, formatted, structured or raw buffer view; the type declared for the slot, not
// the arguments, decides which one.
void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView* bufferStructuredView,
                                   const RenderBufferFormattedView* bufferFormattedView) {
    if (buffer == nullptr) return;
    const auto slot = locateD3D12Descriptor(layout, viewAllocation, samplerAllocation, descriptorIndex);
    // A sampler slot's index counts within the other heap, so using it with viewHeap would
    // overwrite an unrelated descriptor.
    if (!slot || slot->inSamplerHeap) return;
    const auto* native = static_cast<const D3D12Buffer*>(buffer);
    ID3D12Device* nativeDevice = device->nativeDevice;
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->viewHeap->getCPUHandleAt(slot->heapIndex);
    // A bufferSize of 0 stands for the size of the whole buffer.
    const uint64_t size = bufferSize != 0 ? bufferSize : native->desc.size;
    const bool readWrite = slot->type == Type::READ_WRITE_FORMATTED_BUFFER ||
                           slot->type == Type::READ_WRITE_STRUCTURED_BUFFER ||
                           slot->type == Type::READ_WRITE_BYTE_ADDRESS_BUFFER;
    // Serves as common storage for the element range of both view kinds; the read-write branch
    // below copies its fields into the unordered-access form.
    D3D12_BUFFER_SRV srv = {};
    // Structured buffers keep this value, because Direct3D 12 requires an unknown format when a
    // stride is given.
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT flags = 0;
    switch (slot->type) {
    case Type::CONSTANT_BUFFER: {
        // Constant buffer views must span a multiple of 256 bytes: a size of 100 becomes 256, and
        // 300 becomes 512.
        const D3D12_CONSTANT_BUFFER_VIEW_DESC view = {native->getDeviceAddress(), UINT(alignD3D12(size, 256))};
        nativeDevice->CreateConstantBufferView(&view, handle);
        return;
    }
    case Type::FORMATTED_BUFFER:
    case Type::READ_WRITE_FORMATTED_BUFFER: {
        // The element format comes only from the formatted view, so without one there is nothing
        // to describe and the slot is left as it was.
        if (bufferFormattedView == nullptr) return;
        const RenderFormat viewFormat = static_cast<const D3D12BufferFormattedView*>(bufferFormattedView)->format;
        const std::optional<UINT> elements = d3d12FormattedBufferElements(size, viewFormat);
        // No element count could be derived from this size and format, so no view is written.
        if (!elements) return;
        format = toDXGIFormat(viewFormat);
        srv.NumElements = *elements;
        break;
    }
    case Type::STRUCTURED_BUFFER:
    case Type::READ_WRITE_STRUCTURED_BUFFER:
        // The stride divides the size below, so a zero stride has to be stopped here.
        if (bufferStructuredView == nullptr || bufferStructuredView->structureByteStride == 0) return;
        srv.FirstElement = bufferStructuredView->firstElement;
        srv.StructureByteStride = bufferStructuredView->structureByteStride;
        // Only whole elements count: 1024 bytes with a stride of 48 give 21 elements, and the last
        // 16 bytes stay out of the view.
        srv.NumElements = UINT(size / bufferStructuredView->structureByteStride);
        break;
    case Type::BYTE_ADDRESS_BUFFER:
    case Type::READ_WRITE_BYTE_ADDRESS_BUFFER:
        // Raw views must use this format and count in 4-byte units, so 1024 bytes become 256
        // elements.
        format = DXGI_FORMAT_R32_TYPELESS;
        flags = 1;  // raw
        srv.NumElements = UINT(size / 4);
        break;
    default: return;
    }
    if (readWrite) {
        D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
        // The fourth field is the counter offset. It stays 0, as the call below passes no counter
        // resource.
        view.Buffer = {srv.FirstElement, srv.NumElements, srv.StructureByteStride, 0,
                       flags ? D3D12_BUFFER_UAV_FLAG_RAW : D3D12_BUFFER_UAV_FLAG_NONE};
        nativeDevice->CreateUnorderedAccessView(native->nativeResource, nullptr, &view, handle);
    } else {
        D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
        view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        // The raw flag is a different enumeration for each view kind, so the neutral flags value
        // is translated separately in each branch.
        srv.Flags = flags ? D3D12_BUFFER_SRV_FLAG_RAW : D3D12_BUFFER_SRV_FLAG_NONE;
        view.Buffer = srv;
        nativeDevice->CreateShaderResourceView(native->nativeResource, &view, handle);
    }
}

// The layout argument is unnamed and unused: a native view does not record the state of its
// texture.
void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    const auto slot = locateD3D12Descriptor(layout, viewAllocation, samplerAllocation, descriptorIndex);
    if (!slot || slot->inSamplerHeap) return;
    ID3D12Device* nativeDevice = device->nativeDevice;
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->viewHeap->getCPUHandleAt(slot->heapIndex);
    const auto* native = static_cast<const D3D12Texture*>(texture);
    const auto* view = static_cast<const D3D12TextureView*>(textureView);
    if (slot->type == Type::READ_WRITE_TEXTURE) {
        // A null texture leaves a writable slot untouched, whereas a readable slot below receives
        // a null descriptor.
        if (native == nullptr) return;
        if (view == nullptr) {
            // Without a description the view takes its format and dimension from the resource and
            // covers the first mip.
            nativeDevice->CreateUnorderedAccessView(native->nativeResource, nullptr, nullptr, handle);
            return;
        }
        // Cube views have no unordered-access form.
        if (view->dimension == RenderTextureViewDimension::TEXTURE_CUBE) return;
        const D3D12_UNORDERED_ACCESS_VIEW_DESC desc = textureUnorderedAccessView(*view);
        nativeDevice->CreateUnorderedAccessView(native->nativeResource, nullptr, &desc, handle);
    } else if (slot->type == Type::TEXTURE) {
        if (native == nullptr) {
            // With no resource to derive them from, a null descriptor must state its format and
            // dimension. Shader reads through it then return zero in place of stale content.
            D3D12_SHADER_RESOURCE_VIEW_DESC nullView = {};
            nullView.Format = DXGI_FORMAT_R32_FLOAT;
            nullView.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            nullView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
            nativeDevice->CreateShaderResourceView(nullptr, &nullView, handle);
        } else if (view == nullptr) {
            // The default view takes the resource's own format and exposes all its mips and
            // slices.
            nativeDevice->CreateShaderResourceView(native->nativeResource, nullptr, handle);
        } else {
            const D3D12_SHADER_RESOURCE_VIEW_DESC desc = textureShaderResourceView(*view);
            nativeDevice->CreateShaderResourceView(native->nativeResource, &desc, handle);
        }
    }
}

void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) return;
    const auto slot = locateD3D12Descriptor(layout, viewAllocation, samplerAllocation, descriptorIndex);
    // The reverse of the test in the other setters: only slots in the sampler heap are accepted
    // here.
    if (!slot || !slot->inSamplerHeap) return;
    // The description is written into the heap itself, so shaders do not go back to the sampler
    // object afterwards.
    device->nativeDevice->CreateSampler(&static_cast<const D3D12Sampler*>(sampler)->samplerDesc,
                                        device->samplerHeap->getCPUHandleAt(slot->heapIndex));
}

// Binds an acceleration structure as a shader resource view in the view heap; a null one leaves
// the slot unchanged.
void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                  const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) return;
    const auto slot = locateD3D12Descriptor(layout, viewAllocation, samplerAllocation, descriptorIndex);
    if (!slot || slot->inSamplerHeap) return;
    D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
    view.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // The structure is named by its GPU address, and Direct3D 12 requires the resource argument to
    // be null for this kind of view.
    view.RaytracingAccelerationStructure.Location =
        static_cast<const D3D12AccelerationStructure*>(accelerationStructure)->getAddress();
    device->nativeDevice->CreateShaderResourceView(nullptr, &view, device->viewHeap->getCPUHandleAt(slot->heapIndex));
}

} // namespace drenn
