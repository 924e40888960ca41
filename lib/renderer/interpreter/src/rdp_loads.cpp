#include "tolvo/rdp.h"

#include "tolvo/configuration.h"
#include "tolvo/format_message.h"
#include "tolvo/state.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace Tolvo {

// Quantities shared by the three loads, from the tile descriptor and the texture image. Load
// tile and TLUT coordinates are 10.2 and arrive here in texels; load block ones are texels.
struct LoadGeometry {
    uint32_t rowBytes;
    uint64_t start;
    bool split;
    bool yuv;
    uint32_t mask;      // TMEM wrap in 64-bit words: of a half or of the whole
    uint32_t size;      // TMEM bytes written into: a half or the whole
    uint32_t step;      // TMEM bytes per RDRAM word
    uint32_t tmemStart; // first TMEM byte
};

static LoadGeometry loadGeometry(const TileDescriptor &tile, const TextureImage &image, uint32_t uls, uint32_t ult) {
    LoadGeometry g;
    g.rowBytes = (uint32_t(image.width) << image.siz) >> 1;
    g.start = ((uint64_t(uls) << image.siz) >> 1) + image.address + uint64_t(g.rowBytes) * ult;
    g.split = splitsTMEM(tile);
    g.yuv = isYUV16(tile);
    g.mask = g.split ? 255 : 511;
    g.size = g.split ? 2048 : 4096;
    g.step = g.split ? 4 : 8;
    g.tmemStart = (uint32_t(tile.tmem) * 8) & (g.size - 8);
    return g;
}

static uint32_t wordsPerRow(const TileDescriptor &tile, uint32_t uls, uint32_t lrs) {
    return ((lrs - uls) >> (4 - std::min<uint32_t>(tile.siz, 3))) + 1;
}

// Rows that a later row of the same load overwrites need not be copied; returns how many
// leading rows to skip. TMEM sizes are powers of two, so rows repeat their start after an even
// period of the pitch, with the same parity: at most one period of rows is kept. A pitch that
// wraps onto the start keeps the last row (the last two when rows end inside a 64-bit word,
// where the parity exchange changes which bytes a row covers). Contiguous rows of whole words
// keep the last rows that together span all of TMEM.
static uint32_t skippedRows(uint32_t rows, uint32_t rowData, uint32_t pitch, uint32_t size) {
    const bool wholeWords = rowData % 8 == 0;
    pitch %= size;
    uint32_t kept;
    if (pitch == 0) {
        kept = wholeWords ? 1 : 2;
    }
    else {
        kept = size / std::gcd(pitch, size);
        if (wholeWords && rowData >= pitch) {
            kept = std::min(kept, rowData >= size ? 1 : (size - rowData + pitch - 1) / pitch + 1);
        }
    }
    return rows > kept ? rows - kept : 0;
}

// A row longer than TMEM wraps onto itself: only its last size / step units are kept.
static uint32_t skippedUnits(uint32_t units, uint32_t step, uint32_t size) {
    const uint32_t fit = size / step;
    return units > fit ? units - fit : 0;
}

// Walks the rows of a tile or palette load with each row's TMEM start, RDRAM address and parity
// (odd rows have their 32-bit halves exchanged), leaving out the rows wrap-around overwrites.
template <typename CopyRow>
static void forEachRow(const LoadGeometry &g, uint32_t rows, uint32_t rowData, uint32_t pitch, CopyRow copyRow) {
    const uint32_t skip = skippedRows(rows, rowData, pitch, g.size);
    uint32_t rowStart = uint32_t((g.tmemStart + uint64_t(skip) * pitch) % g.size);
    uint64_t address = g.start + uint64_t(skip) * g.rowBytes;
    uint32_t parity = (skip & 1) * 4;
    for (uint32_t row = skip; row < rows; row++) {
        copyRow(rowStart, address, parity);
        rowStart = (rowStart + pitch) % g.size;
        address += g.rowBytes;
        parity ^= 4;
    }
}

