/*
 * Pins down which bytes hashTMEM feeds to XXH3 in versions 1 to 5. Each expected stream is
 * assembled by hand from spans of a 4096-byte TMEM image, in the order texel rows, palette bytes
 * if a palette is in use, then a 12-byte trailer, and its one-shot hash must equal the function's
 * result. Two further tests check that differing parameters give differing hashes and that an
 * oversized palette number wraps. Changing an expected stream means changing the hash that
 * textures are identified by.
 */
#include "tolvo/tmem_hash.h"

#include "tile_descriptors.h"

#include <xxhash.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Tolvo::TileDescriptor;

using Bytes = std::vector<uint8_t>;

// A fixed seed gives the same pseudo-random bytes in each instance and run, so reading from a
// wrong address almost surely changes the hash.
struct Tmem {
    Tmem() {
        std::mt19937 random(7);
        for (uint8_t &byte : bytes) {
            byte = uint8_t(random());
        }
    }
    // No bounds check: from + count must not exceed 4096. Wrapping around TMEM is left to the
    // caller, as the long stream below does.
    Bytes span(uint32_t from, uint32_t count) const { return Bytes(bytes + from, bytes + from + count); }
    uint8_t bytes[4096];
};

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the fields in host byte order; siz goes before fmt, the reverse of tile()'s arguments. On
// a little-endian machine trailer(3, 2, 0, 1, 2, 0) is 03 00 02 00, 00 00 00 00, 01 00 02 00.
Bytes trailer(uint16_t width, uint16_t height, int32_t tlut, uint16_t line, uint8_t siz, uint8_t fmt) {
    Bytes bytes(12);
    std::memcpy(&bytes[0], &width, 2);
    std::memcpy(&bytes[2], &height, 2);
    std::memcpy(&bytes[4], &tlut, 4);
    std::memcpy(&bytes[8], &line, 2);
    bytes[10] = siz;
    bytes[11] = fmt;
    return bytes;
}

using tolvo_test::tile;

struct HashCase {
    std::string name;
    TileDescriptor tile;
    uint16_t width, height;
    int32_t tlut;
    uint32_t version;
    Bytes stream;
};

constexpr int32_t RGBA16Palette = 0x8000;

