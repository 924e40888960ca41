/*
 * Moves framebuffer pixels between console memory and GPU textures. Bytes read from guest memory
 * are kept as tagged snapshots; upload sends such bytes through a device buffer and has a compute
 * shader write them into pooled storage textures, comparing with the newest earlier image where it
 * can. The other way, copyTargetToRAM records a render target's rows into the newest image and on
 * into a readback buffer, and readBack fetches them in the same order once the GPU has run the
 * commands. Both directions share the image list.
 */
#include "tolvo/framebuffer_storage.h"

#include <bit>
#include <cstring>

#include "tolvo/render_target.h"

namespace Tolvo {

using namespace drenn;

namespace {

// Siz 0 is half a byte per pixel and each step up doubles it. 320 pixels at siz 2 give 1280 >> 1 =
// 640 bytes; at siz 0 an odd last pixel is dropped, so 5 pixels give 2 bytes.
uint32_t rowBytesOf(uint32_t width, uint8_t siz) { return (width << siz) >> 1; }

RenderFormat viewFormat(uint8_t siz) {
    switch (siz) {
    case 2: return RenderFormat::R16_UINT;
    case 3: return RenderFormat::R32_UINT;
    default: return RenderFormat::R8_UINT;
    }
}

// Sizes of storage textures: whole blocks of 32, never 0 and never beyond a render target.
uint32_t roundStorageSize(uint32_t n) {
    // Subtracting 1 first keeps exact multiples in place: 32 stays 32, 33 becomes 64 and 240
    // becomes 256. Zero needs its own case, as n - 1 would wrap around.
    const uint32_t rounded = n == 0 ? 32 : ((n - 1) & ~31u) + 32;
    return std::min(rounded, RenderTargetMaxDimension);
}

std::unique_ptr<RenderBuffer> createBuffer(RenderWorker *worker, uint64_t size, RenderHeapType heapType, uint32_t flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heapType;
    desc.flags = flags;
    return worker->device->createBuffer(desc);
}

std::unique_ptr<RenderTexture> createStorageTexture(RenderWorker *worker, uint32_t width, uint32_t height, RenderFormat format) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.multisampling.sampleCount = 1;
    desc.format = format;
    desc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
    return worker->device->createTexture(desc);
}

void bufferBarrier(RenderWorker *worker, uint32_t stages, RenderBuffer *buffer, uint32_t access) {
    const RenderBufferBarrier barrier{buffer, access};
    worker->commandList->barriers(stages, &barrier, 1, nullptr, 0);
}

constexpr uint32_t CountBufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS_WRITE;
constexpr uint32_t ImageBufferFlags = CountBufferFlags | RenderBufferFlag::FORMATTED;

// Grows the image's device buffer to bytes; everything made over the old one goes with it.
void ensureImageCapacity(RenderWorker *worker, RAMImageBuffer &image, uint32_t bytes) {
    if (image.buffer && image.capacity >= bytes) {
        return;
    }
    // The set and the views refer to the old buffer, so they are dropped before it is replaced.
    // Its contents are lost too; a caller that needs them has to copy them into another image.
    image.changesDescriptorSet.reset();
    image.view.reset();
    image.baselineView.reset();
    image.writeView.reset();
    image.uploadBuffer.reset();
    image.buffer = createBuffer(worker, bytes, RenderHeapType::DEFAULT, ImageBufferFlags);
    image.capacity = bytes;
}

// Views are typed, so another siz needs a new view even over the same buffer. After
// ensureImageCapacity the view is null and is rebuilt even if viewSiz still matches.
void ensureView(RAMImageBuffer &image, std::unique_ptr<RenderBufferFormattedView> &view, uint8_t &viewSiz, uint8_t siz) {
    if (!view || viewSiz != siz) {
        view = image.buffer->createBufferFormattedView(viewFormat(siz));
        viewSiz = siz;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Guest memory
// ---------------------------------------------------------------------------------------------

void RDRAMSpan::read(uint64_t address, uint8_t *destination, uint32_t bytes) const {
    const uint32_t inside = clampedSize(address, bytes);
    uint32_t i = 0;
    // Console byte a is stored at base[a ^ 3], so address 5 is read from base[6]. Single bytes are
    // taken until the address is a multiple of 4, as the loops below need whole words.
    for (; i < inside && ((address + i) & 3) != 0; i++) {
        destination[i] = base[(address + i) ^ 3];
    }
    // Whole host words hold their console bytes in reverse order; two words at a time, reversing
    // all eight bytes and swapping the words back.
    for (; i + 8 <= inside; i += 8) {
        // Console bytes 0 to 7 lie in memory as 3 2 1 0 7 6 5 4. The byte swap gives 4 5 6 7 0 1 2
        // 3, and rotating by 32 bits exchanges the halves to give 0 1 2 3 4 5 6 7.
        uint64_t words;
        std::memcpy(&words, base + address + i, 8);
        words = std::rotr(__builtin_bswap64(words), 32);
        std::memcpy(destination + i, &words, 8);
    }
    for (; i + 4 <= inside; i += 4) {
        uint32_t word;
        std::memcpy(&word, base + address + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(destination + i, &word, 4);
    }
    for (; i < inside; i++) {
        destination[i] = base[(address + i) ^ 3];
    }
    // Bytes past the end of guest memory read as zero, so the destination is filled to its full
    // length.
    if (bytes > inside) {
        std::memset(destination + inside, 0, bytes - inside);
    }
}

// Inverse of read through the same index swap, so address needs no alignment. Bytes that would
// land beyond the end of guest memory are dropped.
void RDRAMSpan::write(uint64_t address, const uint8_t *source, uint32_t bytes) const {
    const uint32_t inside = clampedSize(address, bytes);
    for (uint32_t i = 0; i < inside; i++) {
        base[(address + i) ^ 3] = source[i];
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------------------------

uint8_t *RangedByteBuffer::appendRange(uint32_t tag, uint32_t address, uint32_t size) {
    // The returned pointer holds only until the next append, since growing may move the storage;
    // ranges therefore keep offsets and not pointers. The caller has to fill the reserved bytes
    // itself.
    const uint64_t end = uint64_t(used) + size;
    if (end > bytes.size()) {
        bytes.resize(size_t(end * 3 / 2));
    }
    uint8_t *destination = bytes.data() + used;
    ranges.push_back({tag, address, used, size});
    used = uint32_t(end);
    return destination;
}

void RangedByteBuffer::append(uint32_t tag, uint32_t address, const uint8_t *source, uint32_t size) {
    std::memcpy(appendRange(tag, address, size), source, size);
}

void RangedByteBuffer::appendFromRDRAM(uint32_t tag, const RDRAMSpan &rdram, uint32_t address, uint32_t size) {
    // Past the end of RDRAM there is nothing to keep: a display list's framebuffer that runs off
    // its end leaves a shorter snapshot, not megabytes of zeros.
    const uint32_t inside = rdram.clampedSize(address, size);
    rdram.read(address, appendRange(tag, address, inside), inside);
}

// Finds the snapshot of address as it stood at tag. With ranges tagged 2, 5 and 9 appended in that
// order, tag 7 gives the one tagged 5. The backward search relies on ranges being appended in
// rising tag order, and an address in the middle of a range doesn't match.
std::optional<RangedByteBuffer::Range> RangedByteBuffer::find(uint32_t tag, uint32_t address) const {
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (it->address == address && it->tag <= tag) {
            return *it;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Storage pool
// ---------------------------------------------------------------------------------------------

FramebufferStorage &FramebufferStoragePool::get(RenderWorker *worker, bool isDepth, uint32_t width, uint32_t height, bool usesHDR) {
    // Rounding first lets images of similar size share an entry: 320 by 237 and 320 by 240 both
    // ask for 320 by 256. The entry found or made is marked in use, so it isn't handed out again
    // until release or resetUsage.
    width = roundStorageSize(width);
    height = roundStorageSize(height);
    for (auto &[id, entry] : entries) {
        if (!entry.inUse && bool(entry.isDepth) == isDepth && entry.width == width && entry.height == height) {
            entry.inUse = true;
            return entry;
        }
    }
    const uint64_t id = nextId++;
    FramebufferStorage &entry = entries[id];
    entry.id = id;
    entry.isDepth = isDepth;
    entry.width = width;
    entry.height = height;
    entry.texture = createStorageTexture(worker, width, height, isDepth ? RenderFormat::R32_FLOAT : RenderTarget::colorBufferFormat(usesHDR));
    entry.booleanTexture = createStorageTexture(worker, width, height, RenderFormat::R8_UINT);

    entry.drawDescriptorSet = std::make_unique<FramebufferChangesDrawDescriptorSet>(worker->device);
    RenderDescriptorSet *draw = entry.drawDescriptorSet->descriptorSet.get();
    // The same texture goes into both the colour and the depth slot, so one descriptor layout
    // covers either kind of entry.
    draw->setTexture(entry.drawDescriptorSet->gColor, entry.texture.get(), RenderTextureLayout::SHADER_READ);
    draw->setTexture(entry.drawDescriptorSet->gDepth, entry.texture.get(), RenderTextureLayout::SHADER_READ);
    draw->setTexture(entry.drawDescriptorSet->gBoolean, entry.booleanTexture.get(), RenderTextureLayout::SHADER_READ);

    entry.outputDescriptorSet = std::make_unique<FramebufferChangesOutputDescriptorSet>(worker->device);
    RenderDescriptorSet *output = entry.outputDescriptorSet->descriptorSet.get();
    // Bound as GENERAL because shaders write through this set, while the draw set above expects
    // SHADER_READ. The upload switches the textures between the two layouts around its dispatch.
    output->setTexture(entry.outputDescriptorSet->gOutputChangeColor, entry.texture.get(), RenderTextureLayout::GENERAL);
    output->setTexture(entry.outputDescriptorSet->gOutputChangeDepth, entry.texture.get(), RenderTextureLayout::GENERAL);
    output->setTexture(entry.outputDescriptorSet->gOutputChangeBoolean, entry.booleanTexture.get(), RenderTextureLayout::GENERAL);
    entry.inUse = true;
    return entry;
}

FramebufferStorage *FramebufferStoragePool::find(uint64_t id) {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : &it->second;
}

void FramebufferStoragePool::release(uint64_t id) {
    // Only the mark is cleared; textures and descriptor sets stay for a later get. An unknown id
    // does nothing.
    if (FramebufferStorage *entry = find(id)) {
        entry->inUse = false;
    }
}

void FramebufferStoragePool::resetUsage() {
    for (auto &[id, entry] : entries) {
        entry.inUse = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Upload ring
// ---------------------------------------------------------------------------------------------

uint32_t FramebufferUploadRing::upload(RenderWorker *worker, FramebufferStorage &storage, uint32_t width, uint32_t rows, uint8_t siz,
                                       uint8_t fmt, const uint8_t *source, bool forceFull, const ShaderLibrary *shaders) {
    // The result is 0 for an empty image, width * rows when the image is taken whole, and the
    // count read back from the GPU when it is compared with the previous one. The source must hold
    // this many bytes, packed row after row.
    const uint32_t bytes = rows * rowBytesOf(width, siz);
    if (bytes == 0) {
        return 0;
    }
    if (!countBuffer) {
        countBuffer = createBuffer(worker, 4, RenderHeapType::DEFAULT, CountBufferFlags);
        countReadbackBuffer = createBuffer(worker, 4, RenderHeapType::READBACK, 0);
        countDescriptorSet = std::make_unique<OutputCountDescriptorSet>(worker->device);
        countDescriptorSet->descriptorSet->setBuffer(countDescriptorSet->gOutputCount, countBuffer.get());
    }
    // A smaller previous image cannot be compared over the whole of this one.
    bool compare = !forceFull && imageCount_ > 0 && images_[imageCount_ - 1].capacity >= bytes;
    // Resizing can move the elements, so references into the list are taken only afterwards. Slots
    // left over from before a reset are reused with their buffers.
    if (images_.size() <= imageCount_) {
        images_.resize(imageCount_ + 1);
    }
    imageCount_++;
    RAMImageBuffer &image = images_[imageCount_ - 1];
    ensureImageCapacity(worker, image, bytes);
    if (!image.uploadBuffer) {
        image.uploadBuffer = createBuffer(worker, image.capacity, RenderHeapType::UPLOAD, 0);
    }
    ensureView(image, image.view, image.viewSiz, siz);
    if (!image.changesDescriptorSet) {
        image.changesDescriptorSet = std::make_unique<FramebufferChangesDescriptorSet>(worker->device);
    }
    RenderDescriptorSet *changes = image.changesDescriptorSet->descriptorSet.get();
    changes->setBuffer(image.changesDescriptorSet->gNewInput, image.buffer.get(), 0, nullptr, image.view.get());
    changes->setBuffer(image.changesDescriptorSet->gOutputCount, countBuffer.get());
    if (compare) {
        RAMImageBuffer &baseline = images_[imageCount_ - 2];
        const RenderBufferFormattedView *baselineView = baseline.view.get();
        // The baseline may have been uploaded at another siz, or made by copyTargetToRAM, which
        // creates only a writeView. It then gets a separate view, because replacing an existing
        // baseline.view would destroy one that its own descriptor set still refers to.
        if (baseline.viewSiz != siz || !baseline.view) {
            ensureView(baseline, baseline.baselineView, baseline.baselineViewSiz, siz);
            baselineView = baseline.baselineView.get();
        }
        changes->setBuffer(image.changesDescriptorSet->gCurInput, baseline.buffer.get(), 0, nullptr, baselineView);
    }

    void *mapped = image.uploadBuffer->map();
    if (mapped != nullptr) {
        std::memcpy(mapped, source, bytes);
        image.uploadBuffer->unmap();
    }

    RenderCommandList *list = worker->commandList.get();
    if (compare) {
        // The count buffer is shared between uploads, so the clear shader runs on it before the
        // compare shader uses it. The barrier after the dispatch makes the comparison wait for the
        // clear.
        bufferBarrier(worker, RenderBarrierStage::COMPUTE, countBuffer.get(), RenderBufferAccess::WRITE);
        list->setPipeline(shaders->outputCountClear.pipeline.get());
        list->setComputePipelineLayout(shaders->outputCountClear.pipelineLayout.get());
        list->setComputeDescriptorSet(countDescriptorSet->descriptorSet.get(), 0);
        list->dispatch(1, 1, 1);
        bufferBarrier(worker, RenderBarrierStage::COMPUTE, countBuffer.get(), RenderBufferAccess::WRITE);
    }
    bufferBarrier(worker, RenderBarrierStage::COPY, image.buffer.get(), RenderBufferAccess::WRITE);
    list->copyBufferRegion({image.buffer.get(), 0}, {image.uploadBuffer.get(), 0}, bytes);
    bufferBarrier(worker, RenderBarrierStage::COMPUTE, image.buffer.get(), RenderBufferAccess::READ);

    FbCommonCB constants;
    constants.resolution[0] = width;
    constants.resolution[1] = rows;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.usesHDR = shaders->usesHDR;
    const RenderBufferBarrier countBarrier{countBuffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier general[] = {{storage.texture.get(), RenderTextureLayout::GENERAL},
                                            {storage.booleanTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, &countBarrier, 1, general, 2);
    const ShaderLibrary::Shader &shader = compare ? shaders->fbChangesCompare : shaders->fbChangesNew;
    list->setPipeline(shader.pipeline.get());
    list->setComputePipelineLayout(shader.pipelineLayout.get());
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(changes, 0);
    list->setComputeDescriptorSet(storage.outputDescriptorSet->descriptorSet.get(), 1);
    // One group covers 8 by 8 pixels, rounded up so that a partial block is still processed: 321
    // pixels give 41 groups.
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    const RenderTextureBarrier read[] = {{storage.texture.get(), RenderTextureLayout::SHADER_READ},
                                         {storage.booleanTexture.get(), RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY, nullptr, 0, read, 2);

    // On this path the copy and dispatch are only recorded, so the upload buffer must stay
    // untouched until the list is executed. The next upload takes another slot and leaves it
    // alone.
    if (!compare) {
        return width * rows;
    }
    const RenderBufferBarrier copyBarriers[] = {{countBuffer.get(), RenderBufferAccess::READ},
                                                {countReadbackBuffer.get(), RenderBufferAccess::WRITE}};
    list->barriers(RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
    list->copyBuffer(countReadbackBuffer.get(), countBuffer.get());
    // The count is needed on the CPU now, so the list is closed, run, waited for and reopened.
    // Commands recorded before this call run here too.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    uint32_t count = 0;
    if (const void *counted = countReadbackBuffer->map()) {
        std::memcpy(&count, counted, sizeof(count));
        countReadbackBuffer->unmap();
    }
    return count;
}

void FramebufferUploadRing::reset() {
    // The newest image moves to slot 0 and stays the baseline for the next upload. With
    // imageCount_ 3, slots 0 and 2 change places and slot 1 is the next to be overwritten. Slots
    // and readbacks are handed out again from here, so recorded work that uses them must have
    // finished, and results not yet fetched are lost.
    if (imageCount_ > 1) {
        std::swap(images_[0], images_[imageCount_ - 1]);
        imageCount_ = 1;
    }
    readbackCount_ = 0;
    readbackIndex_ = 0;
}

void FramebufferUploadRing::copyTargetToRAM(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t firstRow,
                                            uint32_t endRow, uint8_t siz, uint8_t fmt, uint32_t ditherPattern, uint32_t ditherRandomSeed,
                                            const ShaderLibrary *shaders) {
    // The size counts from row 0, so that rows keep their place in the image. At 320 pixels, siz 2
    // and rows 10 to 20, a row is 640 bytes, bytes is 12800, and the last copy moves 6400 bytes
    // from offset 6400.
    const uint32_t rowBytes = rowBytesOf(width, siz);
    const uint32_t bytes = endRow * rowBytes;
    // An early return takes no readback slot. Slots are consumed strictly in order, so readBack
    // must be called only for copies that got past this point.
    if (firstRow >= endRow || rowBytes == 0 || target->isEmpty()) {
        return;
    }
    target->resolveTarget(worker, shaders);
    if (!target->readDescriptorSet) {
        target->readDescriptorSet = std::make_unique<FramebufferReadDescriptorSet>(worker->device);
        target->readDescriptorSet->descriptorSet->setTexture(target->readDescriptorSet->gInput, target->getResolvedTexture(),
                                                             RenderTextureLayout::SHADER_READ, target->getResolvedTextureView());
    }
    FbCommonCB constants;
    constants.offset[1] = firstRow;
    constants.resolution[0] = width;
    constants.resolution[1] = endRow - firstRow;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.ditherPattern = ditherPattern;
    constants.ditherRandomSeed = ditherRandomSeed;
    constants.usesHDR = shaders->usesHDR;
    const ShaderLibrary::Shader *shader = &shaders->fbWriteColor;
    if (fmt == 5) {
        shader = target->multisampling.sampleCount >= 2 ? &shaders->fbWriteDepthMS : &shaders->fbWriteDepth;
    }

    // The pixels go into the newest image, so the next upload is compared with what the GPU drew
    // and not with older memory contents. Without an image yet, an empty slot is opened.
    if (imageCount_ == 0) {
        if (images_.empty()) {
            images_.resize(1);
        }
        imageCount_ = 1;
    }
    if (readbacks.size() <= readbackCount_) {
        readbacks.resize(readbackCount_ + 1);
    }
    RAMImageReadback &readback = readbacks[readbackCount_++];

    RenderCommandList *list = worker->commandList.get();
    if (!images_[imageCount_ - 1].buffer) {
        ensureImageCapacity(worker, images_[imageCount_ - 1], bytes);
    } else if (images_[imageCount_ - 1].capacity < bytes) {
        // A larger image after the newest, carrying over its rows above firstRow.
        if (images_.size() <= imageCount_) {
            images_.resize(imageCount_ + 1);
        }
        // A new slot is used because ensureImageCapacity on the old one would discard the rows to
        // carry over, and a buffer that recorded commands may still use. The whole old buffer
        // fits, as its capacity is below bytes here.
        imageCount_++;
        RAMImageBuffer &old = images_[imageCount_ - 2];
        RAMImageBuffer &grown = images_[imageCount_ - 1];
        ensureImageCapacity(worker, grown, bytes);
        const RenderBufferBarrier copyBarriers[] = {{old.buffer.get(), RenderBufferAccess::READ},
                                                    {grown.buffer.get(), RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
        list->copyBufferRegion({grown.buffer.get(), 0}, {old.buffer.get(), 0}, old.capacity);
    }
    RAMImageBuffer &image = images_[imageCount_ - 1];
    ensureView(image, image.writeView, image.writeViewSiz, siz);
    if (readback.capacity < bytes) {
        readback.readbackBuffer = createBuffer(worker, bytes, RenderHeapType::READBACK, 0);
        readback.capacity = bytes;
    }
    if (!readback.writeDescriptorSet) {
        readback.writeDescriptorSet = std::make_unique<FramebufferWriteDescriptorSet>(worker->device);
    }
    readback.writeDescriptorSet->descriptorSet->setBuffer(readback.writeDescriptorSet->gOutput, image.buffer.get(), 0, nullptr,
                                                          image.writeView.get());

    const RenderBufferBarrier writeBarrier{image.buffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier readBarrier{target->getResolvedTexture(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::COMPUTE, &writeBarrier, 1, &readBarrier, 1);
    list->setPipeline(shader->pipeline.get());
    list->setComputePipelineLayout(shader->pipelineLayout.get());
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(readback.writeDescriptorSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(target->readDescriptorSet->descriptorSet.get(), 1);
    list->dispatch((width + 7) / 8, (endRow - firstRow + 7) / 8, 1);

    const RenderBufferBarrier copyBarriers[] = {{image.buffer.get(), RenderBufferAccess::READ},
                                                {readback.readbackBuffer.get(), RenderBufferAccess::WRITE}};
    list->barriers(RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
    // The readback buffer mirrors the image's layout, which lets readBack find the rows from
    // firstRow and the row size alone.
    const uint64_t offset = uint64_t(firstRow) * rowBytes;
    list->copyBufferRegion({readback.readbackBuffer.get(), offset}, {image.buffer.get(), offset}, uint64_t(endRow - firstRow) * rowBytes);
}

bool FramebufferUploadRing::isReadbackReady() const {
    // With nothing pending the answer is true, as readBack would then return 0 at once. A slot
    // without a buffer counts as ready for the same reason.
    if (readbackIndex_ >= readbackCount_) {
        return true;
    }
    const RAMImageReadback &next = readbacks[readbackIndex_];
    return next.readbackBuffer == nullptr || next.readbackBuffer->isReady();
}

// Fetches the oldest pending copy and returns the number of bytes written. The rows, width and siz
// must be those given to the matching copyTargetToRAM call, whose commands must have finished. The
// first byte of firstRow goes to destination[0], not to its offset in the image.
uint32_t FramebufferUploadRing::readBack(uint32_t firstRow, uint32_t endRow, uint32_t width, uint8_t siz, uint8_t *destination) {
    if (readbackIndex_ >= readbackCount_) {
        return 0;
    }
    // The slot is used up even when 0 is returned below, which keeps later calls in step with
    // later copies.
    RAMImageReadback &readback = readbacks[readbackIndex_++];
    const uint64_t rowBytes = rowBytesOf(width, siz);
    const uint64_t start = firstRow * rowBytes;
    const uint64_t end = std::min<uint64_t>(endRow * rowBytes, readback.capacity);
    if (start >= end || !readback.readbackBuffer) {
        return 0;
    }
    const RenderRange range{start, end};
    const uint8_t *mapped = static_cast<const uint8_t *>(readback.readbackBuffer->map(0, &range));
    if (mapped == nullptr) {
        return 0;
    }
    std::memcpy(destination, mapped + start, size_t(end - start));
    readback.readbackBuffer->unmap();
    return uint32_t(end - start);
}

} // namespace Tolvo
