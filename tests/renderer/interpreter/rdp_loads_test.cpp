/*
 * Checks what texture loads leave in the 4096 bytes of TMEM and what they record in the workload
 * and the framebuffer manager. An RDP load call records a LoadOperation, fullSync carries it out
 * and empties the list, so the operations have to be read before the sync and the TMEM bytes after
 * it. ReferenceTMEM replays the same operations one byte at a time from guest memory, and the
 * random test compares both arrays in full. The other tests check hand-worked positions, ignored
 * loads, developer messages, and loads whose source is a framebuffer that has been drawn.
 */
#include "interpreter_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

using namespace tolvo_test;

namespace {

using TMEM = std::array<uint8_t, 4096>;

// Copies every row and every word of a load byte by byte, the way the console fills TMEM.
class ReferenceTMEM {
public:
    // TMEM starts as zeros and load never clears it, so bytes of earlier loads stay until
    // overwritten, which a comparison over several frames depends on. The guest is held by
    // reference and must outlive this object.
    explicit ReferenceTMEM(const Guest &guest) : guest(guest) { tmem.fill(0); }

    // Works out the source address and the word count from the recorded tile and image, then
    // follows one of three paths: palette entries, a block with a running parity, or a tile with a
    // parity per row. Positions are reduced modulo the size of the half in use, so a long load
    // wraps and later bytes replace earlier ones.
    void load(const Tolvo::LoadOperation &op) {
        const Tolvo::TileDescriptor &t = op.tile;
        const Tolvo::TextureImage &image = op.texture;
        const bool yuv = t.fmt == 1 && t.siz == 2;
        // The tile's format decides the split, not the image's: a 32-bit RGBA or 16-bit YUV tile
        // spreads each word over both 2048-byte halves.
        const bool split = (t.fmt == 0 && t.siz == 3) || yuv;
        // Shifting by siz before halving gives half a byte per texel for siz 0 and two bytes for
        // siz 2: 320 texels of siz 2 are (320 << 2) >> 1 = 640 bytes.
        const uint32_t rowBytes = (uint32_t(image.width) << image.siz) >> 1;
        const bool block = op.type == Tolvo::LoadOperation::Type::Block;
        // Block coordinates are whole texels, while tile and palette coordinates carry two
        // fraction bits that are dropped here.
        const uint32_t uls = block ? t.uls : t.uls >> 2, ult = block ? t.ult : t.ult >> 2;
        const uint32_t lrs = block ? t.lrs : t.lrs >> 2, lrt = t.lrt >> 2;
        // An inverted load copies nothing, and leaving here keeps the unsigned differences below
        // from wrapping. A block's lrt holds its dxt step instead of a row, so it is not compared.
        if (lrs < uls || (!block && lrt < ult)) {
            return;
        }
        // The sum is 64 bits wide so that a load near the end of memory runs past guest.size,
        // where byte() gives 0, instead of wrapping to address 0.
        const uint64_t start = ((uint64_t(uls) << image.siz) >> 1) + image.address + uint64_t(rowBytes) * ult;
        const uint32_t half = split ? 2048 : 4096;
        // The tile address counts 8-byte words. The mask brings it into the half in use: word 256
        // is byte 2048 for an ordinary tile but byte 0 of each half for a split one.
        const uint32_t base = (uint32_t(t.tmem) * 8) & (half - 8);
        if (op.type == Tolvo::LoadOperation::Type::TLUT) {
            for (uint32_t row = 0; row <= lrt - ult; row++) {
                for (uint32_t e = 0; e <= lrs - uls; e++) {
                    const uint64_t from = start + uint64_t(row) * rowBytes + e * 2;
                    const uint32_t at = (base + row * t.line * 32 + e * (split ? 4 : 8)) % half;
                    // Taking k & 1 repeats the two bytes of an entry. An ordinary tile gets four
                    // copies in eight bytes; a split one gets two copies in each half, at the same
                    // offset.
                    for (uint32_t k = 0; k < (split ? 4u : 8u); k++) {
                        const uint8_t value = byte(from + (split ? (k & 1) : (k & 1)));
                        put(((at + k) ^ ((row & 1) * 4)) % half, value, split, true);
                    }
                }
            }
            return;
        }
        // The texel size of the tile, not of the image, sets the length. With siz 2 a word holds
        // four texels, so 16 texels give (15 >> 2) + 1 = 4 words, and a partly used last word is
        // copied whole.
        const uint32_t words = ((lrs - uls) >> (4 - t.siz)) + 1;
        if (block) {
            uint32_t parity = 0, acc = 0, at = base;
            for (uint32_t w = 0; w < words; w++) {
                putWord(start + w * 8, at, parity, split, yuv, half);
                at = (at + (split ? 4 : 8)) % half;
                acc += lrt_dxt(t);
                // A loop rather than a single test, because one word can cross the limit twice:
                // 2047 left over plus a dxt of 4095 is 6142, which toggles the parity twice and
                // skips two pitches.
                while (acc >= 2048) {
                    acc -= 2048;
                    parity ^= 4;
                    at = (at + t.line * 8) % half;
                }
            }
            return;
        }
        for (uint32_t row = 0; row <= lrt - ult; row++) {
            // The pitch is line * 8 bytes in each half, even for a split tile whose words take
            // four bytes there. Rows may therefore overlap or leave gaps, and copying them in
            // order decides which bytes survive.
            const uint32_t rowStart = (base + row * t.line * 8) % half;
            for (uint32_t w = 0; w < words; w++) {
                putWord(start + uint64_t(row) * rowBytes + w * 8, (rowStart + w * (split ? 4 : 8)) % half, (row & 1) * 4, split, yuv, half);
            }
        }
    }

