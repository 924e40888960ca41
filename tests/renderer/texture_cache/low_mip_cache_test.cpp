/*
 * Runs the low-mip cache loader on files built in memory and inspects what it leaves on a
 * recording device and command list. The tests follow one file from record to copy commands, then
 * cover damaged records, paths already in the map, repeated paths and empty input. Each Loader
 * carries its own map, staging buffer and byte total, so a test can fill the map before loading
 * and read the results afterwards.
 */
#include "tolvo/low_mip_cache.h"

#include "low_mip_writer.h"
#include "test_support/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Tolvo;
using test_support::RecordingCommandList;
using test_support::RecordingDevice;
using namespace test_low_mip;

// The device is declared first, so it is destroyed after the staging buffer and textures made from
// it.
struct Loader {
    RecordingDevice device;
    RecordingCommandList list;
    std::unique_ptr<drenn::RenderBuffer> staging;
    LowMipTextureMap textures;
    uint64_t bytes = 0;

    // The load records its copies into the list, so it has to run between begin and end.
    bool load(const std::vector<uint8_t> &data) {
        list.begin();
        bool ok = LowMipCache::load(&device, &list, data.data(), data.size(), staging, textures, bytes);
        list.end();
        return ok;
    }
};

TEST(LowMipCacheFile, BC1RecordCopiesEachMipFromItsAlignedOffset) {
    const std::vector<uint8_t> data = file({{.path = "tex\\a1.dds"}});
    // The header's 28 bytes, 16 of sizes and pitches and 10 of path make 54, padded to 512. Mip 0
    // ends at 512 + 4096 = 4608, already aligned, and mip 1 ends at 6656.
    ASSERT_EQ(data.size(), 6656u);
    Loader loader;
    ASSERT_TRUE(loader.load(data));
    // The backslash in the record's path becomes a slash in the map's key.
    ASSERT_EQ(loader.textures.count("tex/a1.dds"), 1u);
    const Texture &texture = *loader.textures["tex/a1.dds"].texture;
    // Counts the mips' data, 4096 + 2048, without the header or padding.
    EXPECT_EQ(texture.memorySize, 6144u);
    EXPECT_EQ(texture.mipmaps, 2u);
    EXPECT_EQ(loader.bytes, 6144u);
    EXPECT_FALSE(loader.textures["tex/a1.dds"].transitioned);
    ASSERT_EQ(loader.device.textures.size(), 1u);
    EXPECT_EQ(loader.device.textures[0].mipLevels, 2u);
    EXPECT_EQ(loader.device.textures[0].format, drenn::RenderFormat::BC1_UNORM);

    const auto copies = loader.list.named("copyTextureRegion");
    ASSERT_EQ(copies.size(), 2u);
    const uint64_t offsets[] = {512, 4608};
    const uint32_t sizes[] = {64, 32};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(copies[i].textureDestination.subresource.mipLevel, i);
        EXPECT_EQ(copies[i].textureSource.placedFootprint.offset, offsets[i]);
        EXPECT_EQ(copies[i].textureSource.placedFootprint.width, sizes[i]);
        EXPECT_EQ(copies[i].textureSource.placedFootprint.height, sizes[i]);
        // The footprint's row width is in texels: a pitch of 256 bytes holds 32 BC1 blocks of 8
        // bytes, each 4 texels wide. Both mips share that pitch, so the 32-texel mip has the same
        // row width.
        EXPECT_EQ(copies[i].textureSource.placedFootprint.rowWidth, 128u);
    }
    // One barrier call serves the whole load rather than one for each mip.
    ASSERT_EQ(loader.list.named("barriers").size(), 1u);
    // The whole file is the staging buffer.
    EXPECT_EQ(loader.device.buffers.back().size, 6656u);
}

