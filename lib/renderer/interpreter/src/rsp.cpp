#include "tolvo/rsp.h"

#include "tolvo/gbi.h"
#include "tolvo/rdp.h"
#include "tolvo/state.h"

#include <algorithm>

namespace Tolvo {

RSP::RSP(State *state) : state(state) {
    reset();
}

void RSP::reset() {
    std::fill(std::begin(segments), std::end(segments), 0u);
}

void RSP::setGBI(GBI *gbi) {
    noNearClipping = uint8_t(gbi->flags >> 8);
    // Missing keys read as 0, as the map's subscript inserts them.
    cullBothMask = uint32_t(gbi->constants[int(GBIConstant::CullBoth)]);
    cullFrontMask = uint32_t(gbi->constants[int(GBIConstant::CullFront)]);
    mtxProjectionMask = uint32_t(gbi->constants[int(GBIConstant::MtxProjection)]);
    mtxLoadMask = uint32_t(gbi->constants[int(GBIConstant::MtxLoad)]);
    mtxPushMask = uint32_t(gbi->constants[int(GBIConstant::MtxPush)]);
    shadingSmoothMask = uint32_t(gbi->constants[int(GBIConstant::ShadingSmooth)]);
}

uint32_t RSP::fromSegmentedUnmasked(uint32_t address) const {
    if ((address & 0x80000000u) && state->extendedAddressing) {
        return address;
    }
    return (address & 0x00FFFFFFu) + segments[(address >> 24) & 15];
}

uint32_t RSP::fromSegmented(uint32_t address) const {
    const uint32_t physical = fromSegmentedUnmasked(address);
    if ((physical & 0x80000000u) && state->extendedAddressing) {
        return physical & 0x7FFFFFFFu;
    }
    return physical & 0x00FFFFF8u;
}

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress) {
    state->rdp->setColorImage(fmt, siz, width, fromSegmentedUnmasked(segmentedAddress));
}

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmentedUnmasked(segmentedAddress));
}

void RSP::setDepthImage(uint32_t segmentedAddress) {
    state->rdp->setDepthImage(fromSegmentedUnmasked(segmentedAddress));
}

} // namespace Tolvo
