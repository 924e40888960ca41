#pragma once

// Tracks the game's framebuffers by RDRAM address and which TMEM ranges were filled from them.
// This form keeps the records the interpreter's texture-load checks consult; it makes no GPU
// tile copies.

#include <cstdint>
#include <map>
#include <vector>

namespace Tolvo {

struct Framebuffer {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
    uint32_t height = 0;
    uint64_t modificationCounter = 0;

    uint32_t imageRowBytes() const { return (uint32_t(width) << siz) >> 1; }
    uint32_t imageBytes() const { return imageRowBytes() * height; }
};

// A TMEM range (in 64-bit words) that a load filled from a framebuffer.
struct TMEMRegion {
    uint32_t framebufferAddress = 0;
    uint32_t start = 0;
    uint32_t size = 0;
    uint32_t mask = 511;
    bool split = false;
    bool inside = false;
};

class FramebufferManager {
public:
    // The framebuffer at the address, created when missing; its shape follows the arguments.
    Framebuffer &get(uint32_t address, uint8_t siz, uint16_t width, uint32_t height);
    Framebuffer *find(uint32_t address);
    // Of the framebuffers whose image contains [start, end), the most recently modified.
    Framebuffer *findMostRecentContaining(uint32_t start, uint32_t end);
    uint64_t nextModificationCounter() { return ++modificationCounter; }

    void insertTMEMRegion(uint32_t framebufferAddress, uint32_t tmemStart, uint32_t size, uint32_t mask, bool split, bool inside);
    // Removes the recorded regions that overlap the range, which wraps at mask + 1.
    void discardTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask);
    const std::vector<TMEMRegion> &tmemRegions() const { return regions; }

private:
    std::map<uint32_t, Framebuffer> framebuffers;
    std::vector<TMEMRegion> regions;
    uint64_t modificationCounter = 0;
};

} // namespace Tolvo
