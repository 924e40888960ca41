/*
 * These tests drive FramebufferManager through a small rendering history and check what it
 * remembers: framebuffers in main memory, the TMEM regions loaded from them, and the ids of tile
 * copies. Test bodies build their own manager, or one per table row, so no state leaks between
 * cases. Within a body the order of calls matters, because later expectations rest on flags,
 * heights, counters and ids left by earlier calls. Tables hold inputs beside expected results, and
 * the streamed label names the failing row. Address and TMEM ranges are half-open, so a range that
 * starts where another ends does not touch it.
 */
#include "tolvo/framebuffer_manager.h"

#include <gtest/gtest.h>

namespace {

using namespace Tolvo;

// fb stays bound to the same entry throughout, so each later get() on this address is seen through
// it. A get() therefore updates the framebuffer in place and does not replace it.
TEST(FramebufferTracking, HeightWithinAFrameAndAfterAShapeChange) {
    FramebufferManager manager;
    Framebuffer &fb = manager.get(0x100000, 2, 320, 240);
    fb.uploadedHeight = 240;
    EXPECT_EQ(manager.get(0x100000, 2, 320, 100).height, 240u) << "the larger height stays within a frame";
    EXPECT_FALSE(fb.widthChanged);
    // The end follows the height that was kept, not the 100 rows just requested: 320 pixels of 2
    // bytes give 640 bytes a row, times 240 rows.
    EXPECT_EQ(fb.addressEnd, 0x100000u + 640 * 240);
    // This call ends the period in which the larger height wins. Without it the next request would
    // still return 240.
    manager.resetFrameFlags();
    EXPECT_EQ(manager.get(0x100000, 2, 320, 100).height, 100u) << "a new frame takes the smaller height";

    // A nonzero value is needed here so that the zero below proves the width change discarded the
    // uploaded rows. The same change also lets the height fall from 100 to 50 with no new frame in
    // between.
    fb.uploadedHeight = 100;
    manager.get(0x100000, 2, 640, 50);
    EXPECT_TRUE(fb.widthChanged);
    EXPECT_EQ(fb.uploadedHeight, 0u);
    EXPECT_EQ(fb.height, 50u);
    manager.get(0x100000, 3, 640, 50);
    EXPECT_TRUE(fb.sizChanged);
    EXPECT_EQ(&manager.get(0x100000, 3, 640, 50), manager.find(0x100000));
    // find() matches the start address exactly; an address 4 bytes into the image finds nothing.
    EXPECT_EQ(manager.find(0x100004), nullptr);
}

// Pixel sizes 0 to 3 mean 4, 8, 16 and 32 bits, so 320 pixels take 320 * 4 / 8 = 160 bytes at size
// 0 and double with each step. For dithering, the lowest index wins a tie, as {1, 2, 2, 0} gives
// 1, and empty counts give 0.
TEST(FramebufferTracking, RowBytesAndDominantDither) {
    const uint32_t expected[4] = {160, 320, 640, 1280};
    for (uint8_t siz = 0; siz < 4; siz++) {
        EXPECT_EQ(Framebuffer::imageRowBytes(320, siz), expected[siz]) << int(siz);
    }
    struct Case {
        uint32_t counts[4];
        uint32_t dominant;
    };
    const Case cases[] = {{{5, 5, 1, 0}, 0}, {{0, 0, 0, 0}, 0}, {{1, 2, 2, 0}, 1}, {{0, 0, 0, 9}, 3}};
    for (const Case &c : cases) {
        Framebuffer fb;
        fb.addDitherPatternCounts(c.counts);
        EXPECT_EQ(fb.dominantDitherPattern(), c.dominant) << c.counts[0] << c.counts[1] << c.counts[2] << c.counts[3];
    }
}

// The two images overlap on purpose: 240 rows of 640 bytes are 0x25800 bytes, so the first ends at
// 0x125800, past the start of the second at 0x120000.
TEST(FramebufferTracking, OverlapSearchMarkingAndRemoval) {
    FramebufferManager manager;
    Framebuffer &first = manager.get(0x100000, 2, 320, 240);
    Framebuffer &second = manager.get(0x120000, 2, 320, 240);
    // The counter decides which framebuffer is most recent. The second takes the later value, so
    // it wins the first search below, whose range reaches both images.
    first.modificationCounter = manager.nextModificationCounter();
    second.modificationCounter = manager.nextModificationCounter();
    EXPECT_EQ(manager.findMostRecentOverlapping(0x110000, 0x130000), &second);
    EXPECT_EQ(manager.findMostRecentOverlapping(0x100000, 0x100002), &first);
    EXPECT_EQ(manager.findMostRecentOverlapping(second.addressEnd, second.addressEnd + 16), nullptr) << "touching the end is no overlap";

    // The range covers the start of both framebuffers, so first is spared because it is the
    // argument, not because it lies outside.
    manager.markOverlapping(first, 0x100000, 0x140000);
    EXPECT_FALSE(first.overwritten) << "never its own argument";
    EXPECT_TRUE(second.overwritten);

    // Removal goes by exact start address. 0x100008 lies inside the first image and 0x300000
    // belongs to none, so both are ignored.
    manager.removeFramebuffers({0x100008, 0x300000});
    EXPECT_NE(manager.find(0x100000), nullptr);
    EXPECT_NE(manager.find(0x120000), nullptr);
    manager.removeFramebuffers({0x100000});
    EXPECT_EQ(manager.find(0x100000), nullptr);
}

// Regions as (start, end, has key, tile-copy id).
struct RegionView {
    uint32_t start, end;
    bool keyed;
    uint64_t id;
    // Comparing whole vectors of views also checks the number and order of the regions, not just
    // their contents.
    bool operator==(const RegionView &) const = default;
};

std::vector<RegionView> view(const FramebufferManager &manager) {
    std::vector<RegionView> result;
    for (const TMEMRegion &region : manager.tmemRegions()) {
        result.push_back({region.start, region.end, region.key.isValid(), region.tileCopyId});
    }
    return result;
}

// Gives a region an 8 by 2 pixel key and a tile-copy id, as if a copy had been made for it. The
// key's address is left as insertTMEMRegion set it.
void attach(FramebufferManager &manager, size_t index, uint64_t id) {
    TMEMRegion &region = manager.tmemRegions()[index];
    region.key.left = 0;
    region.key.right = 8;
    region.key.top = 0;
    region.key.bottom = 2;
    region.key.lineWidth = 8;
    region.tileCopyId = id;
}

// A discard removes what it covers and keeps the rest. A trimmed or split region loses its key,
// since that described the whole load, but its pieces keep the tile-copy id. For example,
// discarding [40, 60) from [0, 100) leaves [0, 40) and [60, 100), both unkeyed with id 1.
TEST(TMEMRegions, DiscardsTrimSplitAndWrap) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> regions;
        // The mask sets where the range wraps. Start 250, size 10 and mask 255 cover [250, 256)
        // and then [0, 4), so a region at [256, 260) survives with its key.
        uint32_t start, size, mask;
        std::vector<RegionView> expected;
    };
    const Case cases[] = {
        {"inside", {{10, 20}}, 0, 100, 511, {}},
        {"split in two", {{0, 100}}, 40, 20, 511, {{0, 40, false, 1}, {60, 100, false, 1}}},
        {"end cut", {{0, 100}}, 50, 100, 511, {{0, 50, false, 1}}},
        {"start cut", {{50, 100}}, 0, 60, 511, {{60, 100, false, 1}}},
        {"untouched", {{100, 200}}, 0, 100, 511, {{100, 200, true, 1}}},
        {"wraps at 512", {{0, 8}, {8, 16}, {500, 512}, {400, 500}}, 500, 20, 511, {{8, 16, true, 2}, {400, 500, true, 4}}},
        {"wraps at 256", {{0, 4}, {250, 256}, {256, 260}}, 250, 10, 255, {{256, 260, true, 3}}},
    };
    for (const Case &c : cases) {
        FramebufferManager manager;
        for (auto [start, end] : c.regions) {
            manager.insertTMEMRegion(0x100000, start, end - start, 511, false, true);
            // The id is the region count after the insert, so regions are numbered from 1 in table
            // order and the expected ids tell which ones survived.
            attach(manager, manager.tmemRegions().size() - 1, manager.tmemRegions().size());
        }
        manager.discardTMEMRange(c.start, c.size, c.mask);
        EXPECT_EQ(view(manager), c.expected) << c.name;
    }
}

