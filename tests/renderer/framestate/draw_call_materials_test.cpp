// Material blocks and preset lights of a finished frame.

#include "interpreter_fixture.h"

using namespace tolvo_test;
using Tolvo::MaterialAttribute;

namespace {

// Builds a workload by hand, runs the material step on it and compares the material blocks and
// lights that come out. The fixture opens one framebuffer pair with one projection; tests append
// draws to it, register presets in the renderer's state and then call apply once. A preset reaches
// a draw through the draw's mode words, so tests give draws different geometryMode values to steer
// which preset applies where. Results are read back from the stored draws, w.materials and
// w.sceneLights.
constexpr uint32_t DepthCompare = 0x10;
constexpr uint32_t DepthUpdate = 0x20;
constexpr uint32_t DecalDepth = 3u << 10;

class DrawCallMaterialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
        w.currentPair().addProjection(0, 1);
    }
    // Returns the draw stored in the projection, not the local one, so fields a test sets
    // afterwards, such as primColor, are seen by apply.
    Tolvo::DrawCall &addDraw(uint32_t otherModeL, uint32_t geometryMode = 0) {
        Tolvo::DrawCall d;
        d.otherModeL = otherModeL;
        d.geometryMode = geometryMode;
        d.triangleCount = 1;
        w.currentPair().addDrawCall(d);
        Tolvo::Projection &projection = w.currentPair().projections[0];
        return projection.drawCalls[projection.drawCallCount - 1];
    }
    const Tolvo::DrawCall &draw(uint32_t index) const { return w.framebufferPairs[0].projections[0].drawCalls[index]; }
    // Scene lights go in first, so they take the front of w.sceneLights and the lights brought in
    // by materials follow in draw order.
    void apply() {
        state.addSceneLights(w);
        state.applyMaterials(w);
    }
    // A preset matching the draws of exactly these modes, named to sort after the earlier ones, and
    // its material; returns the preset's name.
    std::string addPreset(uint32_t geometryMode, uint32_t otherModeL, const Tolvo::PresetMaterial &material) {
        // Counting from 100 keeps the numbers at three digits, so text order equals creation
        // order: "preset 100", "preset 101". Counting from 0 would put "preset 10" before "preset
        // 9" and break the tests that depend on the later preset winning.
        const std::string number = std::to_string(100 + state.presetLibrary.presets.size());
        state.materialPresets["material " + number] = material;
        Tolvo::PresetDrawCall preset;
        preset.key.geometryMode = geometryMode;
        preset.key.otherModeL = otherModeL;
        // The last word selects which attributes are compared. With just these two bits set, a
        // draw's combiner or tiles cannot stop a match.
        preset.mask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1u << uint32_t(Tolvo::DrawAttribute::OtherMode) | 1u << uint32_t(Tolvo::DrawAttribute::GeometryMode)};
        preset.materialPresetName = "material " + number;
        state.presetLibrary.presets["preset " + number] = preset;
        return "preset " + number;
    }
    // Declaration order matters: the renderer is built from the guest, and the two references
    // below point into the renderer.
    Guest guest{1u << 20};
    Renderer renderer{guest};
    Tolvo::State &state = renderer.state;
    Tolvo::Workload &w = renderer.workload();
};

