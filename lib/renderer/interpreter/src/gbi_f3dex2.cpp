// F3DEX2 command numbering (family 7). This build fills the display-list control, microcode
// load, RDP-half and image slots; the other slots keep their RDP handlers or stay null.

#include "gbi_handlers.h"

#include "tolvo/gbi.h"

namespace Tolvo {

void GBI::setupF3DEX2() {
    setupRDP(true);
    constants = {
        {int(GBIConstant::MtxModelView), 0},  {int(GBIConstant::MtxProjection), 0x4},     {int(GBIConstant::MtxMul), 0},
        {int(GBIConstant::MtxLoad), 0x2},     {int(GBIConstant::MtxNoPush), 0},           {int(GBIConstant::MtxPush), 0x1},
        {int(GBIConstant::TextureEnable), 0}, {int(GBIConstant::ShadingSmooth), 0x200000}, {int(GBIConstant::CullFront), 0x200},
        {int(GBIConstant::CullBack), 0x400},  {int(GBIConstant::CullBoth), 0x600},
    };
    handlers[0xDD] = handlers::loadUCode;
    handlers[0xDE] = handlers::displayList;
    handlers[0xDF] = handlers::endDisplayList;
    handlers[0xE1] = handlers::rdpHalf1;
    handlers[0xF1] = handlers::rdpHalf2;
    handlers[0xFD] = handlers::setTextureImageSegmented;
    handlers[0xFE] = handlers::setDepthImageSegmented;
    handlers[0xFF] = handlers::setColorImageSegmented;
}

} // namespace Tolvo
