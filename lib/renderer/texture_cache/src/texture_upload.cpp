/*
 * Runs the texture cache's upload thread, which turns queued TMEM uploads into GPU textures and
 * attaches replacement images to them. Each pass takes the waiting work, records copies on the
 * copy worker, then barriers and compute decodes on the direct worker, and waits for the GPU
 * before the texture map learns of the new textures. Matches reach a pass from the queue, from its
 * own uploads and from finished streams, and end either as an image to apply or as a request to
 * the stream queue. The steps of a pass share one index per upload, so upload, new texture, upload
 * buffer and descriptor set line up. The texture map, upload queue and stream queue each have
 * their own mutex, while replacementMutex is held for the whole pass after the wait.
 */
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

// The decode extent stays inside what a texture can be; a size of 0 dispatches nothing.
uint32_t decodeExtent(uint32_t size) {
    // Texture creation and dispatch both go through this clamp, so the shader is never given a
    // larger area than the texture has. Texture::width and height keep the unclamped size.
    return std::min(size, MaxImageDimension);
}

} // namespace

// A texture that is built but not yet in the map. Until publishTextures moves it there, the pass
// is its sole owner, so its fields can be changed without textureMapMutex.
struct TextureCache::NewTexture {
    uint64_t hash;
    std::unique_ptr<Texture> texture;
};

// A replacement to apply once the pass's textures are in the map. The image pointer doesn't own:
// the replacement map keeps the image, which must outlive the publish step.
struct TextureCache::Application {
    uint64_t hash;
    Texture *image;
    bool shiftHalf;
    bool pooled;
};

void TextureCache::uploadThreadLoop() {
    Thread::setCurrentThreadName("Tolvo Texture");
    // The flag is read only between passes. Stopping the thread therefore takes clearing it and
    // also notifying uploadCondition, as the thread may be asleep in waitForUploadWork; it then
    // runs one last pass over whatever is queued.
    while (uploadThreadRunning) {
        uploadPass();
    }
}

void TextureCache::prepareUploadSlots(size_t count) {
    {
        std::lock_guard lock(uploadPoolMutex);
        // Slots only grow and are reused from pass to pass. That works because recordDecodes waits
        // for the GPU, so no earlier pass still reads a buffer or descriptor set when the next one
        // fills it.
        while (uploadBuffers.size() < count) {
            uploadBuffers.push_back(uploadPool->createBuffer({.size = UploadSlotBytes, .heapType = drenn::RenderHeapType::UPLOAD}));
        }
    }
    while (decodeDescriptorSets.size() < count) {
        decodeDescriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker->device));
    }
}

void TextureCache::waitForUploadWork() {
    std::unique_lock lock(uploadMutex);
    uploadCondition.wait(lock, [this] {
        return !uploadThreadRunning || !uploadQueue.empty() || !pendingMatches.empty() || !streamResults.empty();
    });
}

// The queued uploads stay queued until the pass has published them.
void TextureCache::takeUploadWork(std::vector<TextureUpload> &uploads, std::vector<ReplacementResolvedPath> &matches,
                                  std::vector<StreamResult> &results) {
    std::lock_guard lock(uploadMutex);
    // Copied rather than moved, since publishTextures later erases these entries from the front of
    // the queue.
    uploads = uploadQueue;
    matches = std::move(pendingMatches);
    // A moved-from vector has no guaranteed content, so it is cleared to keep the wait condition
    // from seeing old entries.
    pendingMatches.clear();
    results = std::move(streamResults);
    streamResults.clear();
}

