#pragma once

// Writes low-mip cache files for tests: records of a path, a size, a DXGI format and mips of a
// data size and pitch each, every mip's data 512-aligned, with fields tests may damage.

#include <cstdint>
#include <string>
#include <vector>

namespace test_low_mip {

constexpr uint32_t BC1 = 71;
constexpr uint32_t RGBA8 = 28;

struct Mip {
    uint32_t dataSize, pitch;
};

// By default a 64x64 BC1 image with two mips.
struct Record {
    std::string path;
    uint32_t width = 64, height = 64, format = BC1;
    std::vector<Mip> mips = {{4096, 256}, {2048, 256}};
    uint32_t magic = 0x434D4F4C, version = 3;
};

inline void put32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

inline void append(std::vector<uint8_t> &out, const Record &record) {
    put32(out, record.magic);
    put32(out, record.version);
    put32(out, record.width);
    put32(out, record.height);
    put32(out, record.format);
    put32(out, uint32_t(record.mips.size()));
    put32(out, uint32_t(record.path.size()));
    for (const Mip &mip : record.mips) put32(out, mip.dataSize);
    for (const Mip &mip : record.mips) put32(out, mip.pitch);
    out.insert(out.end(), record.path.begin(), record.path.end());
    for (const Mip &mip : record.mips) {
        out.resize((out.size() + 511) / 512 * 512);
        out.resize(out.size() + mip.dataSize, uint8_t(0xA5));
    }
}

inline std::vector<uint8_t> file(const std::vector<Record> &records) {
    std::vector<uint8_t> out;
    for (const Record &record : records) append(out, record);
    return out;
}

} // namespace test_low_mip
