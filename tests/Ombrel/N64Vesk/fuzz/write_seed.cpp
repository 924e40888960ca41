// Writes the fuzzer's seed: a complete symbol file in the fuzzer's input form (two bytes of
// image size, then the file after its magic and version).
#include "../mod_symbols_writer.h"

#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::vector<uint8_t> file = N64Vesk::test::full_example().bytes();
    std::ofstream out(argv[1], std::ios::binary);
    out.put(0x28).put(0);
    out.write(reinterpret_cast<const char*>(file.data()) + 12, std::streamsize(file.size() - 12));
    return out ? 0 : 1;
}
