// Known microcode versions with the digests of their text and data segments. Further digests
// (the game's own microcode among them) are entered with addGBIDatabaseEntry.

#include "tolvo/gbi_database.h"

#include "tolvo/gbi.h"

#include <algorithm>

namespace Tolvo {
namespace {

constexpr uint32_t Family(GBIFamily family) {
    return uint32_t(family);
}

// The tables below store pointers to these descriptors, so the text and data entries of one
// version lead to the same object.
const GBIDescriptor f3dex2Fifo208{"F3DEX2.fifo 2.08", Family(GBIFamily::F3DEX2), 0, 0, 0};
const GBIDescriptor f3dex2NoNFifo208H{"F3DEX2.NoN.fifo 2.08H", Family(GBIFamily::F3DEX2), 0x01000100, 0, 0};
const GBIDescriptor f3dex2Fifo208PosLight{"F3DEX2.fifo 2.08 (POSLIGHT)", Family(GBIFamily::F3DEX2), 0, 1, 0};
const GBIDescriptor f3dflx2Fifo203FReJ{"F3DFLX2.fifo 2.03F.ReJ", Family(GBIFamily::F3DEX2), 0x00010001, 0, 1};
const GBIDescriptor f3dzex2NoNFifo208J{"F3DZEX2.NoN.fifo 2.08J", Family(GBIFamily::F3DZEX2), 0x00000100, 1, 0};
const GBIDescriptor f3dex123{"F3DEX 1.23", Family(GBIFamily::F3DEX), 0, 0, 0};
const GBIDescriptor f3dexNoN122{"F3DEX.NoN 1.22", Family(GBIFamily::F3DEX), 0x00000100, 0, 0};
const GBIDescriptor f3dSdk20E{"2.0D, 04-01-96 (F3D SDK 2.0E)", Family(GBIFamily::F3D), 0, 0, 0};
const GBIDescriptor s2dex107{"S2DEX 1.07", Family(GBIFamily::S2DEX), 0, 0, 0};
const GBIDescriptor s2dex2Fifo205{"S2DEX2.fifo 2.05", Family(GBIFamily::S2DEX2), 0, 0, 0};
const GBIDescriptor l3dex2Fifo206{"L3DEX2.fifo 2.06", Family(GBIFamily::L3DEX2), 0, 0, 0};
// This version is recognised by its digests, but GBI::setupFamily has no case for its family and
// returns false.
const GBIDescriptor zsortp033{"ZSortp 0.33", Family(GBIFamily::Unsupported), 0, 0, 0};

} // namespace

// The table is built on the first call and handed out by reference, so sorting and insertions last
// for the rest of the run. Sizes repeat (5008, 5168 and 5680 each occur twice), so a size alone
// does not identify a version; the digest has to decide.
std::vector<GBIDatabaseEntry> &gbiTextDatabase() {
    static std::vector<GBIDatabaseEntry> table = {
        {5008, 0xcf55fae288bfe48dULL, {&f3dex2Fifo208}},
        {5008, 0x35d374be816bc7daULL, {&f3dex2NoNFifo208H}},
        {5680, 0x4588323f6f7e7720ULL, {&f3dex2Fifo208PosLight}},
        {4488, 0x2e8975dfb266ffa1ULL, {&f3dflx2Fifo203FReJ}},
        {5680, 0x7502444d3ddbd4bfULL, {&f3dzex2NoNFifo208J}},
        {5168, 0xac03de5b7b1e710fULL, {&f3dex123}},
        {5168, 0x454b7c0482c64f7fULL, {&f3dexNoN122}},
        {5128, 0x9c0926f5e466be70ULL, {&f3dSdk20E}},
        {6112, 0x874a5915c0c4c8a8ULL, {&s2dex107}},
        {6336, 0x7f6dea6a33ff67bdULL, {&s2dex2Fifo205}},
        {4496, 0xa2f9906594260fd4ULL, {&l3dex2Fifo206}},
        {4272, 0xe8028e4bc6529e6eULL, {&zsortp033}},
    };
    return table;
}

std::vector<GBIDatabaseEntry> &gbiDataDatabase() {
    static std::vector<GBIDatabaseEntry> table = {
        {1056, 0x3d4cab9c82ad3772ULL, {&f3dex2Fifo208}},
        {1056, 0xe762274ab4b747cdULL, {&f3dex2NoNFifo208H}},
        {1056, 0xb411adc06faa9d83ULL, {&f3dex2Fifo208PosLight}},
        {944, 0x33ff4026cf6458f5ULL, {&f3dflx2Fifo203FReJ}},
        {1056, 0x6069a2803cb39e66ULL, {&f3dzex2NoNFifo208J}},
        {2048, 0x3828b4f75b0a0e6aULL, {&f3dex123}},
        {2048, 0x2a0468f401eebdfaULL, {&f3dexNoN122}},
        {2048, 0xeeb10d73400213b3ULL, {&f3dSdk20E}},
        {960, 0x2018f33cbc3e2818ULL, {&s2dex107}},
        {912, 0x47829093527f366bULL, {&s2dex2Fifo205}},
        {1024, 0x8f5d64011662220cULL, {&zsortp033}},
    };
    return table;
}

// The L3DEX2 data digest is kept here and has no entry in gbiDataDatabase.
std::vector<GBIDatabaseEntry> &gbiExtraDataDatabase() {
    static std::vector<GBIDatabaseEntry> table = {
        {1008, 0x56a837ab6d5bb446ULL, {&l3dex2Fifo206}},
    };
    return table;
}

// The tables are written out in no size order, so this has to run before addGBIDatabaseEntry,
// whose binary search expects ascending sizes. Entries of equal size end up in no particular
// order, as std::sort is not stable.
void sortGBIDatabase() {
    auto bySize = [](const GBIDatabaseEntry &a, const GBIDatabaseEntry &b) { return a.size < b.size; };
    std::sort(gbiTextDatabase().begin(), gbiTextDatabase().end(), bySize);
    std::sort(gbiDataDatabase().begin(), gbiDataDatabase().end(), bySize);
    std::sort(gbiExtraDataDatabase().begin(), gbiExtraDataDatabase().end(), bySize);
}

// Keeps a sorted table sorted without sorting it again. An entry goes behind those of its own
// size: a text size of 5168 lands after the two existing ones and before 5680. The insertion may
// reallocate the vector, so references and iterators into the table must not be kept across a
// call.
void addGBIDatabaseEntry(std::vector<GBIDatabaseEntry> &table, GBIDatabaseEntry entry) {
    auto at = std::upper_bound(table.begin(), table.end(), entry.size,
                               [](uint32_t size, const GBIDatabaseEntry &e) { return size < e.size; });
    table.insert(at, std::move(entry));
}

} // namespace Tolvo
