/*
 * Gives access to the files of a texture pack, held either in a folder or in a ZIP archive,
 * through one interface for loading, sizes, existence and iteration. The folder version resolves
 * each path on every call and refuses those that lead outside the root. The ZIP version reads the
 * central directory once, in create, and keeps the offered entries in a map; each load then goes
 * from the map to the entry's local header, reads and unpacks the data and compares its CRC.
 * ArchiveFile supplies the reads at given offsets that both of these steps rely on. Lookups report
 * failure by false, 0 or an empty string, while the folder walk throws.
 */
#include "tolvo/file_system.h"

#include <zlib.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace Tolvo {

namespace fs = std::filesystem;

namespace {

// Going through u8string makes the path read the bytes as UTF-8 and not in the locale's encoding.
fs::path pathFromUtf8(const std::string &text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const fs::path &path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The path of full relative to root when it lies inside root, both resolved; empty otherwise.
std::optional<fs::path> relativeInside(const fs::path &canonicalRoot, const fs::path &full) {
    std::error_code ec;
    // Follows links in the part of the path that exists and accepts a missing tail, so a path to a
    // file that is not there can still be judged.
    fs::path resolved = fs::weakly_canonical(full, ec);
    if (ec) {
        return std::nullopt;
    }
    fs::path relative = resolved.lexically_relative(canonicalRoot);
    // lexically_relative compares whole components of the text, which is why both sides must be
    // resolved first. From /packs/a, /packs/ab/x gives ../ab/x and is refused, where a plain
    // prefix test on the string would let it through.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return relative;
}

// The file a pack-relative path names, resolved, when it stays inside the pack.
std::optional<fs::path> resolveInside(const fs::path &canonicalRoot, const std::string &path) {
    fs::path relative = pathFromUtf8(path);
    // Joining an absolute path to the root would replace the root, so such paths are refused
    // before the join.
    if (relative.empty() || relative.has_root_path()) {
        return std::nullopt;
    }
    std::optional<fs::path> inside = relativeInside(canonicalRoot, canonicalRoot / relative);
    if (!inside) {
        return std::nullopt;
    }
    return canonicalRoot / *inside;
}

// Walks the folder tree and stops at files only. A default-constructed one holds the end of the
// walk and serves as the end iterator; current and increment must not be called on it.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;
    // skipToFile needs both members, so it runs in the body. These overloads throw when the root
    // cannot be opened or resolved.
    explicit FileSystemDirectoryIterator(const fs::path &root)
        : walk(root, fs::directory_options::none), canonicalRoot(fs::canonical(root)) {
        skipToFile();
    }

    // Builds the name on the first call after a step and keeps it until the next step, which also
    // ends the use of the returned reference. The name is the resolved one: a link a.dds to b.dds
    // in the same folder is reported as b.dds.
    const std::string &current() override {
        if (!currentValid) {
            std::optional<fs::path> relative = relativeInside(canonicalRoot, walk->path());
            currentPath = relative ? pathToUtf8(*relative) : std::string();
            currentValid = true;
        }
        return currentPath;
    }

    void increment() override {
        walk.increment(errorCode);
        throwOnError();
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation &other) const override {
        auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
        return directory != nullptr && walk == directory->walk;
    }

private:
    // Regular files only (links followed), and only those whose target stays in the pack.
    void skipToFile() {
        currentValid = false;
        while (walk != fs::recursive_directory_iterator()) {
            // An entry whose status cannot be read, such as a dangling link, is passed over and
            // not thrown: the increment below overwrites errorCode before throwOnError looks at
            // it.
            fs::file_status status = fs::status(walk->path(), errorCode);
            if (!errorCode && fs::is_regular_file(status) && relativeInside(canonicalRoot, walk->path())) {
                return;
            }
            walk.increment(errorCode);
            throwOnError();
        }
    }

    void throwOnError() {
        if (errorCode) {
            throw fs::filesystem_error("directory walk", canonicalRoot, errorCode);
        }
    }

    fs::recursive_directory_iterator walk;
    fs::path canonicalRoot;
    std::string currentPath;
    bool currentValid = false;
    std::error_code errorCode;
};

// Holds a position in the archive's entry map, so it may not outlive the FileSystemZip, and equals
// is meaningful only for two positions in the same map.
class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    explicit FileSystemZipIterator(FileSystemZip::EntryMap::const_iterator position) : position(position) {}

    const std::string &current() override { return position->first; }
    void increment() override { ++position; }
    bool equals(const FileSystemIteratorImplementation &other) const override {
        auto *zip = dynamic_cast<const FileSystemZipIterator *>(&other);
        return zip != nullptr && position == zip->position;
    }

private:
    FileSystemZip::EntryMap::const_iterator position;
};