    TMEM tmem;

private:
    // A block load keeps its dxt in the descriptor's lrt field.
    static uint32_t lrt_dxt(const Tolvo::TileDescriptor &t) { return t.lrt; }

    // Bytes past the end of guest memory read as 0, so the comparison also requires zeros from the
    // renderer there.
    uint8_t byte(uint64_t address) const { return address < guest.size ? guest.readByte(uint32_t(address)) : 0; }

    void put(uint32_t at, uint8_t value, bool split, bool bothHalves) {
        tmem[at] = value;
        if (split && bothHalves) {
            tmem[at + 2048] = value;
        }
    }

    // Copies eight guest bytes to offset at. The parity, 0 or 4, is applied to the final byte
    // offset, which exchanges the 32-bit halves of a TMEM word; for a split load that word is made
    // of two neighbouring guest words.
    void putWord(uint64_t from, uint32_t at, uint32_t parity, bool split, bool yuv, uint32_t half) {
        for (uint32_t k = 0; k < 8; k++) {
            const uint8_t value = byte(from + k);
            if (split) {
                // RGBA: bytes 0, 1, 4, 5 to the low half, 2, 3, 6, 7 to the high half. YUV: the U
                // and V bytes (even) low, the Y bytes (odd) high.
                const uint32_t lane = yuv ? k >> 1 : (k & 1) | ((k >> 2) << 1);
                const bool high = yuv ? (k & 1) != 0 : (k & 2) != 0;
                const uint32_t to = ((at + lane) ^ parity) % half;
                tmem[to + (high ? 2048 : 0)] = value;
            }
            else {
                tmem[((at + k) ^ parity) % half] = value;
            }
        }
    }

