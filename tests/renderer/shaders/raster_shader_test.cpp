// Pipeline state, template choice, entry texts and multisampling derived from a draw state.

#include "tolvo/raster_shader.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <set>

namespace {

using Tolvo::RasterPipelineCreation;
using Tolvo::RasterShader;
using Tolvo::ShaderDescription;

// The cycle type is the two-bit field at bits 20-21 of the high other-mode word: 0 one-cycle, 1
// two-cycle, 2 copy, 3 fill. Since cycle1 is zero, a description with a zero high word is already
// in one-cycle mode.
constexpr uint32_t cycle1 = 0u << 20, cycle2 = 1u << 20, copy = 2u << 20, fill = 3u << 20;
// These belong to the low other-mode word. decal is a two-bit field with both bits set, while the
// others are single flags.
constexpr uint32_t zCmp = 0x10, zUpd = 0x20, cvgWrap = 0x100, decal = 0xC00, forceBl = 0x4000;
// Blender selectors: cycle 1 P bits 30-31, A 26-27, M 22-23, B 18-19; cycle 2 P 28-29, A 24-25, M 20-21, B 16-17.
constexpr uint32_t p1Memory = 1u << 30, a1Zero = 3u << 26, m1Memory = 1u << 22, b1Zero = 3u << 18;
// In these selector constants the value 1 picks memory for P or M, and 3 picks zero for A or B.
constexpr uint32_t p2Memory = 1u << 28, a2Zero = 3u << 24;

// The hash is taken over the raw bytes, so the size assertion matters: padding between or after
// the five 32-bit words would feed indeterminate bytes into it and equal descriptions could get
// different keys.
TEST(ShaderDescription, HashIsXxh3OfTheTwentyBytes) {
    static_assert(sizeof(ShaderDescription) == 20);
    std::set<uint64_t> hashes;
    const ShaderDescription base{0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0, 0x8};
    // Bit -1 stands for the unchanged base, bits 0 to 159 for one flip each, hence 161 hashes in
    // the set.
    for (int bit = -1; bit < 160; ++bit) {
        ShaderDescription d = base;
        // For example, bit 37 flips bit 5 of the second word.
        if (bit >= 0) reinterpret_cast<uint32_t *>(&d)[bit / 32] ^= 1u << (bit % 32);
        EXPECT_EQ(d.hash(), XXH3_64bits_withSeed(&d, sizeof(d), 0));
        hashes.insert(d.hash());
    }
    // Every single-bit change gives its own key.
    EXPECT_EQ(hashes.size(), 161U);
}

// The fields are initialised by position, and here the high other-mode word comes before the low
// one, the reverse of ShaderDescription. Both are plain uint32_t, so a swapped pair in a row
// compiles and simply tests another state.
struct StateCase {
    const char *name;
    uint32_t otherModeH, otherModeL, flags;
    bool alphaBlend, culling, zCompare, zUpdate, coverageWrap, disableDepthClip, usesHDR;
};

class PipelineState : public testing::TestWithParam<StateCase> {};

// The combiner words stay zero, so each expectation rests on the other-mode words and the flags
// alone.
TEST_P(PipelineState, FollowsOtherModeAndFlags) {
    const StateCase &c = GetParam();
    RasterPipelineCreation creation;
    RasterShader::describePipeline({0, 0, c.otherModeL, c.otherModeH, c.flags}, creation);
    EXPECT_EQ(creation.alphaBlend, c.alphaBlend);
    EXPECT_EQ(creation.culling, c.culling);
    EXPECT_EQ(creation.zCompare, c.zCompare);
    EXPECT_EQ(creation.zUpdate, c.zUpdate);
    EXPECT_EQ(creation.coverageWrap, c.coverageWrap);
    EXPECT_EQ(creation.disableDepthClip, c.disableDepthClip);
    EXPECT_EQ(creation.usesHDR, c.usesHDR);
}

// GoogleTest finds this overload through the namespace of StateCase, so it has to stay beside the
// type; without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

// Blending needs a memory term that can contribute. Unforced one-cycle mode blends for memory in P
// but not for memory in M alone; with forceBl either counts unless its factor, A for P or B for M,
// is zero. So forceBl | p1Memory | a1Zero, 0x4C004000, gives no blending. Copy drops blending,
// depth and culling yet keeps coverage wrap and the depth clip flag 0x2; fill drops blending but
// still compares depth. Flag 0x4 turns on culling and 0x20000000 HDR.
INSTANTIATE_TEST_SUITE_P(
    Modes, PipelineState,
    testing::Values(
        StateCase{"AllZero", 0, 0, 0, false, false, false, false, false, false, false},
        StateCase{"OneCycleMemoryP", cycle1, p1Memory, 0, true, false, false, false, false, false, false},
        StateCase{"OneCycleMemoryMWithoutForceBlend", cycle1, m1Memory, 0, false, false, false, false, false, false, false},
        StateCase{"ForceBlendMemoryM", cycle1, forceBl | m1Memory, 0, true, false, false, false, false, false, false},
        StateCase{"ForceBlendMemoryPZeroA", cycle1, forceBl | p1Memory | a1Zero, 0, false, false, false, false, false, false, false},
        StateCase{"ForceBlendMemoryMZeroB", cycle1, forceBl | m1Memory | b1Zero, 0, false, false, false, false, false, false, false},
        StateCase{"TwoCycleSecondMemoryP", cycle2, p2Memory, 0, true, false, false, false, false, false, false},
        StateCase{"TwoCycleForcedSecondZeroA", cycle2, forceBl | p2Memory | a2Zero, 0, false, false, false, false, false, false, false},
        // In two-cycle mode the first cycle is judged as with FORCE_BL.
        StateCase{"TwoCycleFirstMemoryPZeroA", cycle2, p1Memory | a1Zero, 0, false, false, false, false, false, false, false},
        StateCase{"DepthAndCulling", cycle1, zCmp | zUpd, 0x4, false, true, true, true, false, false, false},
        StateCase{"DecalTestsNothing", cycle1, zCmp | decal, 0, false, false, false, false, false, false, false},
        // Decals are drawn over a read-only depth attachment.
        StateCase{"DecalWithUpdateWritesNothing", cycle1, zCmp | zUpd | decal, 0, false, false, false, false, false, false, false},
        StateCase{"UpdateWithoutCompareWrites", cycle1, zUpd, 0, false, false, false, true, false, false, false},
        StateCase{"CopyIgnoresDepthCullingBlender", copy, zCmp | zUpd | p1Memory | forceBl | cvgWrap, 0x4 | 0x2, false,
                  false, false, false, true, true, false},
        StateCase{"FillNeverBlends", fill, p1Memory | m1Memory | forceBl | zCmp, 0x20000000, false, false, true, false,
                  false, false, true}));

// Runs both steps in sequence: describePipeline reduces a description to a few switches, and
// graphicsPipelineDesc turns those into device state, its second argument telling whether a second
// pixel output can feed the blender.
TEST(RasterShaderPipeline, DepthFunctionAndBlendFactors) {
    RasterPipelineCreation creation;
    RasterShader::describePipeline({0, 0, cycle1 | zUpd, 0, 0}, creation);
    drenn::RenderGraphicsPipelineDesc desc = RasterShader::graphicsPipelineDesc(creation, true);
    EXPECT_TRUE(desc.depthEnabled);
    EXPECT_TRUE(desc.depthWriteEnabled);
    // Graphics APIs write depth only while the depth test is enabled, so update without compare
    // keeps the test on and lets every fragment pass.
    EXPECT_EQ(desc.depthFunction, drenn::RenderComparisonFunction::ALWAYS);
    EXPECT_FALSE(desc.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(desc.cullMode, drenn::RenderCullMode::NONE);

    // The same creation object is filled again, so describePipeline has to overwrite what the
    // first call left: zUpdate was true before, and the depth write expected to be off below would
    // catch a stale value.
    RasterShader::describePipeline({0, 0, p1Memory | cvgWrap | zCmp, 0, 0x4}, creation);
    for (bool dual : {true, false}) {
        desc = RasterShader::graphicsPipelineDesc(creation, dual);
        const drenn::RenderBlendDesc &blend = desc.renderTargetBlend[0];
        EXPECT_TRUE(blend.blendEnabled);
        // The memory term needs the second output; without it only the coverage accumulates.
        EXPECT_EQ(blend.srcBlend, drenn::RenderBlend::ONE);
        // With dual source the memory colour is scaled by the alpha of the second output, the
        // SV_TARGET1 that the generated pixel shader writes as pixelAlpha.
        EXPECT_EQ(blend.dstBlend, dual ? drenn::RenderBlend::SRC1_ALPHA : drenn::RenderBlend::ZERO);
        EXPECT_EQ(blend.srcBlendAlpha, drenn::RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlendAlpha, drenn::RenderBlend::ONE);
        EXPECT_EQ(desc.depthFunction, drenn::RenderComparisonFunction::LESS);
        EXPECT_FALSE(desc.depthWriteEnabled);
        EXPECT_EQ(desc.cullMode, drenn::RenderCullMode::FRONT);
    }
}

// Flag 0x8 makes the smooth colour stand for the flat one and selects another template family:
// vertex slot 0 instead of 1, pixel slots 2 and 3 instead of 8 and 9. The higher pixel slot of a
// pair serves any multisampled count tested, 2 as well as 4.
TEST(RasterShaderTemplates, SlotsFollowFlatColourAndSamples) {
    const ShaderDescription flat{0, 0, 0, 0, 0};
    const ShaderDescription smooth{0, 0, 0, 0, 0x8};
    EXPECT_EQ(RasterShader::vertexTemplateSlot(flat), 1U);
    EXPECT_EQ(RasterShader::vertexTemplateSlot(smooth), 0U);
    EXPECT_EQ(RasterShader::pixelTemplateSlot(flat, 1), 8U);
    EXPECT_EQ(RasterShader::pixelTemplateSlot(flat, 4), 9U);
    EXPECT_EQ(RasterShader::pixelTemplateSlot(smooth, 1), 2U);
    EXPECT_EQ(RasterShader::pixelTemplateSlot(smooth, 2), 3U);
}

// Both stages start with this text. Its line ends are CRLF, and each counts as two characters in
// the length checked below.
const std::string prelude =
    "uint select_uint(bool cond, uint val1, uint val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    "int select_int(bool cond, int val1, int val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    " typedef uint RenderFlags;\r\n    struct RenderParams {\r\n        uint ccL;\r\n        uint ccH;\r\n"
    "        uint omL;\r\n        uint omH;\r\n        RenderFlags flags;\r\n    };\r\n\r\n";

TEST(RasterShaderText, ExactForBothFlatColourForms) {
    // Checks the expected text itself first, so that a slip in the literal stops the test here
    // rather than showing up as a generator mismatch.
    ASSERT_EQ(prelude.size(), 353U);
    // The text lists the other-mode words before the combiner words, unlike the description.
    // 4294967295 is the largest 32-bit value and would come out as -1 if printed as signed.
    EXPECT_EQ(RasterShader::specializationText({1, 4294967295u, 0, 30, 0}),
              "RenderParams rp;rp.omL = 0U;rp.omH = 30U;rp.ccL = 1U;rp.ccH = 4294967295U;rp.flags = 0;");

    const auto [vsFlat, psFlat] = RasterShader::generateShaderText({0, 0, 0, 0, 0});
    // The doubled semicolon is expected: the specialization text ends with its own, and the
    // function around it adds another.
    const std::string params = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = "
                               "0U;rp.ccH = 0U;rp.flags = 0;; return rp; }";
    // The head stops before the closing parenthesis because the two flat colour forms differ from
    // there on: one adds a parameter, the other closes the list and declares a local.
    const std::string vsHead =
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
        "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0";
    const std::string vsTail =
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    const std::string psHead =
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
        "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
        "TEXCOORD, in float4 vertexSmoothColor : COLOR0";
    const std::string psOutputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    const std::string psTail =
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   "
        "pixelAlpha = resultAlpha;}";
    // In the flat form the colour travels between the stages as COLOR1, read without interpolation
    // by the pixel shader.
    EXPECT_EQ(vsFlat, prelude + params + vsHead + ", out float4 oFlatColor : COLOR1) {" + vsTail);
    EXPECT_EQ(psFlat, prelude + params + psHead + ", nointerpolation in float4 vertexFlatColor : COLOR1" + psOutputs +
                          psTail);

    const auto [vsSmooth, psSmooth] = RasterShader::generateShaderText({0, 0, 0, 0, 8});
    const std::string params8 = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = "
                                "0U;rp.ccH = 0U;rp.flags = 8;; return rp; }";
    // RasterVS still writes a flat colour, so the smooth form gives it a local variable in place
    // of the missing output.
    EXPECT_EQ(vsSmooth, prelude + params8 + vsHead + ") { float4 oFlatColor;" + vsTail);
    // psOutputs ends with the opening brace, so the declaration after it is the first statement of
    // the body and supplies the name that the shared tail passes to RasterPS.
    EXPECT_EQ(psSmooth, prelude + params8 + psHead + psOutputs + "float4 vertexFlatColor = vertexSmoothColor;" + psTail);
}

struct MultisamplingCase {
    uint32_t samples;
    bool supported;
    uint32_t expectedSamples;
    bool enabled;
    std::vector<drenn::RenderSampleLocation> locations;
};

// Without support for sample locations a request for 8 samples falls back to 1. A count with no
// location table, such as 3, keeps its samples and still reports locations as enabled, with every
// entry at its default.
TEST(RasterShaderMultisampling, CountsAndLocations) {
    const std::vector<MultisamplingCase> cases = {
        {8, false, 1, false, {}},
        {1, true, 1, false, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
        {3, true, 3, true, {}},
    };
    for (const MultisamplingCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, locations " << c.supported);
        const drenn::RenderMultisampling m = RasterShader::makeMultisampling(c.samples, c.supported);
        EXPECT_EQ(m.sampleCount, c.expectedSamples);
        EXPECT_EQ(m.sampleLocationsEnabled, c.enabled);
        // Entries beyond the table are compared too and must hold the default: with 2 samples,
        // entries 0 and 1 are (2, 2) and (6, 6), and 2 to 15 are untouched.
        for (size_t i = 0; i < 16; ++i) {
            const drenn::RenderSampleLocation expected = i < c.locations.size() ? c.locations[i] : drenn::RenderSampleLocation{};
            EXPECT_EQ(m.sampleLocations[i], expected) << "pair " << i;
        }
    }
}

} // namespace