// These readers assemble little-endian values byte by byte, so neither the host's byte order nor
// the alignment of p matters. They check no bounds.
uint16_t read16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t read32(const uint8_t *p) {
    // Each byte is widened before the shift, since a byte promoted to int would reach the sign bit
    // when shifted by 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t read64(const uint8_t *p) {
    return static_cast<uint64_t>(read32(p)) | (static_cast<uint64_t>(read32(p + 4)) << 32);
}

// Whether [offset, offset + length) lies within size bytes, without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t size) {
    // The sum is never formed, as it could wrap: offset 10 with length 2^64 - 5 would add up to 5
    // and seem to fit in 100, while here the length is compared with 90.
    return offset <= size && length <= size - offset;
}

// Each signature is the letters PK and two more bytes, read as a little-endian number.
constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
// Sizes of the fixed parts only; names, extra fields and comments of varying length follow them.
constexpr size_t LocalHeaderSize = 30;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t EndSize = 22;
constexpr size_t Zip64EndSize = 56;
constexpr size_t Zip64LocatorSize = 20;

// Unpacks the whole entry in one call. zlib counts in uInt, so both sizes must fit that type;
// entries above FileSizeLimit are dropped by offeredEntry and never get here.
bool inflateRaw(const uint8_t *source, uint64_t sourceSize, uint8_t *destination, uint64_t destinationSize) {
    z_stream stream = {};
    // Negative window bits select a raw deflate stream, as ZIP stores it, without the zlib header
    // and checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef *>(source);
    stream.avail_in = static_cast<uInt>(sourceSize);
    // zlib refuses a null output even for an empty stream.
    uint8_t none = 0;
    stream.next_out = destinationSize > 0 ? destination : &none;
    stream.avail_out = static_cast<uInt>(destinationSize);
    // Z_FINISH suits a call that has all its input and output at hand. Data that would exceed the
    // destination ends in a result other than Z_STREAM_END and so counts as a failure.
    int result = inflate(&stream, Z_FINISH);
    uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    // A stream that ends early or yields fewer bytes than recorded is damaged.
    return result == Z_STREAM_END && produced == destinationSize;
}

} // namespace

// ---- Folder packs ----

FileSystemDirectory::FileSystemDirectory(fs::path root, fs::path canonicalRoot)
    : root(std::move(root)), canonicalRoot(std::move(canonicalRoot)),
      endIterator(std::make_shared<FileSystemDirectoryIterator>()) {}