uint8_t RDP::rdramByte(uint64_t address) const {
    // Console byte order: byte a of guest memory is host byte a XOR 3. Outside committed
    // memory the load reads 0.
    return address < state->rdramSize ? state->rdram[address ^ 3] : 0;
}

void RDP::addLoadMessage(std::string text) {
    Workload &workload = state->currentWorkload();
    const uint32_t number = uint32_t(workload.loadOperations.size());
    workload.messages.push_back(WorkloadMessage{WorkloadMessage::LoadOperation, std::move(text), number});
}

// Checks the load against the framebuffers and records it for the replay at the full sync.
void RDP::recordLoad(LoadOperation::Type type, uint8_t tile) {
    const TileDescriptor &t = tiles[tile];
    switch (type) {
    case LoadOperation::Type::Tile:
        executeLoadTile(t, textureImage, true);
        break;
    case LoadOperation::Type::Block:
        executeLoadBlock(t, textureImage, true);
        break;
    case LoadOperation::Type::TLUT:
        executeLoadTLUT(t, textureImage, true);
        break;
    }
    LoadOperation load;
    load.type = type;
    load.tile = t;
    load.texture = textureImage;
    load.tileIndex = tile;
    load.uls = t.uls;
    load.ult = t.ult;
    load.lrs = t.lrs;
    load.lrt = t.lrt;
    state->currentWorkload().loadOperations.push_back(load);
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

// Loads keep their coordinates in the descriptor, as on the console.
static void storeCoordinates(TileDescriptor &t, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
}

// Tile and block loads whose texture image and tile differ in texel size are reported.
void RDP::warnSizeMismatch(const char *command, uint8_t tile) {
    if (state->userConfig().developerMode && textureImage.siz != tiles[tile].siz) {
        addLoadMessage(formatMessage("Load Operation #%u: RDP::%s called with texture image siz %u and tile descriptor #%u with siz %u. "
                                     "Pixel size mismatch might not work correctly.",
                                     uint32_t(state->currentWorkload().loadOperations.size()), command, uint32_t(textureImage.siz),
                                     uint32_t(tile), uint32_t(tiles[tile].siz)));
    }
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    storeCoordinates(tiles[tile], uls, ult, lrs, lrt);
    if (lrs >= uls) {
        warnSizeMismatch("loadTile", tile);
        recordLoad(LoadOperation::Type::Tile, tile);
    }
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    tile &= 7;
    storeCoordinates(tiles[tile], uls, ult, lrs, dxt);
    if (lrs >= uls && lrs < 2048) {
        warnSizeMismatch("loadBlock", tile);
        recordLoad(LoadOperation::Type::Block, tile);
    }
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    storeCoordinates(tiles[tile], uls, ult, lrs, lrt);
    const uint32_t number = uint32_t(state->currentWorkload().loadOperations.size());
    if (state->userConfig().developerMode && textureImage.siz != 2) {
        addLoadMessage(formatMessage("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs that "
                                     "don't use 16-bit formats might not work correctly.",
                                     number, uint32_t(textureImage.siz)));
    }
    if (state->userConfig().developerMode && tiles[tile].siz != 0) {
        addLoadMessage(formatMessage("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. Loading "
                                     "TLUTs that don't use 4-bit formats as their tile size might not work correctly",
                                     number, uint32_t(tile), uint32_t(tiles[tile].siz)));
    }
    recordLoad(LoadOperation::Type::TLUT, tile);
}

// ---- Copies into TMEM --------------------------------------------------------------------

// Copies the 64-bit RDRAM word at the address to TMEM position a (XOR parity). A split word
// sends bytes 0, 1, 4, 5 (red and green) to the low half and 2, 3, 6, 7 to the same place in the
// high half; a YUV word (U0 Y0 V0 Y1 U1 Y2 V1 Y3) its U and V bytes low and its Y bytes high.
void RDP::copyWord(uint64_t address, uint32_t a, uint32_t parity, const LoadGeometry &g) {
    if (g.split) {
        static constexpr uint32_t rgbaLow[4] = {0, 1, 4, 5};
        static constexpr uint32_t rgbaHigh[4] = {2, 3, 6, 7};
        static constexpr uint32_t yuvLow[4] = {0, 2, 4, 6};
        static constexpr uint32_t yuvHigh[4] = {1, 3, 5, 7};
        const uint32_t *low = g.yuv ? yuvLow : rgbaLow;
        const uint32_t *high = g.yuv ? yuvHigh : rgbaHigh;
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t at = ((a + k) ^ parity) & 0x7FF;
            tmem[at] = rdramByte(address + low[k]);
            tmem[at + 2048] = rdramByte(address + high[k]);
        }
    }
    else {
        for (uint32_t k = 0; k < 8; k++) {
            tmem[((a + k) ^ parity) & 0xFFF] = rdramByte(address + k);
        }
    }
}

