/*
 * Checks the texture dumper against in-memory RDRAM and TMEM: loads must return the TMEM hash,
 * queue a single upload until that hash is forgotten, and write files whose names and bytes can be
 * predicted. The fixture fills both memories with patterns, source() hands the dumper pointers to
 * them, and a test places a LoadOperation in loadTable at the TMEM word the tile samples, so the
 * texture can be traced back to RDRAM. Uploads finish asynchronously, so waitForUploads comes
 * before a look at the recording cache, while dump files are read as soon as the call returns.
 */
#include "tolvo/texture_dumper.h"
#include "tolvo/tmem_hash.h"

#include "recording_cache.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Tolvo::LoadOperation;
using Tolvo::TileDescriptor;
using test_support::read_file_text;

constexpr uint32_t RdramSize = 64 * 1024;

class TextureDumperTest : public testing::Test {
protected:
    // Multiples of 13 repeat after 256 bytes, so the page number i >> 8 is added to make equal
    // offsets in different pages differ: byte 0 is 0, but byte 256 is 1. A span read from the
    // wrong page then fails the comparison.
    TextureDumperTest() : rdram(RdramSize), loadTable(512) {
        for (uint32_t i = 0; i < RdramSize; i++) rdram[i] = uint8_t(i * 13 + (i >> 8));
        for (uint32_t i = 0; i < 4096; i++) tmem[i] = uint8_t(i * 7 + 1);
    }

    Tolvo::TextureDumpSource source() const {
        return {rdram.data(), RdramSize, tmem, loadTable.data(), &dumpDirectory};
    }
    fs::path file(const std::string &name) const { return folder / name; }
    std::vector<std::string> dumpedFiles() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Pads to 16 hex digits, so 0x50 becomes 0000000000000050.v5; those 19 characters fit the
    // buffer.
    static std::string baseName(uint64_t hash) {
        char name[32];
        std::snprintf(name, sizeof(name), "%016llx.v5", static_cast<unsigned long long>(hash));
        return name;
    }
    std::string rdramBytes(uint32_t start, uint32_t length) const {
        return std::string(reinterpret_cast<const char *>(rdram.data()) + start, length);
    }

    // Corner coordinates are in quarter texels: 28 and 12 are column 7 and row 3, an 8x4 tile
    // starting at 0,0.
    static TileDescriptor sampledTile(uint8_t fmt, uint8_t siz, uint16_t tmemWord, uint8_t palette = 0) {
        TileDescriptor tile;
        tile.fmt = fmt;
        tile.siz = siz;
        tile.line = 4;
        tile.tmem = tmemWord;
        tile.palette = palette;
        tile.lrs = 28;
        tile.lrt = 12;
        return tile;
    }
    static LoadOperation load(LoadOperation::Type type, uint32_t address, uint16_t width, uint8_t siz) {
        LoadOperation op;
        op.type = type;
        op.texture = {.address = address, .fmt = 0, .siz = siz, .width = width};
        op.tile.siz = siz;
        return op;
    }

    std::vector<uint8_t> rdram;
    uint8_t tmem[4096];
    std::vector<LoadOperation> loadTable;
    test_support::TempDir folder;
    // Initialised from folder, so it has to be declared after it.
    fs::path dumpDirectory = folder.path();
    tolvo_test::RecordingTextureCache recording;
    Tolvo::TextureDumper dumper;
};