// Creates one TMEM texture per upload, in upload order, and fills the matching upload buffer. The
// GPU copy itself is recorded later by recordTMEMCopies, after the barriers gathered here have
// moved the textures to COPY_DEST.
std::vector<TextureCache::NewTexture> TextureCache::createTMEMTextures(const std::vector<TextureUpload> &uploads,
                                                                       std::vector<drenn::RenderTextureBarrier> &copyBarriers) {
    std::vector<NewTexture> newTextures;
    drenn::RenderDevice *copyDevice = copyWorker->device;
    for (size_t i = 0; i < uploads.size(); i++) {
        const TextureUpload &upload = uploads[i];
        auto texture = std::make_unique<Texture>();
        texture->creationFrame = upload.creationFrame;
        // Stays R8_UINT when the upload isn't decoded; recordTMEMCopies changes it when it creates
        // the RGBA32 texture.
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
    return newTextures;
}

// Needs the copy list open and the COPY_DEST barriers already recorded. Besides the copies it
// creates the decode targets and looks up replacements, adding to the same match list that
// resolveMatches walks next.
void TextureCache::recordTMEMCopies(const std::vector<TextureUpload> &uploads, std::vector<NewTexture> &newTextures,
                                    std::vector<ReplacementResolvedPath> &matches,
                                    std::vector<drenn::RenderTextureBarrier> &decodeBarriers) {
    drenn::RenderCommandList *copyList = copyWorker->commandList.get();
    for (size_t i = 0; i < uploads.size(); i++) {
        const TextureUpload &upload = uploads[i];
        Texture &texture = *newTextures[i].texture;
        const auto byteCount = uint32_t(upload.bytes.size());
        // An empty upload still has a TMEM texture one texel wide, but there is nothing to copy
        // into it.
        if (byteCount > 0) {
            copyList->copyTextureRegion(drenn::RenderTextureCopyLocation::Subresource(texture.tmem.get()),
                                        drenn::RenderTextureCopyLocation::PlacedFootprint(
                                            uploadBuffers[i].get(), drenn::RenderFormat::R8_UINT, byteCount, 1, 1,
                                            byteCount));
        }
        // Goes to the direct list, not the copy list: the transition has to follow the copy and
        // precede the decode.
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
        // Locked per upload rather than around the loop, so other users of the map can get in
        // between.
        std::lock_guard lock(textureMapMutex);
        matchReplacement(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytes,
                         upload.decodeTMEM, matches, 0);
    }
}

// The CPU does not wait for the copies: the decodes wait for them on the GPU.
void TextureCache::submitCopies() {
    drenn::RenderCommandList *copyList = copyWorker->commandList.get();
    copyList->end();
    const drenn::RenderCommandList *copyLists[] = {copyList};
    drenn::RenderCommandSemaphore *signal[] = {uploadSemaphore.get()};
    copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, signal, 1, nullptr);
}

// Decodes the TMEM images into their RGBA32 textures and waits until the GPU is done.
void TextureCache::recordDecodes(const std::vector<TextureUpload> &uploads, const std::vector<NewTexture> &newTextures,
                                 const std::vector<drenn::RenderTextureBarrier> &decodeBarriers,
                                 std::vector<drenn::RenderTextureBarrier> &finalBarriers) {
    drenn::RenderCommandList *directList = directWorker->commandList.get();
    constexpr uint32_t decodeStages = drenn::RenderBarrierStage::GRAPHICS | drenn::RenderBarrierStage::COMPUTE;
    directList->begin();
    directList->barriers(decodeStages, nullptr, 0, decodeBarriers.data(), uint32_t(decodeBarriers.size()));
    for (size_t i = 0; i < uploads.size(); i++) {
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
        // Rounds up to whole groups of 8 by 8 texels. A 33 by 16 texture takes 5 by 2 groups, and
        // a width of 0 gives 7 / 8 = 0 groups.
        directList->dispatch((constants.Resolution[0] + 7) / 8, (constants.Resolution[1] + 7) / 8, 1);
        finalBarriers.push_back({newTextures[i].texture->texture.get(), drenn::RenderTextureLayout::SHADER_READ});
    }
    // May hold entries even when nothing was decoded: replacement images loaded or streamed in are
    // made readable here too.
    if (!finalBarriers.empty()) {
        directList->barriers(decodeStages, nullptr, 0, finalBarriers.data(), uint32_t(finalBarriers.size()));
    }
    directList->end();
    const drenn::RenderCommandList *directLists[] = {directList};
    drenn::RenderCommandSemaphore *wait[] = {uploadSemaphore.get()};
    directWorker->commandQueue->executeCommandLists(directLists, 1, wait, 1, nullptr, 0,
                                                    directWorker->commandFence.get());
    // After this wait the copies are finished as well, because the decode list waited on their
    // semaphore. Reusing the slots and releasing the replacement upload buffers both depend on it.
    directWorker->wait();
}

