// Full-sync work on the finished draw calls: the tile checks and the shader descriptions.

#include "tolvo/combiner_inputs.h"
#include "tolvo/configuration.h"
#include "tolvo/format_message.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/state.h"

#include <algorithm>
#include <cmath>

namespace Tolvo {

namespace {

constexpr const char *BlenderMessage =
    "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode might not be intentional.";

// The texel range [lo, hi] the draws reach along one axis, from their coordinate bounds.
struct Reach {
    int64_t lo;
    int64_t hi;
};

// Scales the coordinate bounds, makes them relative to the tile's origin, then narrows them by
// clamp and mask. When maxCoord is below minCoord there are no bounds, and the range stays as wide
// as it can be, so only clamp or mask limits it. The callers read hi alone; lo is there to choose
// the wrap case.
Reach reachedTexels(int32_t minCoord, int32_t maxCoord, uint8_t shift, uint8_t mode, uint8_t mask, uint16_t ul, uint16_t lr) {
    Reach reach{INT32_MIN, INT32_MAX};
    const float f = tileShiftFactor(shift);
    if (maxCoord >= minCoord) {
        reach.lo = int64_t(std::trunc(double(minCoord) * f)) - (ul >> 2);
        reach.hi = int64_t(std::trunc(std::ceil(double(maxCoord) * f))) - (ul >> 2);
    }
    // A mask of 0 counts as clamping. The tile corners have two fractional bits and the extent
    // rounds up: ul 0 and lr 126 give 129 >> 2 = 32.
    if ((mode & 2) || mask == 0) {
        reach.lo = std::max<int64_t>(reach.lo, 0);
        reach.hi = std::min<int64_t>(reach.hi, (int32_t(lr) - int32_t(ul) + 3) >> 2);
    }
    if (mask != 0) {
        // Clamping has to come first, because it lifts lo to 0 and so keeps a small hi. A range
        // still starting below 0 wraps round and can touch the whole period: mask 5 with lo -3
        // gives hi 32, while lo 0 and hi 15 stay at 15.
        const int64_t period = int64_t(1) << std::min<uint8_t>(mask, 15);
        reach.hi = reach.lo < 0 ? period : std::min(reach.hi, period);
    }
    return reach;
}

uint32_t field(uint32_t word, uint32_t low) {
    return (word >> low) & 3;
}

// Replaces the bits instead of adding to them, and cuts off a value too wide for its slot. The
// count must stay below 32 for the shift to be defined.
void setBits(uint32_t &flags, uint32_t low, uint32_t count, uint32_t value) {
    const uint32_t mask = ((1u << count) - 1) << low;
    flags = (flags & ~mask) | ((value << low) & mask);
}

// What the frame's settings decide for every draw call.
struct ShaderSettings {
    UserConfiguration::Upscale2D upscale2D;
    bool scaleLOD;
    bool defaultLinear;
    bool usesHDR;
    uint32_t msaaSampleShift;
};

// Each draw call's first index in the frame's 3D or rectangle index range.
struct IndexCounters {
    uint64_t face;
    uint64_t rect;
};

// The draws must come in the order their indices were laid out, since each start is the sum of the
// counts before it. Two triangles move the counter on by 6, and the other kind's counter does not
// move.
void assignFirstIndex(const Projection &projection, DrawCall &d, IndexCounters &counters) {
    if (projection.is3D()) {
        d.faceIndicesStart = uint32_t(counters.face);
        counters.face += 3 * uint64_t(d.triangleCount);
    }
    else {
        d.rectIndexStart = uint32_t(counters.rect);
        counters.rect += 3 * uint64_t(d.triangleCount);
    }
}

// The blender's two-cycle forms the shader emulates set their flag bits (5, 6); false when the
// blender reads memory in a way no form covers.
bool blenderFlags(uint32_t omL, uint32_t cycleType, uint32_t &flags) {
    // Works out how many blender cycles matter: one or two by cycle type, none for the other
    // types, and one fewer when bit 14 is clear. A two-cycle draw without bit 14 is therefore
    // judged by its first cycle alone.
    uint32_t cyc = cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0;
    if (!(omL & (1u << 14))) {
        cyc = cyc > 0 ? cyc - 1 : 0;
    }
    const uint32_t P0 = field(omL, 30), A0 = field(omL, 26), M0 = field(omL, 22), B0 = field(omL, 18);
    const uint32_t P1 = field(omL, 28), A1 = field(omL, 24), M1 = field(omL, 20), B1 = field(omL, 16);
    if (cyc == 1) {
        // A memory read passes if B0 is 0 or 3 or A0 is 3. With M0 1 and A0 0, B0 0 is accepted
        // and B0 1 is refused.
        return !((P0 == 1 || M0 == 1) && B0 != 0 && B0 != 3 && A0 != 3);
    }
    if (cyc != 2) {
        return true;
    }
    const bool reads0 = P0 == 1 || M0 == 1, reads1 = P1 == 1 || M1 == 1;
    const bool plain0 = B0 == 0 || B0 == 3 || A0 == 3, plain1 = B1 == 0 || B1 == 3 || A1 == 3;
    // The second cycle may mix with memory in a plain way, but a first cycle that reads memory
    // must come down to a single input. M0 1 with P0, A0 and B0 all 0 fails the last condition and
    // goes on to the emulated forms.
    const bool standard = (!reads1 || plain1) && (plain0 || !reads0) && (B0 == 3 || A0 == 3 || (M0 == P0 && B0 == 0) || !reads0);
    if (standard) {
        // Nothing the fixed-function blend cannot do.
        return true;
    }
    // Whatever passes this test would pass the next one too, so the narrower form has to be tried
    // first. With M0 and M1 at 1 and the rest 0, bit 5 is set; changing A0 to 1 leads to bit 6.
    if (M0 == 1 && M1 == 1 && P0 == 0 && B0 == 0 && P1 == 0 && B1 == 0 && A0 == 0 && A1 == 0) {
        flags |= 1u << 5;
        return true;
    }
    if (M0 == 1 && M1 == 1 && B1 == 0 && P1 == 0 && B0 == 0 && P0 != 1) {
        flags |= 1u << 6;
        return true;
    }
    return false;
}

// Filtering, rectangle projection, texel use, output format and texture LOD bits.
void samplingFlags(const Projection &projection, const DrawCall &d, const ShaderSettings &settings, uint32_t &flags) {
    const uint32_t omL = d.otherModeL, omH = d.otherModeH;
    // Extended flags: bit 0 upscale, bits 1-2 filter, bit 3 texture LOD.
    const uint32_t extendedFilter = (d.extendedFlags >> 1) & 3;
    // Filter value 2 forces linear, 1 lets the draw's own mode bits or the default choose it, and
    // 0 and 3 follow the default alone.
    const bool linear = extendedFilter == 2 ||
                        (extendedFilter == 1 ? (((omH >> 12) & 3) == 2 || settings.defaultLinear) : settings.defaultLinear);
    setBits(flags, 4, 1, linear);
    setBits(flags, 0, 1, projection.type == 3);
    const bool oneCycle = ((omH >> 20) & 3) == 0;
    setBits(flags, 17, 1, combinerUsesTexel(d.colorCombiner, omL, omH, 0, oneCycle));
    setBits(flags, 18, 1, combinerUsesTexel(d.colorCombiner, omL, omH, 1, oneCycle));
    setBits(flags, 29, 1, settings.usesHDR);
    setBits(flags, 30, 2, settings.msaaSampleShift);
    const bool textureLOD = (omH >> 16) & 1;
    // With scaleLOD on, the draw's mode bit decides. With it off, a draw that asks for LOD keeps
    // it only if extended bit 3 is set too.
    setBits(flags, 28, 1, textureLOD && !settings.scaleLOD ? (d.extendedFlags >> 3) & 1 : textureLOD);
}

void upscaleFlag(const Projection &projection, const DrawCall &d, UserConfiguration::Upscale2D upscale2D, uint32_t &flags) {
    const bool extendedUpscale = d.extendedFlags & 1;
    // 3D draws keep this value whatever the setting; the switch only concerns the others.
    bool upscale = true;
    if (!projection.is3D()) {
        switch (upscale2D) {
        case UserConfiguration::Upscale2D::All: upscale = true; break;
        case UserConfiguration::Upscale2D::ScaledOnly: upscale = extendedUpscale || !d.hasUnitTextureScale(); break;
        default: upscale = extendedUpscale; break;
        }
    }
    setBits(flags, 27, 1, upscale);
}

// No-near-clipping, culling and smooth shading; rectangles are unclipped, unculled and flat.
void geometryFlags(const Projection &projection, const DrawCall &d, uint32_t &flags) {
    if (projection.is3D()) {
        setBits(flags, 1, 1, d.noNearClipping != 0);
        setBits(flags, 2, 1, (d.geometryMode & d.cullMask) != 0);
        setBits(flags, 3, 1, (d.geometryMode & d.shadeSmoothMask) != 0);
    }
    else {
        // Written over bits 1 to 3, this sets the no-near-clipping and smooth-shading bits and
        // clears the culling bit.
        setBits(flags, 1, 3, 0b101);
    }
    // tileFlags only ever sets bit 8, so this clearing has to come before it; the other way round
    // the overflow mark would be lost.
    setBits(flags, 8, 1, 0);
}

// The tiles' TMEM overflow bit, their clamp modes and native samplers, or the dynamic-tiles bit
// when a LOD chain mixes tile kinds; a tile that reads the framebuffer makes the pair sync.
void tileFlags(const Workload &workload, FramebufferPair &pair, const DrawCall &d, uint32_t &flags) {
    // The count is cut to the tiles that exist. The same index reads drawCallTiles below, so that
    // list must be at least as long as rdpTiles over this range.
    const uint32_t tileCount =
        d.rdpTileIndex < workload.rdpTiles.size() ? std::min<uint32_t>(d.rdpTileCount, uint32_t(workload.rdpTiles.size()) - d.rdpTileIndex) : 0;
    if (tileCount == 0) {
        setBits(flags, 7, 1, 0);
        setBits(flags, 9, 8, 0);
        setBits(flags, 19, 8, 0);
        return;
    }
    for (uint32_t t = d.rdpTileIndex; t < d.rdpTileIndex + tileCount; t++) {
        const DrawCallTile &tile = workload.drawCallTiles[t];
        if (tile.exceedsTMEM) {
            flags |= 1u << 8;
        }
        // Both flags are final only after checkTextureTiles, which can drop a tile copy. Running
        // that later would leave the pair without its sync request.
        if (tile.readsFramebuffer && !tile.usesTileCopy) {
            pair.syncRequired = 1;
        }
    }
    const bool textureLOD = (d.otherModeH >> 16) & 1;
    const RDPTile &first = workload.rdpTiles[d.rdpTileIndex];
    const RDPTile *second = tileCount > 1 ? &workload.rdpTiles[d.rdpTileIndex + 1] : &first;
    bool dynamicTiles = false;
    if (textureLOD && tileCount > 1) {
        // In a LOD chain the second slot repeats the first tile, because the chain is either
        // uniform or handed over to the dynamic path. Native samplers are not compared.
        second = &first;
        for (uint32_t t = 1; t < tileCount; t++) {
            const RDPTile &other = workload.rdpTiles[d.rdpTileIndex + t];
            dynamicTiles = dynamicTiles || other.fmt != first.fmt || other.siz != first.siz || other.cms != first.cms ||
                           other.cmt != first.cmt;
        }
    }
    setBits(flags, 7, 1, dynamicTiles);
    if (dynamicTiles) {
        // The two eight-bit ranges step around bits 17 and 18, which hold the texel use set by
        // samplingFlags.
        setBits(flags, 9, 8, 0);
        setBits(flags, 19, 8, 0);
    }
    else {
        setBits(flags, 9, 2, first.cms);
        setBits(flags, 11, 2, first.cmt);
        setBits(flags, 13, 2, second->cms);
        setBits(flags, 15, 2, second->cmt);
        setBits(flags, 19, 4, first.nativeSampler);
        setBits(flags, 23, 4, second->nativeSampler);
    }
}

RDPParams drawParams(const DrawCall &d) {
    RDPParams params;
    std::copy(std::begin(d.primColor), std::end(d.primColor), params.primColor);
    std::copy(std::begin(d.primLOD), std::end(d.primLOD), params.primLOD);
    std::copy(std::begin(d.primDepth), std::end(d.primDepth), params.primDepth);
    std::copy(std::begin(d.envColor), std::end(d.envColor), params.envColor);
    std::copy(std::begin(d.fogColor), std::end(d.fogColor), params.fogColor);
    std::copy(std::begin(d.blendColor), std::end(d.blendColor), params.blendColor);
    std::copy(std::begin(d.keyCenter), std::end(d.keyCenter), params.keyCenter);
    std::copy(std::begin(d.keyScale), std::end(d.keyScale), params.keyScale);
    std::copy(std::begin(d.keyWidth), std::end(d.keyWidth), params.keyWidth);
    std::copy(std::begin(d.convertK), std::end(d.convertK), params.convertK);
    // Threshold alpha compare with alpha-coverage select and without coverage times alpha.
    if ((d.otherModeL & 0x3003) == 0x2001) {
        // Only the copy in params changes; the draw keeps its own blend alpha. Mode bits 0x2001
        // take this path and 0x3001 do not.
        params.blendColor[3] = 0.0f;
    }
    return params;
}

} // namespace

// Settles usesTileCopy and exceedsTMEM for each valid tile, so it must run before prepareDrawCalls
// turns them into shader flags and sync requests. The developer switch affects the messages alone,
// never the outcome.
void State::checkTextureTiles(Workload &workload, bool developer) {
    for (uint32_t index = 0; index < workload.drawCallTiles.size(); index++) {
        DrawCallTile &t = workload.drawCallTiles[index];
        if (!t.valid) {
            continue;
        }
        const TileDescriptor &d = t.tile;
        if (developer && ((d.cms & 2) || d.masks == 0) && d.lrs < d.uls) {
            workload.messages.push_back({WorkloadMessage::TextureTile,
                                         formatMessage("Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value "
                                                       "than the right coordinate. Only one column of pixels can be used.",
                                                       index),
                                         index});
        }
        if (developer && ((d.cmt & 2) || d.maskt == 0) && d.lrt < d.ult) {
            workload.messages.push_back({WorkloadMessage::TextureTile,
                                         formatMessage("Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value "
                                                       "than the bottom coordinate. Only one row of pixels can be used.",
                                                       index),
                                         index});
        }
        if (!t.usesTileCopy && !t.exceedsTMEM) {
            continue;
        }
        const Reach s = reachedTexels(t.minS, t.maxS, d.shifts, d.cms, d.masks, d.uls, d.lrs);
        const Reach u = reachedTexels(t.minT, t.maxT, d.shiftt, d.cmt, d.maskt, d.ult, d.lrt);
        if (t.usesTileCopy) {
            // A copy that covers the whole reach replaces the TMEM read, so overflow no longer
            // matters. Otherwise the copy is given up and the tile goes through the TMEM check
            // with the overflow flag it came with.
            if (s.hi <= t.tileCopyWidth && u.hi <= t.tileCopyHeight) {
                t.exceedsTMEM = 0;
            }
            else {
                t.usesTileCopy = 0;
            }
        }
        if (!t.exceedsTMEM) {
            continue;
        }
        // Only sizes above 4096 are measured again from the reach; smaller ones keep their
        // overflow flag as it is.
        if (t.sampleWidth > 4096 || t.sampleHeight > 4096) {
            t.sampleWidth = uint16_t(s.hi);
            t.sampleHeight = uint16_t(u.hi);
            const uint32_t bytes = (uint32_t(u.hi) - 1) * 8 * d.line + ((uint32_t(s.hi) << std::min<uint8_t>(d.siz, 2)) >> 1);
            // These texels are spread over both halves of TMEM, so they are counted as 16-bit ones
            // against half the space. A palette takes the upper half, which gives the same limit.
            const bool rgba32 = d.fmt == 0 && d.siz == 3;
            t.exceedsTMEM = bytes > ((rgba32 || t.tlut != 0) ? 2048u : 4096u);
        }
        if (developer && t.exceedsTMEM) {
            workload.messages.push_back({WorkloadMessage::TextureTile,
                                         formatMessage("Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big "
                                                       "mask or big clamp coordinates. Unable to provide a fast path for texture sampling.",
                                                       index),
                                         index});
        }
    }
}

void State::prepareDrawCalls(Workload &workload, bool developer, bool defaultLinear) {
    // Rectangle positions have four elements per vertex, so the division gives a start in
    // vertices, the unit assignFirstIndex counts in.
    IndexCounters counters{workload.drawRanges[Workload::SrcFaceIndices].start, workload.drawRanges[Workload::RectPositions].start / 4};
    const ShaderSettings settings{userConfig().upscale2D, enhancementConfig().scaleLOD, defaultLinear, usesHDR(), msaaSampleShift};
    for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
        FramebufferPair &pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall &d = projection.drawCalls[k];
                // These are starting values for each draw; applyMaterials may change the
                // interpolation afterwards.
                d.interpolationEnabled = 1;
                d.highlightColor = 0;
                assignFirstIndex(projection, d, counters);
                ShaderDescription desc{d.colorCombiner[0], d.colorCombiner[1], d.otherModeL, d.otherModeH, 0};
                const uint32_t cycleType = (d.otherModeH >> 20) & 3;
                // blenderFlags also writes the emulation bits, so it has to stay on the left of
                // the developer test; behind it, the bits would be missing whenever developer is
                // off.
                if (!blenderFlags(d.otherModeL, cycleType, desc.flags) && developer) {
                    workload.messages.push_back({WorkloadMessage::Blender, BlenderMessage, p, j, k});
                }
                samplingFlags(projection, d, settings, desc.flags);
                upscaleFlag(projection, d, settings.upscale2D, desc.flags);
                geometryFlags(projection, d, desc.flags);
                tileFlags(workload, pair, d, desc.flags);
                d.shaderDesc = desc;
                // The description is submitted only once all its flag steps are done. Draws of
                // cycle type 3 are left out, and without a cache the rest of the work still runs.
                if (cycleType != 3 && setupRecord.rasterShaderCache != nullptr) {
                    setupRecord.rasterShaderCache->submit(desc);
                }
                workload.rdpParams.push_back(drawParams(d));
                workload.renderParams.push_back({desc.colorCombinerL, desc.colorCombinerH, desc.otherModeL, desc.otherModeH, desc.flags});
            }
        }
    }
}

} // namespace Tolvo
