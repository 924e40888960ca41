#pragma once

#include "tolvo/gbi.h"
#include "tolvo/gbi_database.h"

#include <cstddef>
#include <cstdint>

struct XXH3_state_s;

namespace Tolvo {

// Holds one handler table per family, each set up on its first successful lookup.
class GBIManager {
public:
    GBIManager();

    // The raw-numbering table for RDP command streams.
    GBI *getGBIForRDP();
    // Identifies the microcode by hashing its text and data segments; null when unknown. Only
    // the committed rdramSize bytes at rdram are read.
    GBI *getGBIForUcode(const uint8_t *rdram, uint32_t rdramSize, uint32_t textAddress, uint32_t dataAddress);
    // Prints what the data segment of an unidentified microcode tells about it.
    void printUcodeInfo(const uint8_t *rdram, uint32_t rdramSize, uint32_t dataAddress);

private:
    struct HashCursor {
        XXH3_state_s *state;
        const uint8_t *cursor;
        size_t available;
        uint32_t hashedLength;
        uint64_t digest;
    };
    void checkHashEntry(int index, const GBIDatabaseEntry &entry, HashCursor &hash, int &outIndex);

    GBI gbis[GBIFamilyCount];
};

} // namespace Tolvo
