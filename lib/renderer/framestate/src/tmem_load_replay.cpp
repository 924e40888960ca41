// The full sync's replay of a pair's texture loads: TMEM is filled again in recording order,
// draw call by draw call, and every sampled tile becomes a texture-cache entry or a reinterpreted
// tile copy.

#include "tolvo/state.h"

#include "tolvo/configuration.h"
#include "tolvo/rdp.h"

#include <xxhash.h>

#include <cstring>

namespace Tolvo {

TextureDumpSource State::dumpSource() const {
    TextureDumpSource source;
    source.rdram = rdram;
    source.rdramSize = rdramSize;
    source.tmem = rdp->tmem;
    source.loadTable = rdp->loadTable;
    source.dumpDirectory = &textureDumpDirectory;
    return source;
}

// The counter belongs to the caller and is not rewound, so a call continues where the previous one
// stopped and a load is executed once. An end beyond the recorded list stops at the list's size.
void State::replayLoads(Workload &workload, uint32_t &loadCounter, uint64_t end) {
    for (; loadCounter < end && loadCounter < workload.loadOperations.size(); loadCounter++) {
        const LoadOperation &load = workload.loadOperations[loadCounter];
        // The table is keyed by the TMEM word a load starts at, so a later load to the same word
        // replaces the earlier record.
        rdp->loadTable[load.tile.tmem % RDP::TMEMWords] = load;
        switch (load.type) {
        case LoadOperation::Type::Tile:
            rdp->executeLoadTile(load.tile, load.texture, false);
            break;
        case LoadOperation::Type::Block:
            rdp->executeLoadBlock(load.tile, load.texture, false);
            break;
        case LoadOperation::Type::TLUT:
            rdp->executeLoadTLUT(load.tile, load.texture, false);
            break;
        }
    }
}

// Both counters run on through the workload's flat lists from one draw call to the next, so draw
// calls have to be visited in recording order.
void State::replayTMEMLoads(Workload &workload, FramebufferPair &pair, uint32_t &loadCounter, uint32_t &tileCounter) {
    const TextureDumpSource source = dumpSource();
    TextureCache *cache = textureCache();
    for (uint32_t p = 0; p < pair.projectionCount; p++) {
        const Projection &projection = pair.projections[p];
        for (uint32_t d = 0; d < projection.drawCallCount; d++) {
            const DrawCall &drawCall = projection.drawCalls[d];
            // Loads come before the draw call's tiles, because a tile must be read from TMEM as
            // these loads leave it. The sum is taken in 64 bits so that it cannot wrap.
            replayLoads(workload, loadCounter, uint64_t(drawCall.loadOperationIndex) + drawCall.loadOperationCount);
            const uint64_t tileEnd = uint64_t(drawCall.rdpTileIndex) + drawCall.rdpTileCount;
            for (; tileCounter < tileEnd && tileCounter < workload.drawCallTiles.size(); tileCounter++) {
                DrawCallTile &tile = workload.drawCallTiles[tileCounter];
                if (!tile.valid) {
                    continue;
                }
                if (!tile.usesTileCopy) {
                    if (cache == nullptr) {
                        // Without a cache the tile keeps its hash, yet the loop goes on so that
                        // later loads and tile copies are still handled.
                        continue;
                    }
                    // Uses are stamped with the frame the workload was begun for.
                    if (tile.textureHash != 0) {
                        // A hash that is already known needs no second look at TMEM; its use is
                        // merely recorded.
                        textureDumper.useTextureHash(source, *cache, workload.frame, tile.sampleWidth, tile.sampleHeight, tile.textureHash);
                    } else if (tile.exceedsTMEM || isYUV16(tile.tile)) {
                        // Raw TMEM, not a decoded image: YUV texels convert with each draw's coefficients.
                        tile.textureHash = textureDumper.loadTMEMSpan(source, tile.tile, *cache, workload.frame, 0, RDP::TMEMBytes,
                                                                      tile.sampleWidth, tile.sampleHeight, int32_t(tile.tlut));
                    } else {
                        tile.textureHash = textureDumper.loadTMEM(source, tile.tile, *cache, workload.frame, tile.sampleWidth,
                                                                  tile.sampleHeight, int32_t(tile.tlut));
                    }
                } else if (tile.reinterpretTileCopy) {
                    reinterpretTileCopy(workload, pair, drawCall, tile);
                }
            }
        }
    }
}

// Swaps the tile's textureHash from the source copy to a copy reinterpreted in another size or
// format. An identical earlier conversion is reused; otherwise a new copy id is taken and the
// conversion is queued to the pair's start operations.
void State::reinterpretTileCopy(Workload &workload, FramebufferPair &pair, const DrawCall &drawCall, DrawCallTile &tile) {
    int32_t texelOffset = 0;
    int32_t texelStep = -1;
    uint8_t scaleXEnabled = 1;
    const uint16_t uls = tile.tile.uls;
    // Horizontal stepping needs a tile narrower than the copy, a dsdx that is a whole multiple of
    // 1024 and a uls on a whole texel. Otherwise offset 0 and mask -1 stay in force.
    if (tile.tile.siz < tile.tileCopySiz && (drawCall.dsdx & 0x3FF) == 0 && (uls & 3) == 0) {
        const int32_t step = drawCall.dsdx >> 10;
        if (step >= 2 && (step & (step - 1)) == 0) {
            // The negative of a power of two is a mask that clears the low bits. With dsdx 4096
            // the step is 4 and the mask -4; a uls of 20 is texel 5, giving offset 5 % 4 = 1.
            texelStep = -step;
            texelOffset = int32_t(uls >> 2) % step;
            // With sizes 2 and 0 the limit is 1 << 2 = 4, so a uls of 16 (texel 4) turns X scaling
            // off while 20 (texel 5) leaves it on.
            if (enhancementConfig().reinterpretationFixULS && (uint32_t(uls) >> 2) <= (1u << (tile.tileCopySiz - tile.tile.siz))) {
                scaleXEnabled = 0;
            }
        }
    }
    uint64_t tlutHash = 0;
    if (tile.tlut != 0 && textureCache() != nullptr) {
        const bool fourBit = tile.tile.siz == 0;
        // Palettes start in the upper half of TMEM, 128 bytes apart for 4-bit tiles: palette 3
        // begins at 2048 + 384 = 2432.
        const uint16_t offset = uint16_t(fourBit ? 2048 + (tile.tile.palette & 15) * 128 : 2048);
        tlutHash = textureDumper.loadTMEMSpan(dumpSource(), tile.tile, *textureCache(), workload.frame, offset, fourBit ? 256 : 2048, 0,
                                              0, 0);
    }
    // Zero filling keeps the unused bytes 19 and 28 to 31 constant, so equal parameters give equal
    // hashes. The key has to be built while textureHash still names the source.
    uint8_t key[32] = {};
    std::memcpy(key, &tile.textureHash, 8);
    std::memcpy(key + 8, &tlutHash, 8);
    key[16] = tile.tileCopySiz;
    key[17] = tile.tileCopyFmt;
    key[18] = scaleXEnabled;
    std::memcpy(key + 20, &texelOffset, 4);
    std::memcpy(key + 24, &texelStep, 4);
    const uint64_t keyHash = XXH3_64bits(key, sizeof(key));
    if (const uint64_t *known = framebufferManager.findReinterpretation(keyHash)) {
        tile.textureHash = *known;
        return;
    }
    const uint64_t id = framebufferManager.getTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
    const int32_t shift[2] = {texelOffset, 0};
    const int32_t mask[2] = {texelStep, -1};
    // The source hash is read here, before it is overwritten below. Y gets shift 0 and mask -1,
    // which leave a coordinate unchanged.
    pair.startFbOperations.push_back(FramebufferManager::makeReinterpretation(tile.textureHash, tile.tileCopySiz, tile.tileCopyFmt, id,
                                                                              tile.tile.siz, tile.tile.fmt, scaleXEnabled, 1, shift, mask,
                                                                              tlutHash, tile.tlut));
    // Registering the id lets a later tile with the same key take the early return instead of
    // queuing the conversion again.
    framebufferManager.addReinterpretation(keyHash, id);
    tile.textureHash = id;
}

} // namespace Tolvo
