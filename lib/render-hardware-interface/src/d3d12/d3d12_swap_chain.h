/*
 * Declares the window's swap chain and the state its methods share. The native chain, the waitable
 * handle and the textures are owned here, while the command queue is a plain pointer.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_swap_chain.h"

#include <memory>
#include <vector>

struct IDXGISwapChain3;

namespace drenn {

struct D3D12CommandQueue;
struct D3D12Texture;

// A flip-discard chain paced by its frame-latency waitable object.
struct D3D12SwapChain final : RenderSwapChain {
    RenderWindow windowHandle;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool enablePresentWait = false;
    uint32_t maxFrameLatency = 0;
    // Null when creation failed; otherwise released by the destructor.
    IDXGISwapChain3* nativeSwapChain = nullptr;
    // Signalled when a new frame may start; the destructor closes it.
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue* commandQueue = nullptr;
    // One per back buffer, in DXGI's buffer order, so the acquired index selects the right one.
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    DXGI_FORMAT nativeFormat = DXGI_FORMAT_UNKNOWN;
    // Client size at creation or at the last resize(), not the window's live size.
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    // Fixed at creation, then reused by present() and resize().
    uint32_t chainFlags = 0;

    D3D12SwapChain(D3D12CommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~D3D12SwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

private:
    HWND hwnd() const;
    void clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const;
    void takeBuffers();
    void releaseBuffers();
};

} // namespace drenn