    const Guest &guest;
};

// A load through a tile that splits TMEM: two rows of units (a 32-bit texel, or a YUV pair of
// U Y0 V Y1) of four guest bytes numbered from 1; each unit sends two of its bytes to the lower
// half and two to the same place in the upper half, and row 1 has its 32-bit halves exchanged.
struct SplitLoad {
    uint32_t fmt, siz, line;
    uint32_t units;    // per row
    uint32_t rowBytes; // guest bytes per row
    uint32_t lowFirst, lowSecond, highFirst, highSecond; // which of the unit's bytes (1-4) go where
};

class RDPLoadsTest : public ::testing::Test {
protected:
    Tolvo::RDP &rdp() { return renderer.rdp(); }
    void drawSomething() { rdp().fillRectangle(0, 0, 40, 40); }
    void checkSplitLoad(const SplitLoad &load);

    // Declared before the renderer, which is constructed from it.
    Guest guest;
    Renderer renderer{guest};
};

TEST_F(RDPLoadsTest, ReplayOfSeededRandomLoadsEqualsTheReference) {
    // A fixed seed makes a failing frame come back on the next run with the same standard library.
    std::mt19937 random(20261218);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    fillRandom(guest.rdram, 0, 2u << 20, 7);
    ReferenceTMEM reference(guest);
    // Few loads per frame, so a wrong byte is seen before later loads overwrite it.
    for (int frame = 0; frame < 400; frame++) {
        const uint32_t loads = pick(1, 3);
        for (uint32_t n = 0; n < loads; n++) {
            const uint32_t type = pick(0, 2);
            // Mostly 8-byte aligned images, sometimes not; a few near the end of memory.
            uint32_t address = pick(0, 1) ? pick(0, 1u << 20) & ~7u : pick(0, 1u << 20);
            if (pick(0, 20) == 0) {
                // With an offset of up to 4096 bytes from the end, many of these loads run out of
                // memory partway through.
                address = guest.size - pick(0, 4096);
            }
            const uint8_t imageSiz = uint8_t(type == 2 ? 2 : pick(0, 3));
            rdp().setTextureImage(uint8_t(pick(0, 4)), imageSiz, uint16_t(pick(1, 512)), address);
            const uint8_t tile = uint8_t(pick(0, 7));
            const uint8_t fmt = uint8_t(pick(0, 1) ? 0 : pick(0, 4));
            // Half of the palette loads use the usual 4-bit tile; the rest take any size, which
            // reaches the split palette path too.
            const uint8_t siz = uint8_t(type == 2 && pick(0, 1) ? 0 : pick(0, 3));
            // Some rows are longer than TMEM and wrap onto themselves.
            const bool oversized = pick(0, 15) == 0;
            const uint16_t uls = uint16_t(pick(0, 64));
            const uint16_t ult = uint16_t(pick(0, 32));
            // With uls at most 64 the range is never empty, and the last texel uls + texels - 1 is
            // at most 1022, which still fits the coordinate once multiplied by 4.
            const uint32_t texels = oversized ? pick(512, 1023 - uls) : pick(1, 128);
            const uint32_t words = ((texels - 1) >> (4 - siz)) + 1;
            const bool split = (fmt == 0 && siz == 3) || (fmt == 1 && siz == 2);
            // Pitches that equal the row data, divide TMEM, are 0 or reach past it exercise the
            // skipped rows.
            uint32_t line = pick(0, 40);
            switch (pick(0, 5)) {
            // A split load puts four bytes of each word in a half, so the pitch that packs the
            // rows is half the word count, rounded up: 5 words need a line of 3.
            case 0: line = split ? (words + 1) / 2 : words; break;
            case 1: line = 1u << pick(0, 8); break;
            case 2: line = 0; break;
            case 3: line = pick(200, 511); break;
            default: break;
            }
            // The mask keeps the pitch within nine bits; a row of 512 words thus becomes a pitch
            // of 0.
            rdp().setTile(tile, fmt, siz, uint16_t(line & 511), uint16_t(pick(0, 511)), 0, 0, 0, 0, 0, 0, 0);
            if (type == 0) {
                const uint32_t rows = oversized ? pick(500, 1023 - ult) : pick(0, 1) ? pick(1, 8) : pick(1, 300);
                rdp().loadTile(tile, uint16_t(uls * 4), uint16_t(ult * 4), uint16_t((uls + texels - 1) * 4), uint16_t((ult + rows - 1) * 4));
            }
            else if (type == 1) {
                // The last texel is at most 64 + 1983 = 2047, so the block stays within the length
                // limit and is recorded, as the count check below needs. Half of the dxt values
                // are 2048 divided by a word count, the rest arbitrary.
                rdp().loadBlock(tile, uls, ult, uint16_t(uls + pick(0, 2047 - 64)), uint16_t(pick(0, 1) ? 2048 / std::max(1u, words) : pick(0, 4095)));
            }
            else {
                const uint32_t entries = oversized ? texels : pick(1, 256);
                const uint32_t rows = oversized ? pick(64, 1023 - ult) : pick(1, 4);
                rdp().loadTLUT(tile, uint16_t(uls * 4), uint16_t(ult * 4), uint16_t((uls + entries - 1) * 4), uint16_t((ult + rows - 1) * 4));
            }
        }
        // The reference has to run before fullSync, which empties the list, and while guest memory
        // still holds what the loads will read.
        for (const Tolvo::LoadOperation &op : renderer.workload().loadOperations) {
            reference.load(op);
        }
        ASSERT_EQ(renderer.workload().loadOperations.size(), loads);
        renderer.state.fullSync();
        EXPECT_TRUE(renderer.workload().loadOperations.empty());
        // Both arrays carry over from frame to frame, so the whole of TMEM is compared, including
        // bytes that this frame's loads should have left alone.
        for (uint32_t i = 0; i < 4096; i++) {
            ASSERT_EQ(rdp().tmem[i], reference.tmem[i]) << "frame " << frame << " byte " << i;
        }
        if (frame % 50 == 49) {
            // New contents every 50 frames keep repeated loads from writing bytes that are already
            // in place. This comes after the sync, when no recorded load is waiting to read the
            // old ones.
            fillRandom(guest.rdram, 0, 2u << 20, 100 + frame);
        }
    }
}

void RDPLoadsTest::checkSplitLoad(const SplitLoad &load) {
    // Numbering from 1 leaves 0 to mean a TMEM byte that was not written.
    for (uint32_t i = 0; i < load.rowBytes * 2; i++) {
        guest.writeByte(0x1000 + i, uint8_t(i + 1));
    }
    rdp().setTextureImage(load.fmt, load.siz, 8, 0x1000);
    rdp().setTile(0, load.fmt, load.siz, load.line, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(0, 0, 0, 7 * 4, 1 * 4);
    renderer.state.fullSync();
    const uint8_t *tmem = rdp().tmem;
    const uint32_t row1Start = load.rowBytes / 2;
    for (uint32_t unit = 0; unit < load.units; unit++) {
        const uint32_t row0 = unit * 4, row1 = load.rowBytes + unit * 4;
        EXPECT_EQ(tmem[unit * 2], row0 + load.lowFirst);
        EXPECT_EQ(tmem[unit * 2 + 1], row0 + load.lowSecond);
        EXPECT_EQ(tmem[2048 + unit * 2], row0 + load.highFirst);
        EXPECT_EQ(tmem[2048 + unit * 2 + 1], row0 + load.highSecond);
        // For the RGBA case, unit 0 of row 1 would start at byte 16 and lands at 16 ^ 4 = 20,
        // where the first low byte is 32 + 1 = 33.
        EXPECT_EQ(tmem[(row1Start + unit * 2) ^ 4], row1 + load.lowFirst);
        EXPECT_EQ(tmem[2048 + ((row1Start + unit * 2) ^ 4) + 1], row1 + load.highSecond);
    }
    // Two rows of rowBytes / 2 fill the first rowBytes of each half, so the next byte must still
    // be zero.
    EXPECT_EQ(tmem[load.rowBytes], 0);
    EXPECT_EQ(tmem[2048 + load.rowBytes], 0);
}

TEST_F(RDPLoadsTest, SplitRGBA32TileSendsRedGreenLowAndBlueAlphaHigh) {
    checkSplitLoad({.fmt = 0, .siz = 3, .line = 2, .units = 8, .rowBytes = 32,
                    .lowFirst = 1, .lowSecond = 2, .highFirst = 3, .highSecond = 4});
}

TEST_F(RDPLoadsTest, SplitYUVTileSendsUVLowAndYHigh) {
    // Row 1 starts a word (line 1) on.
    checkSplitLoad({.fmt = 1, .siz = 2, .line = 1, .units = 4, .rowBytes = 16,
                    .lowFirst = 1, .lowSecond = 3, .highFirst = 2, .highSecond = 4});
}

TEST_F(RDPLoadsTest, RowsWhoseHalfWordAWrappingRowMissesAreCopied) {
    // Three 32-bit RGBA words per row with a pitch of the whole half: row 1 lands on row 0 with
    // its halves exchanged and leaves row 0's last half word in place.
    fillRandom(guest.rdram, 0x1000, 0x1000, 9);
    rdp().setTextureImage(0, 3, 6, 0x1000);
    rdp().setTile(0, 0, 3, 256, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(0, 0, 0, 5 * 4, 1 * 4);
    ReferenceTMEM reference(guest);
    // Taken before the sync, while operation 0 is still in the list.
    reference.load(renderer.workload().loadOperations[0]);
    renderer.state.fullSync();
    for (uint32_t i = 0; i < 4096; i++) {
        ASSERT_EQ(rdp().tmem[i], reference.tmem[i]) << i;
    }
    // In each half, row 0 fills bytes 0 to 11 and row 1 fills 4 to 7, 0 to 3 and 12 to 15. Bytes 8
    // to 11 therefore keep row 0's third word, which starts at guest byte 16.
    EXPECT_EQ(rdp().tmem[8], guest.readByte(0x1000 + 16)) << "row 0, third word, red";
}

TEST_F(RDPLoadsTest, BlockLengthLimitAndParityStep) {
    rdp().setTextureImage(0, 2, 1, 0x1000);
    rdp().setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // A last texel of 2047 is accepted. The next two calls, one texel longer and one with its end
    // before its start, record no operation.
    rdp().loadBlock(0, 0, 0, 2047, 0);
    rdp().loadBlock(0, 0, 0, 2048, 0);
    rdp().loadBlock(0, 5, 0, 4, 0);
    ASSERT_EQ(renderer.workload().loadOperations.size(), 1u);
    EXPECT_EQ(rdp().tiles[0].lrs, 4) << "the descriptor keeps the coordinates of an ignored load";

    struct Case {
        uint16_t dxt;
        uint32_t secondWordAt;
    };
    // With dxt 0 the parity never changes and the second word stays at byte 8. With 2048 each word
    // toggles it, so the second starts at 8 ^ 4 = 12 and the third is back at 16. The line of 0
    // adds no skip.
    for (const Case &c : {Case{0, 8}, Case{2048, 8 ^ 4}}) {
        SCOPED_TRACE(c.dxt);
        for (uint32_t i = 0; i < 32; i++) {
            guest.writeByte(0x2000 + i, uint8_t(0x80 + i));
        }
        // Cleared so that the second case can't pass on bytes left by the first.
        std::fill(std::begin(rdp().tmem), std::end(rdp().tmem), 0);
        rdp().setTextureImage(0, 2, 1, 0x2000);
        rdp().loadBlock(0, 0, 0, 15, c.dxt); // four words of 16-bit texels
        renderer.state.fullSync();
        EXPECT_EQ(rdp().tmem[0], 0x80);
        EXPECT_EQ(rdp().tmem[c.secondWordAt], 0x88);
        EXPECT_EQ(rdp().tmem[16], 0x90) << "the parity toggles back after the second word";
    }
}

TEST_F(RDPLoadsTest, PaletteEntriesAreRepeatedFourTimes) {
    for (uint32_t i = 0; i < 32; i++) {
        guest.writeByte(0x3000 + i, uint8_t(i));
    }
    rdp().setTextureImage(0, 2, 16, 0x3000);
    // TMEM word 256 is byte 2048, the start of the upper half. Sixteen entries of eight bytes fill
    // 128 bytes from there, and the bytes just before and after must stay zero.
    rdp().setTile(7, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTLUT(7, 0, 0, 15 * 4, 0);
    renderer.state.fullSync();
    for (uint32_t entry = 0; entry < 16; entry++) {
        for (uint32_t copy = 0; copy < 4; copy++) {
            EXPECT_EQ(rdp().tmem[2048 + entry * 8 + copy * 2], entry * 2);
            EXPECT_EQ(rdp().tmem[2048 + entry * 8 + copy * 2 + 1], entry * 2 + 1);
        }
    }
    EXPECT_EQ(rdp().tmem[2048 + 128], 0);
    EXPECT_EQ(rdp().tmem[2047], 0);
}

TEST_F(RDPLoadsTest, LoadFromTheDrawnRowsClosesThePair) {
    // Checks that a load reading rows drawn by the open framebuffer pair submits that pair first,
    // while a load from other rows of the same image leaves it open.
    rdp().setColorImage(0, 2, 320, 0x100000);
    rdp().fillRectangle(0, 40, 1276, 80); // rows 10 to 20 of a 640-byte pitch
    rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);

    rdp().setTextureImage(0, 2, 320, 0x100000);
    rdp().loadTile(0, 0, 0, 31 * 4, 3 * 4); // rows 0-3: outside the drawn rows
    EXPECT_EQ(renderer.workload().submittedPairCount, 0u);
    // Moving the image 18 rows down makes the load read rows 18 to 21, which meet the drawn rows
    // 10 to 20.
    rdp().setTextureImage(0, 2, 320, 0x100000 + 640 * 18);
    rdp().loadTile(0, 0, 0, 31 * 4, 3 * 4);
    EXPECT_EQ(renderer.workload().submittedPairCount, 1u);
    EXPECT_EQ(renderer.workload().framebufferPairs[0].flushReason, 1u);
    EXPECT_EQ(renderer.workload().framebufferPairs[0].drawCallCount, 1u);

    rdp().fillRectangle(0, 0, 40, 40);
    ASSERT_EQ(renderer.workload().framebufferPairCount, 2u);
    EXPECT_EQ(renderer.workload().framebufferPairs[1].colorAddress, 0x100000u);

    // A later load from the tracked framebuffer records the TMEM region it filled.
    renderer.state.fullSync();
    rdp().setTextureImage(0, 2, 320, 0x100000 + 640 * 12);
    rdp().loadTile(0, 0, 0, 31 * 4, 1 * 4);
    // The closing load met the framebuffer too and filled [0, 32); the later one cut it.
    const std::vector<Tolvo::TMEMRegion> &regions = renderer.state.framebufferManager.tmemRegions();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].start, 16u);
    EXPECT_EQ(regions[0].end, 32u);
    EXPECT_EQ(regions[1].key.address, 0x100000u);
    EXPECT_EQ(regions[1].start, 0u);
    EXPECT_EQ(regions[1].end, 8u + 8u);
    renderer.emulatorConfig.framebuffer.copyWithGPU = false;
    rdp().loadTile(0, 0, 0, 31 * 4, 1 * 4);
    ASSERT_EQ(regions.size(), 1u) << "discarded, and not recorded again";
    EXPECT_EQ(regions[0].start, 16u);
}

TEST_F(RDPLoadsTest, LoadFromADrawnFramebufferQueuesOneTileCopy) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    rdp().fillRectangle(0, 0, 1276, 956);
    renderer.state.fullSync();
    const std::vector<Tolvo::TMEMRegion> &regions = renderer.state.framebufferManager.tmemRegions();
    const std::vector<Tolvo::FramebufferOperation> &operations = renderer.state.framebufferOperations;
    rdp().setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    // The address encodes the position in the framebuffer: 640 * 8 is row 8 and 64 bytes are 32
    // texels of 16 bits.
    rdp().setTextureImage(0, 2, 320, 0x100000 + 640 * 8 + 64);
    rdp().loadTile(0, 0, 0, 63 * 4, 3 * 4); // rows 8 to 11 from column 32
    rdp().loadTile(0, 0, 0, 63 * 4, 3 * 4); // the same region again in the frame
    ASSERT_EQ(operations.size(), 1u);
    // Copied by value because the sync below empties the list, and the id is compared afterwards.
    const Tolvo::FramebufferOperation operation = operations[0];
    EXPECT_EQ(operation.kind, Tolvo::FramebufferOperation::MakeTileCopy);
    EXPECT_EQ(operation.key.left, 32u);
    EXPECT_EQ(operation.key.top, 8u);
    EXPECT_EQ(operation.key.right, 32u + 64u) << "a line of 16 words holds 64 texels";
    EXPECT_EQ(operation.key.bottom, 12u);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].tileCopyId, operation.tileCopyId);

    // The next frame makes the copy again under the same id; an odd byte offset makes none.
    // The full sync gave the pending copy to a pair of the frame.
    renderer.state.fullSync();
    EXPECT_TRUE(operations.empty());
    rdp().loadTile(0, 0, 0, 63 * 4, 3 * 4);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].tileCopyId, operation.tileCopyId);
    // 65 bytes is not a whole number of 16-bit pixels. The load still records its region, with a
    // tile copy id of 0, but queues no operation.
    rdp().setTextureImage(0, 2, 320, 0x100000 + 640 * 8 + 65);
    rdp().loadTile(0, 0, 0, 63 * 4, 3 * 4);
    EXPECT_EQ(operations.size(), 1u);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].tileCopyId, 0u);
    EXPECT_EQ(regions[0].key.address, 0x100000u);
}

