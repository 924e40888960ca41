/*
 * Creates the render target and depth-stencil views of a framebuffer in descriptor slots taken
 * from the device's heaps, and gives the slots back on destruction. The constructor reserves the
 * slots first, then fills each from a texture, or from a texture view where one is given. Two
 * helpers translate texture or view properties into the native view descriptions. The device must
 * outlive the framebuffer, since the destructor returns the slots through it.
 */
#include "d3d12/d3d12_framebuffer.h"

#include "d3d12/d3d12_descriptor_heap_allocator.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_framebuffer_descriptors.h"
#include "d3d12/d3d12_texture.h"

namespace drenn {

namespace {

// Describes one colour attachment. A view supplies format, dimension, mip and slices; without one
// the description covers mip 0 and the texture's full array.
D3D12_RENDER_TARGET_VIEW_DESC renderTargetView(const D3D12Texture& texture, const D3D12TextureView* view) {
    D3D12_RENDER_TARGET_VIEW_DESC desc = {};
    const RenderTextureDesc& textureDesc = texture.desc;
    desc.Format = toDXGIFormat(textureDesc.format);
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipSlice = 0, arrayIndex = 0, arraySize = textureDesc.arraySize;
    if (view != nullptr) {
        desc.Format = toDXGIFormat(view->desc.format);
        dimension = view->dimension;
        mipSlice = view->mipSlice;
        arrayIndex = view->arrayIndex;
        arraySize = view->arraySize;
    } else {
        switch (textureDesc.dimension) {
        case RenderTextureDimension::TEXTURE_1D: dimension = RenderTextureViewDimension::TEXTURE_1D; break;
        case RenderTextureDimension::TEXTURE_2D: dimension = RenderTextureViewDimension::TEXTURE_2D; break;
        case RenderTextureDimension::TEXTURE_3D: dimension = RenderTextureViewDimension::TEXTURE_3D; break;
        default: break;
        }
    }
    // Array and multisample state come from the texture even when a view is given, so a view of
    // one slice in a six-slice texture still uses the array form, with arrayIndex selecting the
    // slice and arraySize 1.
    const bool array = textureDesc.arraySize >= 2;
    const bool multisampled = textureDesc.multisampling.sampleCount >= 2;
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_3D:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
        // The fields are mip, first depth slice and slice count, so only depth slice 0 of the
        // chosen mip is bound.
        desc.Texture3D = {mipSlice, 0, 1};
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        if (!array && multisampled) {
            // The multisampled forms carry no mip field, because multisampled textures have a
            // single mip level. The non-array one has nothing to fill in at all.
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMS;
        } else if (!array) {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
            desc.Texture2D = {mipSlice, 0};
        } else if (multisampled) {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY;
            desc.Texture2DMSArray = {arrayIndex, arraySize};
        } else {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray = {mipSlice, arrayIndex, arraySize, 0};
        }
        break;
    case RenderTextureViewDimension::TEXTURE_1D:
        if (array) {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray = {mipSlice, arrayIndex, arraySize};
        } else {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1D;
            desc.Texture1D = {mipSlice};
        }
        break;
    // An unrecognised dimension leaves ViewDimension at zero, which is
    // D3D12_RTV_DIMENSION_UNKNOWN.
    default: break;
    }
    return desc;
}

// Depth counterpart of renderTargetView with the same fallbacks when view is null. Dimensions
// other than 1D take the 2D branches, as there is no 3D depth-stencil view.
D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilView(const D3D12Texture& texture, const D3D12TextureView* view, bool readOnly) {
    D3D12_DEPTH_STENCIL_VIEW_DESC desc = {};
    const RenderTextureDesc& textureDesc = texture.desc;
    // Two conversions are needed because toDXGIFormat can return a typeless format for depth
    // textures, which a depth-stencil view cannot use.
    desc.Format = toDXGIDepthFormat(toDXGIFormat(view != nullptr ? view->desc.format : textureDesc.format));
    // Read-only depth lets the same texture be sampled by shaders while it is bound for depth
    // testing.
    desc.Flags = readOnly ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    const uint32_t mipSlice = view != nullptr ? view->mipSlice : 0;
    const uint32_t arrayIndex = view != nullptr ? view->arrayIndex : 0;
    const uint32_t arraySize = view != nullptr ? view->arraySize : textureDesc.arraySize;
    const bool oneDimensional = view != nullptr ? view->dimension == RenderTextureViewDimension::TEXTURE_1D
                                                : textureDesc.dimension == RenderTextureDimension::TEXTURE_1D;
    const bool array = textureDesc.arraySize >= 2;
    const bool multisampled = textureDesc.multisampling.sampleCount >= 2;
    if (oneDimensional) {
        if (array) {
            desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray = {mipSlice, arrayIndex, arraySize};
        } else {
            desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1D;
            desc.Texture1D = {mipSlice};
        }
    } else if (!array && multisampled) {
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMS;
    } else if (!array) {
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
        desc.Texture2D = {mipSlice};
    } else if (multisampled) {
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY;
        desc.Texture2DMSArray = {arrayIndex, arraySize};
    } else {
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray = {mipSlice, arrayIndex, arraySize};
    }
    return desc;
}

// Lets callers pass a null array when no attachment has a view; individual elements may be null as
// well.
const D3D12TextureView* viewAt(const RenderTextureView* const* views, uint32_t index) {
    return views != nullptr ? static_cast<const D3D12TextureView*>(views[index]) : nullptr;
}

} // namespace

