/*
 * Tracks framebuffers by address and follows their pixels into TMEM, so that a texture load can be
 * served by a copy of a framebuffer region. A load's address range becomes a pixel rectangle in a
 * TileCopyKey, a tile copy id is reserved for it, and a TMEM region records where the data lies.
 * Later loads trim or remove those regions, and a lookup finds the copy behind a tile. Regions
 * outlive a frame and keep their copies from being reused, while the epoch stops a copy from being
 * handed out twice in one frame.
 */
#include "tolvo/framebuffer_manager.h"

#include <algorithm>

#include <xxhash.h>

namespace Tolvo {

// Hashes the raw bytes, padding included, so equal keys hash alike only if any padding matches
// too.
uint64_t TileCopyKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

// A tie goes to the lowest index, and all-zero counts give 0: {2, 5, 5, 1} gives 1.
uint32_t Framebuffer::dominantDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherPatternCounts[i] > ditherPatternCounts[best]) {
            best = i;
        }
    }
    return best;
}

// Looks up or creates the entry, then compares it with the request before overwriting it, which is
// what the two change flags rest on. A new width or siz restarts the height; otherwise it only
// grows within a frame: 200, 240, 220 stays at 240. After resetFrameFlags the next request sets it
// afresh.
Framebuffer &FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    Framebuffer &framebuffer = framebuffers[address];
    framebuffer.widthChanged = framebuffer.width != width;
    framebuffer.sizChanged = framebuffer.siz != siz;
    if (framebuffer.widthChanged || framebuffer.sizChanged) {
        framebuffer.frameHeight = height;
        framebuffer.uploadedHeight = 0;
    } else {
        framebuffer.frameHeight = std::max(framebuffer.frameHeight, height);
    }
    framebuffer.height = framebuffer.frameHeight;
    framebuffer.siz = siz;
    framebuffer.width = width;
    framebuffer.address = address;
    // The end is computed in 64 bits and capped, so a framebuffer near the top of the address
    // space does not wrap round to a small end.
    const uint64_t end = uint64_t(address) + uint64_t(framebuffer.imageRowBytes(width)) * framebuffer.height;
    framebuffer.addressEnd = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
    return framebuffer;
}

Framebuffer *FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it == framebuffers.end() ? nullptr : &it->second;
}

Framebuffer *FramebufferManager::findMostRecentOverlapping(uint32_t start, uint32_t end) {
    Framebuffer *best = nullptr;
    for (auto &[address, framebuffer] : framebuffers) {
        // On equal counters the entry visited later wins.
        if (framebuffer.overlaps(start, end) && (best == nullptr || framebuffer.modificationCounter >= best->modificationCounter)) {
            best = &framebuffer;
        }
    }
    return best;
}

void FramebufferManager::markOverlapping(const Framebuffer &drawn, uint32_t start, uint32_t end) {
    for (auto &[address, framebuffer] : framebuffers) {
        // The drawn framebuffer is recognised by its address in memory, so callers must pass the
        // stored object and not a copy.
        if (&framebuffer != &drawn && framebuffer.overlaps(start, end)) {
            framebuffer.overwritten = true;
        }
    }
}

void FramebufferManager::resetFrameFlags() {
    for (auto &[address, framebuffer] : framebuffers) {
        // Only the running height is cleared; height itself stays usable until the next get.
        framebuffer.frameHeight = 0;
        std::fill(std::begin(framebuffer.ditherPatternCounts), std::end(framebuffer.ditherPatternCounts), 0u);
    }
}

