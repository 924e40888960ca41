#include "tolvo/texture_cache.h"

#include "tolvo/descriptor_sets.h"
#include "tolvo/shader_library.h"
#include "tolvo/thread.h"

#include <algorithm>
#include <cstring>

namespace Tolvo {

namespace {

constexpr uint64_t UploadSlotBytes = 4096;

// Name numbers shared by every cache of the process.
std::atomic<uint32_t> tmemTextureCount{0};
std::atomic<uint32_t> rgba32TextureCount{0};

struct NewTexture {
    uint64_t hash;
    std::unique_ptr<Texture> texture;
};

} // namespace

void TextureCache::uploadThreadLoop() {
    Thread::setCurrentThreadName("Tolvo Texture");
    while (uploadThreadRunning) {
        uploadPass();
    }
}

void TextureCache::prepareUploadSlots(size_t count) {
    {
        std::lock_guard lock(uploadPoolMutex);
        while (uploadBuffers.size() < count) {
            uploadBuffers.push_back(uploadPool->createBuffer({.size = UploadSlotBytes, .heapType = drenn::RenderHeapType::UPLOAD}));
        }
    }
    while (decodeDescriptorSets.size() < count) {
        decodeDescriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker->device));
    }
}

void TextureCache::uploadPass() {
    {
        std::unique_lock lock(uploadMutex);
        uploadCondition.wait(lock, [this] { return !uploadThreadRunning || !uploadQueue.empty(); });
    }

    std::lock_guard replacementLock(replacementMutex);
    std::vector<TextureUpload> uploads;
    {
        std::lock_guard lock(uploadMutex);
        uploads = uploadQueue;
    }
    if (uploads.empty()) {
        return;
    }

    const size_t count = uploads.size();
    prepareUploadSlots(count);

    std::vector<NewTexture> newTextures;
    std::vector<drenn::RenderTextureBarrier> copyBarriers, decodeBarriers, finalBarriers;
    drenn::RenderDevice *copyDevice = copyWorker->device;
    drenn::RenderCommandList *copyList = copyWorker->commandList.get();
    copyList->begin();
    for (size_t i = 0; i < count; i++) {
        const TextureUpload &upload = uploads[i];
        auto texture = std::make_unique<Texture>();
        texture->creationFrame = upload.creationFrame;
        texture->format = drenn::RenderFormat::R8_UINT;
        texture->width = upload.width;
        texture->height = upload.height;
        texture->tmem = copyDevice->createTexture({
            .dimension = drenn::RenderTextureDimension::TEXTURE_1D,
            .width = std::max(uint32_t(upload.bytes.size()), 1u),
            .height = 1,
            .depth = 1,
            .mipLevels = 1,
            .arraySize = 1,
            .multisampling = {.sampleCount = 1},
            .format = drenn::RenderFormat::R8_UINT,
        });
        texture->tmem->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCount++));
        texture->tlut = upload.tlut;
        texture->loadTile = upload.loadTile;
        texture->decodeTMEM = upload.decodeTMEM;
        texture->bytesTMEM = upload.bytes;
        if (!upload.bytes.empty()) {
            if (auto *mapped = static_cast<uint8_t *>(uploadBuffers[i]->map(0, nullptr))) {
                std::memcpy(mapped, upload.bytes.data(), upload.bytes.size());
                uploadBuffers[i]->unmap(0, nullptr);
            }
        }
        copyBarriers.push_back({texture->tmem.get(), drenn::RenderTextureLayout::COPY_DEST});
        newTextures.push_back({upload.hash, std::move(texture)});
    }
    copyList->barriers(drenn::RenderBarrierStage::COPY, nullptr, 0, copyBarriers.data(), uint32_t(copyBarriers.size()));

    // The decode extent stays inside what a texture can be; a size of 0 dispatches nothing.
    auto decodeExtent = [](uint32_t size) { return std::min(size, MaxImageDimension); };
    for (size_t i = 0; i < count; i++) {
        const TextureUpload &upload = uploads[i];
        Texture &texture = *newTextures[i].texture;
        const auto byteCount = uint32_t(upload.bytes.size());
        if (byteCount > 0) {
            copyList->copyTextureRegion(drenn::RenderTextureCopyLocation::Subresource(texture.tmem.get()),
                                        drenn::RenderTextureCopyLocation::PlacedFootprint(
                                            uploadBuffers[i].get(), drenn::RenderFormat::R8_UINT, byteCount, 1, 1,
                                            byteCount));
        }
        decodeBarriers.push_back({texture.tmem.get(), drenn::RenderTextureLayout::SHADER_READ});
        if (upload.decodeTMEM) {
            texture.format = drenn::RenderFormat::R8G8B8A8_UNORM;
            texture.texture = directWorker->device->createTexture({
                .dimension = drenn::RenderTextureDimension::TEXTURE_2D,
                .width = std::max(decodeExtent(upload.width), 1u),
                .height = std::max(decodeExtent(upload.height), 1u),
                .depth = 1,
                .mipLevels = 1,
                .arraySize = 1,
                .multisampling = {.sampleCount = 1},
                .format = drenn::RenderFormat::R8G8B8A8_UNORM,
                .flags = drenn::RenderTextureFlag::STORAGE | drenn::RenderTextureFlag::UNORDERED_ACCESS,
            });
            texture.texture->setName("Texture Cache RGBA32 #" + std::to_string(rgba32TextureCount++));
            TextureDecodeDescriptorSet &set = *decodeDescriptorSets[i];
            set.descriptorSet->setTexture(set.TMEM, texture.tmem.get(), drenn::RenderTextureLayout::SHADER_READ, nullptr);
            set.descriptorSet->setTexture(set.RGBA32, texture.texture.get(), drenn::RenderTextureLayout::GENERAL, nullptr);
            decodeBarriers.push_back({texture.texture.get(), drenn::RenderTextureLayout::GENERAL});
        }
    }

    copyList->end();
    const drenn::RenderCommandList *copyLists[] = {copyList};
    drenn::RenderCommandSemaphore *signal[] = {uploadSemaphore.get()};
    copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, signal, 1, nullptr);

    drenn::RenderCommandList *directList = directWorker->commandList.get();
    constexpr uint32_t decodeStages = drenn::RenderBarrierStage::GRAPHICS | drenn::RenderBarrierStage::COMPUTE;
    directList->begin();
    directList->barriers(decodeStages, nullptr, 0, decodeBarriers.data(), uint32_t(decodeBarriers.size()));
    for (size_t i = 0; i < count; i++) {
        const TextureUpload &upload = uploads[i];
        if (!upload.decodeTMEM) {
            continue;
        }
        const TextureDecodeCB constants = {
            .Resolution = {decodeExtent(upload.width), decodeExtent(upload.height)},
            .fmt = upload.loadTile.fmt,
            .siz = upload.loadTile.siz,
            .address = uint32_t(upload.loadTile.tmem) * 8,
            .stride = uint32_t(upload.loadTile.line) * 8,
            .tlut = upload.tlut,
            .palette = upload.loadTile.palette,
        };
        directList->setPipeline(shaderLibrary->textureDecode.pipeline.get());
        directList->setComputePipelineLayout(shaderLibrary->textureDecode.pipelineLayout.get());
        directList->setComputePushConstants(0, &constants, 0, 0);
        directList->setComputeDescriptorSet(decodeDescriptorSets[i]->descriptorSet.get(), 0);
        directList->dispatch((constants.Resolution[0] + 7) / 8, (constants.Resolution[1] + 7) / 8, 1);
        finalBarriers.push_back({newTextures[i].texture->texture.get(), drenn::RenderTextureLayout::SHADER_READ});
    }
    if (!finalBarriers.empty()) {
        directList->barriers(decodeStages, nullptr, 0, finalBarriers.data(), uint32_t(finalBarriers.size()));
    }
    directList->end();
    const drenn::RenderCommandList *directLists[] = {directList};
    drenn::RenderCommandSemaphore *wait[] = {uploadSemaphore.get()};
    directWorker->commandQueue->executeCommandLists(directLists, 1, wait, 1, nullptr, 0,
                                                    directWorker->commandFence.get());
    directWorker->wait();

    // Published only now that their pixels exist.
    {
        std::lock_guard lock(textureMapMutex);
        for (NewTexture &entry : newTextures) {
            const uint64_t creationFrame = entry.texture->creationFrame;
            textureMap.add(entry.hash, creationFrame, std::move(entry.texture));
        }
    }
    {
        std::lock_guard lock(uploadMutex);
        uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + ptrdiff_t(count));
    }
    uploadsDoneCondition.notify_all();
}

} // namespace Tolvo
