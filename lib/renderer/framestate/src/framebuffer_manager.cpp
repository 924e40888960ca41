#include "tolvo/framebuffer_manager.h"

#include <algorithm>

namespace Tolvo {

Framebuffer &FramebufferManager::get(uint32_t address, uint8_t siz, uint16_t width, uint32_t height) {
    auto [it, created] = framebuffers.try_emplace(address);
    Framebuffer &framebuffer = it->second;
    if (!created) {
        framebuffer.widthChanged = framebuffer.widthChanged || framebuffer.width != width;
        framebuffer.sizChanged = framebuffer.sizChanged || framebuffer.siz != siz;
    }
    framebuffer.address = address;
    framebuffer.siz = siz;
    framebuffer.width = width;
    framebuffer.height = std::max(framebuffer.height, height);
    return framebuffer;
}

Framebuffer *FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it == framebuffers.end() ? nullptr : &it->second;
}

Framebuffer *FramebufferManager::findMostRecentContaining(uint32_t start, uint32_t end) {
    Framebuffer *best = nullptr;
    for (auto &[address, framebuffer] : framebuffers) {
        const uint64_t imageEnd = uint64_t(address) + framebuffer.imageBytes();
        if (start >= address && end <= imageEnd && (best == nullptr || framebuffer.modificationCounter > best->modificationCounter)) {
            best = &framebuffer;
        }
    }
    return best;
}

void FramebufferManager::insertTMEMRegion(uint32_t framebufferAddress, uint32_t tmemStart, uint32_t size, uint32_t mask, bool split, bool inside) {
    regions.push_back(TMEMRegion{framebufferAddress, tmemStart & mask, std::min(size, mask + 1), mask, split, inside});
}

void FramebufferManager::markOverlapping(const Framebuffer &drawn, uint32_t start, uint32_t end) {
    for (auto &[address, framebuffer] : framebuffers) {
        const uint64_t imageEnd = uint64_t(address) + framebuffer.imageBytes();
        if (&framebuffer != &drawn && address < end && imageEnd > start) {
            framebuffer.overwritten = true;
        }
    }
}

// Whether the word ranges [a, a + aSize) and [b, b + bSize) meet modulo period.
static bool wrappedOverlap(uint32_t a, uint32_t aSize, uint32_t b, uint32_t bSize, uint32_t period) {
    if (aSize == 0 || bSize == 0) {
        return false;
    }
    if (aSize >= period || bSize >= period) {
        return true;
    }
    const uint32_t offset = (b + period - a) % period;
    return offset < aSize || offset + bSize > period;
}

void FramebufferManager::discardTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask) {
    const uint32_t period = mask + 1;
    std::erase_if(regions, [&](const TMEMRegion &region) {
        return wrappedOverlap(tmemStart % period, size, region.start % period, region.size, period);
    });
}

void FramebufferManager::clearTMEMRegionFlags() {
    for (TMEMRegion &region : regions) {
        region.drawnThisFrame = false;
    }
}

// Neighbouring palette and upper-half checks and tile copies come with the tile-copy records.
TMEMRegionLookup FramebufferManager::findTMEMRegion(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t, uint8_t, bool,
                                                    uint8_t) const {
    TMEMRegionLookup lookup;
    lookup.lineWidth = lineWidth;
    const uint32_t period = 512;
    for (const TMEMRegion &region : regions) {
        if (region.drawnThisFrame && wrappedOverlap(tmemStart % period, tmemEnd - tmemStart, region.start % period, region.size, period)) {
            lookup.drawnOverlap = true;
        }
    }
    return lookup;
}

} // namespace Tolvo