void FramebufferManager::removeFramebuffers(const std::vector<uint32_t> &addresses) {
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

void FramebufferManager::advanceFrame() {
    storage.resetUsage();
    reinterpretCache.clear();
    // Moving the epoch on makes last frame's tile copies candidates for reuse in getTileCopyId.
    tileCopyEpoch++;
}

static uint32_t pixelBytes(uint8_t siz) { return siz <= 1 ? 1 : (siz == 2 ? 2 : 4); }

// Maps the bytes from loadStart up to loadEnd to a pixel rectangle. On failure it returns false
// and leaves key untouched. A zero lineWidth or rowCount means the load does not state it, and it
// is derived from the row size or the byte range.
bool FramebufferManager::computeTileCopyRegion(const Framebuffer &framebuffer, uint32_t loadStart, uint32_t loadEnd, uint32_t lineWidth,
                                               uint32_t rowCount, TileCopyKey &key) const {
    const uint32_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    // A 4-bit framebuffer of width 0 or 1 has no whole row to count in.
    if (rowBytes == 0) {
        return false;
    }
    const uint32_t bytesPerPixel = pixelBytes(framebuffer.siz);
    uint64_t start = loadStart;
    if (start < framebuffer.address) {
        // Skips whole rows, so the column stays aligned with the load. With 640-byte rows and a
        // start 300 bytes too early, one row is skipped and the copy begins 340 bytes into the
        // first row.
        const uint64_t rowsBefore = (uint64_t(framebuffer.address) - start + rowBytes - 1) / rowBytes;
        start += rowsBefore * rowBytes;
    }
    if (start >= framebuffer.addressEnd || start >= loadEnd || (start - framebuffer.address) % bytesPerPixel != 0) {
        return false;
    }
    const uint64_t offset = start - framebuffer.address;
    // For 16-bit pixels and 640-byte rows, offset 1300 is row 2, column 10. A lineWidth of 32 and
    // a rowCount of 16 then give columns 10 to 42 and rows 2 to 18, ends excluded, before
    // clipping.
    const uint64_t firstRow = offset / rowBytes;
    uint64_t column = (offset % rowBytes) / bytesPerPixel;
    uint64_t rowPixels = rowBytes / bytesPerPixel;
    // A byte holds two 4-bit pixels, so values counted in bytes are doubled.
    if (framebuffer.siz == 0) {
        column *= 2;
        rowPixels *= 2;
    }
    const uint64_t covered = std::min(framebuffer.addressEnd, loadEnd) - uint64_t(framebuffer.address);
    const uint64_t fullRows = covered / rowBytes + (covered % rowBytes != 0 ? 1 : 0);
    uint64_t right = lineWidth != 0 ? column + lineWidth : rowPixels;
    uint64_t bottom = 0;
    if (rowCount != 0) {
        bottom = firstRow + rowCount;
    } else {
        const uint64_t rows = std::max<uint64_t>(1, (loadEnd - start) / rowBytes);
        // Bytes that begin inside a row and run over several rows do not form a rectangle.
        if (column != 0 && rows > 1) {
            return false;
        }
        bottom = firstRow + rows;
    }
    right = std::min<uint64_t>(right, framebuffer.width);
    // fullRows counts a partly covered last row, so 1500 bytes in 640-byte rows allow 3.
    bottom = std::min({bottom, uint64_t(framebuffer.height), fullRows});
    if (firstRow >= bottom || column >= right) {
        return false;
    }
    key = TileCopyKey{};
    key.address = framebuffer.address;
    key.siz = framebuffer.siz;
    key.fmt = framebuffer.format;
    key.left = uint32_t(column);
    key.top = uint32_t(firstRow);
    key.right = uint32_t(right);
    key.bottom = uint32_t(bottom);
    key.lineWidth = lineWidth != 0 ? lineWidth : uint32_t(right - column);
    key.ditherPattern = framebuffer.dominantDitherPattern();
    return true;
}

// Sizes round up to multiples of 32, so 33 becomes 64, and only an exact match of the rounded size
// is reused. A copy used in this epoch or still named by a TMEM region is passed over, because its
// contents are still needed.
uint64_t FramebufferManager::getTileCopyId(uint32_t width, uint32_t height) {
    const uint32_t w32 = (width + 31) & ~31u;
    const uint32_t h32 = (height + 31) & ~31u;
    for (auto &[id, tileCopy] : tileCopies) {
        if (tileCopy.epoch == tileCopyEpoch || tileCopy.textureWidth != w32 || tileCopy.textureHeight != h32) {
            continue;
        }
        const bool held = std::any_of(regions.begin(), regions.end(), [&](const TMEMRegion &region) { return region.tileCopyId == id; });
        if (held) {
            continue;
        }
        tileCopy.width = width;
        tileCopy.height = height;
        tileCopy.epoch = tileCopyEpoch;
        return id;
    }
    tileCopyCounter++;
    TileCopy &tileCopy = tileCopies[tileCopyCounter];
    tileCopy.id = tileCopyCounter;
    tileCopy.textureWidth = w32;
    tileCopy.textureHeight = h32;
    tileCopy.width = width;
    tileCopy.height = height;
    tileCopy.epoch = tileCopyEpoch;
    return tileCopyCounter;
}

FramebufferOperation FramebufferManager::makeTileCopy(uint64_t tileCopyId, const TileCopyKey &key) {
    FramebufferOperation operation;
    operation.kind = FramebufferOperation::MakeTileCopy;
    operation.address = key.address;
    operation.tileCopyId = tileCopyId;
    operation.key = key;
    return operation;
}

FramebufferOperation FramebufferManager::makeReinterpretation(uint64_t srcTileCopyId, uint8_t srcSiz, uint8_t srcFmt, uint64_t dstTileCopyId,
                                                              uint8_t dstSiz, uint8_t dstFmt, uint8_t scaleXEnabled, uint8_t scaleYEnabled,
                                                              const int32_t (&texelShift)[2], const int32_t (&texelMask)[2], uint64_t tlutHash,
                                                              uint32_t tlutFormat) {
    FramebufferOperation operation;
    operation.kind = FramebufferOperation::Reinterpret;
    operation.srcTileCopyId = srcTileCopyId;
    operation.srcSiz = srcSiz;
    operation.srcFmt = srcFmt;
    operation.dstTileCopyId = dstTileCopyId;
    operation.dstSiz = dstSiz;
    operation.dstFmt = dstFmt;
    operation.scaleXEnabled = scaleXEnabled;
    operation.scaleYEnabled = scaleYEnabled;
    for (int i = 0; i < 2; i++) {
        operation.texelShift[i] = texelShift[i];
        operation.texelMask[i] = texelMask[i];
    }
    operation.tlutHash = tlutHash;
    operation.tlutFormat = tlutFormat;
    return operation;
}

// Adds one region, or a second one 256 higher for data split over both halves; size is per half.
// Start 16 and size 64 give 16 to 80 and 272 to 336. Older regions are not removed, so discard the
// range first. Only the key's address is set; newRegions returns indices for filling in the rest,
// which hold until regions are removed.
void FramebufferManager::insertTMEMRegion(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask, bool bothHalves,
                                          bool drawnThisFrame, std::vector<size_t> *newRegions) {
    if (newRegions != nullptr) {
        newRegions->clear();
    }
    const uint32_t start = tmemStart & mask;
    for (uint32_t half = 0; half < (bothHalves ? 2u : 1u); half++) {
        TMEMRegion region;
        region.start = start + half * 256;
        region.end = region.start + size;
        region.key.address = address;
        region.drawnThisFrame = drawnThisFrame;
        regions.push_back(region);
        if (newRegions != nullptr) {
            newRegions->push_back(regions.size() - 1);
        }
    }
}

// Removes a range from the recorded regions. The mask must be a power of two less one, as the wrap
// depends on it. With mask 511, start 500 and size 40, the call first handles 500 to 512 and then
// 0 to 28.
void FramebufferManager::discardTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask) {
    const uint32_t limit = mask + 1;
    uint32_t a = tmemStart & mask;
    uint64_t e = uint64_t(a) + size;
    if (e > limit) {
        discardTMEMRange(a, limit - a, mask);
        // The wrapped part stops at the original start, so it never covers the tail a second time.
        e = std::min<uint64_t>(uint64_t(a) + size - limit, a);
        a = 0;
    }
    // Splits append to the vector, and this fixed count keeps the loop and the removal marks to
    // the regions that were there before.
    const size_t count = regions.size();
    std::vector<bool> removed(count, false);
    for (size_t i = 0; i < count; i++) {
        TMEMRegion &region = regions[i];
        if (!(region.start < e && a < region.end)) {
            continue;
        }
        if (region.start >= a && region.end <= e) {
            removed[i] = true;
        } else if (region.start < a) {
            const uint32_t oldEnd = region.end;
            // What remains no longer matches the copied rectangle, so its key is cleared. The copy
            // id and drawn flag stay, which still holds the copy and still reports overlaps.
            region.key = TileCopyKey{};
            region.end = a;
            if (oldEnd > e) {
                TMEMRegion rest;
                rest.start = uint32_t(e);
                rest.end = oldEnd;
                rest.tileCopyId = region.tileCopyId;
                rest.drawnThisFrame = region.drawnThisFrame;
                // Discarding 40 to 60 from 0 to 100 leaves 0 to 40 and 60 to 100. The append can
                // move the vector's storage, so region must not be used after it.
                regions.push_back(rest);
            }
        } else {
            region.key = TileCopyKey{};
            region.start = uint32_t(e);
        }
    }
    size_t index = 0;
    // The counter is captured by reference and follows the elements in order; the bound keeps
    // appended pieces.
    std::erase_if(regions, [&](const TMEMRegion &) {
        const bool drop = index < count && removed[index];
        index++;
        return drop;
    });
}

