#pragma once

// Tracks the game's framebuffers by RDRAM address, hands out tile-copy ids for framebuffer
// regions loaded as textures, and remembers which TMEM ranges hold framebuffer data.

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace Tolvo {

// A framebuffer region read as a texture. Hashed as its raw bytes.
struct TileCopyKey {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t reserved[2] = {};
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    // Texels per line of the load.
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;

    bool isValid() const { return left < right && top < bottom; }
    uint64_t hash() const;
};
static_assert(sizeof(TileCopyKey) == 32);

struct Framebuffer {
    uint32_t address = 0;
    uint32_t addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    // The largest height drawn this frame, or since the shape last changed.
    uint32_t height = 0;
    uint32_t frameHeight = 0;
    // Rows of the RAM image already on the GPU.
    uint32_t uploadedHeight = 0;
    uint8_t format = 0; // 5: used as a depth buffer
    uint64_t modificationCounter = 0;
    // Bytes the CPU changed and the GPU has not redrawn.
    uint32_t ramChangeBytes = 0;
    // The largest drawn image size seen.
    uint32_t imageBytes = 0;
    uint32_t ditherPatternCounts[4] = {};
    // Tile-copy ids by key hash, valid for one epoch and one modification.
    std::unordered_map<uint64_t, uint64_t> tileCopyCache;
    uint64_t tileCopyCacheEpoch = 0;
    uint64_t tileCopyCacheCounter = 0;
    // Set by get when the shape differs, and when another framebuffer was drawn over this one's
    // memory; cleared by the pair that reads them.
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    bool usedAsDepth = false;

    static uint32_t imageRowBytes(uint32_t width, uint8_t siz) { return (width << siz) >> 1; }
    uint32_t imageRowBytes(uint32_t pixels) const { return imageRowBytes(pixels, siz); }
    bool overlaps(uint32_t start, uint32_t end) const { return start < addressEnd && address < end; }
    // The most used dither pattern, the lowest on a tie.
    uint32_t dominantDitherPattern() const;
    void addDitherPatternCounts(const uint32_t (&counts)[4]) {
        for (int i = 0; i < 4; i++) {
            ditherPatternCounts[i] += counts[i];
        }
    }
    void clearChangeFlags() { widthChanged = sizChanged = overwritten = false; }
};

// Work queued by the graphics thread for the side that records the frame.
struct FramebufferOperation {
    enum Kind : uint32_t { None = 0, CopyRAMImage = 1, MakeTileCopy = 2, Reinterpret = 3 };
    uint32_t kind = None;
    // Kinds 1 and 2: the framebuffer.
    uint32_t address = 0;
    uint64_t storageId = 0;
    uint64_t tileCopyId = 0;
    TileCopyKey key;
};

// A tile copy as the graphics thread knows it: its id and size, for recycling ids.
struct TileCopy {
    uint64_t id = 0;
    // The requested size rounded up to 32.
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t epoch = 0;
};

// A TMEM range [start, end) in 64-bit words filled from a framebuffer.
struct TMEMRegion {
    uint32_t start = 0;
    uint32_t end = 0;
    // Its address is the framebuffer's; the rest is 0 until a tile copy is attached, and all
    // of it once a discard cut the region.
    TileCopyKey key;
    uint64_t tileCopyId = 0;
    bool drawnThisFrame = false;
};

// What a tile's TMEM span holds.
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
    Framebuffer &get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer *find(uint32_t address);
    // Of the framebuffers whose image overlaps [start, end), the most recently drawn.
    Framebuffer *findMostRecentOverlapping(uint32_t start, uint32_t end);
    // Sets overwritten on every other framebuffer whose image overlaps [start, end).
    void markOverlapping(const Framebuffer &framebuffer, uint32_t start, uint32_t end);
    uint64_t nextModificationCounter() { return ++modificationCounter; }
    void resetFrameFlags();
    void removeFramebuffers(const std::vector<uint32_t> &addresses);
    void advanceFrame();

    // The region of the framebuffer a load of [loadStart, loadEnd) reads; false when none.
    bool computeTileCopyRegion(const Framebuffer &framebuffer, uint32_t loadStart, uint32_t loadEnd, uint32_t lineWidth, uint32_t rowCount,
                               TileCopyKey &key) const;
    uint64_t getTileCopyId(uint32_t width, uint32_t height);
    static FramebufferOperation makeTileCopy(uint64_t tileCopyId, const TileCopyKey &key);
    uint64_t currentTileCopyEpoch() const { return tileCopyEpoch; }

    // Appends the region, and its copy 256 words higher with bothHalves; newRegions, when
    // given, receives the indices of the appended regions.
    void insertTMEMRegion(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask, bool bothHalves, bool drawnThisFrame,
                          std::vector<size_t> *newRegions = nullptr);
    // Cuts out the range, which wraps at mask + 1; cut regions keep their tile-copy id.
    void discardTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask);
    void clearTMEMRegionFlags();
    TMEMRegionLookup findTMEMRegion(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz, uint8_t fmt, bool checkNearby,
                                    uint8_t palette) const;
    std::vector<TMEMRegion> &tmemRegions() { return regions; }
    const std::vector<TMEMRegion> &tmemRegions() const { return regions; }
    const std::map<uint64_t, TileCopy> &tileCopyRecords() const { return tileCopies; }

private:
    std::unordered_map<uint32_t, Framebuffer> framebuffers;
    // By id: ids are recycled lowest first.
    std::map<uint64_t, TileCopy> tileCopies;
    uint64_t tileCopyCounter = 0;
    std::unordered_map<uint64_t, uint64_t> reinterpretCache;
    std::vector<TMEMRegion> regions;
    uint64_t tileCopyEpoch = 0;
    uint64_t modificationCounter = 0;
};

} // namespace Tolvo
