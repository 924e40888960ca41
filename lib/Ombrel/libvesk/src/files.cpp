#include "vesk/files.h"

#include "vesk/file_backup.h"

#include <fstream>
#include <iterator>

namespace vesk {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) return {};
    try {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        // A read error, such as a folder in the file's place.
        return {};
    }
}

bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out = open_output_file_with_backup(path, std::ios::binary);
    if (!out.good()) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes; a failing flush is a failed write too.
    out.close();
    return !out.fail() && finalize_output_file_with_backup(path);
}

} // namespace vesk
