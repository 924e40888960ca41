#pragma once

// What the graphics, workload and present threads hand each other between frames. Each user
// takes the named lock and reads or writes the fields directly.

#include "tolvo/configuration.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/render_target.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/user_configuration.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Tolvo {

// Interpolated frames of one workload on their way to the present thread.
struct FramePacingRecord {
    // Shown by the present thread.
    uint32_t presented = 0;
    // Begun by the present thread: it reads a frame's target from here until it counts it shown.
    uint32_t taken = 0;
    // Finished by the workload thread.
    uint32_t ready = 0;
    // Planned for the workload.
    uint32_t total = 0;
    // The workload thread stopped early: no more frames come.
    uint8_t finished = 0;

    // The present thread has begun on the record's frames and not shown all that are ready, so it
    // may be reading a frame target. A record it never began on holds none.
    bool presentPending() const { return taken != 0 && presented < ready; }
};

// FNV-1a over the four bytes of an address.
struct AddressHash {
    size_t operator()(uint32_t address) const;
};

struct SharedRenderState {
    // Guarded by mutex; the bridge reads the height and the rate without it.
    uint32_t swapChainWidth = 0;
    std::atomic<uint32_t> swapChainHeight{0};
    std::atomic<uint32_t> displayRefreshRate{0};
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t targetRate = 0;
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    // Set so that the first workload applies the configuration and builds its targets.
    bool userConfigChanged = true;
    bool resolutionChanged = true;
    bool userConfigApplied = false;
    std::mutex mutex;

    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    std::mutex targetMutex;

    // Written by the workload thread without a lock.
    std::atomic<uint32_t> gameFrameRate{0};
    std::vector<uint32_t> presentAddresses;
    std::unordered_set<uint32_t, AddressHash> presentAddressMap{8};
    // One per interpolated frame; grown under pacingMutex, cleared under targetMutex.
    std::vector<std::unique_ptr<RenderTarget>> frameTargets;
    FramePacingRecord pacing[2];
    // The record of the workload being processed; the workload thread's own.
    uint32_t pacingIndex = 0;
    std::mutex pacingMutex;
    std::condition_variable pacingCondition;
    std::mutex presentTargetMutex;

    // Members go in reverse order: frame targets, then the render-target manager, then the
    // framebuffer manager.
    SharedRenderState();
    SharedRenderState(const SharedRenderState &) = delete;
    SharedRenderState &operator=(const SharedRenderState &) = delete;
};

// The writers' side of the handshakes, each under the state's mutex.
// A new size sets swapChainSizeChanged; the same size again does not.
void storeSwapChainSize(SharedRenderState &state, uint32_t width, uint32_t height);
// A configuration snapshot, applied by the workload thread with its next workload.
void storeUserConfig(SharedRenderState &state, const UserConfiguration &config, bool resolutionChanged);

} // namespace Tolvo
