/*
 * Runs a DXGI flip-model swap chain for one window. The constructor creates the chain and one
 * texture object per back buffer; takeBuffers() and releaseBuffers() attach and detach the native
 * buffers, at creation, around a resize and at destruction. A frame waits on the latency object,
 * acquires the current index, renders and presents. If creation fails, nativeSwapChain stays null,
 * and the methods that use the chain test for that.
 */
#include "d3d12/d3d12_swap_chain.h"

#include "d3d12/d3d12_command_queue.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_interface.h"
#include "d3d12/d3d12_presentation.h"
#include "d3d12/d3d12_texture.h"

#include <dxgi1_6.h>

namespace drenn {

D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue* commandQueue, const RenderSwapChainDesc& desc)
    : windowHandle(desc.window), format(desc.format), textureCount(desc.textureCount),
      enablePresentWait(desc.enablePresentWait), maxFrameLatency(desc.maxFrameLatency), commandQueue(commandQueue),
      nativeFormat(toDXGIFormat(desc.format)) {
    D3D12Device* device = commandQueue->device;
    clientSize(width, height);
    chainFlags = d3d12SwapChainFlags(device->renderInterface->tearingSupported);

    const DXGI_SWAP_CHAIN_DESC1 chainDesc = {
        .Width = width,
        .Height = height,
        .Format = nativeFormat,
        .Stereo = FALSE,
        .SampleDesc = {1, 0},
        .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
        .BufferCount = textureCount,
        .Scaling = DXGI_SCALING_STRETCH,
        .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD,
        .AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED,
        .Flags = chainFlags,
    };
    IDXGIFactory4* factory = device->renderInterface->dxgiFactory;
    IDXGISwapChain1* chain1 = nullptr;
    // In D3D12 the chain is created on a command queue, not on the device, because presents are
    // queued behind that queue's work.
    HRESULT result = factory->CreateSwapChainForHwnd(commandQueue->nativeQueue, hwnd(), &chainDesc, nullptr, nullptr,
                                                     &chain1);
    if (FAILED(result)) {
        printD3D12Failure("CreateSwapChainForHwnd", result);
        return;
    }
    // Stops DXGI from switching to exclusive fullscreen by itself on Alt+Enter.
    result = factory->MakeWindowAssociation(hwnd(), DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(result)) {
        printD3D12Failure("MakeWindowAssociation", result);
        chain1->Release();
        return;
    }
    result = chain1->QueryInterface(IID_PPV_ARGS(&nativeSwapChain));
    // QueryInterface added its own reference on success, so this one is dropped in either case.
    chain1->Release();
    if (FAILED(result)) {
        printD3D12Failure("QueryInterface", result);
        nativeSwapChain = nullptr;
        return;
    }
    nativeSwapChain->SetMaximumFrameLatency(maxFrameLatency);
    waitableObject = nativeSwapChain->GetFrameLatencyWaitableObject();

    // These textures describe the back buffers but allocate nothing. Size and resource are filled
    // in by takeBuffers().
    RenderTextureDesc textureDesc;
    textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    textureDesc.format = format;
    textureDesc.depth = 1;
    textureDesc.mipLevels = 1;
    textureDesc.arraySize = 1;
    textureDesc.multisampling.sampleCount = 1;
    textureDesc.flags = RenderTextureFlag::RENDER_TARGET;
    for (uint32_t i = 0; i < textureCount; i++) textures.push_back(std::make_unique<D3D12Texture>(device, textureDesc));
    takeBuffers();
}

// The buffers go before the chain that owns them. The textures have no allocation, so their
// destructors don't release a resource again.
D3D12SwapChain::~D3D12SwapChain() {
    releaseBuffers();
    if (waitableObject != nullptr) CloseHandle(waitableObject);
    releaseD3D12(nativeSwapChain);
    textures.clear();
}

HWND D3D12SwapChain::hwnd() const {
    return reinterpret_cast<HWND>(win32WindowHandleValue(windowHandle));
}

