/*
 * Hashes the bytes of texture memory that a tile reads, together with its size and format, into
 * one 64-bit value. hashTMEM works out the byte ranges, appendSpan deals with wrap-around and odd
 * rows, appendPalette adds colours, and all write in a fixed order into one HashStream. Texels
 * must go in before the palette, because from version 5 on they decide which palette entries
 * count. Versions differ in which bytes they take, so hashes made with different versions cannot
 * be compared.
 */
#include "tolvo/tmem_hash.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace Tolvo {

namespace {

constexpr uint32_t TMEMBytes = 4096;
constexpr uint32_t PaletteOffset = 2048;
constexpr uint32_t PaletteEntryBytes = 8;
constexpr uint32_t PaletteBankBytes = 16 * PaletteEntryBytes;

// The hashed byte stream: staged on the stack, fed to a streaming state only once it outgrows
// the stage. Optionally marks every texel byte value it sees.
class HashStream {
public:
    void append(const uint8_t *bytes, size_t count) {
        if (marking) {
            for (size_t i = 0; i < count; i++) {
                used[bytes[i] >> 6] |= uint64_t(1) << (bytes[i] & 63);
            }
        }
        if (staged + count > sizeof(stage)) {
            feed(stage, staged);
            staged = 0;
            if (count > sizeof(stage)) {
                feed(bytes, count);
                return;
            }
        }
        std::memcpy(stage + staged, bytes, count);
        staged += count;
    }

    // One-shot and streaming XXH3 give the same value for the same bytes, so outgrowing the stage
    // does not show in the result.
    uint64_t digest() {
        if (!streaming) {
            return XXH3_64bits(stage, staged);
        }
        feed(stage, staged);
        return XXH3_64bits_digest(&state);
    }

    bool marking = false;
    // One bit per byte value seen while marking.
    uint64_t used[4] = {};

private:
    void feed(const uint8_t *bytes, size_t count) {
        if (!streaming) {
            XXH3_64bits_reset(&state);
            streaming = true;
        }
        XXH3_64bits_update(&state, bytes, count);
    }

    uint8_t stage[8192];
    size_t staged = 0;
    bool streaming = false;
    XXH3_state_t state;
};

struct SpanRules {
    const uint8_t *tmem;
    uint32_t halfSize;
    uint32_t version;
};

// One span of n bytes at s inside the half at base; wraps once to the start of the half.
void appendSpan(HashStream &stream, const SpanRules &rules, uint32_t base, uint32_t s, uint64_t n, bool oddRow) {
    if (s + n > rules.halfSize) {
        const uint32_t head = rules.halfSize - s;
        stream.append(rules.tmem + base + s, head);
        // Stopping at s keeps any byte from being read twice. With halfSize 4096, s 4000 and n
        // 200, the head is 96 bytes and 104 more follow from the start of the half.
        n = std::min<uint64_t>(n - head, s);
        s = 0;
    }
    const uint8_t *at = rules.tmem + base + s;
    if (!oddRow || rules.version < 4) {
        stream.append(at, size_t(n));
        return;
    }
    // Odd rows hold the two words of each 8-byte group exchanged.
    const size_t whole = size_t(n) & ~size_t(7);
    stream.append(at, whole);
    const size_t rest = size_t(n) - whole;
    const uint8_t *group = at + whole;
    // In a partial group the first four bytes in texel order sit at offset 4. With rest 6 that
    // word is used in full, plus bytes 0 and 1; with rest 3 only bytes 4 to 6 are.
    if (rest >= 5) {
        stream.append(group, rest - 4);
        stream.append(group + 4, 4);
    } else if (rest >= 1) {
        stream.append(group + 4, rest);
    }
}

void appendPalette(HashStream &stream, const uint8_t *tmem, const TileDescriptor &tile, uint32_t version) {
    stream.marking = false;
    // The hardware palette field is four bits wide; larger values from a display list would
    // address past TMEM.
    const uint32_t offset = tile.siz == 0 ? PaletteOffset + (tile.palette & 15u) * PaletteBankBytes : PaletteOffset;
    const uint32_t wholeSize = tile.siz == 0 ? PaletteBankBytes : TMEMBytes - PaletteOffset;
    if (version < 5) {
        stream.append(tmem + offset, wholeSize);
        return;
    }

    uint64_t indices[4] = {};
    if (tile.siz != 0) {
        std::memcpy(indices, stream.used, sizeof(indices));
    } else {
        uint32_t nibbles = 0;
        for (uint32_t word = 0; word < 4; word++) {
            for (uint64_t bits = stream.used[word]; bits != 0; bits &= bits - 1) {
                const uint32_t value = word * 64 + uint32_t(std::countr_zero(bits));
                // A byte holds two 4-bit texels and both count: 0x3A marks entries 3 and 10.
                nibbles |= (1u << (value >> 4)) | (1u << (value & 15));
            }
        }
        if (nibbles == 0xFFFF) {
            stream.append(tmem + offset, PaletteBankBytes);
            return;
        }
        indices[0] = nibbles;
    }

    // Runs of consecutive used entries are copied at once.
    uint32_t index = 0;
    // With entries 5 to 7 and 200 used, 24 bytes from entry 5 go in, empty words are skipped, then
    // 8 bytes from entry 200. The indices themselves need no hashing, as the texel bytes already
    // determine them.
    while (index < 256) {
        const uint32_t word = index >> 6;
        const uint64_t bits = indices[word] >> (index & 63);
        if (bits == 0) {
            index = (word + 1) * 64;
            continue;
        }
        index += uint32_t(std::countr_zero(bits));
        const uint64_t run = indices[index >> 6] >> (index & 63);
        uint32_t length = uint32_t(std::countr_one(run));
        length = std::min(length, 64 - (index & 63));
        stream.append(tmem + offset + index * PaletteEntryBytes, size_t(length) * PaletteEntryBytes);
        index += length;
    }
}

} // namespace

