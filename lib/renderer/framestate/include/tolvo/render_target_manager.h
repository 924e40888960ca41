#pragma once

// Registries between the game's framebuffers and their GPU objects: the render targets by key,
// and the framebuffers binding a colour and a depth target, by the pair of keys.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "drenn/drenn.h"
#include "tolvo/render_target.h"

namespace Tolvo {

// Hashed as its raw bytes: field order and widths matter.
struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t kind = 0;

    RenderTargetKey() = default;
    RenderTargetKey(uint32_t address, uint32_t width, uint32_t siz, uint32_t kind) : address(address), width(width), siz(siz), kind(kind) {}
    uint64_t hash() const;
};
static_assert(sizeof(RenderTargetKey) == 16);

class RenderTargetManager {
public:
    // Never null: a new key makes an empty target with the manager's settings.
    RenderTarget *get(const RenderTargetKey &key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey &key, RenderTarget *target);
    void removeOverride(const RenderTargetKey &key);
    // Settings for targets made afterwards.
    void setMultisampling(const drenn::RenderMultisampling &value) { multisampling = value; }
    const drenn::RenderMultisampling &getMultisampling() const { return multisampling; }
    void setUsesHDR(bool value) { usesHDR = value; }
    bool getUsesHDR() const { return usesHDR; }
    uint32_t sampleCount() const { return multisampling.sampleCount; }
    // Destroys every owned target; overrides stay.
    void destroyAll();

private:
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    std::unordered_map<uint64_t, RenderTarget *> overrides;
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> setAsideTargets;
    drenn::RenderMultisampling multisampling{.sampleCount = 1};
    bool usesHDR = false;
};

// Zero-filled before use: every byte takes part in the hash.
struct RenderFramebufferKey {
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    // Non-zero when the colour image was drawn into a target substituted by an override.
    uint32_t discriminator = 0;

    uint64_t hash() const;
};
static_assert(sizeof(RenderFramebufferKey) == 36);

struct RenderFramebufferEntry {
    RenderFramebufferKey key;
    RenderTarget *colorTarget = nullptr;
    RenderTarget *depthTarget = nullptr;
    std::unique_ptr<drenn::RenderFramebuffer> framebuffer;
    // Only with a depth target.
    std::unique_ptr<drenn::RenderFramebuffer> readOnlyDepthFramebuffer;
    uint64_t colorGeneration = 0;
    uint64_t depthGeneration = 0;
};

class RenderFramebufferManager {
public:
    explicit RenderFramebufferManager(drenn::RenderDevice *device) : device(device) {}

    // The cached entry, made on first use. A resized target must be removed before its entries
    // are used again.
    RenderFramebufferEntry &get(const RenderFramebufferKey &key, RenderTarget *colorTarget, RenderTarget *depthTarget);
    void removeTarget(const RenderTarget *target);
    void destroyAll() { entries.clear(); }

private:
    drenn::RenderDevice *device;
    std::unordered_map<uint64_t, RenderFramebufferEntry> entries;
};

} // namespace Tolvo
