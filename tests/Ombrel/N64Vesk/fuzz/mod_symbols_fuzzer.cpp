// libFuzzer entry for the symbol file reader. The input is the first two bytes as the image
// size, then everything after the magic and version; the fixed prefix keeps the fuzzer inside
// the record parsing instead of at the signature check.
#include "N64Vesk/mod_symbols.h"

#include <cstdio>
#include <vector>

// The reader's messages would drown the fuzzer's own report.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t image_size = data[0] | (size_t(data[1]) << 8);
    std::vector<uint8_t> symbols = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S', 1, 0, 0, 0};
    symbols.insert(symbols.end(), data + 2, data + size);
    std::vector<uint8_t> image(image_size, 0xA5);
    const N64Vesk::SectionVromMap game_sections{{0x1000, 3}, {0x2000, 4}};
    N64Vesk::TranslationContext context;
    N64Vesk::parse_mod_symbols(symbols, image, game_sections, context);
    return 0;
}
