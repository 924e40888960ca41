// A pixel shader shaped like the raster templates: the draw state arrives as five specialization
// constants, copied into a local record before any use (a static one stays a Private variable the
// compiler never folds), and selects the code that runs.

[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
[[vk::constant_id(2)]] const uint rpColorCombinerL = 0;
[[vk::constant_id(3)]] const uint rpColorCombinerH = 0;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

float4 combinerInput(uint selector, float4 shade, float4 prim) {
    switch (selector) {
    case 0: return float4(0, 0, 0, 0);
    case 1: return shade;
    case 2: return prim;
    case 3: return shade * prim;
    default: return float4(1, 1, 1, 1);
    }
}

float4 PSMain(float4 position : SV_POSITION, float4 color : COLOR0) : SV_TARGET0 {
    RenderParams rp;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
    rp.flags = rpFlagsValue;

    const float4 prim = float4(0.25, 0.5, 0.75, 1.0);
    float4 result = combinerInput((rp.ccL >> 4) & 7, color, prim);
    if (((rp.omH >> 20) & 3) == 1) {
        result = result * combinerInput(rp.ccH & 7, color, prim);
    }
    if ((rp.flags & 0x8) != 0) {
        result.a = 1.0;
    }
    // Nested: a logical and of a known false with a run-time value is not folded.
    if ((rp.omL & 0x10) != 0) {
        if (position.x > 4.0) discard;
    }
    return result;
}
