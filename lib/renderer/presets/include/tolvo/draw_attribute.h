#pragma once

// The attributes a draw call captures, as bit numbers of the change mask.

#include <cstdint>
#include <string>

namespace Tolvo {

enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPair = 21, // only forces the flush after a new pair started
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedRDP = 27,
};

// The attribute's name as the debugger shows it; "Unknown" for unnamed values.
std::string drawAttributeName(DrawAttribute attribute);

struct DrawStatus {
    uint32_t mask = 0;

    DrawStatus() = default;
    explicit DrawStatus(uint32_t mask) : mask(mask) {}
    void clear() { mask = 0; }
    bool isChanged(DrawAttribute attribute) const { return (mask >> (uint32_t(attribute) & 31)) & 1; }
    bool isAnyChanged() const { return mask != 0; }
};

} // namespace Tolvo