// The framebuffer checks of a tile or block load that reads [g.start, end) into span words.
void RDP::checkTextureLoad(uint32_t tmemStart, uint32_t span, const LoadGeometry &g, uint64_t end, uint32_t lineWidth, uint32_t rows) {
    checkImageOverlap(g.start, end);
    state->framebufferManager.discardTMEMRange(tmemStart, span, g.mask);
    checkFramebufferTextureLoad(tmemStart, span, g.mask, g.start, end, lineWidth, rows, g.split, true);
}

void RDP::executeLoadTile(const TileDescriptor &tile, const TextureImage &image, bool checkOnly) {
    const uint32_t uls = tile.uls >> 2, ult = tile.ult >> 2, lrs = tile.lrs >> 2, lrt = tile.lrt >> 2;
    if (lrs < uls || lrt < ult) {
        return;
    }
    const LoadGeometry g = loadGeometry(tile, image, uls, ult);
    const uint32_t words = wordsPerRow(tile, uls, lrs);
    const uint32_t rows = lrt - ult + 1;
    if (checkOnly) {
        const uint64_t end = g.start + uint64_t(g.rowBytes) * (rows - 1) + uint64_t(words) * 8;
        const uint32_t lineWidth = uint32_t(tile.line) << (4 + (g.split ? 1 : 0) - std::min<uint32_t>(tile.siz, 4));
        checkTextureLoad(tile.tmem, (uint32_t(tile.line) * 8 * (rows - 1) + words * g.step) / 8, g, end, lineWidth, rows);
        return;
    }
    const uint32_t firstWord = skippedUnits(words, g.step, g.size);
    forEachRow(g, rows, words * g.step, uint32_t(tile.line) * 8, [&](uint32_t a, uint64_t address, uint32_t parity) {
        a = (a + firstWord * g.step) % g.size;
        for (uint32_t w = firstWord; w < words; w++) {
            copyWord(address + uint64_t(w) * 8, a, parity, g);
            a = (a + g.step) % g.size;
        }
    });
}

void RDP::executeLoadBlock(const TileDescriptor &tile, const TextureImage &image, bool checkOnly) {
    const uint32_t uls = tile.uls, ult = tile.ult, lrs = tile.lrs, dxt = tile.lrt;
    if (lrs < uls) {
        return;
    }
    const LoadGeometry g = loadGeometry(tile, image, uls, ult);
    const uint32_t words = wordsPerRow(tile, uls, lrs);
    if (checkOnly) {
        checkTextureLoad(tile.tmem, words * g.step / 8, g, g.start + uint64_t(words) * 8, 0, 0);
        return;
    }
    uint32_t a = g.tmemStart;
    uint32_t parity = 0;
    uint32_t accumulator = 0;
    for (uint32_t w = 0; w < words; w++) {
        copyWord(g.start + uint64_t(w) * 8, a, parity, g);
        a = (a + g.step) % g.size;
        accumulator += dxt;
        while (accumulator >= 2048) {
            accumulator -= 2048;
            parity ^= 4;
            a = (a + uint32_t(tile.line) * 8) % g.size;
        }
    }
}

