// Feeds files to the low-mip cache reader, with no path known and with one known, and checks
// that every record it accepts can be made and copied from inside the file.

#include "tolvo/dds_image.h"
#include "tolvo/low_mip_cache.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Aborts instead of using assert, so a failed check still stops the fuzzer when NDEBUG is defined.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Tolvo::LowMipTextureMap none;
    static const Tolvo::LowMipTextureMap known = [] {
        Tolvo::LowMipTextureMap map;
        // operator[] makes an entry with a default value; the key alone is what the path check
        // below looks for.
        map["known.dds"];
        return map;
    }();
    for (const Tolvo::LowMipTextureMap *map : {&none, &known}) {
        std::vector<Tolvo::LowMipCache::Record> records;
        // A refused input is a valid outcome, so only accepted files have their records checked.
        if (!Tolvo::LowMipCache::readRecords(data, size, *map, records)) {
            continue;
        }
        std::set<std::string> paths;
        for (const Tolvo::LowMipCache::Record &record : records) {
            // The insert fails on a path seen before, so accepted records are unique and never
            // name one the map already holds.
            check(paths.insert(record.path).second && map->count(record.path) == 0);
            check(record.path.find('\\') == std::string::npos);
            check(record.width >= 1 && record.width <= Tolvo::MaxImageDimension && record.height >= 1 &&
                  record.height <= Tolvo::MaxImageDimension);
            // A full chain has bit_width(longest side) levels: 64 gives 7, from 64 down to 1. This
            // also keeps i below 32, so the shifts by i stay defined.
            check(!record.mips.empty() &&
                  record.mips.size() <= size_t(std::bit_width(std::max(record.width, record.height))));
            uint64_t previousEnd = 0;
            for (size_t i = 0; i < record.mips.size(); i++) {
                const Tolvo::LowMipCache::MipCopy &mip = record.mips[i];
                // An offset below size keeps size - mip.offset from wrapping in the extent check.
                check(mip.mip == i && mip.offset % 512 == 0 && mip.offset >= previousEnd && mip.offset < size);
                check(mip.width == std::max(record.width >> i, 1u) && mip.height == std::max(record.height >> i, 1u));
                check(mip.rowWidth >= mip.width);
                // All the copy reads lies in the file, from an offset it can address.
                const uint64_t unitBytes = Tolvo::dxgiBitsPerPixelOrBlock(record.dxgiFormat) / 8;
                // Turns texels back into bytes: for BC1, 128 texels / 4 per block * 8 bytes is a
                // stride of 256.
                const uint64_t stride = mip.rowWidth / Tolvo::dxgiBlockSize(record.dxgiFormat).width * unitBytes;
                const Tolvo::CopyFootprint footprint =
                    Tolvo::copyFootprint(record.dxgiFormat, mip.width, mip.height, stride);
                check(footprint.rowWidth == mip.rowWidth);
                check(Tolvo::isCopyOffsetAligned(record.dxgiFormat, mip.offset));
                check(footprint.extent() <= size - mip.offset);
                previousEnd = mip.offset;
            }
        }
    }
    return 0;
}
