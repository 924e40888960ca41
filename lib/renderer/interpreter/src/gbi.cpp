#include "tolvo/gbi.h"

namespace Tolvo {

bool GBI::setupFamily(uint32_t familyValue) {
    switch (GBIFamily(familyValue)) {
    case GBIFamily::F3D:
        setupF3D();
        return true;
    case GBIFamily::F3DEX2:
        setupF3DEX2();
        return true;
    default:
        return false;
    }
}

} // namespace Tolvo