// With mask 255 and the fifth argument true, one load at 0x110 is stored twice: at 0x110 & 255 =
// 0x10, and again 0x100 higher.
TEST(TMEMRegions, BothHalvesAndTheRGBA32UpperHalf) {
    FramebufferManager manager;
    std::vector<size_t> added;
    manager.insertTMEMRegion(0x100000, 0x110, 16, 255, true, true, &added);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(manager.tmemRegions()[0].start, 0x10u);
    EXPECT_EQ(manager.tmemRegions()[1].start, 0x110u);
    EXPECT_EQ(manager.tmemRegions()[1].key.address, 0x100000u);
    attach(manager, 0, 7);
    // Size 3 makes the lookup depend on both halves. It succeeds once the region 0x100 higher
    // carries the same id, even though that region's own size is not set here.
    manager.tmemRegions()[0].key.siz = 3;
    EXPECT_EQ(manager.findTMEMRegion(0x10, 0x20, 8, 3, 0, false, 0).tileCopyId, 0u) << "no upper half with the same id";
    attach(manager, 1, 7);
    const TMEMRegionLookup found = manager.findTMEMRegion(0x10, 0x20, 8, 3, 0, false, 0);
    EXPECT_EQ(found.tileCopyId, 7u);
    EXPECT_EQ(found.width, 8u);
    EXPECT_EQ(found.height, 2u);
}

