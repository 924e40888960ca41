/*
 * Builds a complete zip archive in memory. For each entry, archive() compresses the data, appends
 * a local header and the data to the output, and collects the matching central directory record in
 * a second string. That string follows the last entry, then come the end records that point back
 * to it. Overrides in an entry change what the headers declare, not the data written, except for
 * truncation, which shortens the data itself.
 */
#pragma once

// Writes small zip archives for pack tests: stored, deflate (raw) and Zstandard (method 93)
// entries, with fields that tests may damage on purpose.

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_zip {

// The overrides are optional rather than zero by default, so that a test can declare a size or CRC
// of 0.
struct Entry {
    std::string name;
    std::string data;
    uint16_t method = 0;  // 0 stored, 8 deflate, 93 zstd; others are written as stored bytes
    std::optional<uint32_t> crc;               // the real CRC-32 when unset
    std::optional<uint32_t> uncompressedSize;  // the real size when unset
    std::optional<uint32_t> compressedSize;    // the real size when unset
    uint16_t localExtraLength = 0;             // written into the local header only
    uint32_t externalAttributes = 0;
    size_t truncateCompressed = 0;             // bytes dropped from the end of the compressed data
};

inline std::string compress(const Entry &entry) {
    std::string out;
    if (entry.method == 8) {
        z_stream stream = {};
        // Negative window bits select raw deflate: zip entries carry no zlib header or checksum.
        deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound leaves room for the worst case, so a single call with Z_FINISH can complete
        // the stream. The string is then cut to the bytes really produced.
        out.resize(deflateBound(&stream, entry.data.size()));
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(entry.data.data()));
        stream.avail_in = static_cast<uInt>(entry.data.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
    } else if (entry.method == 93) {
        out.resize(ZSTD_compressBound(entry.data.size()));
        out.resize(ZSTD_compress(out.data(), out.size(), entry.data.data(), entry.data.size(), 3));
    } else {
        out = entry.data;
    }
    // Clamped so that dropping more bytes than exist gives an empty string instead of an unsigned
    // wrap to a huge size.
    out.resize(out.size() - std::min(out.size(), entry.truncateCompressed));
    return out;
}

// Low byte first, as zip requires, and bits above 16 are dropped. The signature 0x04034B50 thus
// comes out as "PK" followed by 3 and 4.
inline void put16(std::string &out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put32(std::string &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void put64(std::string &out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// zip64: sizes and offsets saturated in the central directory and given in ZIP64 extra fields,
// with a ZIP64 end record.
inline std::string archive(const std::vector<Entry> &entries, bool zip64 = false) {
    std::string out;
    std::string directory;
    for (const Entry &entry : entries) {
        // Compressed before the sizes are taken, so a truncated entry declares its shortened
        // length unless compressedSize overrides it.
        std::string data = compress(entry);
        // Zip checksums cover the uncompressed data, whatever the method.
        uint32_t crc = entry.crc.value_or(
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(entry.data.data()), entry.data.size())));
        uint32_t uncompressed = entry.uncompressedSize.value_or(static_cast<uint32_t>(entry.data.size()));
        uint32_t compressed = entry.compressedSize.value_or(static_cast<uint32_t>(data.size()));
        // Taken before the header is appended, since the directory must point at the local header
        // and not at the data.
        uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, 0);
        put16(out, entry.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, compressed);
        put32(out, uncompressed);
        put16(out, static_cast<uint32_t>(entry.name.size()));
        put16(out, entry.localExtraLength);
        out += entry.name;
        // The header declares localExtraLength in full, but at most 4 zero bytes are written. A
        // value of 3 gives a consistent header; 60000 points readers 59996 bytes past where the
        // data really starts.
        out += std::string(std::min<size_t>(entry.localExtraLength, 4), '\0');
        out += data;

        std::string extra;
        if (zip64) {
            // ZIP64 field: tag 1, then 24 bytes for three 64-bit values, whose order is fixed by
            // the format. It goes into the directory record only.
            put16(extra, 1);
            put16(extra, 24);
            put64(extra, uncompressed);
            put64(extra, compressed);
            put64(extra, offset);
        }
        put32(directory, 0x02014B50);
        // The upper byte, 3, marks a Unix host, which lets readers take a file mode from the upper
        // 16 bits of externalAttributes.
        put16(directory, 0x031E);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, entry.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, zip64 ? 0xFFFFFFFF : compressed);
        put32(directory, zip64 ? 0xFFFFFFFF : uncompressed);
        put16(directory, static_cast<uint32_t>(entry.name.size()));
        put16(directory, static_cast<uint32_t>(extra.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, entry.externalAttributes);
        put32(directory, zip64 ? 0xFFFFFFFF : offset);
        directory += entry.name;
        directory += extra;
    }
    // Saved before the directory is appended, as both kinds of end record need its start.
    uint64_t directoryOffset = out.size();
    out += directory;
    if (zip64) {
        uint64_t zip64End = out.size();
        put32(out, 0x06064B50);
        // Size of the rest of this record, without the signature and this field: 2 + 2 + 4 + 4 + 4
        // * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, directory.size());
        put64(out, directoryOffset);
        // The locator must sit directly before the final end record, where readers look for it; it
        // leads them to the ZIP64 record.
        put32(out, 0x07064B50);
        put32(out, 0);
        put64(out, zip64End);
        put32(out, 1);
    }
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    // Saturated counts and offset send a reader to the ZIP64 record for the real values.
    put16(out, zip64 ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    put16(out, zip64 ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(directory.size()));
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(directoryOffset));
    // No archive comment, so the end record is exactly the last 22 bytes.
    put16(out, 0);
    return out;
}

} // namespace test_zip