TEST_F(TextureDumperTest, LoadsQueueOneUploadUntilTheCacheEvictsAndTheHashIsForgotten) {
    // An empty path turns dumping off, which the check for an empty folder below relies on.
    dumpDirectory.clear();
    const TileDescriptor tile = sampledTile(0, 2, 0);
    const uint64_t hash = dumper.loadTMEM(source(), tile, recording.cache, 10, 8, 4, 0);
    EXPECT_EQ(hash, Tolvo::hashTMEM(tmem, tile, 8, 4, 0, 5));
    EXPECT_EQ(dumper.loadTMEM(source(), tile, recording.cache, 10, 8, 4, 0), hash);
    recording.cache.waitForUploads();
    EXPECT_EQ(recording.slotCount(), 1u);
    uint32_t index = 99;
    EXPECT_TRUE(recording.cache.findTexture(hash, 10, index));
    EXPECT_EQ(index, 0u);

    std::vector<uint64_t> evicted;
    // Last used in frame 10, so the texture has been idle for 8 frames in frame 18.
    ASSERT_TRUE(recording.cache.evictTextures(18, evicted));
    dumper.loadTMEM(source(), tile, recording.cache, 18, 8, 4, 0);
    recording.cache.waitForUploads();
    EXPECT_FALSE(recording.cache.findTexture(hash, 18, index)) << "still known, so nothing was queued";

    // The dumper keeps its own record of known hashes and does not notice evictions; handing it
    // the evicted list is what lets the next load queue again.
    dumper.forgetHashes(evicted);
    dumper.loadTMEM(source(), tile, recording.cache, 19, 8, 4, 0);
    recording.cache.waitForUploads();
    EXPECT_TRUE(recording.cache.findTexture(hash, 19, index));
    EXPECT_TRUE(fs::is_empty(folder.path())) << "nothing is dumped while dumping is off";

    Tolvo::TextureDumpSource withoutFolder = source();
    // A null folder pointer counts as off as well, for loads and for a direct dump call, and no
    // hash is recorded as dumped.
    withoutFolder.dumpDirectory = nullptr;
    dumper.loadTMEM(withoutFolder, sampledTile(0, 1, 0), recording.cache, 19, 8, 4, 0);
    dumper.dump(0x77, withoutFolder, tile, 8, 4, 0);
    EXPECT_TRUE(dumper.dumpedHashes.empty());
    recording.cache.waitForUploads();
}

TEST_F(TextureDumperTest, KnownHashesAndSpansQueueUploadsWithoutDecoding) {
    dumper.useTextureHash(source(), recording.cache, 3, 16, 16, 0xABCD);
    dumper.useTextureHash(source(), recording.cache, 3, 16, 16, 0xABCD);
    const uint64_t span = dumper.loadTMEMSpan(source(), TileDescriptor(), recording.cache, 3, 0, 4096, 0, 16, 0);
    // The span hash covers the 4096 bytes followed by width and height as big-endian 16-bit
    // values: 0 and 16 give 00 00 00 10.
    std::vector<uint8_t> stream(tmem, tmem + 4096);
    stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x10});
    EXPECT_EQ(span, XXH3_64bits(stream.data(), stream.size()));
    recording.cache.waitForUploads();
    EXPECT_EQ(recording.slotCount(), 2u);
    // Two one-dimensional TMEM images, no RGBA32 texture.
    ASSERT_EQ(recording.device.textures.size(), 2u);
    EXPECT_EQ(recording.device.textures[0].width, 1u);
    EXPECT_EQ(recording.device.textures[1].width, 4096u);
    EXPECT_EQ(recording.device.textures[1].dimension, drenn::RenderTextureDimension::TEXTURE_1D);
    EXPECT_TRUE(fs::is_empty(folder.path())) << "width 0 is never dumped, and a known hash never";
}

