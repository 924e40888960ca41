/*
 * Assembles image files field by field, so a test can choose each header value and the pixel
 * bytes. The PNG half packs rows with zlib and wraps them in checksummed big-endian chunks. The
 * DDS half copies a DDSHeader to fixed offsets and appends the texels. Neither half compares the
 * data's size with the stated dimensions, and truncated can shorten a finished file.
 */
#pragma once

// Small PNG and DDS files built in memory for the decoding tests.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tolvo_test {

using Bytes = std::vector<uint8_t>;

// Bytes is an alias of a std type, so argument-dependent lookup does not search this namespace;
// callers need a using directive or declaration.
inline Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A size above the current one pads with zeros instead of cutting.
inline Bytes truncated(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

inline void putBE32(Bytes &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The length counts the data alone, while the CRC covers the four type bytes and the data.
inline void putChunk(Bytes &out, const char *type, const Bytes &data) {
    putBE32(out, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBE32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit PNG: colour type 0 grey, 2 RGB, 3 palette (RGB triples in palette), 6 RGBA; pixels
// are the packed rows without filter bytes.
inline Bytes makePNG(uint32_t width, uint32_t height, uint8_t colorType, const Bytes &pixels,
                     const Bytes &palette = {}) {
    const uint32_t channels = colorType == 0 || colorType == 3 ? 1 : colorType == 2 ? 3 : 4;
    Bytes raw;
    for (uint32_t y = 0; y < height; y++) {
        // Each PNG row starts with its filter type; 0 leaves the row unfiltered.
        raw.push_back(0);
        // pixels must hold at least width * height * channels bytes, or these iterators run past
        // its end.
        raw.insert(raw.end(), pixels.begin() + y * width * channels, pixels.begin() + (y + 1) * width * channels);
    }
    // compressBound gives the worst case; compress then stores the real length in packedSize, and
    // the resize drops the unused tail.
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);

    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    putBE32(header, width);
    putBE32(header, height);
    header.insert(header.end(), {8, colorType, 0, 0, 0});
    putChunk(out, "IHDR", header);
    if (colorType == 3) putChunk(out, "PLTE", palette);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}

// The i >> 7 term keeps the pattern from repeating every 256 bytes: with seed 0, byte 0 is 0 but
// byte 256 is 2.
inline Bytes patternBytes(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(seed + i * 31 + (i >> 7));
    return bytes;
}

// The fields of a DDS header this system reads.
struct DDSHeader {
    uint32_t flags = 0x1007;
    uint32_t height = 0, width = 0, depth = 0, mipCount = 0;
    uint32_t pixelFlags = 0, fourCC = 0, bitCount = 0, masks[4] = {};
    uint32_t caps2 = 0;
    bool extended = false;
    uint32_t dxgiFormat = 0, resourceDimension = 3, miscFlags = 0, arraySize = 1;
};

// The array of five takes four characters and the terminator. The first character lands in the
// lowest byte, so "DXT1" becomes 0x31545844.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

inline Bytes makeDDS(const DDSHeader &h, const Bytes &texels) {
    Bytes out(h.extended ? 148 : 128, 0);
    // Copies in the host's byte order, which matches the little-endian format only on a
    // little-endian host.
    auto put = [&](size_t offset, uint32_t value) { std::memcpy(&out[offset], &value, 4); };
    put(0, fourCC("DDS "));
    put(4, 124);
    put(8, h.flags);
    put(12, h.height);
    put(16, h.width);
    put(24, h.depth);
    put(28, h.mipCount);
    put(76, 32);
    // An extended header ignores the caller's pixelFlags and fourCC, since the format comes from
    // dxgiFormat.
    put(80, h.extended ? 0x4 : h.pixelFlags);
    put(84, h.extended ? fourCC("DX10") : h.fourCC);
    put(88, h.bitCount);
    for (int i = 0; i < 4; i++) put(92 + 4 * i, h.masks[i]);
    put(108, 0x1000);
    put(112, h.caps2);
    if (h.extended) {
        put(128, h.dxgiFormat);
        put(132, h.resourceDimension);
        put(136, h.miscFlags);
        put(140, h.arraySize);
    }
    out.insert(out.end(), texels.begin(), texels.end());
    return out;
}

inline DDSHeader dxt1(uint32_t width, uint32_t height, uint32_t mips) {
    DDSHeader h;
    h.width = width;
    h.height = height;
    h.mipCount = mips;
    h.pixelFlags = 0x4;
    h.fourCC = fourCC("DXT1");
    return h;
}

} // namespace tolvo_test
