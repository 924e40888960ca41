// Writes the low-mip fuzzer's seeds: a 64x64 BC1 image with two mips, and a file of several
// records (a known path, a small RGBA8 image with three mips, a path listed twice).

#include "../low_mip_writer.h"

#include <fstream>

namespace {

void write(const char *path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char **argv) {
    using namespace test_low_mip;
    if (argc < 3) {
        return 1;
    }
    write(argv[1], file({{.path = "tex\\a1.dds"}}));
    write(argv[2], file({{.path = "known.dds", .mips = {{4096, 256}}},
                         {.path = "twice.dds", .width = 8, .height = 4, .format = RGBA8, .mips = {{128, 32}}},
                         {.path = "next.dds", .width = 4, .height = 4, .format = RGBA8,
                          .mips = {{64, 16}, {16, 8}, {4, 4}}},
                         {.path = "twice.dds", .width = 4, .height = 4, .format = BC1, .mips = {{8, 8}}}}));
    return 0;
}
