#include "tolvo/framebuffer_manager.h"

#include <algorithm>

namespace Tolvo {

Framebuffer &FramebufferManager::get(uint32_t address, uint8_t siz, uint16_t width, uint32_t height) {
    Framebuffer &framebuffer = framebuffers[address];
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

} // namespace Tolvo