TEST(TMEMHash, EqualsOneShotXXH3OfTheStreamBuiltByHand) {
    Tmem t;
    // Texel bytes of the palette cases, and which palette entries they use.
    const uint8_t allSixteen[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const uint8_t fifteen[8] = {0x01, 0x23, 0x45, 0x66, 0x89, 0xAB, 0xCD, 0xEF};  // no 7
    // Copies of t with only the first 8 bytes replaced, so their palettes in the upper half still
    // match t's.
    Tmem ci4All = t, ci4Fifteen = t;
    std::memcpy(ci4All.bytes, allSixteen, 8);
    std::memcpy(ci4Fifteen.bytes, fifteen, 8);
    // 24 bytes 8 before the end of the lower half: values 3, 9 and 200 only.
    Tmem wrap = t;
    for (uint32_t i = 0; i < 8; i++) wrap.bytes[2040 + i] = i % 2 ? 3 : 9;
    for (uint32_t i = 0; i < 16; i++) wrap.bytes[i] = i % 3 ? 200 : 9;
    // Palette 2 of the 4-bit banks: 16 entries of 8 bytes make 128 bytes a bank, so it starts at
    // 2304.
    const uint32_t bank2 = 2048 + 2 * 128;
    // Joins the 8-byte palette entries in the order given. The expected order is ascending by
    // index with no repeats, whatever order the texels use them in: the CI8 texels start with 9,
    // yet the stream starts with entry 3.
    auto entries = [](const Tmem &m, uint32_t base, std::initializer_list<uint32_t> indices) {
        Bytes out;
        for (uint32_t k : indices) out = out + m.span(base + 8 * k, 8);
        return out;
    };

    struct Fixture {
        // Points at the local images above, which outlive the list.
        const Tmem *tmem;
        std::vector<HashCase> cases;
    };
    std::vector<Fixture> fixtures;

    // The 3x2 RGBA16 example: rows of 6 bytes at a stride of 8.
    const TileDescriptor rgba16 = tile(0, 2, 1, 0);
    const Bytes example = trailer(3, 2, 0, 1, 2, 0);
    // Version 1 hashes from the first row's start to the last row's end, gap included: 8 + 6 = 14
    // bytes. Versions 2 and 3 skip the 2-byte gap. From version 4 the odd row is treated as having
    // the 4-byte halves of each 8-byte word swapped, so its 6 bytes lie at 12-15 and 8-9, and they
    // are hashed in address order. A 4-bit row of one texel rounds up to a whole byte, at 3 * 8 =
    // 24.
    fixtures.push_back({&t,
                        {
                            {"example v1: one span", rgba16, 3, 2, 0, 1, t.span(0, 14) + example},
                            {"example v2: rows as stored", rgba16, 3, 2, 0, 2, t.span(0, 6) + t.span(8, 6) + example},
                            {"example v3: rows as stored", rgba16, 3, 2, 0, 3, t.span(0, 6) + t.span(8, 6) + example},
                            {"example v4: odd row 2 + 4 bytes", rgba16, 3, 2, 0, 4,
                             t.span(0, 6) + t.span(8, 2) + t.span(12, 4) + example},
                            {"example v5: odd row 2 + 4 bytes", rgba16, 3, 2, 0, 5,
                             t.span(0, 6) + t.span(8, 2) + t.span(12, 4) + example},
                            {"4-bit row of width 1 reads 1 byte", tile(4, 0, 0, 3), 1, 1, 0, 5,
                             t.span(24, 1) + trailer(1, 1, 0, 0, 0, 4)},
                            {"no palette bytes without tlut", tile(2, 0, 1, 0, 2), 16, 1, 0, 5,
                             t.span(0, 8) + trailer(16, 1, 0, 1, 0, 2)},
                            {"no palette bytes without tlut v1", tile(2, 1, 1, 0), 8, 1, 0, 1,
                             t.span(0, 8) + trailer(8, 1, 0, 1, 1, 2)},
                        }});

    // A 24-byte CI8 span from 2040: split halves wrap after 8 bytes from version 3 on.
    const TileDescriptor ci8 = tile(2, 1, 3, 255);
    const Bytes ci8Trailer = trailer(24, 1, RGBA16Palette, 3, 1, 2);
    const Bytes wrapped = wrap.span(2040, 8) + wrap.span(0, 16);
    // Versions below 5 hash all 256 entries, 2048 bytes. Version 5 hashes just the three in use,
    // 24 bytes, so a change to an unused colour no longer changes the hash. The used indices must
    // come from the wrapped texels, or 200 would be missed.
    fixtures.push_back({&wrap,
                        {
                            {"no split below v3", ci8, 24, 1, RGBA16Palette, 2,
                             wrap.span(2040, 24) + wrap.span(2048, 2048) + ci8Trailer},
                            {"wrap at the half, whole upper half", ci8, 24, 1, RGBA16Palette, 4,
                             wrapped + wrap.span(2048, 2048) + ci8Trailer},
                            {"wrap at the half, used entries", ci8, 24, 1, RGBA16Palette, 5,
                             wrapped + entries(wrap, 2048, {3, 9, 200}) + ci8Trailer},
                        }});

    const TileDescriptor ci4 = tile(2, 0, 1, 0, 2);
    const Bytes ci4Trailer = trailer(16, 1, RGBA16Palette, 1, 0, 2);
    // Index 6 occurs twice and 7 not at all, so version 5 leaves out the 8 bytes at 2304 + 56 and
    // hashes 120 palette bytes instead of 128.
    fixtures.push_back({&ci4Fifteen,
                        {
                            {"15 indices hash 15 entries in order", ci4, 16, 1, RGBA16Palette, 5,
                             ci4Fifteen.span(0, 8) +
                                 entries(ci4Fifteen, bank2, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}) +
                                 ci4Trailer},
                            {"15 indices, whole bank under v4", ci4, 16, 1, RGBA16Palette, 4,
                             ci4Fifteen.span(0, 8) + ci4Fifteen.span(bank2, 128) + ci4Trailer},
                        }});
    // With all 16 indices in use, the entries in ascending order are the same bytes as the whole
    // bank, so both ways of hashing agree.
    fixtures.push_back({&ci4All,
                        {
                            {"16 indices hash the whole bank", ci4, 16, 1, RGBA16Palette, 5,
                             ci4All.span(0, 8) + ci4All.span(bank2, 128) + ci4Trailer},
                        }});

    // 40 rows of 256 bytes at a stride of 512: 10240 texel bytes, past the staging buffer.
    Bytes longRows;
    // The start address wraps at 4096, so the rows repeat every 8. Odd rows need no special order
    // here: 256 bytes are whole 8-byte words, and swapping halves inside them leaves the same set
    // of addresses.
    for (uint32_t row = 0; row < 40; row++) longRows = longRows + t.span((row * 512) % 4096, 256);
    fixtures.push_back({&t,
                        {
                            {"stream over 8192 bytes", tile(0, 2, 64, 0), 128, 40, 0, 5,
                             longRows + trailer(128, 40, 0, 64, 2, 0)},
                        }});

    for (const Fixture &fixture : fixtures) {
        for (const HashCase &c : fixture.cases) {
            EXPECT_EQ(Tolvo::hashTMEM(fixture.tmem->bytes, c.tile, c.width, c.height, c.tlut, c.version),
                      XXH3_64bits(c.stream.data(), c.stream.size()))
                << c.name;
        }
    }
    // The example's stream is the Part's 24 bytes.
    EXPECT_EQ(fixtures[0].cases[4].stream.size(), 24u);
}