TEST(TMEMRegions, LookupsReinterpretBetweenSizes) {
    struct Case {
        // The key fields describe the stored copy; the siz, fmt and lineWidth after them describe
        // how the tile wants to read it. The line width is converted between the sizes before it
        // is compared: 64 pixels of 16 bits become 128 of 8 bits, so a request for 100 is refused.
        uint8_t keySiz, keyFmt;
        uint32_t keyLineWidth;
        uint8_t siz, fmt;
        uint32_t lineWidth;
        bool found;
        uint32_t width, resultLineWidth;
        bool reinterpret;
    };
    const Case cases[] = {
        {2, 0, 64, 2, 0, 64, true, 64, 64, false},
        {2, 5, 64, 2, 0, 64, true, 64, 64, false},  // a depth image read as RGBA16
        {2, 0, 64, 2, 3, 64, true, 64, 64, true},
        {2, 0, 64, 1, 2, 128, true, 128, 128, true}, // 16 to 8 bits doubles the width
        {1, 0, 128, 2, 0, 64, true, 32, 64, true},   // 8 to 16 bits halves it
        {2, 0, 64, 1, 2, 100, false, 0, 0, false},
        {1, 0, 64, 1, 0, 64, true, 64, 64, true},    // an 8-bit source always needs it
    };
    for (const Case &c : cases) {
        FramebufferManager manager;
        manager.insertTMEMRegion(0x100000, 0, 256, 511, false, false);
        TMEMRegion &region = manager.tmemRegions()[0];
        // Starting from an empty key keeps values filled in by the insert out of the case, which
        // is why the address has to be set again.
        region.key = TileCopyKey{};
        region.key.address = 0x100000;
        region.key.siz = c.keySiz;
        region.key.fmt = c.keyFmt;
        region.key.right = c.keySiz == 1 ? 64 : 64;
        region.key.bottom = 4;
        region.key.lineWidth = c.keyLineWidth;
        region.tileCopyId = 9;
        const TMEMRegionLookup lookup = manager.findTMEMRegion(0, 64, c.lineWidth, c.siz, c.fmt, false, 0);
        const std::string label = std::to_string(c.keySiz) + "/" + std::to_string(c.keyFmt) + " as " + std::to_string(c.siz) + "/" +
                                  std::to_string(c.fmt) + " line " + std::to_string(c.lineWidth);
        EXPECT_EQ(lookup.tileCopyId, c.found ? 9u : 0u) << label;
        EXPECT_EQ(lookup.width, c.width) << label;
        EXPECT_EQ(lookup.lineWidth, c.resultLineWidth) << label;
        EXPECT_EQ(lookup.needsReinterpretation, c.reinterpret) << label;
    }
}

