// Full-sync work on the finished draw calls: material blocks and the lights of the presets.

#include "tolvo/preset_library.h"
#include "tolvo/state.h"

#include <algorithm>

namespace Tolvo {

namespace {

// Gives the values a block holds before presets change it. The test on bits 10 and 11 comes first,
// so a draw with both of them set and bits 4 and 5 clear gets the two depth biases but keeps the
// full light mask. With otherModeL 0xC00 the biases become 0.02; with 0 the draw is fully self-lit
// and its light group mask is empty.
DrawCallMaterial defaultMaterial(uint32_t otherModeL) {
    DrawCallMaterial m;
    m.uvDetailScale = 1.0f;
    m.reflectionFresnelFactor = 1.0f;
    std::fill(std::begin(m.specularColor), std::end(m.specularColor), 0.5f);
    m.specularExponent = 5.0f;
    m.solidAlphaMultiplier = 1.0f;
    m.shadowAlphaMultiplier = 1.0f;
    m.shadowRayBias = 1.0f;
    m.lightGroupMaskBits = 0xFFFFFFFF;
    if (((otherModeL >> 10) & 3) == 3) {
        m.depthOrderBias = 0.02f;
        m.depthDecalBias = 0.02f;
    }
    else if (((otherModeL >> 4) & 3) == 0) {
        std::fill(std::begin(m.selfLight), std::end(m.selfLight), 1.0f);
        m.lightGroupMaskBits = 0;
    }
    return m;
}

// Writes just the attributes the preset enables, so calling this for several presets layers them:
// a later one overwrites what an earlier one set and leaves the rest. An attribute without a line
// here has no effect on the block.
void applyAttributes(DrawCallMaterial &m, const MaterialDescription &a) {
    auto enabled = [&](MaterialAttribute attribute) { return a.isEnabled(attribute); };
    // The length comes from the source array, so the target needs at least as many elements.
    auto copy = [](auto &to, const auto &from) { std::copy(std::begin(from), std::end(from), std::begin(to)); };
    if (enabled(MaterialAttribute::IgnoreNormalFactor)) m.ignoreNormalFactor = a.ignoreNormalFactor;
    if (enabled(MaterialAttribute::UVDetailScale)) m.uvDetailScale = a.uvDetailScale;
    if (enabled(MaterialAttribute::ReflectionFactor)) m.reflectionFactor = a.reflectionFactor;
    if (enabled(MaterialAttribute::ReflectionFresnelFactor)) m.reflectionFresnelFactor = a.reflectionFresnelFactor;
    if (enabled(MaterialAttribute::RoughnessFactor)) m.roughnessFactor = a.roughnessFactor;
    if (enabled(MaterialAttribute::RefractionFactor)) m.refractionFactor = a.refractionFactor;
    if (enabled(MaterialAttribute::ShadowCatcherFactor)) m.shadowCatcherFactor = a.shadowCatcherFactor;
    if (enabled(MaterialAttribute::SpecularColor)) copy(m.specularColor, a.specularColor);
    if (enabled(MaterialAttribute::SpecularExponent)) m.specularExponent = a.specularExponent;
    if (enabled(MaterialAttribute::SolidAlphaMultiplier)) m.solidAlphaMultiplier = a.solidAlphaMultiplier;
    if (enabled(MaterialAttribute::ShadowAlphaMultiplier)) m.shadowAlphaMultiplier = a.shadowAlphaMultiplier;
    if (enabled(MaterialAttribute::DepthOrderBias)) m.depthOrderBias = a.depthOrderBias;
    if (enabled(MaterialAttribute::DepthDecalBias)) m.depthDecalBias = a.depthDecalBias;
    if (enabled(MaterialAttribute::ShadowRayBias)) m.shadowRayBias = a.shadowRayBias;
    if (enabled(MaterialAttribute::SelfLight)) copy(m.selfLight, a.selfLight);
    if (enabled(MaterialAttribute::LightGroupMaskBits)) m.lightGroupMaskBits = a.lightGroupMaskBits;
    if (enabled(MaterialAttribute::DiffuseColorMix)) copy(m.diffuseColorMix, a.diffuseColorMix);
    if (enabled(MaterialAttribute::RSPLightDiffuseMix)) m.rspLightDiffuseMix = a.rspLightDiffuseMix;
}

// A light of the material's preset, tinted by the draw's colours and placed at its world transform.
SceneLight placedLight(const SceneLight &light, const PresetMaterial &preset, const DrawCall &d, const Workload &workload) {
    SceneLight placed = light;
    float colorFactor[3] = {1.0f, 1.0f, 1.0f};
    float radiusFactor = 1.0f;
    auto tint = [&](const float (&color)[4], float colorTint, float alphaAttenuation) {
        if (colorTint > 0.0f) {
            for (int c = 0; c < 3; c++) {
                // Blends from 1 towards the colour: a channel of 0.5 with a tint of 0.5 gives (0.5
                // - 1) * 0.5 + 1 = 0.75. The two calls multiply, so two such channels give 0.5625.
                colorFactor[c] *= (color[c] - 1.0f) * colorTint + 1.0f;
            }
        }
        if (alphaAttenuation > 0.0f) {
            // Alpha works on the radius alone, by the same blend: alpha 0 at full attenuation
            // takes it to 0.
            radiusFactor *= (color[3] - 1.0f) * alphaAttenuation + 1.0f;
        }
    };
    tint(d.primColor, preset.lightPrimColorTint, preset.lightPrimAlphaAttenuation);
    tint(d.envColor, preset.lightEnvColorTint, preset.lightEnvAlphaAttenuation);
    // An index past the end falls back to the last transform. The list must hold at least one,
    // since the subtraction is unsigned.
    const size_t transform = std::min<size_t>(d.maxWorldTransform, workload.worldTransforms.size() - 1);
    const float4x4 &world = workload.worldTransforms[transform];
    for (int c = 0; c < 3; c++) {
        placed.diffuseColor[c] = light.diffuseColor[c] * colorFactor[c];
        placed.specularColor[c] = light.specularColor[c] * colorFactor[c];
        // Only the translation row is used, so the draw's rotation and scale do not move the
        // light. An offset of 10 with lightScale 2 and a translation of 100 lands at 120.
        placed.position[c] = light.position[c] * preset.lightScale + world.m[3][c];
    }
    placed.attenuationRadius = light.attenuationRadius * preset.lightScale * radiusFactor;
    return placed;
}

} // namespace

// Adds the lights untinted, as their descriptions place them. Nothing is cleared first, so a
// preset that is enabled and also named by a matching material adds its lights here and again for
// each matching draw in applyMaterials.
void State::addSceneLights(Workload &workload) {
    for (const auto &[name, preset] : lightPresets) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto &[lightName, light] : preset.lights) {
            if (light.enabled) {
                workload.sceneLights.push_back(light.description);
            }
        }
    }
}

