#pragma once

// The known microcode versions and the digests of their text and data segments.

#include <cstdint>
#include <vector>

namespace Tolvo {

struct GBIDescriptor {
    const char *name;
    uint32_t family;          // GBIFamily
    uint32_t flags;           // byte 0 LX, byte 1 NoN, byte 2 Rej, byte 3 H
    uint8_t pointLighting;
    uint8_t vertexAlphaFeature;
};

// One digest of the first `size` bytes of a segment, as they lie in RDRAM (host-order words).
struct GBIDatabaseEntry {
    uint32_t size;
    uint64_t hash; // XXH3-64, seed 0; all ones marks a placeholder that prints the digest it needs
    std::vector<const GBIDescriptor *> descriptors;
};

std::vector<GBIDatabaseEntry> &gbiTextDatabase();
std::vector<GBIDatabaseEntry> &gbiDataDatabase();
// Looked up after the data table; a match overrides it.
std::vector<GBIDatabaseEntry> &gbiExtraDataDatabase();

// Sorts the three tables by size, ascending; done once by the first manager.
void sortGBIDatabase();
// Adds an entry behind those of equal or smaller size, keeping a sorted table sorted. The real
// digests of the game's microcode come from outside and are entered this way.
void addGBIDatabaseEntry(std::vector<GBIDatabaseEntry> &table, GBIDatabaseEntry entry);

} // namespace Tolvo
