/*
 * Builds archives and small files for the mod tests. Ordinary archives go through libzip and a
 * file on disk, while forged ones are assembled in memory so that their headers can state a size
 * the data does not have. For those, the little-endian writers append fields to two strings, one
 * for local headers with their data and one for the central directory, which are joined at the
 * end.
 */
#include "mod_fixtures.h"

#include <zip.h>
#include <zlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mod_fixtures {

namespace {

// Low byte first, as zip requires: 0x0102 is appended as 02 01. Bits above the sixteenth are
// dropped.
void put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
}

// Zip entries hold bare deflate data. The negative window bits (-15) leave out the zlib header and
// trailer, which a zip reader would take for compressed data.
std::string raw_deflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete
    // without a loop for more output space.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // total_out has to be read before deflateEnd releases the stream; it trims the buffer from the
    // bound to the real length.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    // ZIP_TRUNCATE discards an archive already at this path, so a rewritten fixture holds just the
    // new entries.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open");
    // The final 0 passed to zip_source_buffer keeps the bytes owned by the entry, so libzip does
    // not free them.
    for (const Entry& entry : entries) {
        // libzip copies nothing before zip_close; the entries outlive it.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            throw std::runtime_error("zip_file_add");
        }
    }
    // libzip writes the archive here, so a full disk or unwritable path shows up at this call
    // rather than when entries are added.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
}

// The process id keeps test processes running side by side apart. Calls within one process share
// the file name and must not overlap.
std::vector<uint8_t> zip_bytes(const std::vector<Entry>& entries) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("mod_fixture_" + std::to_string(::getpid()) + ".zip");
    write_zip(path, entries);
    const std::string data = read_file(path);
    std::filesystem::remove(path);
    return std::vector<uint8_t>(data.begin(), data.end());
}

std::string forged_zip(const std::vector<ForgedEntry>& entries) {
    std::string out;
    std::string central;
    for (const ForgedEntry& entry : entries) {
        const std::string packed = raw_deflate(entry.data);
        // The checksum covers the real data, so the size is the one thing a forged header
        // misstates.
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        std::string extra;
        // Extra field 0x0001 carries 16 bytes: the uncompressed size, then the packed size, 8
        // bytes each.
        if (entry.zip64) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, entry.claimed_size);
            put64(extra, packed.size());
        }
        // All ones in a 32-bit size field sends the reader to the zip64 field.
        const uint32_t size32 = entry.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(entry.claimed_size);
        const uint32_t packed32 = entry.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(packed.size());
        const uint32_t version = entry.zip64 ? 45 : 20;
        // Taken before the local header is appended, because the central directory must point at
        // that header's first byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, version);
        put16(out, 0);
        put16(out, 8);
        put16(out, 0);
        // DOS date 0x21 is year 0, month 1, day 1, that is 1 January 1980; a zero would name no
        // valid day.
        put16(out, 0x21);
        put32(out, crc);
        put32(out, packed32);
        put32(out, size32);
        put16(out, static_cast<uint32_t>(entry.name.size()));
        put16(out, static_cast<uint32_t>(extra.size()));
        out += entry.name;
        out += extra;
        out += packed;

        put32(central, 0x02014b50);
        put16(central, version);
        put16(central, version);
        put16(central, 0);
        put16(central, 8);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, packed32);
        put32(central, size32);
        put16(central, static_cast<uint32_t>(entry.name.size()));
        put16(central, static_cast<uint32_t>(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += entry.name;
        central += extra;
    }
    // The directory starts where the last entry's data ends, so this is measured before it is
    // appended.
    const uint32_t central_offset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

// Extra members are JSON text without the outer braces. update replaces equal keys at the top
// level, so "version": "1.1.0" overrides the default 1.0.0.
std::string manifest(const std::string& id, const std::string& extra_members) {
    nlohmann::json document = {{"game_id", "halvex"},       {"id", id},
                               {"display_name", id + " name"}, {"version", "1.0.0"},
                               {"authors", {"Tester"}},     {"minimum_vesk_version", "0.0.1"}};
    if (!extra_members.empty()) document.update(nlohmann::json::parse("{" + extra_members + "}"));
    return document.dump();
}

void write_file(const std::filesystem::path& path, const std::string& data) {
    std::ofstream stream(path, std::ios::binary);
    stream << data;
}

// A missing file reads as an empty string, the same as an empty one.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace mod_fixtures
