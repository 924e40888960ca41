/*
 * Reads named files out of a mod, which may be a zip archive on disk, a zip archive in memory or a
 * plain folder. Each constructor reports its outcome through status. Both read_file methods look
 * the file up, take its claimed size and pass a small reader to read_bounded, which holds the
 * result to the limit for that file name. The exists flag turns true only after the whole read has
 * succeeded, so a damaged or oversized file looks the same as an absent one, while an empty file
 * yields no bytes but exists.
 */
#include "vesk/mod_file_handle.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

namespace vesk::mods {

namespace {

constexpr size_t read_chunk = 1 << 20;

// Folds ASCII letters only and ignores the locale, so the bytes of non-ASCII characters must match
// exactly.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal reads as many characters from b as a holds.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

// Reads at most limit bytes in chunks, so a size claimed by a header is never allocated up front.
// False when the source ends early, fails, or holds more than limit.
template <typename Read>
bool read_bounded(Read read, uint64_t expected, uint64_t limit, std::vector<uint8_t>& out) {
    if (expected > limit) return false;
    try {
        out.clear();
        // A claimed size of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB, so memory grows only as
        // data arrives. A claimed size of 0 skips the loop and goes straight to the probe for
        // extra bytes.
        while (out.size() < expected) {
            const size_t offset = out.size();
            const size_t want = static_cast<size_t>(std::min<uint64_t>(read_chunk, expected - offset));
            out.resize(offset + want);
            const int64_t got = read(out.data() + offset, want);
            if (got <= 0) return false;
            // A read may return less than was asked for. Shrinking to what arrived makes the next
            // round continue at the right offset.
            out.resize(offset + static_cast<size_t>(got));
        }
        // Nothing may follow the claimed size.
        uint8_t extra = 0;
        // Only a clean end of data returns 0 here: an extra byte gives 1 and a read error from the
        // zip reader gives a negative number, and both refuse the file.
        return read(&extra, 1) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

// Names are matched exactly, so "Mod.json" or a thumbnail inside a subfolder falls under the
// general limit.
uint64_t mod_file_size_limit(std::string_view file_name) {
    if (file_name == "mod.json") return max_manifest_size;
    if (file_name == "thumb.dds" || file_name == "thumb.png") return max_thumbnail_size;
    return max_mod_file_size;
}

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& path, ModOpenStatus& status) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // errno has to be read before another library call can change it.
        open_error_text = std::strerror(errno);
        status = ModOpenStatus::FileError;
        return;
    }
    zip_error_t error;
    zip_error_init(&error);
    // The source owns the stream from here on, also when it fails.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (source) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A failed open does not take over the source, so it is freed here, which closes the
        // stream as well. After a successful open the archive owns the source.
        if (!archive) zip_source_free(source);
    } else {
        std::fclose(file);
    }
    // The text belongs to the error object, so it is fetched before zip_error_fini releases it.
    if (!archive) open_error_text = zip_error_strerror(&error);
    zip_error_fini(&error);
    status = archive ? ModOpenStatus::Good : ModOpenStatus::InvalidZip;
}

ZipModFileHandle::ZipModFileHandle(std::span<const uint8_t> bytes, ModOpenStatus& status) {
    zip_error_t error;
    zip_error_init(&error);
    // With 0 as the third argument libzip neither copies nor frees the buffer, so the caller's
    // bytes must stay alive and unchanged as long as this handle.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive) zip_source_free(source);
    }
    if (!archive) open_error_text = zip_error_strerror(&error);
    zip_error_fini(&error);
    status = archive ? ModOpenStatus::Good : ModOpenStatus::InvalidZip;
}

ZipModFileHandle::~ZipModFileHandle() {
    // zip_discard closes the archive without writing anything back. After a failed open there is
    // no archive to close.
    if (archive) zip_discard(archive);
}

std::vector<uint8_t> ZipModFileHandle::read_file(const std::string& file_name, bool& exists) {
    exists = false;
    std::vector<uint8_t> bytes;
    if (!archive) return bytes;
    const zip_int64_t index = zip_name_locate(archive, file_name.c_str(), 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The checks run in this order so that a negative index is never converted to an unsigned one.
    // An entry without a known size is refused because read_bounded needs a size to hold the data
    // against.
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE)) {
        return bytes;
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) return bytes;
    const bool ok = read_bounded([file](uint8_t* data, size_t size) { return zip_fread(file, data, size); },
                                 stat.size, mod_file_size_limit(file_name), bytes);
    // Closing checks the CRC of a file read to its end.
    const bool closed = zip_fclose(file) == 0;
    if (!ok || !closed) {
        // read_bounded can leave part of the data in the buffer when it fails, and callers must
        // not see that.
        bytes.clear();
        return bytes;
    }
    exists = true;
    return bytes;
}

bool ZipModFileHandle::file_exists(const std::string& file_name) {
    return archive && zip_name_locate(archive, file_name.c_str(), 0) >= 0;
}

bool ZipModFileHandle::file_exists_ignoring_case(const std::string& file_name) {
    // Only the case is ignored. Without ZIP_FL_NODIR the full entry name is compared, so
    // "sub/tolvo.json" does not match "tolvo.json".
    return archive && zip_name_locate(archive, file_name.c_str(), ZIP_FL_NOCASE) >= 0;
}

LooseModFileHandle::LooseModFileHandle(const std::filesystem::path& root, ModOpenStatus& status) : root_path(root) {
    std::error_code error;
    // The error_code overload reports a failure through status instead of throwing out of the
    // constructor.
    const std::filesystem::file_status file_status = std::filesystem::status(root_path, error);
    if (error) {
        status = ModOpenStatus::FileError;
    } else if (!std::filesystem::is_directory(file_status)) {
        status = ModOpenStatus::NotAFileOrFolder;
    } else {
        status = ModOpenStatus::Good;
    }
}

std::vector<uint8_t> LooseModFileHandle::read_file(const std::string& file_name, bool& exists) {
    exists = false;
    std::vector<uint8_t> bytes;
    // Checked first because opening a directory as a stream can succeed on some platforms.
    if (!file_exists(file_name)) return bytes;
    // Opening at the end makes tellg return the file size. The stream is then moved back to the
    // start for reading.
    std::ifstream stream(root_path / file_name, std::ios::binary | std::ios::ate);
    if (!stream) return bytes;
    const std::streamoff size = stream.tellg();
    stream.seekg(0);
    if (size < 0 || !stream) return bytes;
    // gcount gives the bytes that really arrived, even when a short read sets the fail bit. A file
    // that shrinks or grows after its size was taken is refused by read_bounded.
    const bool ok = read_bounded(
        [&stream](uint8_t* data, size_t count) -> int64_t {
            stream.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(count));
            return stream.gcount();
        },
        static_cast<uint64_t>(size), mod_file_size_limit(file_name), bytes);
    if (!ok) {
        bytes.clear();
        return bytes;
    }
    exists = true;
    return bytes;
}

bool LooseModFileHandle::file_exists(const std::string& file_name) {
    std::error_code error;
    return std::filesystem::is_regular_file(root_path / file_name, error);
}

bool LooseModFileHandle::file_exists_ignoring_case(const std::string& file_name) {
    std::error_code error;
    // Looks only at the top level of the folder and compares bare file names, so a file_name with
    // a folder part never matches. An iteration error ends the search as not found.
    for (std::filesystem::directory_iterator it(root_path, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        if (equal_ignoring_case(it->path().filename().string(), file_name) && it->is_regular_file(type_error)) {
            return true;
        }
    }
    return false;
}

} // namespace vesk::mods