// The drawn region covers [300, 308), away from the texels at [0, 64), so a hit in the first
// lookups can come just from the palette. A 4-bit tile checks the 16 entries from 256 + 16 *
// palette: palette 2 reaches the region, while palette 0 stops at 272.
TEST(TMEMRegions, DrawnOverlapAndNearbyRanges) {
    FramebufferManager manager;
    manager.insertTMEMRegion(0x100000, 300, 8, 511, false, true);
    EXPECT_FALSE(manager.findTMEMRegion(0, 64, 64, 2, 0, false, 0).drawnOverlap);
    EXPECT_TRUE(manager.findTMEMRegion(0, 64, 64, 2, 0, true, 0).drawnOverlap) << "the palette area of a CI tile";
    EXPECT_TRUE(manager.findTMEMRegion(0, 64, 64, 0, 2, true, 2).drawnOverlap) << "palette 2 covers [288, 304)";
    EXPECT_FALSE(manager.findTMEMRegion(0, 64, 64, 0, 2, true, 0).drawnOverlap);
    EXPECT_TRUE(manager.findTMEMRegion(290, 310, 64, 2, 0, false, 0).drawnOverlap);
    manager.clearTMEMRegionFlags();
    EXPECT_FALSE(manager.findTMEMRegion(290, 310, 64, 2, 0, false, 0).drawnOverlap);
}

// Sizes are rounded before ids are matched: 60 by 40 and 64 by 64 share a pool. An id handed out
// in a frame becomes available again after advanceFrame(), and the one issued earlier is offered
// first.
TEST(TileCopies, IdsRecycleBetweenFramesUnlessARegionHoldsThem) {
    FramebufferManager manager;
    const uint64_t first = manager.getTileCopyId(60, 40);
    const uint64_t second = manager.getTileCopyId(60, 40);
    EXPECT_NE(first, second) << "one id per request within a frame";
    manager.advanceFrame();
    EXPECT_EQ(manager.getTileCopyId(64, 64), first) << "the same rounded size comes back next frame";
    EXPECT_NE(manager.getTileCopyId(96, 64), second) << "another rounded size gets a new id";

    manager.advanceFrame();
    manager.insertTMEMRegion(0x100000, 0, 8, 511, false, false);
    // Storing the id in a region is enough to keep it from being reissued, so the next request
    // falls through to second, which has been free since the first frame.
    manager.tmemRegions()[0].tileCopyId = first;
    const uint64_t next = manager.getTileCopyId(64, 64);
    EXPECT_NE(next, first) << "a region still refers to it";
    EXPECT_EQ(next, second);
}

class TileCopyRegion : public testing::Test {
protected:
    Framebuffer &framebuffer(uint8_t siz, uint32_t width, uint32_t height) {
        Framebuffer &fb = manager.get(0x100000, siz, width, height);
        return fb;
    }
    FramebufferManager manager;
    TileCopyKey key;
};

