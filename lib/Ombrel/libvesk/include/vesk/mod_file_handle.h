#pragma once
// Readers of one mod's files, whether the mod is a zip archive or a folder. Names are relative
// to the top of the mod and matched exactly. Archives are outside input: no size they claim is
// trusted, and a file larger than the limit of its kind (mod_file_size_limit) is treated as absent.
#include "vesk/mod_status.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace vesk::mods {

// No file of a mod is read past this size (guest memory is 512 MiB).
inline constexpr uint64_t max_mod_file_size = 512ull << 20;
// "mod.json" is text of some kilobytes; its parsed form takes many times its size.
inline constexpr uint64_t max_manifest_size = 2ull << 20;
// "thumb.dds" and "thumb.png": every opened mod keeps its thumbnail file in memory. Room for a
// 1024 x 1024 RGBA8 DDS with its mips.
inline constexpr uint64_t max_thumbnail_size = 8ull << 20;

// The largest file of that name read from a mod.
uint64_t mod_file_size_limit(std::string_view file_name);

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file, or empty with exists false when it is absent or cannot be read.
    virtual std::vector<uint8_t> read_file(const std::string& file_name, bool& exists) = 0;
    virtual bool file_exists(const std::string& file_name) = 0;
    // The same test with ASCII letter case ignored.
    virtual bool file_exists_ignoring_case(const std::string& file_name) = 0;
};

class ZipModFileHandle final : public ModFileHandle {
public:
    // FileError when the file cannot be opened, InvalidZip when it is no zip archive.
    ZipModFileHandle(const std::filesystem::path& path, ModOpenStatus& status);
    // The bytes must outlive the handle. InvalidZip when they are no zip archive.
    ZipModFileHandle(std::span<const uint8_t> bytes, ModOpenStatus& status);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    std::vector<uint8_t> read_file(const std::string& file_name, bool& exists) override;
    bool file_exists(const std::string& file_name) override;
    bool file_exists_ignoring_case(const std::string& file_name) override;

    // The open archive, for walking its entries; null when opening failed.
    zip* zip_archive() const { return archive; }
    // Why opening failed, in the system's or the zip library's words; empty when it opened.
    const std::string& open_error() const { return open_error_text; }

private:
    zip* archive = nullptr;
    std::string open_error_text;
};

class LooseModFileHandle final : public ModFileHandle {
public:
    // FileError when the folder's status cannot be read, NotAFileOrFolder when it is no folder.
    LooseModFileHandle(const std::filesystem::path& root_path, ModOpenStatus& status);

    std::vector<uint8_t> read_file(const std::string& file_name, bool& exists) override;
    bool file_exists(const std::string& file_name) override;
    bool file_exists_ignoring_case(const std::string& file_name) override;

private:
    std::filesystem::path root_path;
};

} // namespace vesk::mods
