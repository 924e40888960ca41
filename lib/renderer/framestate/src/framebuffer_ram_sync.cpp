// RAM images of tracked framebuffers: snapshots, CPU-write detection by hash, uploads and
// read-backs. Every byte moves between console address A and host offset A XOR 3.

#include "tolvo/framebuffer_manager.h"

#include <algorithm>
#include <xxhash.h>

#include "tolvo/render_target.h"

namespace Tolvo {

// Widens the range to whole 4-byte words before hashing. With the XOR 3 mapping, the bytes of a
// word sit mirrored inside that word, so a range cut mid-word would take in the wrong host bytes.
// Address 0x102 with 5 bytes hashes 0x100 up to 0x108, so a write to a neighbouring byte in those
// words changes the hash too.
uint64_t hashRAMImage(const RDRAMSpan &rdram, uint32_t address, uint32_t bytes) {
    const uint32_t inside = rdram.clampedSize(address, bytes);
    if (inside == 0) {
        // An image with no bytes inside RDRAM gets the fixed hash of empty input, so repeated
        // checks of it compare equal.
        return XXH3_64bits(nullptr, 0);
    }
    const uint32_t start = address & ~3u;
    const uint32_t end = std::min((address + inside + 3) & ~3u, rdram.size & ~3u);
    return XXH3_64bits(rdram.base + start, end - start);
}

// Copies the rows out of RDRAM into swapBuffer and lets the ring compare and upload them. The
// return value is the ring's count of changed pixels, which uploadChangedFramebuffers turns into
// bytes.
uint32_t Framebuffer::uploadRAMImage(RenderWorker *worker, FramebufferStorage &storage, const RDRAMSpan &rdram, uint32_t rows, uint8_t fmt,
                                     bool forceFull, const ShaderLibrary *shaders) {
    const uint32_t bytes = rows * imageRowBytes(width);
    // The scratch buffer is shared with readBackToRAM and only grows here, so its size says
    // nothing about how many bytes are current.
    if (swapBuffer.size() < bytes) {
        swapBuffer.resize(bytes);
    }
    rdram.read(address, swapBuffer.data(), bytes);
    return uploadRing.upload(worker, storage, width, rows, siz, fmt, swapBuffer.data(), forceFull, shaders);
}

// Uploads rows from host memory with forceFull set. A null result means the ring reported no
// change; the storage has been fetched from the pool by then in either case.
FramebufferStorage *Framebuffer::uploadRAMChanges(RenderWorker *worker, FramebufferStoragePool &storagePool, uint32_t kind, uint8_t fmt,
                                                  const uint8_t *source, uint32_t rows, const ShaderLibrary *shaders) {
    FramebufferStorage &storage = storagePool.get(worker, kind == 2, width, rows, shaders->usesHDR);
    const uint32_t changed = uploadRing.upload(worker, storage, width, rows, siz, fmt, source, true, shaders);
    return changed != 0 ? &storage : nullptr;
}

// Uploads from a snapshot made by storeRAMImages instead of live RDRAM, found by tag and by the
// address of firstRow. That row only selects the source bytes: the upload is told the row count,
// not the offset.
FramebufferStorage *Framebuffer::uploadRAMChangesFromBuffer(RenderWorker *worker, const RangedByteBuffer &ramImages,
                                                            FramebufferStoragePool &storagePool, uint32_t kind, uint8_t fmt, uint32_t tag,
                                                            uint32_t firstRow, uint32_t rows, const ShaderLibrary *shaders) {
    const uint32_t rowBytes = imageRowBytes(width);
    const std::optional<RangedByteBuffer::Range> range = ramImages.find(tag, uint32_t(address + firstRow * rowBytes));
    // The rowBytes test also guards the division below.
    if (!range || rowBytes == 0) {
        return nullptr;
    }
    // A snapshot taken while the image was smaller holds fewer rows.
    rows = std::min(rows, range->size / rowBytes);
    if (rows == 0) {
        return nullptr;
    }
    return uploadRAMChanges(worker, storagePool, kind, fmt, ramImages.data(*range), rows, shaders);
}

// Only hands the rows to the ring, which gets no RDRAM span here. Console memory is written later
// by readBackToRAM.
void Framebuffer::copyTargetToRAM(RenderWorker *worker, RenderTarget *target, uint32_t pixels, uint32_t firstRow, uint32_t endRow,
                                  uint8_t fmt, uint32_t ditherRandomSeed, const ShaderLibrary *shaders) {
    uploadRing.copyTargetToRAM(worker, target, pixels, firstRow, endRow, siz, fmt, dominantDitherPattern(), ditherRandomSeed, shaders);
}

// Fetches the rows from the ring and writes them to console memory. The row size comes from
// pixels, not from the framebuffer's width, so pixels must match the value given to
// copyTargetToRAM.
void Framebuffer::readBackToRAM(const RDRAMSpan &rdram, uint32_t pixels, uint32_t firstRow, uint32_t endRow) {
    if (firstRow >= endRow) {
        return;
    }
    const uint32_t rowBytes = imageRowBytes(pixels);
    const uint32_t bytes = (endRow - firstRow) * rowBytes;
    if (swapBuffer.size() < bytes) {
        swapBuffer.resize(bytes);
    }
    const uint32_t copied = uploadRing.readBack(firstRow, endRow, pixels, siz, swapBuffer.data());
    // Writes the count the ring returned rather than the count asked for, so leftovers of an
    // earlier use of swapBuffer stay out of RDRAM. The offset is computed in 64 bits and cannot
    // wrap to a low address.
    rdram.write(uint64_t(address) + uint64_t(firstRow) * rowBytes, swapBuffer.data(), copied);
}

// True as well when no framebuffer is tracked.
bool FramebufferManager::readbacksReady() const {
    return std::all_of(framebuffers.begin(), framebuffers.end(), [](const auto &entry) { return entry.second.uploadRing.isReadbackReady(); });
}

void FramebufferManager::storeRAMImages(RangedByteBuffer &ramImages, const RDRAMSpan &rdram, uint32_t tag) {
    for (auto &[address, framebuffer] : framebuffers) {
        ramImages.appendFromRDRAM(tag, rdram, address, framebuffer.imageBytes);
    }
}

// The result points into the framebuffers map, so use it before entries are erased. Without
// updateHash the stored hash stays old and the same change is reported again by the next call.
void FramebufferManager::findChangedInRAM(const RDRAMSpan &rdram, std::vector<Framebuffer *> &changed, bool updateHash) {
    changed.clear();
    for (auto &[address, framebuffer] : framebuffers) {
        const uint64_t hash = hashRAMImage(rdram, address, framebuffer.imageBytes);
        if (hash != framebuffer.ramHash) {
            changed.push_back(&framebuffer);
            if (updateHash) {
                framebuffer.ramHash = hash;
            }
        }
    }
}

// Sets the baseline that findChangedInRAM compares with. Entries without height or bytes keep
// their previous hash.
void FramebufferManager::hashRAMImages(const RDRAMSpan &rdram) {
    for (auto &[address, framebuffer] : framebuffers) {
        if (framebuffer.frameHeight != 0 && framebuffer.imageBytes != 0) {
            framebuffer.ramHash = hashRAMImage(rdram, address, framebuffer.imageBytes);
        }
    }
}

// Replaces the contents of operations but appends to addressesToForget, so the caller decides when
// that list is emptied.
void FramebufferManager::uploadChangedFramebuffers(RenderWorker *worker, const std::vector<Framebuffer *> &changedFramebuffers,
                                                   FramebufferStoragePool &pool, const RDRAMSpan &rdram, bool allowForget,
                                                   std::vector<FramebufferOperation> &operations, std::vector<uint32_t> &addressesToForget,
                                                   const ShaderLibrary *shaders) {
    operations.clear();
    for (Framebuffer *framebuffer : changedFramebuffers) {
        FramebufferStorage &storage = pool.get(worker, framebuffer->format == 5, framebuffer->width, framebuffer->height, shaders->usesHDR);
        if (framebuffer->uploadRing.imageCount() >= framebuffer->uploadRing.readbackCount()) {
            framebuffer->uploadRing.reset();
        }
        const uint32_t changed =
            framebuffer->uploadRAMImage(worker, storage, rdram, framebuffer->height, framebuffer->format, false, shaders);
        // Converts pixels to bytes, where siz 0 is half a byte per pixel: 100 pixels at siz 2 give
        // 400 / 2 = 200 bytes. The shift is done in 64 bits so a large count does not overflow.
        const uint64_t changedBytes = (uint64_t(changed) << framebuffer->siz) / 2;
        framebuffer->ramChangeBytes = uint32_t(std::min<uint64_t>(framebuffer->ramChangeBytes + changedBytes, UINT32_MAX));
        // ramChangeBytes adds up over calls, so many small writes count like one large one. A
        // 153600-byte image is forgotten at 38400 changed bytes, and then no copy operation is
        // queued for it.
        if (allowForget && framebuffer->ramChangeBytes >= framebuffer->imageBytes / 4) {
            addressesToForget.push_back(framebuffer->address);
            continue;
        }
        FramebufferOperation operation;
        operation.kind = FramebufferOperation::CopyRAMImage;
        operation.address = framebuffer->address;
        operation.storageId = storage.id;
        operations.push_back(operation);
    }
}

} // namespace Tolvo