D3D12Framebuffer::D3D12Framebuffer(D3D12Device* device, const RenderFramebufferDesc& desc) : device(device) {
    // The count is ignored when neither array is given, so a stray count cannot lead to reading a
    // null array.
    const uint32_t colorCount = desc.colorAttachments != nullptr || desc.colorAttachmentViews != nullptr
                                    ? desc.colorAttachmentsCount
                                    : 0;
    const auto* depthView = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
    // A depth view takes precedence over depthAttachment and supplies the texture itself.
    const auto* depthTexture = depthView != nullptr ? depthView->texture
                                                    : static_cast<const D3D12Texture*>(desc.depthAttachment);
    // All slots are reserved before any view is created. On failure the constructor returns with
    // no targets or handles recorded.
    if (!reserveD3D12FramebufferDescriptors(*device->renderTargetHeap->ranges, *device->depthTargetHeap->ranges,
                                            colorCount, depthTexture != nullptr, colorHeapIndices, depthHeapIndex)) {
        return;
    }
    for (uint32_t i = 0; i < colorCount; i++) {
        const D3D12TextureView* view = viewAt(desc.colorAttachmentViews, i);
        const auto* texture = view != nullptr ? view->texture : static_cast<const D3D12Texture*>(desc.colorAttachments[i]);
        const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->renderTargetHeap->getCPUHandleAt(colorHeapIndices[i]);
        // A null attachment gets no view written, but its entries are still appended below, so
        // position i in colorTargets and colorHandles keeps matching attachment i.
        if (texture != nullptr) {
            const D3D12_RENDER_TARGET_VIEW_DESC viewDesc = renderTargetView(*texture, view);
            device->nativeDevice->CreateRenderTargetView(texture->nativeResource, &viewDesc, handle);
            // The first colour attachment sets the framebuffer size; the sizes of later ones are
            // not compared with it.
            if (i == 0) {
                width = texture->desc.width;
                height = texture->desc.height;
            }
        }
        colorTargets.push_back(texture);
        colorHandles.push_back(handle);
    }
    if (depthTexture != nullptr) {
        depthHandle = device->depthTargetHeap->getCPUHandleAt(depthHeapIndex);
        const D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc = depthStencilView(*depthTexture, depthView,
                                                                        desc.depthAttachmentReadOnly);
        device->nativeDevice->CreateDepthStencilView(depthTexture->nativeResource, &viewDesc, depthHandle);
        depthTarget = depthTexture;
        // Depth sets the size only for a depth-only framebuffer, such as a shadow map pass. With
        // colour attachments present the first of them decides.
        if (colorCount == 0) {
            width = depthTexture->desc.width;
            height = depthTexture->desc.height;
        }
    }
}

// Returns only the descriptor slots. The textures are held as plain pointers and are not released
// here.
D3D12Framebuffer::~D3D12Framebuffer() {
    releaseD3D12FramebufferDescriptors(*device->renderTargetHeap->ranges, *device->depthTargetHeap->ranges,
                                       colorHeapIndices, depthHeapIndex);
}

uint32_t D3D12Framebuffer::getWidth() const { return width; }
uint32_t D3D12Framebuffer::getHeight() const { return height; }

} // namespace drenn
