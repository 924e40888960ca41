#pragma once

// Between the full sync's replay of texture loads and the texture cache: hashes every sampled
// texture, asks the cache once to upload each new hash, and while a dump folder is set writes
// what a texture-pack author needs to find and replace the texture. Used by the thread that runs
// the full sync only.

#include "tolvo/load_operation.h"
#include "tolvo/tile_descriptor.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace Tolvo {

class TextureCache;

// What the dumper reads from the frame state.
struct TextureDumpSource {
    const uint8_t *rdram = nullptr;
    uint32_t rdramSize = 0;
    // The 4096-byte TMEM image.
    const uint8_t *tmem = nullptr;
    // Per TMEM word address 0 to 511, the last load that loaded data starting there.
    const LoadOperation *loadTable = nullptr;
    // Empty (or null) while dumping is off.
    const std::filesystem::path *dumpDirectory = nullptr;
};

class TextureDumper {
public:
    // For a texture whose hash is known already: marks it used, or queues an upload without bytes.
    void useTextureHash(const TextureDumpSource &source, TextureCache &cache, uint64_t frame, uint16_t width,
                        uint16_t height, uint64_t textureHash);
    // Hashes a raw TMEM span; a new hash queues the whole TMEM without decoding. Dumped only for a
    // width and height from 1 to 4096.
    uint64_t loadTMEMSpan(const TextureDumpSource &source, const TileDescriptor &tile, TextureCache &cache,
                          uint64_t frame, uint16_t offset, uint16_t byteCount, uint16_t width, uint16_t height,
                          int32_t tlut);
    // Hashes what the tile samples; a new hash queues the whole TMEM with decoding.
    uint64_t loadTMEM(const TextureDumpSource &source, const TileDescriptor &tile, TextureCache &cache, uint64_t frame,
                      uint16_t width, uint16_t height, int32_t tlut);
    // Hashes the cache evicted: their next load queues a new upload.
    void forgetHashes(const std::vector<uint64_t> &hashes);
    // Writes the dump files of a hash not dumped since dumping started.
    void dump(uint64_t hash, const TextureDumpSource &source, const TileDescriptor &tile, uint16_t width,
              uint16_t height, int32_t tlut);

    // Hashes whose upload was queued and not forgotten since.
    std::set<uint64_t> queuedHashes;
    // Hashes dumped since dumping was last started; starting empties it.
    std::set<uint64_t> dumpedHashes;

private:
    // Marks a known hash used, or records it and lets queue ask for its upload.
    template <typename Queue> void requestTexture(TextureCache &cache, uint64_t frame, uint64_t hash, Queue &&queue);
};

} // namespace Tolvo