void RDP::executeLoadTLUT(const TileDescriptor &tile, const TextureImage &image, bool checkOnly) {
    const uint32_t uls = tile.uls >> 2, ult = tile.ult >> 2, lrs = tile.lrs >> 2, lrt = tile.lrt >> 2;
    if (lrs < uls || lrt < ult) {
        return;
    }
    const LoadGeometry g = loadGeometry(tile, image, uls, ult);
    const uint32_t entries = lrs - uls + 1;
    const uint32_t rows = lrt - ult + 1;
    if (checkOnly) {
        const uint64_t end = g.start + uint64_t(g.rowBytes) * (rows - 1) + uint64_t(entries) * 8;
        checkImageOverlap(g.start, end);
        const uint32_t span = (uint32_t(tile.line) * 32 * (rows - 1) + entries * (g.split ? 1 : 2)) / 8;
        state->framebufferManager.discardTMEMRange(tile.tmem, span, g.mask);
        checkFramebufferTextureLoad(tile.tmem, span, g.mask, g.start, end, 0, 0, g.split, false);
        return;
    }

    const uint32_t firstEntry = skippedUnits(entries, g.step, g.size);
    forEachRow(g, rows, entries * g.step, uint32_t(tile.line) * 32, [&](uint32_t a, uint64_t address, uint32_t parity) {
        a = (a + firstEntry * g.step) % g.size;
        for (uint32_t e = firstEntry; e < entries; e++) {
            const uint8_t first = rdramByte(address + uint64_t(e) * 2);
            const uint8_t second = rdramByte(address + uint64_t(e) * 2 + 1);
            // Each 16-bit entry fills a whole TMEM word, in both halves with split.
            for (uint32_t k = 0; k < g.step; k++) {
                const uint32_t at = ((a + k) ^ parity) % g.size;
                tmem[at] = (k & 1) ? second : first;
                if (g.split) {
                    tmem[at + 2048] = (k & 1) ? second : first;
                }
            }
            a = (a + g.step) % g.size;
        }
    });
}

// ---- Framebuffer checks ------------------------------------------------------------------

static bool rangesOverlap(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd) {
    return aStart < bEnd && bStart < aEnd;
}

void RDP::checkImageOverlap(uint64_t start, uint64_t end) {
    FramebufferPair &pair = state->currentWorkload().currentPair();
    const FixedRect &area = pair.drawColorArea;
    if (area.isEmpty()) {
        return;
    }
    const uint64_t top = uint64_t(std::max(0, area.top(false)));
    const uint64_t bottom = uint64_t(std::max(0, area.bottom(true)));
    const uint64_t rowBytes = (uint64_t(pair.colorWidth) << pair.colorSiz) >> 1;
    uint32_t reason = 0;
    if (rangesOverlap(start, end, pair.colorAddress + top * rowBytes, pair.colorAddress + bottom * rowBytes)) {
        colorImageChanged = true;
        reason = 1;
    }
    else if (pair.depthAddress != 0 && !pair.drawDepthArea.isEmpty()) {
        const uint64_t depthTop = uint64_t(std::max(0, pair.drawDepthArea.top(false)));
        const uint64_t depthBottom = uint64_t(std::max(0, pair.drawDepthArea.bottom(true)));
        const uint64_t depthStart = pair.depthAddress + depthTop * pair.colorWidth * 2;
        if (rangesOverlap(start, end, depthStart, depthStart + (depthBottom - std::min(depthTop, depthBottom)) * pair.colorWidth * 2)) {
            depthImageChanged = true;
            reason = 2;
        }
    }
    if (reason != 0) {
        state->flush();
        state->submitFramebufferPair(reason);
    }
}

