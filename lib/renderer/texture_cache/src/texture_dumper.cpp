/*
 * Turns TMEM contents into texture hashes, queues an upload the first time a hash is met and, when
 * a dump directory is set, writes the data behind the texture to files. Each load first computes
 * its hash, then passes through requestTexture, which either queues the upload or marks the known
 * texture as used, and last through dump. Two sets of hashes hold the state: queuedHashes, which
 * must be told of evictions through forgetHashes, and dumpedHashes, which keeps each texture to
 * one dump.
 */
#include "tolvo/texture_dumper.h"

#include "tolvo/texture_cache.h"
#include "tolvo/tmem_hash.h"

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace Tolvo {

namespace {

constexpr uint32_t TMEMBytes = 4096;
// The load table has one entry per 8-byte word of TMEM: 4096 / 512 = 8.
constexpr uint32_t TMEMWords = 512;
constexpr uint32_t PaletteWord = 256;
// Applies to spans only; loadTMEM dumps whatever size it is given.
constexpr uint32_t MaxDumpedSize = 4096;

nlohmann::json tileJson(const TileDescriptor &tile) {
    return {
        {"fmt", tile.fmt},         {"siz", tile.siz},       {"line", tile.line},     {"tmem", tile.tmem},
        {"palette", tile.palette}, {"cms", tile.cms},       {"cmt", tile.cmt},       {"masks", tile.masks},
        {"maskt", tile.maskt},     {"shifts", tile.shifts}, {"shiftt", tile.shiftt}, {"uls", tile.uls},
        {"ult", tile.ult},         {"lrs", tile.lrs},       {"lrt", tile.lrt},
    };
}

nlohmann::json loadJson(const LoadOperation &load) {
    const char *type = load.type == LoadOperation::Type::Block  ? "Block"
                       : load.type == LoadOperation::Type::TLUT ? "TLUT"
                                                                : "Tile";
    return {
        {"tile", tileJson(load.tile)},
        {"type", type},
        {"texture",
         {{"address", load.texture.address},
          {"fmt", load.texture.fmt},
          {"siz", load.texture.siz},
          {"width", load.texture.width}}},
    };
}

bool dumping(const TextureDumpSource &source) {
    return source.dumpDirectory != nullptr && !source.dumpDirectory->empty();
}

// Files that cannot be opened are skipped.
void writeBytes(const std::filesystem::path &path, const uint8_t *bytes, uint64_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(reinterpret_cast<const char *>(bytes), std::streamsize(size));
    }
}

void writeJson(const std::filesystem::path &path, const nlohmann::json &json) {
    std::ofstream file(path, std::ios::trunc);
    if (file) {
        file << json.dump(4) << '\n';
    }
}

// Only spans inside the RDRAM image are written.
void writeRdramSpan(const std::filesystem::path &path, const TextureDumpSource &source, int64_t start, int64_t length) {
    // The signs are checked before the casts, so the unsigned sum cannot wrap. A span that is
    // partly outside is dropped whole: start 100 and length 50 in 120 bytes writes nothing.
    if (start < 0 || length <= 0 || uint64_t(start) + uint64_t(length) > source.rdramSize) {
        return;
    }
    writeBytes(path, source.rdram + start, uint64_t(length));
}

} // namespace

// Calls queue() only for a hash not yet queued. A known hash is looked up just for the side effect
// of refreshing its last use; while its upload is still pending the lookup misses, which does no
// harm.
template <typename Queue>
void TextureDumper::requestTexture(TextureCache &cache, uint64_t frame, uint64_t hash, Queue &&queue) {
    if (queuedHashes.count(hash) != 0) {
        uint32_t index = 0;
        cache.findTexture(hash, frame, index);
        return;
    }
    queuedHashes.insert(hash);
    queue();
}