uint64_t hashTMEM(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width, uint16_t height, int32_t tlut,
                  uint32_t version) {
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    // A half wraps on its own when texels are spread over both halves, or when the upper one holds
    // the palette.
    const bool split = rgba32 || (tlut != 0 && version >= 3);
    const uint32_t halfSize = split ? TMEMBytes / 2 : TMEMBytes;
    const uint32_t mask = halfSize - 1;
    const uint32_t shift = rgba32 ? 2 : tile.siz;
    // Bytes per row within one half: 32 texels give 64 when rgba32 is set. A single 4-bit texel
    // rounds down to 0, so it is raised to 1.
    const uint32_t rowBytes = std::max((uint32_t(width) << shift) >> 1, 1u);
    const uint32_t stride = uint32_t(tile.line) * 8;
    const uint32_t start = (uint32_t(tile.tmem) * 8) & mask;
    const SpanRules rules = {tmem, halfSize, version};

    HashStream stream;
    stream.marking = version >= 5 && tlut != 0;
    const uint32_t halves = rgba32 ? 2 : 1;
    for (uint32_t half = 0; half < halves; half++) {
        const uint32_t base = half * (TMEMBytes / 2);
        // Rows that touch or overlap form one block. Otherwise version 2 and up leave out the
        // gaps: with stride 64, 48-byte rows and height 3, one span takes 176 bytes, the separate
        // rows 144.
        if (version < 2 || stride <= rowBytes) {
            const uint32_t length = stride * (uint32_t(height) - 1) + rowBytes;
            appendSpan(stream, rules, base, start, length, false);
        } else {
            for (uint32_t row = 0; row < height; row++) {
                appendSpan(stream, rules, base, (start + row * stride) & mask, rowBytes, (row & 1) != 0);
            }
        }
    }

    if (tlut != 0) {
        appendPalette(stream, tmem, tile, version);
    }

    // Packed by hand so that no padding reaches the hash. The tile's address and palette number
    // are left out, so equal contents loaded elsewhere can match.
    uint8_t trailer[12];
    const uint16_t line = tile.line;
    std::memcpy(trailer + 0, &width, 2);
    std::memcpy(trailer + 2, &height, 2);
    std::memcpy(trailer + 4, &tlut, 4);
    std::memcpy(trailer + 8, &line, 2);
    trailer[10] = tile.siz;
    trailer[11] = tile.fmt;
    stream.marking = false;
    stream.append(trailer, sizeof(trailer));
    return stream.digest();
}

} // namespace Tolvo
