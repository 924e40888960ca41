#pragma once

// The renderer's model of the geometry microcode: segments, the bound microcode's bit values
// and the image commands it forwards to the RDP.

#include <cstdint>

namespace Tolvo {

class State;
struct GBI;

class RSP {
public:
    explicit RSP(State *state);

    void reset();
    // Takes the bound microcode's NoN flag and bit values.
    void setGBI(GBI *gbi);

    void setSegment(uint32_t index, uint32_t address) { segments[index & 15] = address; }
    // Physical address of a segmented one; 31-bit as given when bit 31 is set and extended
    // addressing is on, else 24-bit and 8-byte aligned.
    uint32_t fromSegmented(uint32_t address) const;
    // The same translation without the final mask.
    uint32_t fromSegmentedUnmasked(uint32_t address) const;

    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress);
    void setDepthImage(uint32_t segmentedAddress);

    State *const state;
    uint8_t noNearClipping = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t mtxProjectionMask = 0;
    uint32_t mtxLoadMask = 0;
    uint32_t mtxPushMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint32_t segments[16] = {};
};

} // namespace Tolvo