TEST_F(TileCopyRegion, RegionsOfLoads) {
    struct Case {
        const char *name;
        uint8_t siz;
        uint32_t width;
        // Byte offsets from the framebuffer's start. They are signed because a load may begin
        // before the image, and such rows are clipped: a start of -640 * 3 still yields top 0.
        int64_t startOffset, endOffset;
        // Zero means the load gave no line width or row count. A start in mid-row is then accepted
        // for a range within one row, and the region runs to the right edge; a longer range is
        // refused.
        uint32_t lineWidth, rowCount;
        bool found;
        // Columns come from the offset within the row. At 4 bits, 4 bytes in is column 8 and a
        // line width of 16 ends at 24; at 16 bits, byte 600 is column 300, and 300 + 64 is cut to
        // 320.
        uint32_t left, top, right, bottom;
    };
    const Case cases[] = {
        {"whole rows", 2, 320, 640 * 10, 640 * 12, 320, 2, true, 0, 10, 320, 12},
        {"3 rows before moves to the first row", 2, 320, -640 * 3, 640 * 2, 320, 2, true, 0, 0, 320, 2},
        {"odd byte of a 16-bit image", 2, 320, 1, 640, 320, 1, false, 0, 0, 0, 0},
        {"2 rows from column 16 without a line width", 2, 320, 32, 32 + 640 * 2, 0, 0, false, 0, 0, 0, 0},
        {"one row from column 16", 2, 320, 32, 32 + 100, 0, 0, true, 16, 0, 320, 1},
        {"line width cut to the framebuffer", 2, 320, 600, 640 * 3, 64, 2, true, 300, 0, 320, 2},
        {"4-bit columns count twice", 0, 64, 4, 32 * 2, 16, 1, true, 8, 0, 24, 1},
        {"past the end", 2, 320, 640 * 240, 640 * 241, 320, 1, false, 0, 0, 0, 0},
        {"4-bit width 1", 0, 1, 0, 64, 8, 1, false, 0, 0, 0, 0},
        {"4-bit width 0", 0, 0, -16, 64, 8, 1, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        FramebufferManager fresh;
        Framebuffer &fb = fresh.get(0x100000, c.siz, c.width, 240);
        fb.format = 0;
        const bool found = fresh.computeTileCopyRegion(fb, uint32_t(0x100000 + c.startOffset), uint32_t(0x100000 + c.endOffset), c.lineWidth,
                                                       c.rowCount, key);
        EXPECT_EQ(found, c.found) << c.name;
        // key is shared by the rows of the table, so after a refused region it may still hold an
        // earlier row's values and is not compared.
        if (found && c.found) {
            EXPECT_EQ(key.left, c.left) << c.name;
            EXPECT_EQ(key.top, c.top) << c.name;
            EXPECT_EQ(key.right, c.right) << c.name;
            EXPECT_EQ(key.bottom, c.bottom) << c.name;
            EXPECT_EQ(key.address, 0x100000u) << c.name;
        }
    }
}

TEST_F(TileCopyRegion, KeyCarriesLineWidthAndDither) {
    Framebuffer &fb = framebuffer(2, 320, 240);
    const uint32_t counts[4] = {0, 1, 4, 2};
    fb.addDitherPatternCounts(counts);
    fb.format = 5;
    // The start is one full row plus 64 bytes, so row 1, column 32. With no line width given, the
    // key takes the rest of the row, 320 - 32 = 288 pixels. ASSERT stops the test here, since the
    // checks below would otherwise read an unfilled key.
    ASSERT_TRUE(manager.computeTileCopyRegion(fb, 0x100000 + 640 + 64, 0x100000 + 640 + 64 + 40, 0, 0, key));
    EXPECT_EQ(key.left, 32u);
    EXPECT_EQ(key.lineWidth, 320u - 32u);
    // Index 2 has the highest count, 4, so the key records the dominant pattern at the time the
    // region is computed.
    EXPECT_EQ(key.ditherPattern, 2u);
    EXPECT_EQ(key.fmt, 5u);
    const FramebufferOperation operation = FramebufferManager::makeTileCopy(4, key);
    EXPECT_EQ(operation.kind, FramebufferOperation::MakeTileCopy);
    EXPECT_EQ(operation.address, 0x100000u);
    // Equal hashes show that the operation carries the key's contents along with the address.
    EXPECT_EQ(operation.key.hash(), key.hash());
}

} // namespace
