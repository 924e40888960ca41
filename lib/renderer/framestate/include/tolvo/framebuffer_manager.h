#pragma once

// Tracks the game's framebuffers by RDRAM address and which TMEM ranges were filled from them.
// This form keeps the records the interpreter's texture-load checks and the closing of
// framebuffer pairs consult; it makes no GPU tile copies.

#include <cstdint>
#include <map>
#include <vector>

namespace Tolvo {

struct Framebuffer {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
    uint32_t height = 0;
    uint8_t format = 0; // 5: used as a depth buffer
    uint64_t modificationCounter = 0;
    // Set by get when the shape differs, and when another framebuffer was drawn over this one's
    // memory; cleared by the pair that reads them.
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    uint32_t ditherPatternCounts[4] = {};

    void clearChangeFlags() { widthChanged = sizChanged = overwritten = false; }
    void addDitherPatternCounts(const uint32_t (&counts)[4]) {
        for (int i = 0; i < 4; i++) {
            ditherPatternCounts[i] += counts[i];
        }
    }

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
    bool drawnThisFrame = true;
};

// What a tile's TMEM span holds. This form makes no tile copies, so width stays 0.
struct TMEMRegionLookup {
    uint64_t tileCopyId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t lineWidth = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    bool needsReinterpretation = false;
    // A region filled from a framebuffer drawn this frame overlaps the span.
    bool drawnOverlap = false;
};

class FramebufferManager {
public:
    // The framebuffer at the address, created when missing; its shape follows the arguments.
    Framebuffer &get(uint32_t address, uint8_t siz, uint16_t width, uint32_t height);
    Framebuffer *find(uint32_t address);
    // Of the framebuffers whose image contains [start, end), the most recently modified.
    Framebuffer *findMostRecentContaining(uint32_t start, uint32_t end);
    uint64_t nextModificationCounter() { return ++modificationCounter; }
    // Sets overwritten on every other framebuffer whose image meets [start, end).
    void markOverlapping(const Framebuffer &framebuffer, uint32_t start, uint32_t end);

    void insertTMEMRegion(uint32_t framebufferAddress, uint32_t tmemStart, uint32_t size, uint32_t mask, bool split, bool inside);
    // Removes the recorded regions that overlap the range, which wraps at mask + 1.
    void discardTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask);
    void clearTMEMRegionFlags();
    TMEMRegionLookup findTMEMRegion(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz, uint8_t fmt, bool checkNearby,
                                    uint8_t palette) const;
    const std::vector<TMEMRegion> &tmemRegions() const { return regions; }

private:
    std::map<uint32_t, Framebuffer> framebuffers;
    std::vector<TMEMRegion> regions;
    uint64_t modificationCounter = 0;
};

} // namespace Tolvo