void FramebufferManager::clearTMEMRegionFlags() {
    for (TMEMRegion &region : regions) {
        region.drawnThisFrame = false;
    }
}

// The first keyed region that covers the whole range decides the result, even if it then turns out
// not to fit. Without one, the result reports only whether data drawn this frame lies in the way.
TMEMRegionLookup FramebufferManager::findTMEMRegion(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz, uint8_t fmt,
                                                    bool checkNearby, uint8_t palette) const {
    const bool rgba32 = fmt == 0 && siz == 3;
    TMEMRegionLookup lookup;
    auto overlapsRange = [](const TMEMRegion &region, uint32_t start, uint32_t end) { return region.start < end && start < region.end; };
    for (const TMEMRegion &region : regions) {
        if (region.drawnThisFrame && overlapsRange(region, tmemStart, tmemEnd)) {
            lookup.drawnOverlap = true;
        }
        if (!region.key.isValid() || region.start > tmemStart || region.end < tmemEnd) {
            continue;
        }
        const TileCopyKey &key = region.key;
        TMEMRegionLookup result;
        if (siz == 2 && key.siz == 2) {
            result.needsReinterpretation = key.fmt != fmt && !(key.fmt == 5 && fmt == 0);
        } else {
            result.needsReinterpretation = key.siz == 1 || key.fmt != fmt;
        }
        uint32_t width = key.right - key.left;
        uint32_t lookupLineWidth = lineWidth;
        // A different texel size is accepted only if both lines span the same bytes. A copy of siz
        // 2 and lineWidth 32 read as siz 1 with lineWidth 64 doubles the width. Any other mismatch
        // ends the search with an empty result, overlap included.
        if (lineWidth != key.lineWidth || siz != key.siz) {
            if (siz < key.siz && uint64_t(lineWidth) == uint64_t(key.lineWidth) << (key.siz - siz)) {
                width <<= key.siz - siz;
            } else if (siz > key.siz && uint64_t(key.lineWidth) == uint64_t(lineWidth) << (siz - key.siz)) {
                width >>= siz - key.siz;
                lookupLineWidth = key.lineWidth >> (siz - key.siz);
            } else {
                return TMEMRegionLookup{};
            }
            result.needsReinterpretation = true;
        }
        if (rgba32) {
            // Such a tile needs its other half from the same copy, exactly 256 higher; half a
            // match is refused.
            const bool upperHalf = std::any_of(regions.begin(), regions.end(), [&](const TMEMRegion &other) {
                return other.tileCopyId == region.tileCopyId && other.start == region.start + 256;
            });
            if (!upperHalf) {
                return TMEMRegionLookup{};
            }
        }
        result.tileCopyId = region.tileCopyId;
        result.width = width;
        result.height = key.bottom - key.top;
        result.lineWidth = lookupLineWidth;
        result.siz = key.siz;
        result.fmt = key.fmt;
        result.drawnOverlap = lookup.drawnOverlap;
        return result;
    }
    // Without a match, drawn data can still matter where the tile's other inputs lie: the second
    // half of a split texel, the upper half, or for siz 0 the 16 entries of its palette. Palette 3
    // checks 304 to 320.
    if (checkNearby && !lookup.drawnOverlap) {
        uint32_t start = 0, end = 0;
        if (rgba32) {
            start = tmemStart + 256;
            end = tmemEnd + 256;
        } else if (siz != 0) {
            start = 256;
            end = 512;
        } else {
            start = 256 + 16 * uint32_t(palette);
            end = 272 + 16 * uint32_t(palette);
        }
        lookup.drawnOverlap = std::any_of(regions.begin(), regions.end(),
                                          [&](const TMEMRegion &region) { return region.drawnThisFrame && overlapsRange(region, start, end); });
    }
    return lookup;
}

} // namespace Tolvo