bool RDP::checkFramebufferTextureLoad(uint32_t tmemStart, uint32_t tmemSize, uint32_t mask, uint64_t rdramStart, uint64_t rdramEnd,
                                      uint32_t lineWidth, uint32_t rows, bool split, bool makeTileCopy) {
    if (rdramEnd > UINT32_MAX || rdramStart >= rdramEnd) {
        return false;
    }
    FramebufferManager &manager = state->framebufferManager;
    Framebuffer *framebuffer = manager.findMostRecentOverlapping(uint32_t(rdramStart), uint32_t(rdramEnd));
    if (framebuffer == nullptr || !state->emulatorConfig().framebuffer.copyWithGPU) {
        return false;
    }
    TileCopyKey key;
    const bool region = makeTileCopy && manager.computeTileCopyRegion(*framebuffer, uint32_t(rdramStart), uint32_t(rdramEnd), lineWidth, rows, key);
    const uint64_t drawnEnd = uint64_t(framebuffer->address) + uint64_t(framebuffer->imageRowBytes(framebuffer->width)) * framebuffer->frameHeight;
    const bool drawn = rdramStart < drawnEnd && framebuffer->address < rdramEnd;
    const uint32_t size = std::min(tmemSize, 512u);
    if (!region) {
        manager.insertTMEMRegion(framebuffer->address, tmemStart, size, mask, split, drawn);
        return true;
    }
    std::vector<size_t> added;
    manager.insertTMEMRegion(framebuffer->address, tmemStart, size, mask, split, drawn, &added);
    if (framebuffer->tileCopyCacheEpoch != manager.currentTileCopyEpoch() || framebuffer->tileCopyCacheCounter != framebuffer->modificationCounter) {
        framebuffer->tileCopyCache.clear();
        framebuffer->tileCopyCacheEpoch = manager.currentTileCopyEpoch();
        framebuffer->tileCopyCacheCounter = framebuffer->modificationCounter;
    }
    const uint64_t hash = key.hash();
    auto cached = framebuffer->tileCopyCache.find(hash);
    uint64_t id = 0;
    if (cached != framebuffer->tileCopyCache.end()) {
        id = cached->second;
    } else {
        id = manager.getTileCopyId(key.right - key.left, key.bottom - key.top);
        state->framebufferOperations.push_back(FramebufferManager::makeTileCopy(id, key));
        framebuffer->tileCopyCache.emplace(hash, id);
    }
    for (size_t index : added) {
        manager.tmemRegions()[index].key = key;
        manager.tmemRegions()[index].tileCopyId = id;
    }
    return true;
}

bool RDP::checkRectangleFramebufferLoad(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || !state->emulatorConfig().framebuffer.copyWithGPU) {
        return false;
    }
    const TileDescriptor &descriptor = tiles[tile & 7];
    const uint32_t s0 = uls >> 2, t0 = ult >> 2, s1 = lrs >> 2, t1 = lrt >> 2;
    if (t1 < t0) {
        return false;
    }
    const LoadGeometry g = loadGeometry(descriptor, textureImage, s0, t0);
    const uint32_t rows = t1 - t0 + 1;
    const uint64_t end = g.start + uint64_t(g.rowBytes) * (rows - 1) + uint64_t(wordsPerRow(descriptor, s0, s1)) * 8;
    checkImageOverlap(g.start, end);
    if (end > UINT32_MAX) {
        return false;
    }
    Framebuffer *framebuffer = state->framebufferManager.findMostRecentOverlapping(uint32_t(g.start), uint32_t(end));
    if (framebuffer == nullptr) {
        return false;
    }
    const uint32_t shift = splitsTMEM(descriptor) ? 5 : 4;
    const uint32_t lineWidth = uint32_t(descriptor.line) << (shift - std::min<uint32_t>(descriptor.siz, shift));
    TileCopyKey key;
    return state->framebufferManager.computeTileCopyRegion(*framebuffer, uint32_t(g.start), uint32_t(end), lineWidth, rows, key);
}

} // namespace Tolvo
