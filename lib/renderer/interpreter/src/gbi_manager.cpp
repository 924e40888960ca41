/*
 * Identifies the microcode a game has loaded and returns the command table that interprets it. The
 * text and data segments in guest memory are hashed against database tables, and a descriptor
 * listed by both matches names the family. Tables are built on first use and kept one per family
 * slot, while flags and feature settings are rewritten on each successful lookup. When no match is
 * found, the name embedded in the data segment is printed to help identify the microcode.
 */
#include "tolvo/gbi_manager.h"

#include "tolvo/gbi_extended.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace Tolvo {

GBIManager::GBIManager() {
    // The database tables are shared by every manager, so the sort runs once per process, even if
    // managers are constructed on several threads.
    static std::once_flag sorted;
    std::call_once(sorted, sortGBIDatabase);
    setupExtendedGBI();
}

GBI *GBIManager::getGBIForRDP() {
    GBI &gbi = gbis[uint32_t(GBIFamily::RDP)];
    // Family 0 marks a slot that has not been set up.
    if (gbi.family == 0) {
        gbi.family = uint32_t(GBIFamily::RDP);
        gbi.setupRDP(false);
    }
    return &gbi;
}

// Extends one running hash from entry to entry instead of rehashing: after a 0x800-byte entry, a
// 0x1000-byte one feeds only the next 0x800 bytes. This needs sizes in ascending order, since a
// smaller entry would be compared with the digest of a longer prefix. Of several matches in a
// scan, the last one stays in outIndex.
void GBIManager::checkHashEntry(int index, const GBIDatabaseEntry &entry, HashCursor &hash, int &outIndex) {
    if (entry.size > hash.hashedLength) {
        // A segment that runs past committed memory cannot match a longer prefix.
        if (entry.size > hash.available) {
            return;
        }
        XXH3_64bits_update(hash.state, hash.cursor, entry.size - hash.hashedLength);
        hash.digest = XXH3_64bits_digest(hash.state);
        hash.cursor += entry.size - hash.hashedLength;
        hash.hashedLength = entry.size;
    }
    if (hash.digest == entry.hash) {
        outIndex = index;
    }
    // An all-ones hash marks an entry that prints the digest for its size.
    if (entry.hash == ~uint64_t(0)) {
        std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", (unsigned long long)hash.digest, hash.hashedLength);
    }
}

