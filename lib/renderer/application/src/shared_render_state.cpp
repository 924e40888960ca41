/*
 * Support for the state shared between the renderer's threads: an address hash and two setters
 * that store values and raise their change flags under one lock, so a reader holding it sees both
 * together.
 */
#include "tolvo/shared_render_state.h"

namespace Tolvo {

// FNV-1a over the four address bytes, lowest first.
size_t AddressHash::operator()(uint32_t address) const {
    uint32_t hash = 2166136261u;
    for (int i = 0; i < 4; i++) {
        hash = (hash ^ ((address >> (8 * i)) & 0xFF)) * 16777619u;
    }
    return hash;
}

SharedRenderState::SharedRenderState() {
    presentAddressMap.max_load_factor(1.0f);
}

void storeSwapChainSize(SharedRenderState &state, uint32_t width, uint32_t height) {
    std::lock_guard lock(state.mutex);
    // An unchanged size must not raise the flag.
    if (state.swapChainWidth == width && state.swapChainHeight.load(std::memory_order_relaxed) == height) {
        return;
    }
    state.swapChainWidth = width;
    state.swapChainHeight.store(height, std::memory_order_relaxed);
    state.swapChainSizeChanged = true;
}

void storeUserConfig(SharedRenderState &state, const UserConfiguration &config, bool resolutionChanged) {
    std::lock_guard lock(state.mutex);
    state.userConfig = config;
    state.userConfigChanged = true;
    state.resolutionChanged = resolutionChanged;
    state.userConfigApplied = false;
}

} // namespace Tolvo