void D3D12SwapChain::clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const {
    RECT rect = {};
    GetClientRect(hwnd(), &rect);
    clientWidth = uint32_t(rect.right - rect.left);
    clientHeight = uint32_t(rect.bottom - rect.top);
}

// GetBuffer adds a reference that releaseBuffers() must give back. The tracked state and layout
// restart at PRESENT, which is the state of a fresh back buffer, so the first barrier starts from
// the right one.
void D3D12SwapChain::takeBuffers() {
    for (uint32_t i = 0; i < textures.size(); i++) {
        D3D12Texture& texture = *textures[i];
        if (FAILED(nativeSwapChain->GetBuffer(i, IID_PPV_ARGS(&texture.nativeResource)))) texture.nativeResource = nullptr;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.resourceStates = D3D12_RESOURCE_STATE_PRESENT;
        texture.layout = RenderTextureLayout::PRESENT;
    }
}

void D3D12SwapChain::releaseBuffers() {
    for (auto& texture : textures) releaseD3D12(texture->nativeResource);
}

// The index and semaphores are ignored: DXGI presents its current back buffer, in order with the
// work already submitted to the queue.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore**, uint32_t) {
    if (nativeSwapChain == nullptr) return false;
    const D3D12PresentParameters parameters = d3d12PresentParameters(vsyncEnabled, enablePresentWait, chainFlags);
    return SUCCEEDED(nativeSwapChain->Present(parameters.syncInterval, parameters.flags));
}

// Blocks until the chain can accept another frame under maxFrameLatency. Call it once per frame,
// since a successful wait uses up one count of the object.
void D3D12SwapChain::wait() {
    if (waitableObject != nullptr) WaitForSingleObject(waitableObject, INFINITE);
}

// The GPU must have finished with the back buffers before this call, and no other reference to
// them may remain, or ResizeBuffers fails. Nothing here waits for the queue.
bool D3D12SwapChain::resize() {
    if (nativeSwapChain == nullptr) return false;
    clientSize(width, height);
    // A minimized window has an empty client area. The buffers are kept, but the zero size is
    // stored, so isEmpty() holds until a later resize finds a real size.
    if (width == 0 || height == 0) return false;
    releaseBuffers();
    // Zeros and UNKNOWN keep the buffer count and format and take the size from the window. The
    // flags have no such default and must repeat those of creation.
    const HRESULT result = nativeSwapChain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, chainFlags);
    if (FAILED(result)) {
        printD3D12Failure("ResizeBuffers", result);
        return false;
    }
    takeBuffers();
    return true;
}

// Compares the window's present client area with the size stored at creation or by the last
// resize().
bool D3D12SwapChain::needsResize() const {
    uint32_t clientWidth = 0, clientHeight = 0;
    clientSize(clientWidth, clientHeight);
    return nativeSwapChain == nullptr || clientWidth != width || clientHeight != height;
}

void D3D12SwapChain::setVsyncEnabled(bool enabled) { vsyncEnabled = enabled; }
bool D3D12SwapChain::isVsyncEnabled() const { return vsyncEnabled; }
uint32_t D3D12SwapChain::getWidth() const { return width; }
uint32_t D3D12SwapChain::getHeight() const { return height; }

// The pointer stays valid across resizes, which replace the native resource inside the texture and
// not the texture itself.
RenderTexture* D3D12SwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

uint32_t D3D12SwapChain::getTextureCount() const { return textureCount; }

bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (nativeSwapChain == nullptr || textureIndex == nullptr) return false;
    // The semaphore is not signalled: waits on it are already satisfied (d3d12_submission.h).
    *textureIndex = nativeSwapChain->GetCurrentBackBufferIndex();
    return true;
}

RenderWindow D3D12SwapChain::getWindow() const { return windowHandle; }

bool D3D12SwapChain::isEmpty() const { return nativeSwapChain == nullptr || width == 0 || height == 0; }

// No rate is queried; callers get 0.
uint32_t D3D12SwapChain::getRefreshRate() const { return 0; }

} // namespace drenn