// Published only now that their pixels exist, each texture with the replacement found for it;
// then the pass's uploads leave the queue.
void TextureCache::publishTextures(std::vector<NewTexture> &newTextures, const std::vector<Application> &applications,
                                   size_t uploadCount) {
    {
        std::lock_guard lock(textureMapMutex);
        for (NewTexture &entry : newTextures) {
            // Read before the call because the order in which arguments are evaluated is
            // unspecified, and the move could empty entry.texture first.
            const uint64_t creationFrame = entry.texture->creationFrame;
            textureMap.add(entry.hash, creationFrame, std::move(entry.texture));
        }
        // Follows the adds, since an application may name the hash of a texture that was added
        // just above.
        for (const Application &application : applications) {
            textureMap.replace(application.hash, application.image, application.shiftHalf, application.pooled);
        }
        // Trimming comes last: the applications hold raw pointers to images of the replacement
        // map, which must stay valid until replace has used them.
        textureMap.replacementMap.trimPool(textureMap.evictedTextures);
    }
    {
        std::lock_guard lock(uploadMutex);
        // Uploads queued during the pass sit behind the ones it took. With 3 taken and 2 added
        // since, the first 3 go and the 2 remain for the next pass. This relies on other threads
        // only appending.
        uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + ptrdiff_t(uploadCount));
    }
    uploadsDoneCondition.notify_all();
}

void TextureCache::uploadPass() {
    waitForUploadWork();
    // Taken after the wait, so that packs can be changed while the thread sleeps.
    std::lock_guard replacementLock(replacementMutex);
    std::vector<TextureUpload> uploads;
    std::vector<ReplacementResolvedPath> matches;
    std::vector<StreamResult> results;
    takeUploadWork(uploads, matches, results);
    std::vector<drenn::RenderTextureBarrier> copyBarriers, decodeBarriers, finalBarriers;
    if (!results.empty()) {
        takeStreamResults(results, matches, finalBarriers);
    }
    // Reached with nothing to do when the thread is woken to stop, or when every streamed image
    // was already loaded and no match waited for it. No GPU work is submitted then.
    if (uploads.empty() && matches.empty() && finalBarriers.empty()) {
        return;
    }
    prepareUploadSlots(uploads.size());

    drenn::RenderCommandList *copyList = copyWorker->commandList.get();
    copyList->begin();
    std::vector<NewTexture> newTextures = createTMEMTextures(uploads, copyBarriers);
    copyList->barriers(drenn::RenderBarrierStage::COPY, nullptr, 0, copyBarriers.data(), uint32_t(copyBarriers.size()));
    recordTMEMCopies(uploads, newTextures, matches, decodeBarriers);
    std::vector<Application> applications;
    // Must run before submitCopies, because replacement files loaded here record their copies on
    // the still open copy list.
    resolveMatches(matches, applications, finalBarriers);
    submitCopies();

    recordDecodes(uploads, newTextures, decodeBarriers, finalBarriers);
    // The recorded copies read from these buffers, so they can go only after recordDecodes has
    // waited.
    replacementUploadBuffers.clear();
    publishTextures(newTextures, applications, uploads.size());
}

// Hands streamed images to the replacement map and turns the matches that waited for them back
// into work for this pass, where resolveMatches finds the image loaded.
void TextureCache::takeStreamResults(std::vector<StreamResult> &results, std::vector<ReplacementResolvedPath> &matches,
                                     std::vector<drenn::RenderTextureBarrier> &finalBarriers) {
    ReplacementMap &map = textureMap.replacementMap;
    std::lock_guard lock(textureMapMutex);
    for (StreamResult &result : results) {
        // replaceTexture may decode a file whose stream was under way: the image loaded first
        // stands, and the other, never shown, goes.
        if (map.findLoaded(result.packIndex, result.relativePath) == nullptr) {
            finalBarriers.push_back({result.image->texture.get(), drenn::RenderTextureLayout::SHADER_READ});
            // Read before the image is moved into the map.
            const uint64_t memorySize = result.image->memorySize;
            map.insertLoaded(std::move(result.image), result.packIndex, result.relativePath, !result.preload);
            if (result.preload) {
                map.poolUsed += memorySize;
                map.poolCached += memorySize;
            }
        } else {
            result.image.reset();
        }
        ReplacementPendingPaths &pending = map.pendingPaths[result.packIndex];
        // Several textures can wait for one file: three hashes pending on the same path give three
        // matches that share a single image.
        const auto [first, last] = pending.equal_range(result.relativePath);
        for (auto it = first; it != last; ++it) {
            matches.push_back(std::move(it->second));
        }
        pending.erase(first, last);
    }
}