// The hash comes from the caller and no bytes are sent, so there is nothing to dump, and
// replacements are matched by this hash as it stands.
void TextureDumper::useTextureHash(const TextureDumpSource &, TextureCache &cache, uint64_t frame, uint16_t width,
                                   uint16_t height, uint64_t textureHash) {
    requestTexture(cache, frame, textureHash, [&] {
        cache.queueTMEMUpload(textureHash, frame, nullptr, 0, width, height, 0, TileDescriptor(), false);
    });
}

uint64_t TextureDumper::loadTMEMSpan(const TextureDumpSource &source, const TileDescriptor &tile, TextureCache &cache,
                                     uint64_t frame, uint16_t offset, uint16_t byteCount, uint16_t width,
                                     uint16_t height, int32_t tlut) {
    // The hashed bytes stay inside TMEM.
    const uint32_t start = std::min<uint32_t>(offset, TMEMBytes);
    // Offset 4000 with 200 bytes hashes the 96 bytes left; offset 5000 hashes none.
    const uint32_t count = std::min<uint32_t>(byteCount, TMEMBytes - start);
    uint8_t bytes[TMEMBytes + 4];
    std::memcpy(bytes, source.tmem + start, count);
    // The offset and length go in as given, not clamped, so equal bytes loaded from different
    // places get different hashes. The extra 4 bytes of the buffer hold these two values.
    std::memcpy(bytes + count, &offset, 2);
    std::memcpy(bytes + count + 2, &byteCount, 2);
    const uint64_t hash = XXH3_64bits(bytes, count + 4);

    // The upload receives all of TMEM, not just the span, and no tile or palette mode; those reach
    // only the dump.
    requestTexture(cache, frame, hash, [&] {
        cache.queueTMEMUpload(hash, frame, source.tmem, int32_t(TMEMBytes), width, height, 0, TileDescriptor(), false);
    });
    // An unsuitable size skips only the dump: the texture is still requested and its hash
    // returned.
    const bool dumpedSize = width >= 1 && width <= MaxDumpedSize && height >= 1 && height <= MaxDumpedSize;
    if (dumping(source) && dumpedSize) {
        dump(hash, source, tile, width, height, tlut);
    }
    return hash;
}

// Unlike a span, this upload carries tile and tlut and is marked for decoding, which later lets
// matchReplacement compute the hash again for packs with an older hash version.
uint64_t TextureDumper::loadTMEM(const TextureDumpSource &source, const TileDescriptor &tile, TextureCache &cache,
                                 uint64_t frame, uint16_t width, uint16_t height, int32_t tlut) {
    const uint64_t hash = hashTMEM(source.tmem, tile, width, height, tlut, TMEMHashVersion);
    requestTexture(cache, frame, hash, [&] {
        cache.queueTMEMUpload(hash, frame, source.tmem, int32_t(TMEMBytes), width, height, tlut, tile, true);
    });
    if (dumping(source)) {
        dump(hash, source, tile, width, height, tlut);
    }
    return hash;
}

// To be called with the hashes that eviction returns; otherwise requestTexture would take those
// textures for present and never queue them again. They are not dumped a second time, since
// dumpedHashes is left alone.
void TextureDumper::forgetHashes(const std::vector<uint64_t> &hashes) {
    for (uint64_t hash : hashes) {
        queuedHashes.erase(hash);
    }
}

