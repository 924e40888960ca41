#pragma once

// Tracks the game's framebuffers by RDRAM address, hands out tile-copy ids for framebuffer
// regions loaded as textures, remembers which TMEM ranges hold framebuffer data, and moves RAM
// images between RDRAM and the GPU.

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include <memory>
#include <unordered_set>

#include "tolvo/fixed_rect.h"
#include "tolvo/framebuffer_storage.h"
#include "tolvo/render_target.h"

namespace Tolvo {

class RenderTargetManager;
class TextureCache;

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
    FramebufferUploadRing uploadRing;
    // A RAM image in console byte order, on its way up.
    std::vector<uint8_t> swapBuffer;
    // Drawn since the two targets were last reconciled, in game coordinates.
    FixedRect modifiedRegion;
    uint8_t format = 0; // 5: used as a depth buffer
    // The target drawn last, 1 colour or 2 depth; 0 when nothing is pending.
    uint32_t modifiedKind = 0;
    uint64_t modificationCounter = 0;
    // Bytes the CPU changed and the GPU has not redrawn.
    uint32_t ramChangeBytes = 0;
    // The largest drawn image size seen.
    uint32_t imageBytes = 0;
    // Of the RAM image as last stored.
    uint64_t ramHash = 0;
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
    bool displayed = false;
    // Last drawn by a stand-in workload rather than by the game.
    bool standIn = false;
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
    // The other target holds newer drawing.
    bool hasRAMChanges(uint32_t kind) const { return modifiedKind != 0 && modifiedKind != kind; }
    void discardRAMChanges() {
        modifiedKind = 0;
        modifiedRegion.reset();
    }

    // Decodes rows of the framebuffer's RAM image into the storage; the changed-pixel count.
    uint32_t uploadRAMImage(RenderWorker *worker, FramebufferStorage &storage, const RDRAMSpan &rdram, uint32_t rows, uint8_t fmt,
                            bool forceFull, const ShaderLibrary *shaders);
    // Rows of an image in console byte order decoded into a pool entry of the kind (2 depth);
    // null when nothing was uploaded.
    FramebufferStorage *uploadRAMChanges(RenderWorker *worker, FramebufferStoragePool &storagePool, uint32_t kind, uint8_t fmt,
                                         const uint8_t *source, uint32_t rows, const ShaderLibrary *shaders);
    // The same from the snapshot taken at or before tag of the rows from firstRow on.
    FramebufferStorage *uploadRAMChangesFromBuffer(RenderWorker *worker, const RangedByteBuffer &ramImages, FramebufferStoragePool &storagePool,
                                                   uint32_t kind, uint8_t fmt, uint32_t tag, uint32_t firstRow, uint32_t rows,
                                                   const ShaderLibrary *shaders);
    // Encodes rows [firstRow, endRow) of the target with the dominant dither pattern.
    void copyTargetToRAM(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t firstRow, uint32_t endRow, uint8_t fmt,
                         uint32_t ditherRandomSeed, const ShaderLibrary *shaders);
    // Writes the next read-back into RDRAM; the list that encoded it must have been waited for.
    void readBackToRAM(const RDRAMSpan &rdram, uint32_t width, uint32_t firstRow, uint32_t endRow);
};

// Work queued by the graphics thread for the side that records the frame.
struct FramebufferOperation {
    enum Kind : uint32_t { None = 0, CopyRAMImage = 1, MakeTileCopy = 2, Reinterpret = 3 };
    uint32_t kind = None;
    // Kinds 1 and 2: the framebuffer.
    uint32_t address = 0;
    // Kind 1: the decoded image in the storage pool.
    uint64_t storageId = 0;
    // Kind 2.
    uint64_t tileCopyId = 0;
    TileCopyKey key;
    // Kind 3: the source tile copy read as another size and format into the destination.
    uint64_t srcTileCopyId = 0;
    uint8_t srcSiz = 0;
    uint8_t srcFmt = 0;
    uint64_t dstTileCopyId = 0;
    uint8_t dstSiz = 0;
    uint8_t dstFmt = 0;
    uint8_t scaleXEnabled = 0;
    uint8_t scaleYEnabled = 0;
    int32_t texelShift[2] = {};
    int32_t texelMask[2] = {};
    // 0 without a palette.
    uint64_t tlutHash = 0;
    uint32_t tlutFormat = 0;
};

