/*
 * Caches render targets and the framebuffers built from them, both looked up by a hash of their
 * key. Targets come back as raw pointers while the manager keeps ownership of those it creates,
 * and an override can redirect a key to another target. Framebuffer entries hold on to target
 * pointers, so removeTarget drops them by target rather than by key.
 */
#include "tolvo/render_target_manager.h"

#include <xxhash.h>

namespace Tolvo {

// Hashes the object's raw bytes, so padding, if there is any, has to be equal for equal keys as
// well.
uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

uint64_t RenderFramebufferKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

RenderTarget *RenderTargetManager::get(const RenderTargetKey &key, bool ignoreOverrides) {
    const uint64_t h = key.hash();
    if (!ignoreOverrides) {
        auto found = overrides.find(h);
        if (found != overrides.end()) {
            return found->second;
        }
    }
    std::unique_ptr<RenderTarget> &entry = targets[h];
    if (entry) {
        return entry.get();
    }
    // A target set aside earlier is moved back before a new one is considered; a new one has no
    // textures until resize.
    auto setAside = setAsideTargets.find(h);
    if (setAside != setAsideTargets.end()) {
        entry = std::move(setAside->second);
        setAsideTargets.erase(setAside);
        return entry.get();
    }
    entry = std::make_unique<RenderTarget>(key.address, key.kind, multisampling, usesHDR);
    return entry.get();
}

void RenderTargetManager::setOverride(const RenderTargetKey &key, RenderTarget *target) { overrides[key.hash()] = target; }

void RenderTargetManager::removeOverride(const RenderTargetKey &key) { overrides.erase(key.hash()); }

void RenderTargetManager::destroyAll() {
    targets.clear();
    setAsideTargets.clear();
}

RenderFramebufferEntry &RenderFramebufferManager::get(const RenderFramebufferKey &key, RenderTarget *colorTarget, RenderTarget *depthTarget) {
    RenderFramebufferEntry &entry = entries[key.hash()];
    // Two null targets mark an entry that is not built yet; a built one is returned as it stands
    // and the target arguments are ignored.
    if (entry.colorTarget == nullptr && entry.depthTarget == nullptr) {
        entry.key = key;
        entry.colorTarget = colorTarget;
        entry.depthTarget = depthTarget;
        entry.colorGeneration = colorTarget ? colorTarget->textureGeneration : 0;
        entry.depthGeneration = depthTarget ? depthTarget->textureGeneration : 0;
        const drenn::RenderTexture *color = colorTarget ? colorTarget->texture.get() : nullptr;
        drenn::RenderFramebufferDesc desc;
        desc.colorAttachments = colorTarget ? &color : nullptr;
        desc.colorAttachmentsCount = colorTarget ? 1 : 0;
        desc.depthAttachment = depthTarget ? depthTarget->texture.get() : nullptr;
        entry.framebuffer = device->createFramebuffer(desc);
        if (depthTarget) {
            desc.depthAttachmentReadOnly = true;
            entry.readOnlyDepthFramebuffer = device->createFramebuffer(desc);
        }
    }
    return entry;
}

void RenderFramebufferManager::removeTarget(const RenderTarget *target) {
    std::erase_if(entries, [target](const auto &item) { return item.second.colorTarget == target || item.second.depthTarget == target; });
}

} // namespace Tolvo