GBI *GBIManager::getGBIForUcode(const uint8_t *rdram, uint32_t rdramSize, uint32_t textAddress, uint32_t dataAddress) {
    XXH3_state_t *xxh = XXH3_createState();
    // All scans share one hash state, so starting a new one ends the previous cursor's use. An
    // address beyond guest memory gets zero available bytes and a pointer clamped to the end, so
    // no entry with a nonzero size can read from it.
    auto startHash = [&](uint32_t address) {
        XXH3_64bits_reset(xxh);
        const size_t available = address < rdramSize ? rdramSize - address : 0;
        return HashCursor{xxh, rdram + std::min<size_t>(address, rdramSize), available, 0, XXH3_64bits_digest(xxh)};
    };

    const std::vector<GBIDatabaseEntry> &text = gbiTextDatabase();
    const std::vector<GBIDatabaseEntry> &data = gbiDataDatabase();
    const std::vector<GBIDatabaseEntry> &extra = gbiExtraDataDatabase();
    int textIndex = -1;
    HashCursor hash = startHash(textAddress);
    for (size_t i = 0; i < text.size(); i++) {
        checkHashEntry(int(i), text[i], hash, textIndex);
    }
    int dataIndex = -1;
    hash = startHash(dataAddress);
    for (size_t i = 0; i < data.size(); i++) {
        checkHashEntry(int(i), data[i], hash, dataIndex);
    }
    // The extra entries come after the data table; a match overrides it.
    const GBIDatabaseEntry *dataEntry = dataIndex >= 0 ? &data[size_t(dataIndex)] : nullptr;
    for (size_t i = 0; i < extra.size(); i++) {
        int extraIndex = -1;
        // Restarting for each entry means the extra table needs no size order. The last matching
        // entry wins.
        hash = startHash(dataAddress);
        checkHashEntry(int(data.size() + i), extra[i], hash, extraIndex);
        if (extraIndex >= 0) {
            dataIndex = extraIndex;
            dataEntry = &extra[i];
        }
    }
    // Freed here, ahead of every return below.
    XXH3_freeState(xxh);

    if (textIndex < 0 || dataEntry == nullptr) {
        std::fprintf(stderr, "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        printUcodeInfo(rdram, rdramSize, dataAddress);
        return nullptr;
    }
    const GBIDescriptor *candidate = nullptr;
    for (const GBIDescriptor *descriptor : text[size_t(textIndex)].descriptors) {
        // Descriptors are compared by pointer, so both tables must refer to the same objects. If
        // several are shared, the last in the text entry's list is taken.
        if (std::find(dataEntry->descriptors.begin(), dataEntry->descriptors.end(), descriptor) != dataEntry->descriptors.end()) {
            candidate = descriptor;
        }
    }
    if (candidate == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured incorrectly?\n");
        return nullptr;
    }

    GBI &gbi = gbis[candidate->family % GBIFamilyCount];
    if (gbi.family == 0) {
        gbi.setupRDP(true);
        // A family this build has no command table for stays recognised but unsupported.
        if (gbi.setupFamily(candidate->family)) {
            gbi.family = candidate->family;
        }
    }
    // Microcodes of one family share a slot, so these are refreshed even when the table exists.
    // Pointers returned earlier see the new values as well.
    gbi.flags = candidate->flags;
    gbi.pointLighting = candidate->pointLighting;
    gbi.vertexAlphaFeature = candidate->vertexAlphaFeature;
    return &gbi;
}

// Reads a big-endian value of the console from a buffer in console byte order.
static uint32_t consoleWord(const uint8_t *buffer, size_t offset) {
    return (uint32_t(buffer[offset]) << 24) | (uint32_t(buffer[offset + 1]) << 16) | (uint32_t(buffer[offset + 2]) << 8) | buffer[offset + 3];
}

static uint32_t consoleHalf(const uint8_t *buffer, size_t offset) {
    return (uint32_t(buffer[offset]) << 8) | buffer[offset + 1];
}

void GBIManager::printUcodeInfo(const uint8_t *rdram, uint32_t rdramSize, uint32_t dataAddress) {
    constexpr size_t BufferSize = 2048;
    uint8_t buffer[BufferSize] = {};
    for (size_t i = 0; i < BufferSize; i++) {
        const uint64_t address = uint64_t(dataAddress) + i;
        // Guest memory keeps each 32-bit word byte-reversed, so XOR with 3 restores console order:
        // address 0 reads byte 3, address 1 reads byte 2. The 64-bit address cannot wrap, and
        // bytes past the end read as 0.
        buffer[i] = address < rdramSize ? rdram[address ^ 3] : 0;
    }
    const std::string_view view(reinterpret_cast<const char *>(buffer), BufferSize);
    const size_t start = view.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t end = start;
    // The name ends at the first byte of value 10 or less, which covers newline and the zero
    // terminator.
    while (end < BufferSize && buffer[end] > 10) {
        end++;
    }
    const std::string_view name = view.substr(start, end - start);
    if (name.empty()) {
        return;
    }
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());
    if (name.size() <= 4) {
        return;
    }
    const bool version2 = name.find("2.") != std::string_view::npos;
    // These figures are only printed; the lookup has already failed and returns null regardless.
    if (name.find("F3DEX") != std::string_view::npos && version2) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", consoleWord(buffer, 0x410) + consoleHalf(buffer, 0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", consoleHalf(buffer, 0x380));
    }
    else if (name.find("S2DEX") != std::string_view::npos && version2) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", consoleWord(buffer, 0x31C) + consoleHalf(buffer, 0x320) + 1);
    }
}

} // namespace Tolvo