// Each match takes one of three ways: an image already loaded is applied at once, a non-stream
// match is loaded from its file now, and a stream match is parked until its image arrives. A file
// that is empty, unreadable or not decodable drops the match, so no replacement is applied for it.
void TextureCache::resolveMatches(const std::vector<ReplacementResolvedPath> &matches,
                                  std::vector<Application> &applications,
                                  std::vector<drenn::RenderTextureBarrier> &finalBarriers) {
    ReplacementMap &map = textureMap.replacementMap;
    std::vector<uint8_t> bytes;
    for (const ReplacementResolvedPath &match : matches) {
        const bool shiftHalf = match.shift == ReplacementShift::Half;
        {
            // Held only for the lookup, not during the file access below. A second match for the
            // same file finds the image that the first one inserted.
            std::lock_guard lock(textureMapMutex);
            if (Texture *loaded = map.findLoaded(match.packIndex, match.relativePath)) {
                applications.push_back({match.hash, loaded, shiftHalf, map.isPooled(loaded)});
                continue;
            }
        }
        // Packs change only under replacementMutex, which the pass holds.
        const FileSystem &fileSystem = *map.fileSystems[match.packIndex];
        if (match.operation != ReplacementOperation::Stream) {
            const uint64_t size = fileSystem.getSize(match.relativePath);
            if (size == 0) {
                continue;
            }
            bytes.resize(size);
            if (!fileSystem.load(match.relativePath, bytes.data(), bytes.size())) {
                continue;
            }
            replacementUploadBuffers.emplace_back();
            std::unique_ptr<Texture> image = loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(),
                                                                  bytes, replacementUploadBuffers.back());
            if (image == nullptr) {
                continue;
            }
            Texture *loaded = image.get();
            {
                std::lock_guard lock(textureMapMutex);
                map.insertLoaded(std::move(image), match.packIndex, match.relativePath, true);
            }
            finalBarriers.push_back({loaded->texture.get(), drenn::RenderTextureLayout::SHADER_READ});
            applications.push_back({match.hash, loaded, shiftHalf, true});
            continue;
        }

        Texture *lowMip = nullptr;
        bool request = false;
        {
            std::lock_guard lock(textureMapMutex);
            const auto found = map.lowMipTextures.find(match.relativePath);
            if (found != map.lowMipTextures.end()) {
                lowMip = found->second.texture.get();
                // The low mip outlives the pass and may serve many matches, so the flag lets its
                // layout transition be recorded just once.
                if (!found->second.transitioned) {
                    finalBarriers.push_back({lowMip->texture.get(), drenn::RenderTextureLayout::SHADER_READ});
                    found->second.transitioned = true;
                }
            }
            // insert reports true only for a path not requested before. Later matches for it join
            // the pending list without queuing the file again.
            request = map.requestedPaths[match.packIndex].insert(match.relativePath).second;
            map.pendingPaths[match.packIndex].emplace(match.relativePath, match);
        }
        if (request) {
            {
                std::lock_guard lock(streamMutex);
                streamQueue.push_back({match.packIndex, match.relativePath, false});
            }
            streamCondition.notify_all();
        }
        // Shows the low mip until the stream finishes; the parked match then applies the full
        // image to the same hash.
        if (lowMip != nullptr) {
            applications.push_back({match.hash, lowMip, shiftHalf, false});
        }
    }
}

} // namespace Tolvo