// A framebuffer region copied into a texture. The graphics thread keeps only ids, sizes and
// epochs; the side that records frames owns the texture.
struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<drenn::RenderTexture> texture;
    // Multiples of 32; on the graphics thread the requested size rounded, to match ids.
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint32_t address = 0;
    // The region in render-target pixels (game pixels on the graphics thread).
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t epoch = 0;
    // Draws sampling the copy scale their coordinates by the copy's size against the tile's.
    uint8_t scaleXEnabled = 1;
    uint8_t scaleYEnabled = 1;
    int32_t texelShift[2] = {};
    int32_t texelMask[2] = {-1, -1};
    int32_t ditherOffset[2] = {};
    uint32_t ditherPattern = 0;
    // Source texels per destination texel of a reinterpretation.
    float sampleScale = 1.0f;
    // The source target was made anew and must first be filled from the RAM image.
    bool colorNeedsRAMCopy = false;
    bool depthNeedsRAMCopy = false;
    // The texture is new and not yet initialised on the GPU.
    bool textureCreated = false;
    bool failed = false;
    std::unique_ptr<drenn::RenderFramebuffer> framebuffer;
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

// A colour image as the workload thread refers to it.
struct ColorImageRef {
    uint32_t address = 0;
    uint16_t width = 0;
    uint8_t siz = 0;
    bool valid = false;

    bool isEmpty() const { return !valid || width == 0; }
};

class FramebufferManager {
public:
    FramebufferManager() = default;
    FramebufferManager(const FramebufferManager &) = delete;
    FramebufferManager &operator=(const FramebufferManager &) = delete;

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

    // Snapshots every framebuffer's imageBytes under the tag.
    void storeRAMImages(RangedByteBuffer &ramImages, const RDRAMSpan &rdram, uint32_t tag);
    // No framebuffer waits for a read-back its buffer cannot give yet.
    bool readbacksReady() const;
    // The framebuffers whose RAM image no longer matches ramHash.
    void findChangedInRAM(const RDRAMSpan &rdram, std::vector<Framebuffer *> &changed, bool updateHash);
    // ramHash of every framebuffer drawn this frame.
    void hashRAMImages(const RDRAMSpan &rdram);
    // Uploads the RAM images; with allowForget a framebuffer the CPU rewrote a quarter of is
    // listed to forget, every other one gets an operation drawing its image into its target.
    void uploadChangedFramebuffers(RenderWorker *worker, const std::vector<Framebuffer *> &changedFramebuffers,
                                   FramebufferStoragePool &pool, const RDRAMSpan &rdram, bool allowForget,
                                   std::vector<FramebufferOperation> &operations, std::vector<uint32_t> &addressesToForget,
                                   const ShaderLibrary *shaders);
    FramebufferStoragePool &storagePool() { return storage; }

    // Executing operations, on the side that records the frame. Before any pair is recorded:
    // textures of the tile copies at the list's scale; targets made anew go into resizedTargets.
    void processOperations(RenderWorker *worker, const std::vector<FramebufferOperation> &operations, ResolutionScale resolutionScale,
                           RenderTargetManager &renderTargetManager, std::unordered_set<RenderTarget *> &resizedTargets);
    void prepareTileCopy(RenderWorker *worker, const FramebufferOperation &operation, ResolutionScale resolutionScale,
                         RenderTargetManager &renderTargetManager, std::unordered_set<RenderTarget *> &resizedTargets);
    void prepareReinterpretation(RenderWorker *worker, const FramebufferOperation &operation, bool usesHDR);
    // Records the GPU work of one list; ramImages holds the snapshots tagged by pair index.
    void resolveTileCopies(RenderWorker *worker, FramebufferStoragePool &pool, const RangedByteBuffer &ramImages, const ShaderLibrary *shaders,
                           TextureCache *textureCache, const std::vector<FramebufferOperation> &operations,
                           RenderTargetManager &renderTargetManager, ResolutionScale resolutionScale, uint32_t pairIndex, uint64_t frame);
    // Kind 1: the decoded RAM image drawn into the framebuffer's most recently drawn target.
    void copyRAMImageToTarget(RenderWorker *worker, FramebufferStoragePool &pool, const FramebufferOperation &operation,
                              RenderTargetManager &renderTargetManager, const ShaderLibrary *shaders);
    // Preparation and recording of one list in one go, for the present side.
    void prepareForPresent(RenderWorker *worker, FramebufferStoragePool &pool, const RangedByteBuffer &ramImages, const ShaderLibrary *shaders,
                           TextureCache *textureCache, const std::vector<FramebufferOperation> &operations,
                           RenderTargetManager &renderTargetManager, ResolutionScale resolutionScale, uint32_t pairIndex, uint64_t frame,
                           std::unordered_set<RenderTarget *> &resizedTargets);
    void resetOperationCount() { reinterpretSetCount = 0; }
    void destroyTileCopies() { tileCopies.clear(); }
    const TileCopy *findTileCopy(uint64_t id) const {
        auto it = tileCopies.find(id);
        return it == tileCopies.end() ? nullptr : &it->second;
    }