TEST_F(TextureDumperTest, DumpFilesAreNamedAfterTheHashAndHoldTheLoadedBytes) {
    const TileDescriptor tile = sampledTile(0, 2, 0);
    LoadOperation tileLoad = load(LoadOperation::Type::Tile, 0x1000, 16, 2);
    // Rows 2 to 5 of an image with 16 texels of 2 bytes, so 32 bytes a row: the span begins at
    // 0x1000 + 2 * 32 = 0x1040 and covers 6 * 32 = 192 bytes.
    tileLoad.tile.ult = 2 << 2;
    tileLoad.tile.lrt = 5 << 2;
    loadTable[0] = tileLoad;
    dumper.dump(0x1234, source(), tile, 8, 6, 0);
    EXPECT_EQ(dumpedFiles(), (std::vector<std::string>{"0000000000001234.v5.rice.json", "0000000000001234.v5.rice.rdram",
                                                       "0000000000001234.v5.tile.json", "0000000000001234.v5.tmem"}));
    EXPECT_EQ(read_file_text(file("0000000000001234.v5.tmem")), std::string(reinterpret_cast<char *>(tmem), 4096));
    // Rows of 32 bytes from row 2; 6 sampled rows outweigh the 4 loaded ones.
    EXPECT_EQ(read_file_text(file("0000000000001234.v5.rice.rdram")), rdramBytes(0x1040, 192));
    // Compared as whole text, so key order, indentation and the final newline are fixed too. A
    // tlut of 0 is written as None.
    EXPECT_EQ(read_file_text(file("0000000000001234.v5.tile.json")), R"({
    "height": 6,
    "tile": {
        "cms": 0,
        "cmt": 0,
        "fmt": 0,
        "line": 4,
        "lrs": 28,
        "lrt": 12,
        "masks": 0,
        "maskt": 0,
        "palette": 0,
        "shifts": 0,
        "shiftt": 0,
        "siz": 2,
        "tmem": 0,
        "uls": 0,
        "ult": 0
    },
    "tlut": "None",
    "width": 8
}
)");
    // The load is written as recorded: address 4096 is the start of the image, not the 0x1040
    // where the dumped bytes begin, and the corners stay in quarter texels (8 and 20).
    EXPECT_EQ(read_file_text(file("0000000000001234.v5.rice.json")), R"({
    "texture": {
        "address": 4096,
        "fmt": 0,
        "siz": 2,
        "width": 16
    },
    "tile": {
        "cms": 0,
        "cmt": 0,
        "fmt": 0,
        "line": 0,
        "lrs": 0,
        "lrt": 20,
        "masks": 0,
        "maskt": 0,
        "palette": 0,
        "shifts": 0,
        "shiftt": 0,
        "siz": 2,
        "tmem": 0,
        "uls": 0,
        "ult": 8
    },
    "type": "Tile"
}
)");
}

TEST_F(TextureDumperTest, TextureSpansByLoadKind) {
    struct Case {
        const char *name;
        LoadOperation load;
        uint16_t width, height;
        int64_t start, length;  // length 0: no RDRAM span files
        bool rdramWritten;
    };
    LoadOperation block = load(LoadOperation::Type::Block, 0x2000, 0, 2);
    // Texels 0 to 255 of 2 bytes make 512 bytes, more than the four sampled rows need.
    block.tile.lrs = 255;
    LoadOperation tlut = load(LoadOperation::Type::TLUT, 0x3000, 16, 2);
    LoadOperation outside = load(LoadOperation::Type::Tile, RdramSize - 64, 16, 2);
    // Four rows of 32 bytes need 128 bytes, but just 64 are left before the end of RDRAM.
    outside.tile.lrt = 3 << 2;
    const Case cases[] = {
        {"block: texel count over the sampled rows", block, 8, 4, 0x2000, 512, true},
        {"palette-type load: sampled rows from the address", tlut, 8, 4, 0x3000, 128, true},
        {"nothing sampled, nothing loaded", load(LoadOperation::Type::TLUT, 0x3000, 0, 0), 1, 4, 0, 0, false},
        {"past the end of RDRAM", outside, 8, 4, RdramSize - 64, 128, false},
    };
    uint64_t hash = 1;
    for (const Case &c : cases) {
        loadTable[0] = c.load;
        dumper.dump(hash, source(), sampledTile(0, c.load.tile.siz, 0), c.width, c.height, 0);
        const std::string base = baseName(hash);
        EXPECT_EQ(fs::exists(file(base + ".rice.json")), c.length != 0) << c.name;
        EXPECT_EQ(fs::exists(file(base + ".rice.rdram")), c.rdramWritten) << c.name;
        // Also keeps rdramBytes from reading past the vector in the out-of-range case.
        if (c.rdramWritten) {
            EXPECT_EQ(read_file_text(file(base + ".rice.rdram")), rdramBytes(uint32_t(c.start), uint32_t(c.length)))
                << c.name;
        }
        EXPECT_TRUE(fs::exists(file(base + ".tmem"))) << c.name;
        EXPECT_TRUE(fs::exists(file(base + ".tile.json"))) << c.name;
        hash++;
    }
}

