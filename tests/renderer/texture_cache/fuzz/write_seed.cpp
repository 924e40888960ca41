// Writes the fuzzer's seed: an archive of the test writer with stored, deflate and zstd entries
// under a base folder, one of them in ZIP64 form.

#include "../zip_writer.h"

#include <fstream>

int main(int argc, char **argv) {
    if (argc < 3) {
        return 1;
    }
    const std::vector<test_zip::Entry> entries = {
        {.name = "textures\\a.dds", .data = std::string(300, 'a'), .method = 8},
        {.name = "textures/b.png", .data = "stored"},
        {.name = "textures/sub/c.dds", .data = std::string(200, 'c'), .method = 93},
        {.name = "textures/", .data = ""},
    };
    std::ofstream(argv[1], std::ios::binary) << test_zip::archive(entries);
    std::ofstream(argv[2], std::ios::binary) << test_zip::archive(entries, true);
    return 0;
}
