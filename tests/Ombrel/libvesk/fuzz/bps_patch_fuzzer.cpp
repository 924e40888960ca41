// Feeds patches to the BPS applier. The first two input bytes give the source size (the source
// is a fixed pattern), the rest is the patch after its signature. A failed patch must leave the
// target as it was.
#include "vesk/bps_patch.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    std::vector<uint8_t> source(data[0] | (size_t(data[1]) << 8));
    for (size_t i = 0; i < source.size(); i++)
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> patch = {'B', 'P', 'S', '1'};
    patch.insert(patch.end(), data + 2, data + size);
    const std::vector<uint8_t> untouched{0xEE, 0xEF};
    std::vector<uint8_t> target = untouched;
    const int32_t result = vesk::mods::apply_bps_patch(source, patch, target);
    if (result != 0 && target != untouched)
        std::abort();
    if (result == 0 && target.size() > vesk::mods::max_bps_target_size)
        std::abort();
    return 0;
}
