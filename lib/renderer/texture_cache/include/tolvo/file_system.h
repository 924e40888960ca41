#pragma once

// Read-only access to a texture pack, a folder or a zip archive, by UTF-8 paths relative to the
// pack root. Callers ask for a file's size, give a buffer of that size and have it filled.
// After creation a file system is only read: several threads may load from it at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace Tolvo {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's path relative to the root, UTF-8.
    virtual const std::string &current() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation &other) const = 0;
};

class FileSystem {
public:
    // Largest file a pack holds: callers allocate what getSize reports.
    static constexpr uint64_t FileSizeLimit = 512ull << 20;

    virtual ~FileSystem() = default;
    // A new iterator on the first file.
    virtual std::shared_ptr<FileSystemIteratorImplementation> begin() const = 0;
    // The same end iterator on every call.
    virtual std::shared_ptr<FileSystemIteratorImplementation> end() const = 0;
    // Fills destination with the whole file; false when it is missing, does not fit or is damaged.
    virtual bool load(const std::string &path, uint8_t *destination, size_t size) const = 0;
    // 0 when the file is missing, unreadable or larger than FileSizeLimit.
    virtual uint64_t getSize(const std::string &path) const = 0;
    virtual bool exists(const std::string &path) const = 0;
    // The form the file system compares paths in; empty when it cannot form one.
    virtual std::string makeCanonical(const std::string &path) const = 0;
};

// A folder pack. Paths that are absolute or whose resolved form (links included) leaves the
// folder are treated as missing.
class FileSystemDirectory final : public FileSystem {
public:
    // Empty when the folder does not exist.
    static std::unique_ptr<FileSystemDirectory> create(const std::filesystem::path &root);

    std::shared_ptr<FileSystemIteratorImplementation> begin() const override;
    std::shared_ptr<FileSystemIteratorImplementation> end() const override;
    bool load(const std::string &path, uint8_t *destination, size_t size) const override;
    uint64_t getSize(const std::string &path) const override;
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;

private:
    FileSystemDirectory(std::filesystem::path root, std::filesystem::path canonicalRoot);

    std::filesystem::path root;
    // Resolved once, when the pack is opened: every path check compares against it.
    std::filesystem::path canonicalRoot;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
};

// A read-only file read at offsets: a file cut or rewritten while it is open gives failed or
// damaged reads, where a mapping of it would raise SIGBUS. The failing step of opening is
// printed to standard error.
class ArchiveFile {
public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile &) = delete;
    ArchiveFile &operator=(const ArchiveFile &) = delete;

    bool open(const std::filesystem::path &path);
    void close();
    // Fills destination with size bytes from offset; false when the file ends before them.
    bool read(uint64_t offset, uint8_t *destination, size_t size) const;
    // The size when the file was opened.
    int64_t size() const { return fileSize; }

private:
    int fileHandle = -1;
    int64_t fileSize = 0;
};

enum class FileSystemZipCompression : uint32_t { Stored, Deflate, Zstd };

struct FileSystemZipEntry {
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    FileSystemZipCompression compression = FileSystemZipCompression::Stored;
};

// A zip pack (ZIP64 included), its central directory read when it is created and each entry
// when it is loaded. A central directory above FileSizeLimit refuses the archive and entries
// above it are not listed; every read is bounds-checked and CRC-32 verified.
class FileSystemZip final : public FileSystem {
public:
    // baseFolder: a folder inside the archive whose files form the pack, empty for the root.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path &archivePath,
                                                 const std::string &baseFolder);

    std::shared_ptr<FileSystemIteratorImplementation> begin() const override;
    std::shared_ptr<FileSystemIteratorImplementation> end() const override;
    bool load(const std::string &path, uint8_t *destination, size_t size) const override;
    uint64_t getSize(const std::string &path) const override;
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;

    using EntryMap = std::unordered_map<std::string, FileSystemZipEntry>;

private:
    FileSystemZip() = default;
    bool readCentralDirectory();

    EntryMap entries;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
    std::filesystem::path archivePath;
    ArchiveFile file;
    std::string basePrefix;
};

} // namespace Tolvo
