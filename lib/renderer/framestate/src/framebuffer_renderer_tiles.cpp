// Textures for devices without descriptor indexing: per command a set of the eight tile slots'
// textures and samplers, and the TMEM bytes of undecoded textures in one buffer of 4096-byte
// blocks, one per texture index.

#include "tolvo/framebuffer_renderer.h"

#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/texture.h"

#include <algorithm>
#include <cstring>

namespace Tolvo {

using namespace drenn;

namespace {

// FNV-1a over the eight bytes of the word, lowest byte first, so the result does not depend on
// host byte order.
uint64_t fnv1a64(uint64_t word) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (int i = 0; i < 8; i++) {
        h ^= (word >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Sampler index s of a tile set: entry 0 and 9 clamp in both directions, 1 to 8 the other
// combinations in the sampler set's order.
const RenderSampler *tileSampler(const ShaderLibrary *library, uint32_t s) {
    const SamplerSet &set = library->linearSamplers;
    const RenderSampler *table[10] = {set.clampClamp.get(),  set.wrapWrap.get(),   set.wrapMirror.get(),  set.wrapClamp.get(),
                                      set.mirrorWrap.get(),  set.mirrorMirror.get(), set.mirrorClamp.get(), set.clampWrap.get(),
                                      set.clampMirror.get(), set.clampClamp.get()};
    // There is no range check here: s must be below 10, which updateTileSets ensures before
    // calling.
    return table[s];
}

} // namespace

// Chains the word hashes through shifts of the running value, so the same words in a different
// slot order normally give a different hash.
uint64_t TileSetKey::hash(const TileSetKey &key) {
    constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;
    uint64_t h = fnv1a64(key.words[0]) + golden;
    for (int i = 1; i < 8; i++) {
        h ^= fnv1a64(key.words[i]) + golden + (h << 6) + (h >> 2);
    }
    return h;
}

// Brings tmemSlots and the staging blocks up to date with the texture map snapshot and adds the
// upload requests for changed blocks. The requests point into tmemStaging.bytes, so that vector
// must not be resized or rewritten until the upload has been waited for.
void FramebufferRenderer::stageTMEMBlocks(std::vector<BufferUploader::Upload> &requests) {
    // Switching replacements changes what an index shows without changing its version, so the
    // bound versions are dropped and the scan below visits the entries again.
    if (replacementsEnabled != boundReplacementsEnabled) {
        resetBoundState();
    }
    const size_t n = versions.size();
    boundVersions.resize(n, 0);
    tmemSlots.resize(n);
    // Keeps at least one block, because the fallback request at the end uploads one even when the
    // map is empty.
    const size_t stagingBytes = std::max<size_t>(n, 1) * TMEMBlockBytes;
    if (tmemStaging.bytes.size() < stagingBytes) {
        tmemStaging.bytes.resize(stagingBytes, 0);
    }
    std::vector<BlockRange> &ranges = tmemStaging.dirtyRanges;
    ranges.clear();
    if (mapVersion != boundMapVersion) {
        for (size_t d = 0; d < n; d++) {
            if (versions[d] == boundVersions[d]) {
                continue;
            }
            boundVersions[d] = versions[d];
            // Clearing first means a removed texture leaves a null slot, for which updateTileSets
            // uses the dummy.
            tmemSlots[d] = {};
            const Texture *texture = d < textures.size() ? textures[d] : nullptr;
            if (texture == nullptr) {
                continue;
            }
            const Texture *replacement = d < replacements.size() ? replacements[d] : nullptr;
            if (replacementsEnabled && replacement != nullptr) {
                tmemSlots[d].texture = replacement->texture.get();
            }
            else if (texture->texture != nullptr) {
                tmemSlots[d].texture = texture->texture.get();
            }
            else {
                uint8_t *block = tmemStaging.bytes.data() + d * TMEMBlockBytes;
                const size_t copied = std::min<size_t>(texture->bytesTMEM.size(), TMEMBlockBytes);
                std::memcpy(block, texture->bytesTMEM.data(), copied);
                // The rest of the block is zeroed so bytes of an earlier texture at this index do
                // not remain. A 1024-byte texture is followed by 3072 zeros.
                std::memset(block + copied, 0, TMEMBlockBytes - copied);
                const uint32_t block32 = uint32_t(d);
                // Indices rise through the loop, so only the last range can be extended. Gaps of
                // up to 16 blocks are merged: after a range ending at 5, block 21 extends it to
                // 22, while block 22 would start a new one. The blocks in the gap are sent again
                // from staging, which still holds their contents.
                if (ranges.empty() || ranges.back().end + 16 < block32) {
                    ranges.push_back({block32, block32 + 1});
                }
                else {
                    ranges.back().end = block32 + 1;
                }
            }
            // A fresh identifier makes every tile set key that uses this slot differ from the old
            // one, even if the texture pointer happens to be the same.
            tmemSlots[d].uploadIdentifier = newUploadIdentifier();
        }
        boundMapVersion = mapVersion;
    }
    const uint32_t blocks = ranges.empty() ? 1 : ranges.back().end;
    const uint8_t *bytes = tmemStaging.bytes.data();
    // A buffer that is large enough receives only the dirty ranges. Otherwise everything from
    // block 0 to the last dirty block is sent; blocks uploaded earlier lie below the old capacity
    // and are therefore included.
    if (tmemBuffer.buffer != nullptr && tmemBuffer.capacity >= uint64_t(blocks) * TMEMBlockBytes) {
        for (const BlockRange &range : ranges) {
            requests.push_back({.data = bytes, .begin = range.first, .end = range.end, .stride = TMEMBlockBytes,
                                .bufferFlags = RenderBufferFlag::STORAGE, .formats = {}, .bufferPair = &tmemBuffer});
        }
    }
    else {
        requests.push_back({.data = bytes, .begin = 0, .end = blocks, .stride = TMEMBlockBytes, .bufferFlags = RenderBufferFlag::STORAGE,
                            .formats = {}, .bufferPair = &tmemBuffer});
    }
}

// Gives each drawing command the index of a set holding its eight textures and samplers, sharing a
// set between commands with equal keys. It must run after stageTMEMBlocks and the uploader's
// submit, since it reads tmemSlots and binds tmemBuffer.
void FramebufferRenderer::updateTileSets(RenderWorker *worker, const std::vector<GPUTile> &gpuTiles, const std::vector<RDPTile> &rdpTiles) {
    RenderDevice *device = worker->device;
    if (tileDummy == nullptr) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = 1;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.multisampling.sampleCount = 1;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        tileDummy = device->createTexture(desc);
        tileDummy->setName("Framebuffer Renderer Tile Dummy");
    }
    if (!tileDummyReady) {
        const RenderTextureBarrier barrier{tileDummy.get(), RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        tileDummyReady = true;
    }
    if (tmemSet == nullptr) {
        tmemSet = std::make_unique<ByteAddressBufferDescriptorSet>(device);
    }
    // The set is rewritten only when the upload buffer has been replaced by another one.
    if (tmemBuffer.buffer.get() != boundTmemBuffer) {
        tmemSet->descriptorSet->setBuffer(tmemSet->gTMEMPool, tmemBuffer.buffer.get(), tmemBuffer.capacity);
        boundTmemBuffer = tmemBuffer.buffer.get();
    }

    extraTextureSlots.clear();
    for (const TextureBinding &binding : extraTextureBindings) {
        // These textures carry no map version, so they get a new identifier on each call and the
        // slots using them are always rewritten.
        extraTextureSlots[binding.textureIndex] = {binding.texture, binding.textureView, newUploadIdentifier()};
    }
    // Sharing is worked out anew on each call, while tileSets and tileSetKeys persist. Sets are
    // handed out again from 0, and their remembered keys show which slots still hold the right
    // descriptors.
    tileSetIndex.clear();
    commandTileSets.assign(commands.size(), 0);
    uint32_t used = 0;
    const size_t commandCount = std::min(renderIndices.size(), commands.size());
    for (size_t j = 0; j < commandCount; j++) {
        const RenderCommand &command = commands[j];
        if (command.type != RenderCommandType::Triangles && command.type != RenderCommandType::RawTriangles &&
            command.type != RenderCommandType::Rectangles) {
            continue;
        }
        const uint32_t t0 = renderIndices[j].rdpTileIndex;
        const uint32_t tc = renderIndices[j].rdpTileCount;
        const uint32_t f = command.payload.draw.shaderDesc.flags;
        TextureSlot entries[8];
        TileSetKey key;
        uint32_t samplers[8];
        for (uint32_t i = 0; i < 8; i++) {
            // Slots beyond the command's tiles, and tiles without a usable texture, keep the
            // dummy, so all eight descriptors are valid.
            entries[i] = {tileDummy.get(), nullptr, 0};
            const bool inTiles = i < tc && uint64_t(t0) + i < gpuTiles.size();
            if (inTiles) {
                const uint32_t x = gpuTiles[t0 + i].textureIndex;
                const auto extra = extraTextureSlots.find(x);
                // Extra bindings take precedence over the map because a tile copy may occupy an
                // index the map has freed.
                if (extra != extraTextureSlots.end()) {
                    entries[i] = extra->second;
                }
                else if (x < textures.size() && textures[x] != nullptr && x < tmemSlots.size() && tmemSlots[x].texture != nullptr) {
                    entries[i] = tmemSlots[x];
                }
            }
            uint32_t s;
            // With bit 0x80 clear, the samplers come from the shader flags: bits 19 to 22 for slot
            // 0 and bits 23 to 26 for the other seven. Flags of 0x01180000 give sampler 3 for slot
            // 0 and 2 for the rest. With the bit set, each tile supplies its own.
            if ((f & 0x80) == 0) {
                s = i == 0 ? (f >> 19) & 0xF : (f >> 23) & 0xF;
            }
            else {
                s = (i < tc && uint64_t(t0) + i < rdpTiles.size()) ? rdpTiles[t0 + i].nativeSampler : 0;
            }
            if (s >= 10) {
                s = 0;
            }
            samplers[i] = s;
            // The sampler is below 10 and fits the low 4 bits, with the identifier above it:
            // identifier 5 with sampler 3 gives 0x53.
            key.words[i] = s | (entries[i].uploadIdentifier << 4);
        }
        const auto found = tileSetIndex.find(key);
        if (found != tileSetIndex.end()) {
            commandTileSets[j] = found->second;
            continue;
        }
        const uint32_t k = used++;
        if (tileSets.size() == k) {
            tileSets.push_back(std::make_unique<TextureSamplerDescriptorSet>(device));
            TileSetKey unwritten;
            // An all-ones word has 15 in its sampler bits, which no real key can have, so the
            // first pass over a new set writes all eight slots.
            std::fill(std::begin(unwritten.words), std::end(unwritten.words), ~0ull);
            tileSetKeys.push_back(unwritten);
        }
        TextureSamplerDescriptorSet &set = *tileSets[k];
        for (uint32_t i = 0; i < 8; i++) {
            if (tileSetKeys[k].words[i] == key.words[i]) {
                continue;
            }
            set.descriptorSet->setTexture(set.gTileTexture[i], entries[i].texture, RenderTextureLayout::SHADER_READ, entries[i].textureView);
            set.descriptorSet->setSampler(set.gTileSampler[i], tileSampler(shaderLibrary, samplers[i]));
            tileSetKeys[k].words[i] = key.words[i];
        }
        tileSetIndex.emplace(key, k);
        commandTileSets[j] = k;
    }
}

} // namespace Tolvo