void TextureDumper::dump(uint64_t hash, const TextureDumpSource &source, const TileDescriptor &tile, uint16_t width,
                         uint16_t height, int32_t tlut) {
    // The hash is recorded only while dumping is on, so textures seen earlier can still be dumped
    // once a directory is set.
    if (!dumping(source) || !dumpedHashes.insert(hash).second) {
        return;
    }
    char name[40];
    std::snprintf(name, sizeof(name), "%016" PRIx64 ".v%u", hash, TMEMHashVersion);
    const std::filesystem::path base = *source.dumpDirectory / name;
    auto withSuffix = [&](const char *suffix) {
        std::filesystem::path path = base;
        // Appends to the file name itself, where "/" would start a new path component.
        path += suffix;
        return path;
    };
    writeBytes(withSuffix(".tmem"), source.tmem, TMEMBytes);

    // Word addresses wrap inside the table whatever the tile holds.
    const LoadOperation &load = source.loadTable[tile.tmem % TMEMWords];
    const TextureImage &image = load.texture;
    const TileDescriptor &loadTile = load.tile;
    // Bytes per image row, with siz 0 meaning half a byte per texel: width 64 gives 32 bytes at
    // siz 0 and 128 at siz 2.
    int64_t stride = (int64_t(image.width) << image.siz) >> 1;
    const int64_t columnOffset = (int64_t(loadTile.uls >> 2) << image.siz) >> 1;
    int64_t start = image.address;
    int64_t loadSize = 0;
    if (load.type == LoadOperation::Type::Tile) {
        start = int64_t(image.address) + columnOffset + stride * (loadTile.ult >> 2);
        // Tile corners carry two fraction bits and the last row is included: ult 0 and lrt 124
        // give 31 - 0 + 1 = 32 rows.
        loadSize = stride * (int64_t(loadTile.lrt >> 2) - int64_t(loadTile.ult >> 2) + 1);
    } else if (load.type == LoadOperation::Type::Block) {
        start = int64_t(image.address) + columnOffset + stride * loadTile.ult;
        // Converts texels to whole 8-byte words, the last one included. At siz 2, uls 0 and lrs
        // 1023 give (1023 >> 2) * 8 + 8 = 2048 bytes. Capping siz at 4 keeps the shift count from
        // going negative.
        loadSize = ((int64_t(loadTile.lrs) - int64_t(loadTile.uls)) >> (4 - std::min<uint32_t>(loadTile.siz, 4))) * 8 + 8;
        stride = std::max<int64_t>(stride, int64_t(tile.line) * 8);
    }
    const int64_t rowBytes = (int64_t(width) << tile.siz) >> 1;
    // Covers both what the texture draws and what was loaded. With stride 128, rows of 64 bytes,
    // height 32 and a load of 2048 bytes, the span is 128 * 32 = 4096.
    const int64_t spanLength = std::max(std::max(stride, rowBytes) * height, loadSize);
    if (spanLength != 0) {
        writeRdramSpan(withSuffix(".rice.rdram"), source, start, spanLength);
        // Written even when the span lies outside RDRAM and its bytes were skipped.
        writeJson(withSuffix(".rice.json"), loadJson(load));
    }

    if (tlut != 0) {
        // Tiles with siz 0 choose one of 16 palettes, 16 words apart: palette 3 is at 256 + 48 =
        // 304. The mask keeps the highest at 496, inside the table.
        const uint32_t paletteWord = tile.siz != 0 ? PaletteWord : PaletteWord + 16 * (tile.palette & 15u);
        const LoadOperation &paletteLoad = source.loadTable[paletteWord];
        const TextureImage &paletteImage = paletteLoad.texture;
        const TileDescriptor &paletteTile = paletteLoad.tile;
        const int64_t paletteStride = (int64_t(paletteImage.width) << paletteImage.siz) >> 1;
        const int64_t paletteLength =
            paletteStride * (int64_t(paletteTile.lrt >> 2) - int64_t(paletteTile.ult >> 2)) +
            (int64_t(paletteTile.lrs >> 2) - int64_t(paletteTile.uls >> 2)) * 8 + 8;
        const int64_t paletteStart = int64_t(paletteImage.address) +
                                     ((int64_t(paletteTile.uls >> 2) << paletteImage.siz) >> 1) +
                                     paletteStride * (paletteTile.ult >> 2);
        if (paletteLength != 0) {
            writeRdramSpan(withSuffix(".rice.palette.rdram"), source, paletteStart, paletteLength);
        }
        writeJson(withSuffix(".rice.palette.json"), loadJson(paletteLoad));
    }

    const char *tlutName = tlut == 0x8000 ? "RGBA16" : tlut == 0xC000 ? "IA16" : "None";
    writeJson(withSuffix(".tile.json"),
              {{"tile", tileJson(tile)}, {"width", width}, {"height", height}, {"tlut", tlutName}});
}

} // namespace Tolvo