// Writing depth without comparing it is enough to count as a depth-using draw, so the last draw
// gets the standard block. Only the draw with neither bit becomes self-lit, with an empty light
// group mask.
TEST_F(DrawCallMaterialsTest, DefaultsFollowTheDepthMode) {
    addDraw(DepthCompare | DepthUpdate);
    addDraw(DepthCompare | DecalDepth);
    addDraw(0);
    addDraw(DepthUpdate);
    apply();
    Tolvo::DrawCallMaterial standard;
    standard.uvDetailScale = 1.0f;
    standard.reflectionFresnelFactor = 1.0f;
    standard.specularColor[0] = standard.specularColor[1] = standard.specularColor[2] = 0.5f;
    standard.specularExponent = 5.0f;
    standard.solidAlphaMultiplier = 1.0f;
    standard.shadowAlphaMultiplier = 1.0f;
    standard.shadowRayBias = 1.0f;
    standard.lightGroupMaskBits = 0xFFFFFFFF;
    Tolvo::DrawCallMaterial decal = standard;
    decal.depthOrderBias = decal.depthDecalBias = 0.02f;
    Tolvo::DrawCallMaterial selfLit = standard;
    selfLit.selfLight[0] = selfLit.selfLight[1] = selfLit.selfLight[2] = 1.0f;
    selfLit.lightGroupMaskBits = 0;

    EXPECT_EQ(draw(0).material, standard);
    EXPECT_EQ(draw(1).material, decal);
    EXPECT_EQ(draw(2).material, selfLit) << "neither compares nor writes depth";
    EXPECT_EQ(draw(3).material, standard);
    // The workload's list runs parallel to the draws, which is why entry 1 is the decal block.
    ASSERT_EQ(w.materials.size(), 4u);
    EXPECT_EQ(w.materials[1], decal);
    EXPECT_TRUE(w.sceneLights.empty());
}

// Presets are layered attribute by attribute. Both presets for geometry mode 2 match draw 1: the
// second replaces roughness 0.25 with 0.75, but does not enable the decal bias, so the first one's
// 0.5 survives. Draw 2 matches no preset and serves as the reference for defaults.
TEST_F(DrawCallMaterialsTest, EnabledAttributesOverrideInPresetOrder) {
    Tolvo::PresetMaterial bitTwelve;
    bitTwelve.description.enabledAttributes = 1u << 12;
    bitTwelve.description.depthOrderBias = 9.0f;
    bitTwelve.description.depthDecalBias = 9.0f;
    bitTwelve.description.shadowRayBias = 9.0f;
    addPreset(1, DepthCompare, bitTwelve);

    Tolvo::PresetMaterial first;
    first.description.enabledAttributes = (1u << uint32_t(MaterialAttribute::DepthDecalBias)) | (1u << uint32_t(MaterialAttribute::RoughnessFactor));
    first.description.depthDecalBias = 0.5f;
    first.description.roughnessFactor = 0.25f;
    first.interpolationEnabled = false;
    const std::string firstName = addPreset(2, DepthCompare, first);
    Tolvo::PresetMaterial second;
    second.description.enabledAttributes = 1u << uint32_t(MaterialAttribute::RoughnessFactor) | 1u << uint32_t(MaterialAttribute::SpecularColor);
    second.description.roughnessFactor = 0.75f;
    second.description.specularColor = {0.0f, 0.125f, 0.0f};
    addPreset(2, DepthCompare, second);
    // Sorts last and would bring the first material back.
    Tolvo::PresetDrawCall disabled = state.presetLibrary.presets[firstName];
    disabled.enabled = false;
    // If the enabled flag were ignored, roughness would end at 0.25 and interpolation would be
    // off.
    state.presetLibrary.presets["preset 999"] = disabled;

    addDraw(DepthCompare, 1);
    addDraw(DepthCompare, 2);
    addDraw(DepthCompare, 3);
    apply();
    Tolvo::DrawCallMaterial untouched = draw(2).material;
    EXPECT_EQ(draw(0).material, untouched) << "bit 12 selects nothing";
    const Tolvo::DrawCallMaterial &m = draw(1).material;
    EXPECT_FLOAT_EQ(m.depthDecalBias, 0.5f) << "bit 18 is the decal bias";
    EXPECT_FLOAT_EQ(m.depthOrderBias, 0.0f);
    EXPECT_FLOAT_EQ(m.roughnessFactor, 0.75f) << "the later preset wins";
    EXPECT_FLOAT_EQ(m.specularColor[0], 0.0f);
    EXPECT_FLOAT_EQ(m.specularColor[1], 0.125f);
    EXPECT_EQ(draw(1).interpolationEnabled, 1) << "the later material's setting";
}