TEST_F(TextureDumperTest, PaletteFilesComeFromThePaletteLoad) {
    struct Case {
        const char *name;
        TileDescriptor tile;
        // Index in loadTable of the palette load: TMEM word 256 plus 16 for each 4-bit palette, so
        // palette 3 gives 256 + 3 * 16 = 304. An 8-bit tile starts at 256 whatever its palette
        // number.
        uint32_t paletteWord;
        int32_t tlut;
        const char *tlutName;
    };
    const Case cases[] = {
        {"4-bit, palette 3", sampledTile(2, 0, 0, 3), 304, 0x8000, "RGBA16"},
        {"8-bit", sampledTile(2, 1, 0, 3), 256, 0xC000, "IA16"},
    };
    uint64_t hash = 0x50;
    for (const Case &c : cases) {
        // Fill the whole table with a load from another address, so that taking the wrong entry
        // gives wrong bytes rather than none.
        for (LoadOperation &op : loadTable) op = load(LoadOperation::Type::TLUT, 0x8000, 4, 2);
        LoadOperation palette = load(LoadOperation::Type::TLUT, 0x4000 + c.paletteWord, 4, 2);
        palette.tile.ult = 1 << 2;
        palette.tile.lrs = 15 << 2;
        palette.tile.lrt = 1 << 2;
        loadTable[c.paletteWord] = palette;
        dumper.dump(hash, source(), c.tile, 4, 4, c.tlut);
        const std::string base = baseName(hash);
        // Row 1 of an 8-byte-wide image: 16 entries of 8 bytes.
        EXPECT_EQ(read_file_text(file(base + ".rice.palette.rdram")), rdramBytes(0x4000 + c.paletteWord + 8, 128))
            << c.name;
        const std::string json = read_file_text(file(base + ".rice.palette.json"));
        EXPECT_NE(json.find("\"address\": " + std::to_string(0x4000 + c.paletteWord)), std::string::npos) << c.name;
        EXPECT_NE(json.find("\"type\": \"TLUT\""), std::string::npos) << c.name;
        EXPECT_NE(read_file_text(file(base + ".tile.json")).find(std::string("\"tlut\": \"") + c.tlutName + "\""),
                  std::string::npos)
            << c.name;
        hash += 10;
    }
}

TEST_F(TextureDumperTest, SizesDumpedAndDumpingOncePerStart) {
    struct Case {
        uint16_t width, height;
        // Span loads dump only when both sides lie in 1 to 4096; loadTMEM dumps whatever the size.
        bool spanDumped;
    };
    const Case cases[] = {{0, 8, false}, {8, 0, false}, {4097, 8, false}, {8, 4097, false}, {1, 1, true}, {4096, 4096, true}};
    for (const Case &c : cases) {
        fs::remove_all(folder.path());
        fs::create_directory(folder.path());
        // Without a new hash the dumper would treat the texture as seen and write nothing.
        tmem[0]++;  // another texture each time
        dumper.loadTMEMSpan(source(), sampledTile(0, 2, 0), recording.cache, 1, 0, 4096, c.width, c.height, 0);
        EXPECT_EQ(!fs::is_empty(folder.path()), c.spanDumped) << c.width << "x" << c.height;
        // For the four refused sizes the folder is still empty here, so the files must come from
        // loadTMEM.
        dumper.loadTMEM(source(), sampledTile(0, 2, 0), recording.cache, 1, c.width, c.height, 0);
        EXPECT_FALSE(fs::is_empty(folder.path())) << "any size " << c.width << "x" << c.height;
    }

    const TileDescriptor tile = sampledTile(0, 2, 0);
    const uint64_t hash = dumper.loadTMEM(source(), tile, recording.cache, 2, 8, 8, 0);
    fs::remove_all(folder.path());
    fs::create_directory(folder.path());
    dumper.loadTMEM(source(), tile, recording.cache, 2, 8, 8, 0);
    EXPECT_TRUE(fs::is_empty(folder.path())) << "seen again";
    // The dumped set is separate from the record that stops repeated uploads: clearing it brings
    // the files back although the texture is not new.
    dumper.dumpedHashes.clear();  // dumping started again
    dumper.loadTMEM(source(), tile, recording.cache, 2, 8, 8, 0);
    EXPECT_TRUE(fs::exists(file(baseName(hash) + ".tmem")));
    recording.cache.waitForUploads();
}

} // namespace
