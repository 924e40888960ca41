// F3D command numbering (family 2). This build fills the display-list control, RDP-half and
// image slots; the other slots stay null (ignored).

#include "gbi_handlers.h"

#include "tolvo/gbi.h"

namespace Tolvo {

void GBI::setupF3D() {
    setupRDP(true);
    constants = {
        {int(GBIConstant::MtxModelView), 0},   {int(GBIConstant::MtxProjection), 0x1}, {int(GBIConstant::MtxMul), 0},
        {int(GBIConstant::MtxLoad), 0x2},      {int(GBIConstant::MtxNoPush), 0},       {int(GBIConstant::MtxPush), 0x4},
        {int(GBIConstant::TextureEnable), 0x2}, {int(GBIConstant::ShadingSmooth), 0x200}, {int(GBIConstant::CullFront), 0x1000},
        {int(GBIConstant::CullBack), 0x2000},  {int(GBIConstant::CullBoth), 0x3000},
    };
    handlers[0x06] = handlers::displayList;
    handlers[0xB3] = handlers::rdpHalf2;
    handlers[0xB4] = handlers::rdpHalf1;
    handlers[0xB8] = handlers::endDisplayList;
    handlers[0xFD] = handlers::setTextureImageSegmented;
    handlers[0xFE] = handlers::setDepthImageSegmented;
    handlers[0xFF] = handlers::setColorImageSegmented;
}

} // namespace Tolvo