TEST(LowMipCacheFile, BadRecordsFailTheWholeFile) {
    const Record good{.path = "good.dds"};
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
    };
    // Several cases put a good record first, to show that it is not kept when a later one fails. A
    // 64x64 BC1 mip has 16 rows of 16 blocks, so a row needs 128 bytes: a pitch of 64 is too
    // short, and a pitch of 512 runs past 4096 bytes of data. A 2x2 image has only two levels, so
    // three mips are refused.
    std::vector<Case> cases = {
        {"version 4", file({good, {.path = "b", .version = 4}})},
        {"wrong magic", file({good, {.path = "b", .magic = 0x434D4F4D}})},
        {"no mips", file({good, {.path = "b", .mips = {}}})},
        {"unknown format", file({good, {.path = "b", .format = 0}})},
        {"depth format D32_FLOAT",
         file({good, {.path = "b", .width = 2, .height = 2, .format = 40, .mips = {{16, 8}, {4, 4}}}})},
        {"more mips than the sides have", file({{.path = "b", .width = 2, .height = 2, .format = RGBA8,
                                                  .mips = {{8, 8}, {4, 4}, {4, 4}}}})},
        {"rows past the mip data", file({{.path = "b", .mips = {{4096, 512}}}})},
        {"pitch shorter than a row", file({{.path = "b", .mips = {{4096, 64}}}})},
        // The copy steps whole texels: a pitch of 9 reads rows 12 bytes apart, past the 17
        // bytes the pitch itself would need.
        {"pitch of no whole texel", file({{.path = "b", .width = 2, .height = 2, .format = RGBA8, .mips = {{17, 9}}}})},
        // 12-byte texels cannot be copied from a 512-byte offset.
        {"R32G32B32 at an offset of no whole texel",
         file({{.path = "b", .width = 2, .height = 1, .format = 6, .mips = {{24, 24}}}})},
    };
    std::vector<uint8_t> trailing = file({good});
    trailing.push_back(0);
    cases.push_back({"trailing bytes", trailing});
    std::vector<uint8_t> cut = file({good, {.path = "b"}});
    cut.resize(cut.size() - 1);
    cases.push_back({"last mip cut short", cut});
    std::vector<uint8_t> hugeCount = file({good});
    std::vector<uint8_t> header = file({{.path = "x"}});
    // Keeps only the seven fixed fields; the mip count is the sixth, at byte 20.
    header.resize(28);
    // With N = 0x3FFFFFFF the sum wraps to 20, which would seem to fit in the file, so the size
    // has to be computed in more than 32 bits.
    std::memcpy(header.data() + 20, "\xff\xff\xff\x3f", 4);  // 28 + 8N wraps in 32 bits
    hugeCount.insert(hugeCount.end(), header.begin(), header.end());
    cases.push_back({"mip count whose arrays overflow 32 bits", hugeCount});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loader loader;
        EXPECT_FALSE(loader.load(c.data));
        EXPECT_TRUE(loader.textures.empty());
        EXPECT_EQ(loader.bytes, 0u);
        // No copy is recorded even for the good first record, so every record has to pass before
        // any command is recorded.
        EXPECT_TRUE(loader.list.named("copyTextureRegion").empty());
        EXPECT_TRUE(loader.list.named("barriers").empty());
    }
}

TEST(LowMipCacheFile, KnownPathsAreSteppedOverAndLaterDuplicatesStand) {
    Loader loader;
    // The empty texture's memorySize of 0 shows below whether the record replaced it.
    loader.textures["known.dds"].texture = std::make_unique<Texture>();
    const std::vector<uint8_t> data = file({{.path = "known.dds"},
                                            {.path = "twice.dds", .mips = {{4096, 256}}},
                                            {.path = "next.dds", .width = 4, .height = 4, .format = RGBA8,
                                             .mips = {{64, 16}, {16, 8}, {4, 4}}},
                                            {.path = "twice.dds"}});
    ASSERT_TRUE(loader.load(data));
    EXPECT_EQ(loader.textures["known.dds"].texture->memorySize, 0u);
    ASSERT_NE(loader.textures["next.dds"].texture, nullptr);
    EXPECT_EQ(loader.textures["next.dds"].texture->mipmaps, 3u);
    EXPECT_EQ(loader.textures["twice.dds"].texture->mipmaps, 2u);
    // next.dds adds 64 + 16 + 4 = 84 and the later twice.dds 4096 + 2048; the known path and the
    // earlier twice.dds add nothing.
    EXPECT_EQ(loader.bytes, 84u + 6144u);
    // Only the kept textures are made and copied: 3 mips of next, 2 of the later twice.
    EXPECT_EQ(loader.device.textures.size(), 2u);
    EXPECT_EQ(loader.list.named("copyTextureRegion").size(), 5u);
}

TEST(LowMipCacheFile, EmptyFileLoadsNothing) {
    Loader loader;
    // No records is a success, not a damaged file.
    EXPECT_TRUE(loader.load({}));
    EXPECT_TRUE(loader.textures.empty());
}

} // namespace
