#pragma once
#include "drenn/render_descs.h"

namespace drenn {

struct RenderCommandSemaphore;

// Presentable images of one window. The chain owns its textures.
struct RenderSwapChain {
    virtual ~RenderSwapChain() = default;
    // Queues image textureIndex for presentation after the semaphores; false when the API
    // reports failure (an out-of-date chain included).
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                         uint32_t waitSemaphoreCount) = 0;
    // Blocks until at most the chain's maximum frame latency of presents is outstanding.
    // Only for chains made with enablePresentWait on a device that reports presentWait.
    virtual void wait() = 0;
    // Re-reads the window's size and recreates the chain and its textures; false when the
    // window has no area or creation failed.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    // Takes effect at the next resize.
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    // Gets the next image and signals the semaphore when it is ready.
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    // No native chain, or a zero width or height.
    virtual bool isEmpty() const = 0;
    // Refresh rate in Hz of the display, 0 when unknown.
    virtual uint32_t getRefreshRate() const = 0;
};

} // namespace drenn