TEST(TMEMHash, TheTrailerSeparatesEqualBytes) {
    Tmem t;
    const TileDescriptor base = tile(0, 2, 2, 0);
    struct Variant {
        const char *name;
        TileDescriptor tile;
        uint16_t width, height;
        int32_t tlut;
    };
    TileDescriptor otherLine = base, otherSiz = base, otherFmt = base;
    otherLine.line = 3;
    otherSiz.siz = 1;
    otherFmt.fmt = 3;
    const Variant variants[] = {
        {"base", base, 8, 4, 0},
        {"RGBA16 palette", base, 8, 4, 0x8000},
        {"IA16 palette", base, 8, 4, 0xC000},
        {"line", otherLine, 8, 4, 0},
        {"siz", otherSiz, 8, 4, 0},
        {"fmt", otherFmt, 8, 4, 0},
        {"width", base, 7, 4, 0},
        {"height", base, 8, 3, 0},
    };
    std::set<uint64_t> seen;
    for (const Variant &v : variants) {
        // insert reports false for a hash already in the set, so a failure names the later variant
        // of a colliding pair.
        EXPECT_TRUE(seen.insert(Tolvo::hashTMEM(t.bytes, v.tile, v.width, v.height, v.tlut, 5)).second) << v.name;
    }
    // fmt changes only the trailer here: the stream is the base's with the other last byte.
    const Bytes rows = t.span(0, 16) + t.span(16, 16) + t.span(32, 16) + t.span(48, 16);
    const Bytes ia = rows + trailer(8, 4, 0, 2, 2, 3);
    EXPECT_EQ(Tolvo::hashTMEM(t.bytes, otherFmt, 8, 4, 0, 5), XXH3_64bits(ia.data(), ia.size()));
}

TEST(TMEMHash, PaletteFieldsPastFourBitsStayInsideTMEM) {
    Tmem t;
    TileDescriptor wide = tile(2, 0, 1, 0, 0x12);
    TileDescriptor masked = tile(2, 0, 1, 0, 0x02);
    // Only the low four bits count: 0x12 becomes 2. Unmasked, bank 18 would start at 2048 + 18 *
    // 128 = 4352, past the end of TMEM. Equal hashes are possible because the trailer has no
    // palette number, and version 4 reads the whole bank, so a wrong bank would show.
    EXPECT_EQ(Tolvo::hashTMEM(t.bytes, wide, 16, 1, 0x8000, 4), Tolvo::hashTMEM(t.bytes, masked, 16, 1, 0x8000, 4));
}

} // namespace
