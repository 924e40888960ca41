/*
 * Maps a numeric microcode family to the setup function that prepares the GBI for it. A number
 * without a case, GBIFamily::Unsupported included, reaches default: no setup runs and the caller
 * gets false, so it must check the result before relying on the GBI.
 */
#include "tolvo/gbi.h"

namespace Tolvo {

bool GBI::setupFamily(uint32_t familyValue) {
    switch (GBIFamily(familyValue)) {
    case GBIFamily::F3D:
        setupF3D();
        return true;
    case GBIFamily::F3DVariantA:
        setupF3DVariantA();
        return true;
    case GBIFamily::F3DVariantB:
        setupF3DVariantB();
        return true;
    case GBIFamily::F3DVariantC:
        setupF3DVariantC();
        return true;
    case GBIFamily::F3DEX:
        setupF3DEX();
        return true;
    case GBIFamily::F3DEX2:
        setupF3DEX2();
        return true;
    case GBIFamily::F3DZEX2:
        setupF3DZEX2();
        return true;
    case GBIFamily::S2DEX:
        setupS2DEX();
        return true;
    case GBIFamily::S2DEX2:
        setupS2DEX2();
        return true;
    case GBIFamily::L3DEX2:
        setupL3DEX2();
        return true;
    default:
        return false;
    }
}

} // namespace Tolvo
