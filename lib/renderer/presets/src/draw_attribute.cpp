/*
 * Turns one attribute's bit number, not a mask of several, into a fixed display string through a
 * single switch that keeps no state.
 */
#include "tolvo/draw_attribute.h"

namespace Tolvo {

std::string drawAttributeName(DrawAttribute attribute) {
    switch (attribute) {
    case DrawAttribute::Zero: return "Zero";
    case DrawAttribute::UID: return "UID";
    case DrawAttribute::Tris: return "Tris";
    case DrawAttribute::Scissor: return "Scissor";
    case DrawAttribute::Combine: return "Combine";
    case DrawAttribute::Texture: return "Texture";
    case DrawAttribute::OtherMode: return "OtherMode";
    case DrawAttribute::GeometryMode: return "GeometryMode";
    case DrawAttribute::PrimColor: return "PrimColor";
    case DrawAttribute::EnvColor: return "EnvColor";
    case DrawAttribute::FogColor: return "FogColor";
    case DrawAttribute::FillColor: return "FillColor";
    case DrawAttribute::BlendColor: return "BlendColor";
    case DrawAttribute::Lights: return "Lights";
    case DrawAttribute::Extended: return "Extended";
    // Catches numbers without an enumerator, such as 3, and also declared attributes that have no
    // case above: PrimDepth (22) comes out as "Unknown". A newly added enumerator lands here too
    // until it gets its own case.
    default: return "Unknown";
    }
}

} // namespace Tolvo
