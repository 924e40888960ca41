#pragma once

// Display-list commands and the per-microcode handler tables they are dispatched through.

#include <cstdint>
#include <map>

namespace Tolvo {

class State;

// One 8-byte command as it lies in RDRAM: two host-order words, the opcode in bits 24-31 of w0.
struct GBICommand {
    uint32_t w0;
    uint32_t w1;

    uint32_t w0Bits(uint32_t shift, uint32_t width) const { return uint32_t((w0 >> (shift % 32)) & ((uint64_t(1) << (width % 32)) - 1)); }
    uint32_t w1Bits(uint32_t shift, uint32_t width) const { return uint32_t((w1 >> (shift % 32)) & ((uint64_t(1) << (width % 32)) - 1)); }
    uint8_t opcode() const { return uint8_t(w0 >> 24); }
};
static_assert(sizeof(GBICommand) == 8);

// A handler may read the following commands through the cursor, move it (multi-word commands
// leave it on their last word; calls and branches set it to the target minus one command), or
// set it to null, which ends the walk.
using GBIHandler = void (*)(State *state, GBICommand **cursor);
using GBIInit = void (*)(State *state);

// The command set a microcode speaks; indexes the manager's tables.
enum class GBIFamily : uint32_t {
    Unsupported = 0, // recognised, without support: only the RDP commands
    RDP = 1,         // raw RDP command streams
    F3D = 2,
    F3DVariantA = 3,
    F3DVariantB = 4,
    F3DVariantC = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};
constexpr uint32_t GBIFamilyCount = 12;

// Keys of a family's constant map.
enum class GBIConstant : int {
    MtxModelView = 0,
    MtxProjection = 1,
    MtxMul = 2,
    MtxLoad = 3,
    MtxNoPush = 4,
    MtxPush = 5,
    TextureEnable = 6,
    ShadingSmooth = 7,
    CullFront = 8,
    CullBack = 9,
    CullBoth = 10,
};

// One microcode family's handler set with the flags of the version looked up last.
struct GBI {
    uint32_t family = 0;
    GBIInit resetInit = nullptr;
    GBIInit loadInit = nullptr;
    GBIHandler handlers[256] = {};
    std::map<int, int> constants;
    uint32_t flags = 0; // byte 0 LX, byte 1 NoN, byte 2 Rej, byte 3 H
    uint8_t pointLighting = 0;
    uint8_t vertexAlphaFeature = 0;

    // The display processor's commands: raw numbering (hle false) or display-list numbering,
    // where the slot is the command number OR 0xC0.
    void setupRDP(bool hle);
    void setupF3D();
    void setupF3DVariantA();
    void setupF3DVariantB();
    void setupF3DVariantC();
    void setupF3DEX();
    void setupF3DEX2();
    void setupF3DZEX2();
    void setupL3DEX2();
    void setupS2DEX();
    void setupS2DEX2();
    // Runs the setup of the family, when this build has one; false otherwise.
    bool setupFamily(uint32_t familyValue);
};

} // namespace Tolvo