// Must run after prepareDrawCalls, which sets interpolationEnabled back to 1 and would undo a
// preset's choice.
void State::applyMaterials(Workload &workload) {
    for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
        FramebufferPair &pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall &d = projection.drawCalls[k];
                d.material = defaultMaterial(d.otherModeL);
                const DrawCallKey key = PresetLibrary::makeDrawCallKey(d, workload.drawCallTiles);
                for (uint32_t index : presetLibrary.matchDrawCall(key, materialPresets)) {
                    const PresetMaterial &preset = presetLibrary.materials[index];
                    applyAttributes(d.material, preset.description);
                    // Each match overwrites this without an enable check, so the last matching
                    // preset decides.
                    d.interpolationEnabled = preset.interpolationEnabled;
                    if (preset.lightPresetName.empty()) {
                        continue;
                    }
                    // The named preset's lights are placed whatever its own flag says.
                    const auto lights = lightPresets.find(preset.lightPresetName);
                    // An unknown name adds no lights, but the attributes applied above stay and
                    // later matches still run.
                    if (lights == lightPresets.end()) {
                        continue;
                    }
                    for (const auto &[lightName, light] : lights->second.lights) {
                        if (light.enabled) {
                            workload.sceneLights.push_back(placedLight(light.description, preset, d, workload));
                        }
                    }
                }
                // One block per draw, matched or not, keeps this list in step with rdpParams and
                // renderParams, which prepareDrawCalls fills in the same loop order.
                workload.materials.push_back(d.material);
            }
        }
    }
}

} // namespace Tolvo
