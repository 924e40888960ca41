#pragma once

// Moving framebuffer images between RDRAM and the GPU: snapshots of RAM images, the pool of
// textures an uploaded image is decoded into, and the per-framebuffer buffers that carry images
// up and back. Everything records into a worker's command list; only a comparing upload submits.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "drenn/drenn.h"
#include "tolvo/descriptor_sets.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

namespace Tolvo {

class RenderTarget;

// Guest memory as the renderer sees it: console byte A lives at host offset A XOR 3. Addresses
// come from the game, so every access is bounded by size (whole words of it).
struct RDRAMSpan {
    uint8_t *base = nullptr;
    uint32_t size = 0;

    // The part of [address, address + bytes) inside RDRAM, as a byte count from address.
    uint32_t clampedSize(uint64_t address, uint64_t bytes) const {
        const uint32_t words = size & ~3u;
        return address >= words ? 0 : uint32_t(std::min<uint64_t>(bytes, words - address));
    }
    // Console bytes [address, address + bytes) into destination; bytes outside RDRAM read as 0.
    void read(uint64_t address, uint8_t *destination, uint32_t bytes) const;
    // Console bytes from source into [address, address + bytes); bytes outside RDRAM are dropped.
    void write(uint64_t address, const uint8_t *source, uint32_t bytes) const;
};

// XXH3-64 of the host words holding the console bytes of the image inside RDRAM, so that a write
// to a byte at either end of an unaligned image is seen.
uint64_t hashRAMImage(const RDRAMSpan &rdram, uint32_t address, uint32_t bytes);

// Tagged snapshots of RAM images, back to back in one growing byte vector.
class RangedByteBuffer {
public:
    struct Range {
        uint32_t tag = 0;
        uint32_t address = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    void reset() {
        used = 0;
        ranges.clear();
    }
    void append(uint32_t tag, uint32_t address, const uint8_t *source, uint32_t size);
    // The console bytes of [address, address + size) as a new range.
    void appendFromRDRAM(uint32_t tag, const RDRAMSpan &rdram, uint32_t address, uint32_t size);
    // Of the ranges at the address with a tag not above tag, the last recorded.
    std::optional<Range> find(uint32_t tag, uint32_t address) const;
    const uint8_t *data(const Range &range) const { return bytes.data() + range.offset; }

private:
    // Room for a new range of size bytes.
    uint8_t *appendRange(uint32_t tag, uint32_t address, uint32_t size);
    uint32_t used = 0;
    std::vector<uint8_t> bytes;
    std::vector<Range> ranges;
};

// Push constants of the framebuffer compute passes.
struct FbCommonCB {
    uint32_t offset[2] = {};
    uint32_t resolution[2] = {};
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    uint32_t usesHDR = 0;
};
static_assert(sizeof(FbCommonCB) == 36);

// One RAM image decoded on the GPU, with the mask of the pixels it changed.
struct FramebufferStorage {
    uint64_t id = 0;
    uint32_t isDepth = 0;
    // Multiples of 32.
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<drenn::RenderTexture> texture;
    std::unique_ptr<drenn::RenderTexture> booleanTexture;
    std::unique_ptr<FramebufferChangesDrawDescriptorSet> drawDescriptorSet;
    std::unique_ptr<FramebufferChangesOutputDescriptorSet> outputDescriptorSet;
    bool inUse = false;
};

// Storage textures pooled by kind and 32-rounded size; every entry is free again each frame.
class FramebufferStoragePool {
public:
    // A free entry of the kind and rounded size, or a new one; marked in use.
    FramebufferStorage &get(RenderWorker *worker, bool isDepth, uint32_t width, uint32_t height, bool usesHDR);
    FramebufferStorage *find(uint64_t id);
    void release(uint64_t id);
    void resetUsage();

private:
    std::map<uint64_t, FramebufferStorage> entries;
    uint64_t nextId = 1;
};

// A RAM image on the GPU, in the console's pixel format and byte order.
struct RAMImageBuffer {
    std::unique_ptr<drenn::RenderBuffer> buffer;
    std::unique_ptr<drenn::RenderBuffer> uploadBuffer;
    std::unique_ptr<drenn::RenderBufferFormattedView> view;
    std::unique_ptr<drenn::RenderBufferFormattedView> baselineView;
    std::unique_ptr<drenn::RenderBufferFormattedView> writeView;
    uint8_t viewSiz = 0;
    uint8_t baselineViewSiz = 0;
    uint8_t writeViewSiz = 0;
    std::unique_ptr<FramebufferChangesDescriptorSet> changesDescriptorSet;
    uint32_t capacity = 0;
};

struct RAMImageReadback {
    std::unique_ptr<FramebufferWriteDescriptorSet> writeDescriptorSet;
    std::unique_ptr<drenn::RenderBuffer> readbackBuffer;
    uint32_t capacity = 0;
};

// The GPU buffers that carry one framebuffer's RAM images up and back. A period runs from one
// reset to the next: uploads append images, encodes write the newest one and append read-backs.
class FramebufferUploadRing {
public:
    // Decodes the image (console byte order) into the storage; with a previous image of this
    // period and no forceFull only the pixels that differ are marked, and their count returned
    // after the worker's list was submitted and waited for; otherwise width x rows.
    uint32_t upload(RenderWorker *worker, FramebufferStorage &storage, uint32_t width, uint32_t rows, uint8_t siz, uint8_t fmt,
                    const uint8_t *source, bool forceFull, const ShaderLibrary *shaders);
    void reset();
    // Encodes rows [firstRow, endRow) of the target into the newest image and queues their read-back.
    void copyTargetToRAM(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t firstRow, uint32_t endRow, uint8_t siz,
                         uint8_t fmt, uint32_t ditherPattern, uint32_t ditherRandomSeed, const ShaderLibrary *shaders);
    // Copies the next read-back's rows out, returning the bytes copied; the list that recorded it
    // must have been waited for.
    uint32_t readBack(uint32_t firstRow, uint32_t endRow, uint32_t width, uint8_t siz, uint8_t *destination);
    // True when no read-back is queued or the next one's buffer may be read.
    bool isReadbackReady() const;

    uint32_t imageCount() const { return imageCount_; }
    uint32_t readbackCount() const { return readbackCount_; }
    uint32_t readbackIndex() const { return readbackIndex_; }

private:
    std::unique_ptr<drenn::RenderBuffer> countBuffer;
    std::unique_ptr<drenn::RenderBuffer> countReadbackBuffer;
    std::unique_ptr<OutputCountDescriptorSet> countDescriptorSet;
    std::vector<RAMImageBuffer> images_;
    uint32_t imageCount_ = 0;
    std::vector<RAMImageReadback> readbacks;
    uint32_t readbackCount_ = 0;
    uint32_t readbackIndex_ = 0;
};

} // namespace Tolvo
