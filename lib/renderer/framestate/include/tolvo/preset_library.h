#pragma once

// Draw-call presets that the inspector edits: a filter picks draw calls, each match names a
// material preset, and materials may name a light preset. This form matches a draw call by
// equality with a preset's key and keeps presets only where the caller puts them.

#include "tolvo/draw_call.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tolvo {

class TextureCache;
struct Workload;

// The attributes a material preset may override, by bit of enabledAttributes.
enum class MaterialAttribute : uint32_t {
    IgnoreNormalFactor = 0,
    UVDetailScale = 1,
    ReflectionFactor = 2,
    ReflectionFresnelFactor = 3,
    RoughnessFactor = 4,
    RefractionFactor = 5,
    ShadowCatcherFactor = 6,
    SpecularColor = 7,
    SpecularExponent = 8,
    SolidAlphaMultiplier = 9,
    ShadowAlphaMultiplier = 10,
    DepthOrderBias = 11,
    // Bit 12 selects nothing.
    ShadowRayBias = 13,
    SelfLight = 14,
    LightGroupMaskBits = 15,
    DiffuseColorMix = 16,
    RSPLightDiffuseMix = 17,
    DepthDecalBias = 18,
};

struct MaterialPreset {
    std::string name;
    // The attribute values; reserved and trailing are not attributes.
    DrawCallMaterial attributes;
    uint32_t enabledAttributes = 0;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    uint8_t interpolationEnabled = 1;
};

struct PresetLight {
    bool enabled = true;
    SceneLight light;
};

struct PresetLights {
    bool enabled = true;
    std::vector<PresetLight> lights;
};

// What a draw-call preset's filter compares.
struct DrawCallKey {
    std::vector<uint64_t> tmemHashes;
    uint32_t colorCombiner[2] = {};
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;

    bool operator==(const DrawCallKey &) const = default;
};

struct DrawCallPreset {
    bool enabled = true;
    DrawCallKey filter;
    uint32_t materialIndex = 0;
};

struct DrawCallMatch {
    uint32_t presetIndex = 0;
    uint32_t materialIndex = 0;
};

class PresetLibrary {
public:
    DrawCallKey makeDrawCallKey(const DrawCall &drawCall, const Workload &workload, const TextureCache *textureCache) const;
    // The enabled presets whose filter matches, in preset order.
    std::vector<DrawCallMatch> matchDrawCall(const DrawCallKey &key) const;

    std::vector<DrawCallPreset> drawCallPresets;
    std::vector<MaterialPreset> materialPresets;
    // By name; walked in name order.
    std::map<std::string, PresetLights> lightPresets;
};

} // namespace Tolvo