// Keeps two forms of the root: the one given, where walks start, and the resolved one, against
// which paths are tested.
std::unique_ptr<FileSystemDirectory> FileSystemDirectory::create(const fs::path &root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        return nullptr;
    }
    fs::path canonicalRoot = fs::canonical(root, ec);
    if (ec) {
        return nullptr;
    }
    return std::unique_ptr<FileSystemDirectory>(new FileSystemDirectory(root, std::move(canonicalRoot)));
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemDirectory::begin() const {
    return std::make_shared<FileSystemDirectoryIterator>(root);
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemDirectory::end() const {
    return endIterator;
}

// size is the number of bytes wanted: a longer file still succeeds and delivers just its
// beginning.
bool FileSystemDirectory::load(const std::string &path, uint8_t *destination, size_t size) const {
    std::optional<fs::path> full = resolveInside(canonicalRoot, path);
    if (!full) {
        return false;
    }
    std::ifstream stream(*full, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    stream.read(reinterpret_cast<char *>(destination), static_cast<std::streamsize>(size));
    // A file shorter than asked for leaves the rest of the buffer unfilled: a failure.
    return static_cast<size_t>(stream.gcount()) == size;
}

// 0 covers a refused path, an error, a file above the limit and an empty file alike.
uint64_t FileSystemDirectory::getSize(const std::string &path) const {
    std::optional<fs::path> full = resolveInside(canonicalRoot, path);
    if (!full) {
        return 0;
    }
    std::error_code ec;
    uintmax_t size = fs::file_size(*full, ec);
    return ec || size > FileSizeLimit ? 0 : size;
}

// A folder inside the pack counts as existing too, since the kind of entry is not tested.
bool FileSystemDirectory::exists(const std::string &path) const {
    std::optional<fs::path> full = resolveInside(canonicalRoot, path);
    std::error_code ec;
    return full && fs::exists(*full, ec);
}

// Folds dots and links, so that without links a/./b/../c.dds becomes a/c.dds. The file need not
// exist; a path that leaves the pack gives an empty string.
std::string FileSystemDirectory::makeCanonical(const std::string &path) const {
    std::optional<fs::path> full = resolveInside(canonicalRoot, path);
    if (!full) {
        return {};
    }
    return pathToUtf8(full->lexically_relative(canonicalRoot));
}

// ---- Archive files ----

ArchiveFile::~ArchiveFile() {
    close();
}

bool ArchiveFile::open(const fs::path &path) {
    close();
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts.
    int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        std::fprintf(stderr, "CreateFileW for %s failed with error %lu.\n", pathToUtf8(path).c_str(),
                     static_cast<unsigned long>(errno));
        return false;
    }
    struct stat info = {};
    if (fstat(handle, &info) != 0) {
        std::fprintf(stderr, "GetFileSizeEx failed with error %lu.\n", static_cast<unsigned long>(errno));
        ::close(handle);
        return false;
    }
    // Stored only after fstat has succeeded, so a failed open leaves the object closed.
    fileHandle = handle;
    fileSize = info.st_size;
    return true;
}

// Fills the whole range or fails. pread takes its own offset and leaves the file position alone,
// so reads do not depend on each other's order. It may deliver less than asked for, hence the
// loop; 0 means the end of the file came too early.
bool ArchiveFile::read(uint64_t offset, uint8_t *destination, size_t size) const {
    while (size > 0) {
        const ssize_t got = ::pread(fileHandle, destination, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        destination += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// May be called repeatedly: the handle of -1 marks a closed file, and open and the destructor both
// rely on that.
void ArchiveFile::close() {
    if (fileHandle >= 0) {
        ::close(fileHandle);
        fileHandle = -1;
    }
    fileSize = 0;
}

// ---- Zip packs ----

std::unique_ptr<FileSystemZip> FileSystemZip::create(const fs::path &archivePath, const std::string &baseFolder) {
    std::unique_ptr<FileSystemZip> zip(new FileSystemZip());
    if (!zip->file.open(archivePath)) {
        return nullptr;
    }
    zip->archivePath = archivePath;
    // The slash ends the match at a folder boundary: hd/ does not take in hd2/x.dds.
    zip->basePrefix = baseFolder.empty() ? std::string() : baseFolder + "/";
    if (!zip->readCentralDirectory()) {
        return nullptr;
    }
    // Made once the map is complete. It is shared by all calls of end.
    zip->endIterator = std::make_shared<FileSystemZipIterator>(zip->entries.cend());
    return zip;
}

namespace {

struct CentralDirectory {
    uint64_t entryCount;
    uint64_t size;
    uint64_t offset;
};

// The end record sits before a comment of up to 65535 bytes; the last signature wins. A field it
// saturates is read from the ZIP64 end record instead. None without a sound end record.
std::optional<CentralDirectory> locateCentralDirectory(const ArchiveFile &file, uint64_t size) {
    if (size < EndSize) {
        return std::nullopt;
    }
    // Covers the record and the longest possible comment: a file of 100000 bytes is read from
    // 34443 on, one of 1000 bytes from 0.
    const uint64_t tailStart = size - EndSize > 0xFFFF ? size - EndSize - 0xFFFF : 0;
    std::vector<uint8_t> tail(size - tailStart);
    if (!file.read(tailStart, tail.data(), tail.size())) {
        return std::nullopt;
    }
    uint64_t endOffset = 0;
    bool found = false;
    // Counts down from the last place where a record fits. The decrement inside the condition lets
    // offset 0 be tried without the unsigned counter wrapping in the body.
    for (uint64_t offset = tail.size() - EndSize + 1; offset-- > 0;) {
        const uint8_t *record = tail.data() + offset;
        // The comment length must lead exactly to the end of the file, which rules out most chance
        // signatures inside a comment.
        if (read32(record) == EndSignature && offset + EndSize + read16(record + 20) == tail.size()) {
            endOffset = tailStart + offset;
            found = true;
            break;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    const uint8_t *end = tail.data() + (endOffset - tailStart);
    CentralDirectory directory{read16(end + 10), read32(end + 12), read32(end + 16)};
    // One saturated field is enough to take all three from the ZIP64 record.
    if (directory.entryCount != 0xFFFF && directory.size != 0xFFFFFFFF && directory.offset != 0xFFFFFFFF) {
        return directory;
    }
    uint8_t locator[Zip64LocatorSize];
    // The locator lies directly before the end record and holds the position of the ZIP64 end
    // record. The first test keeps the subtraction from wrapping.
    if (endOffset < Zip64LocatorSize || !file.read(endOffset - Zip64LocatorSize, locator, Zip64LocatorSize) ||
        read32(locator) != Zip64LocatorSignature) {
        return std::nullopt;
    }
    const uint64_t zip64Offset = read64(locator + 8);
    uint8_t zip64End[Zip64EndSize];
    if (!fits(zip64Offset, Zip64EndSize, size) || !file.read(zip64Offset, zip64End, Zip64EndSize) ||
        read32(zip64End) != Zip64EndSignature) {
        return std::nullopt;
    }
    return CentralDirectory{read64(zip64End + 32), read64(zip64End + 40), read64(zip64End + 48)};
}

// ZIP64 sizes and offset, in this order, for each field that is saturated; false when the extra
// fields do not fit their length.
bool readZip64Fields(const uint8_t *extra, uint16_t extraLength, FileSystemZipEntry &entry) {
    // Each block is a 2-byte id, a 2-byte length and its data; fewer than 4 bytes left over at the
    // end are ignored.
    for (uint32_t e = 0; e + 4 <= extraLength;) {
        const uint16_t id = read16(extra + e);
        const uint16_t length = read16(extra + e + 2);
        if (e + 4 + uint32_t(length) > extraLength) {
            return false;
        }
        if (id == 0x0001) {
            const uint8_t *field = extra + e + 4;
            uint32_t used = 0;
            // Fields that are not saturated take no room in the block. If only the header offset
            // is saturated it is read at 0; if the uncompressed size is too, the offset is read at
            // 8.
            for (uint64_t *value : {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
                if (*value != 0xFFFFFFFF) {
                    continue;
                }
                if (used + 8 > length) {
                    return false;
                }
                *value = read64(field + used);
                used += 8;
            }
        }
        e += 4 + length;
    }
    return true;
}

struct CentralHeader {
    std::string name;  // '\\' read as '/'
    FileSystemZipEntry entry;
    // The number as stored in the archive; offeredEntry translates it into entry.compression,
    // which is not set before that.
    uint16_t method;
    bool directory;
};

// The central header at offset, which then moves past it; none when it is damaged.
std::optional<CentralHeader> readCentralHeader(const std::vector<uint8_t> &directory, uint64_t &offset) {
    if (!fits(offset, CentralHeaderSize, directory.size()) || read32(directory.data() + offset) != CentralHeaderSignature) {
        return std::nullopt;
    }
    const uint8_t *header = directory.data() + offset;
    CentralHeader out;
    out.method = read16(header + 10);
    out.entry.crc32 = read32(header + 16);
    out.entry.compressedSize = read32(header + 20);
    out.entry.uncompressedSize = read32(header + 24);
    const uint16_t nameLength = read16(header + 28);
    const uint16_t extraLength = read16(header + 30);
    const uint16_t commentLength = read16(header + 32);
    const uint32_t externalAttributes = read32(header + 38);
    out.entry.localHeaderOffset = read32(header + 42);
    const uint64_t recordSize = CentralHeaderSize + uint64_t(nameLength) + extraLength + commentLength;
    // Must come before the name and the extra fields are touched, as their lengths come from the
    // archive.
    if (!fits(offset, recordSize, directory.size())) {
        return std::nullopt;
    }
    out.name.assign(reinterpret_cast<const char *>(header + CentralHeaderSize), nameLength);
    // Cuts the name at its first zero byte, if it has one.
    out.name.resize(std::strlen(out.name.c_str()));
    if (!readZip64Fields(header + CentralHeaderSize + nameLength, extraLength, out.entry)) {
        return std::nullopt;
    }
    offset += recordSize;
    std::replace(out.name.begin(), out.name.end(), '\\', '/');
    // Tested after the slashes are unified, so a name ending in a backslash counts as a directory.
    // Bit 0x10 is the DOS directory attribute.
    out.directory = (!out.name.empty() && out.name.back() == '/') || (externalAttributes & 0x10) != 0;
    return out;
}

// Whether the pack offers the entry: a file under the base folder (its name made relative to
// it), stored in a method the pack reads and within the size limit.
bool offeredEntry(CentralHeader &header, const std::string &basePrefix) {
    if (header.directory) {
        return false;
    }
    if (!basePrefix.empty()) {
        if (header.name.size() < basePrefix.size() || header.name.compare(0, basePrefix.size(), basePrefix) != 0) {
            return false;
        }
        // With the prefix hd/, hd/a.dds is kept as a.dds, the name that load and exists expect.
        // The comparison is case-sensitive.
        header.name.erase(0, basePrefix.size());
    }
    if (header.method == 0) {
        header.entry.compression = FileSystemZipCompression::Stored;
    } else if (header.method == 8) {
        header.entry.compression = FileSystemZipCompression::Deflate;
    } else if (header.method == 93) {
        header.entry.compression = FileSystemZipCompression::Zstd;
    } else {
        return false;
    }
    // Refused before anything is allocated for it.
    return header.entry.uncompressedSize <= FileSystem::FileSizeLimit &&
           header.entry.compressedSize <= FileSystem::FileSizeLimit;
}

} // namespace

// One damaged header fails the whole archive, whereas an entry that is not offered is just left
// out.
bool FileSystemZip::readCentralDirectory() {
    const uint64_t size = static_cast<uint64_t>(file.size());
    const std::optional<CentralDirectory> location = locateCentralDirectory(file, size);
    if (!location) {
        return false;
    }
    // Read whole before it is parsed, as large as any file of the pack may be.
    if (!fits(location->offset, location->size, size) || location->size > FileSizeLimit) {
        return false;
    }
    std::vector<uint8_t> directory(location->size);
    if (!file.read(location->offset, directory.data(), directory.size())) {
        return false;
    }
    uint64_t offset = 0;
    // The count comes from the archive. If it is larger than the number of headers,
    // readCentralHeader runs out of bytes and the loop ends in failure.
    for (uint64_t i = 0; i < location->entryCount; i++) {
        std::optional<CentralHeader> header = readCentralHeader(directory, offset);
        if (!header) {
            return false;
        }
        if (offeredEntry(*header, basePrefix)) {
            // When a name occurs twice, the later entry replaces the earlier one.
            entries[header->name] = header->entry;
        }
    }
    return true;
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemZip::begin() const {
    return std::make_shared<FileSystemZipIterator>(entries.cbegin());
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemZip::end() const {
    return endIterator;
}

// The destination may be larger than the entry; bytes past uncompressedSize are not written. After
// false it may hold partial or mismatched data and should be discarded.
bool FileSystemZip::load(const std::string &path, uint8_t *destination, size_t size) const {
    auto it = entries.find(path);
    if (it == entries.end()) {
        return false;
    }
    const FileSystemZipEntry &entry = it->second;
    if (size < entry.uncompressedSize) {
        return false;
    }
    uint64_t fileSize = static_cast<uint64_t>(file.size());
    uint8_t header[LocalHeaderSize];
    if (!fits(entry.localHeaderOffset, LocalHeaderSize, fileSize) ||
        !file.read(entry.localHeaderOffset, header, LocalHeaderSize) || read32(header) != LocalHeaderSignature) {
        return false;
    }
    // The lengths are taken from the local header because its extra field can differ from the
    // central one. A header at 1000 with a 9-byte name and no extra field puts the data at 1039.
    uint64_t dataOffset = entry.localHeaderOffset + LocalHeaderSize + read16(header + 26) + read16(header + 28);
    uint64_t readSize = entry.compression == FileSystemZipCompression::Stored ? entry.uncompressedSize
                                                                              : entry.compressedSize;
    if (!fits(dataOffset, readSize, fileSize)) {
        return false;
    }
    if (entry.compression == FileSystemZipCompression::Stored) {
        if (!file.read(dataOffset, destination, entry.uncompressedSize)) {
            return false;
        }
    } else {
        std::vector<uint8_t> source(entry.compressedSize);
        if (!file.read(dataOffset, source.data(), source.size())) {
            return false;
        }
        if (entry.compression == FileSystemZipCompression::Deflate) {
            if (!inflateRaw(source.data(), source.size(), destination, entry.uncompressedSize)) {
                return false;
            }
        } else {
            // A result shorter than the recorded size is refused along with real errors, as
            // inflateRaw does.
            size_t result = ZSTD_decompress(destination, entry.uncompressedSize, source.data(), source.size());
            if (ZSTD_isError(result) || result != entry.uncompressedSize) {
                return false;
            }
        }
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    // Runs over the unpacked bytes for all three methods and is compared with the value from the
    // central directory. crc32_z takes a size_t length, where crc32 takes a uInt.
    crc = crc32_z(crc, destination, entry.uncompressedSize);
    return crc == entry.crc32;
}

// Answers from the map without touching the file; a missing entry and an empty one both give 0.
uint64_t FileSystemZip::getSize(const std::string &path) const {
    auto it = entries.find(path);
    return it == entries.end() ? 0 : it->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string &path) const {
    return entries.count(path) != 0;
}

// Names are matched exactly as the map holds them, so there is nothing to fold, and a name the
// archive lacks comes back unchanged as well.
std::string FileSystemZip::makeCanonical(const std::string &path) const {
    return path;
}

} // namespace Tolvo
