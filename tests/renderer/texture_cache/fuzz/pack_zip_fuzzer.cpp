// Feeds archives to the zip pack reader: every listed entry is sized and loaded.

#include "tolvo/file_system.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The process id keeps fuzzers running side by side from overwriting each other's archive.
const std::string path = "/dev/shm/pack-zip-fuzz-" + std::to_string(getpid()) + ".tvz";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Registered after path is constructed, so the handler runs before path is destroyed.
    std::atexit([] { unlink(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Mode "wb" empties the file, so no bytes of a longer previous input remain.
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (const char *base : {"", "textures"}) {
        auto zip = Tolvo::FileSystemZip::create(path, base);
        if (zip == nullptr) {
            continue;
        }
        auto end = zip->end();
        for (auto it = zip->begin(); !it->equals(*end); it->increment()) {
            uint64_t entrySize = zip->getSize(it->current());
            // The size comes from the archive, so entries claiming more than 1 MiB are skipped
            // before any buffer is allocated for them.
            if (entrySize > (1u << 20)) {
                continue;
            }
            std::vector<uint8_t> bytes(entrySize);
            zip->load(it->current(), bytes.data(), bytes.size());
        }
    }
    return 0;
}