    // The region of the framebuffer a load of [loadStart, loadEnd) reads; false when none.
    bool computeTileCopyRegion(const Framebuffer &framebuffer, uint32_t loadStart, uint32_t loadEnd, uint32_t lineWidth, uint32_t rowCount,
                               TileCopyKey &key) const;
    uint64_t getTileCopyId(uint32_t width, uint32_t height);
    static FramebufferOperation makeTileCopy(uint64_t tileCopyId, const TileCopyKey &key);
    // scaleYEnabled, texelShift and texelMask are passed on to the draws sampling the copy.
    static FramebufferOperation makeReinterpretation(uint64_t srcTileCopyId, uint8_t srcSiz, uint8_t srcFmt, uint64_t dstTileCopyId,
                                                     uint8_t dstSiz, uint8_t dstFmt, uint8_t scaleXEnabled, uint8_t scaleYEnabled,
                                                     const int32_t (&texelShift)[2], const int32_t (&texelMask)[2], uint64_t tlutHash,
                                                     uint32_t tlutFormat);
    uint64_t currentTileCopyEpoch() const { return tileCopyEpoch; }
    // Reinterpreted tile copies of this frame by the hash of their parameters.
    const uint64_t *findReinterpretation(uint64_t key) const {
        auto it = reinterpretCache.find(key);
        return it == reinterpretCache.end() ? nullptr : &it->second;
    }
    void addReinterpretation(uint64_t key, uint64_t tileCopyId) { reinterpretCache[key] = tileCopyId; }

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
    struct TileCopyDraw {
        drenn::RenderTexture *source = nullptr;
        TileCopy *tileCopy = nullptr;
        TextureCopyDescriptorSet *descriptorSet = nullptr;
        float uvScroll[2] = {};
        float uvScale[2] = {};
    };
    // Push constants of the reinterpretation pass.
    struct FbReinterpretCB {
        uint32_t resolution[2];
        float sampleScale;
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt;
        uint32_t tlutFormat;
        uint32_t ditherPattern;
        uint32_t ditherRandomSeed;
        int32_t ditherOffset[2];
        uint32_t usesHDR;
    };
    struct ReinterpretDispatch {
        drenn::RenderTexture *destination = nullptr;
        FbReinterpretCB constants;
        FramebufferReinterpretDescriptorSet *descriptorSet = nullptr;
    };
    // Lists of one resolveTileCopies call, kept per thread.
    struct ResolveScratch {
        std::vector<TileCopyDraw> draws;
        std::vector<RenderTarget *> sourceTargets;
        std::vector<ReinterpretDispatch> dispatches;
        std::vector<drenn::RenderTexture *> newTextures;
        std::vector<drenn::RenderTextureBarrier> barriers;
    };
    void recordTileCopy(RenderWorker *worker, const FramebufferOperation &operation, const RangedByteBuffer &ramImages,
                        FramebufferStoragePool &pool, RenderTargetManager &renderTargetManager, uint32_t pairIndex, ResolveScratch &scratch,
                        const ShaderLibrary *shaders);
    void recordReinterpretation(RenderWorker *worker, const FramebufferOperation &operation, TextureCache *textureCache, uint64_t frame,
                                bool usesHDR, ResolveScratch &scratch);
    // Grows the texture to hold the copy's size in blocks of 32; a framebuffer over it on request.
    void prepareTileCopyTexture(RenderWorker *worker, TileCopy &tileCopy, bool usesHDR, bool withFramebuffer);

    std::unordered_map<uint32_t, Framebuffer> framebuffers;
    // By id: ids are recycled lowest first.
    std::map<uint64_t, TileCopy> tileCopies;
    uint64_t tileCopyCounter = 0;
    std::unordered_map<uint64_t, uint64_t> reinterpretCache;
    std::unique_ptr<drenn::RenderTexture> dummyTLUT;
    std::vector<std::unique_ptr<FramebufferReinterpretDescriptorSet>> reinterpretDescriptorSets;
    uint32_t reinterpretSetCount = 0;
    std::vector<TMEMRegion> regions;
    FramebufferStoragePool storage;
    uint64_t tileCopyEpoch = 0;
    uint64_t modificationCounter = 0;
};

} // namespace Tolvo
