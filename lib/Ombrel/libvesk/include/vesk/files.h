#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vesk {

// The whole file; empty when it cannot be opened or read.
std::vector<uint8_t> read_file(const std::filesystem::path& path);
// Replaces the file with the bytes through the crash-safe scheme of file_backup.h: a crash
// leaves the old content or the new one. True only when every byte reached the file.
bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

} // namespace vesk