TEST_F(RDPLoadsTest, SizeMismatchMessagesOnlyInDeveloperMode) {
    rdp().setTextureImage(0, 1, 64, 0x1000);
    rdp().setTile(2, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    // These two loads give no message but still count as operations 0 and 1, so the messages below
    // start at #2.
    rdp().loadTile(2, 0, 0, 4, 4);
    rdp().loadTLUT(2, 0, 0, 4, 0);
    EXPECT_TRUE(renderer.workload().messages.empty());

    renderer.userConfig.developerMode = true;
    rdp().loadTile(2, 0, 0, 4, 4);
    rdp().loadBlock(2, 0, 0, 4, 0);
    rdp().loadTLUT(2, 0, 0, 4, 0);
    const auto &messages = renderer.workload().messages;
    // Three loads give four messages, because the palette load reports the image size and the tile
    // size separately.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].text, "Load Operation #2: RDP::loadTile called with texture image siz 1 and tile descriptor #2 with siz 2. "
                                "Pixel size mismatch might not work correctly.");
    EXPECT_EQ(messages[1].text.substr(0, 40), "Load Operation #3: RDP::loadBlock called");
    EXPECT_EQ(messages[2].text, "Load Operation #4: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that "
                                "don't use 16-bit formats might not work correctly.");
    EXPECT_EQ(messages[3].text, "Load Operation #4: RDP::loadTLUT called with incorrect tile descriptor #2 with siz 2. Loading TLUTs "
                                "that don't use 4-bit formats as their tile size might not work correctly");
    EXPECT_EQ(messages[3].index, 4u);
}

} // namespace