TEST_F(DrawCallMaterialsTest, PresetLightsAreAddedTintedAndPlaced) {
    Tolvo::SceneLight lamp;
    lamp.position[0] = 1.0f;
    lamp.diffuseColor[0] = lamp.diffuseColor[1] = 0.8f;
    lamp.specularColor[0] = 0.4f;
    lamp.attenuationRadius = 10.0f;
    lamp.direction[2] = -1.0f;
    lamp.groupBits = 6;
    Tolvo::PresetLights lamps;
    lamps.lights["lit"] = {lamp, true};
    lamps.lights["unlit"] = {lamp, false};
    lamps.enabled = false; // not a scene light, still a material's light
    state.lightPresets["lamps"] = lamps;
    Tolvo::PresetLights sun;
    sun.lights["sun"] = {lamp, true};
    state.lightPresets["sun"] = sun;

    // A tint or attenuation of 0 leaves the light alone, while 1 multiplies in the draw's colour
    // or alpha.
    struct Case {
        float primTint, primAlpha, envTint;
        float diffuseRed, diffuseGreen, specularRed, radius;
    };
    // Prim colour (0.5, 1, 1, 0.5), env colour (1, 0.5, 1, 1); light scale 2.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 0.4f, 0.8f, 0.2f, 20.0f},
        {0.0f, 0.0f, 0.0f, 0.8f, 0.8f, 0.4f, 20.0f},
        {0.0f, 1.0f, 0.0f, 0.8f, 0.8f, 0.4f, 10.0f},
        {1.0f, 0.0f, 1.0f, 0.4f, 0.4f, 0.2f, 20.0f},
    };
    // The workload already holds a transform, so this one lands at index 1, the index the draws
    // name in maxWorldTransform. Its translation sits in the fourth row.
    w.worldTransforms.push_back(Tolvo::float4x4::identity());
    w.worldTransforms[1].m[3][0] = 100.0f;
    w.worldTransforms[1].m[3][1] = 50.0f;
    for (uint32_t i = 0; i < std::size(cases); i++) {
        Tolvo::PresetMaterial material;
        material.lightPresetName = "lamps";
        material.lightPrimColorTint = cases[i].primTint;
        material.lightPrimAlphaAttenuation = cases[i].primAlpha;
        material.lightEnvColorTint = cases[i].envTint;
        material.lightScale = 2.0f;
        addPreset(10 + i, 0, material);
        Tolvo::DrawCall &d = addDraw(0, 10 + i);
        const float prim[4] = {0.5f, 1.0f, 1.0f, 0.5f}, env[4] = {1.0f, 0.5f, 1.0f, 1.0f};
        std::copy(prim, prim + 4, d.primColor);
        std::copy(env, env + 4, d.envColor);
        d.maxWorldTransform = 1;
    }
    // An unknown light preset name must add no light and must not fail, hence the exact light
    // count below.
    Tolvo::PresetMaterial missing;
    missing.lightPresetName = "nothing by this name";
    addPreset(20, 0, missing);
    addDraw(0, 20);
    apply();

    ASSERT_EQ(w.sceneLights.size(), 1u + std::size(cases)) << "the sun, then one light per draw";
    EXPECT_EQ(w.sceneLights[0], lamp) << "scene lights are stored unchanged";
    // First case: red 0.8 * 0.5 = 0.4, specular red 0.4 * 0.5 = 0.2, radius 10 * 2 = 20. In the
    // third, prim alpha halves the scaled radius to 10. Position x is 1 * 2 + 100 = 102, so the
    // scale applies before the translation; direction keeps its length.
    for (uint32_t i = 0; i < std::size(cases); i++) {
        const Tolvo::SceneLight &l = w.sceneLights[1 + i];
        EXPECT_FLOAT_EQ(l.diffuseColor[0], cases[i].diffuseRed) << i;
        EXPECT_FLOAT_EQ(l.diffuseColor[1], cases[i].diffuseGreen) << i;
        EXPECT_FLOAT_EQ(l.specularColor[0], cases[i].specularRed) << i;
        EXPECT_FLOAT_EQ(l.attenuationRadius, cases[i].radius) << i;
        EXPECT_FLOAT_EQ(l.position[0], 102.0f) << i;
        EXPECT_FLOAT_EQ(l.position[1], 50.0f) << i;
        EXPECT_FLOAT_EQ(l.direction[2], -1.0f) << i;
        EXPECT_EQ(l.groupBits, 6u) << i;
    }
}

} // namespace
