// What the F3D and F3DEX2 numberings share: their constant maps, and the handlers that read the
// same fields in both.

#include "gbi_f3d_shared.h"

namespace Tolvo {

// The cursor is handed on because a taken branch has to move the walk. The target must already be
// in state->rdpHalf1.
void handlers::branchZ(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).branchZ(state->rdpHalf1, c.w0Bits(1, 11), c.w1, cursor);
}

void handlers::modifyVertex(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).modifyVertex(c.w0Bits(1, 15), c.w0Bits(16, 8), c.w1);
}

namespace {

struct ConstantRow {
    GBIConstant key;
    int f3d;
    int f3dex2;
};

// Zero rows name the absence of a bit, such as MtxModelView against MtxProjection. CullBoth must
// stay the union of the two cull bits: 0x1000 | 0x2000 = 0x3000 and 0x200 | 0x400 = 0x600.
constexpr ConstantRow constantRows[] = {
    {GBIConstant::MtxModelView, 0, 0},
    {GBIConstant::MtxProjection, 0x1, 0x4},
    {GBIConstant::MtxMul, 0, 0},
    {GBIConstant::MtxLoad, 0x2, 0x2},
    {GBIConstant::MtxNoPush, 0, 0},
    {GBIConstant::MtxPush, 0x4, 0x1},
    {GBIConstant::TextureEnable, 0x2, 0},
    {GBIConstant::ShadingSmooth, 0x200, 0x200000},
    {GBIConstant::CullFront, 0x1000, 0x200},
    {GBIConstant::CullBack, 0x2000, 0x400},
    {GBIConstant::CullBoth, 0x3000, 0x600},
};

// The member pointer picks the column to read. emplace keeps the first value for a repeated key,
// so a later duplicate row would have no effect.
std::map<int, int> constantsOf(int ConstantRow::*numbering) {
    std::map<int, int> constants;
    for (const ConstantRow &row : constantRows) {
        constants.emplace(int(row.key), row.*numbering);
    }
    return constants;
}

} // namespace

const std::map<int, int> &handlers::f3dConstants() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::map<int, int> constants = constantsOf(&ConstantRow::f3d);
    return constants;
}

const std::map<int, int> &handlers::f3dex2Constants() {
    static const std::map<int, int> constants = constantsOf(&ConstantRow::f3dex2);
    return constants;
}

} // namespace Tolvo
