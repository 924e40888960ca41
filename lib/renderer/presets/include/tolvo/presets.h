#pragma once

// Presets: named bundles of renderer overrides. A draw-call preset selects draw calls by a key and
// a mask and names a material preset; a material may name a light preset; a scene preset holds the
// ambient, indirect-light and tone-mapping settings. Each converts to and from one JSON object.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace Tolvo {

// What draw-call presets select on.
struct DrawCallKey {
    // Slot i for the draw call's i-th texture tile; 0 for a slot without a texture hash.
    std::array<uint64_t, 8> tmemHashes = {};
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;

    bool operator==(const DrawCallKey &) const = default;
};

struct DrawCallMask {
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    // Which tests apply, as bits of DrawAttribute: Combine, Texture, OtherMode, GeometryMode.
    uint64_t attribute = 0;

    bool operator==(const DrawCallMask &) const = default;
};

// The bit of enabledAttributes that applies each member of a material.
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

// Surface attributes in the order of a draw call's material block; the initial values are the
// ones a read gives missing keys.
struct MaterialDescription {
    float rspLightDiffuseMix = 0.0f;
    float reserved = 0.0f;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    std::array<float, 3> specularColor = {1.0f, 1.0f, 1.0f};
    float specularExponent = 1.0f;
    float solidAlphaMultiplier = 1.0f;
    float shadowAlphaMultiplier = 1.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    std::array<float, 3> selfLight = {};
    uint32_t lightGroupMaskBits = 0;
    std::array<float, 4> diffuseColorMix = {};
    uint32_t enabledAttributes = 0;

    bool isEnabled(MaterialAttribute attribute) const { return (enabledAttributes >> uint32_t(attribute)) & 1; }
    bool operator==(const MaterialDescription &) const = default;
};

// One light; the frame's light list holds this record unchanged.
struct LightDescription {
    std::array<float, 3> position = {};
    std::array<float, 3> direction = {0.0f, -10.0f, 0.0f};
    std::array<float, 3> diffuseColor = {1.0f, 1.0f, 1.0f};
    float attenuationRadius = 500.0f;
    float pointRadius = 5.0f;
    float spotFalloffCosine = 1.0f;
    float spotMaxCosine = 1.0f;
    std::array<float, 3> specularColor = {0.5f, 0.5f, 0.5f};
    float shadowOffset = 5.0f;
    float attenuationExponent = 1.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 1;

    bool operator==(const LightDescription &) const = default;
};

// read takes a JSON object; write takes an object or null (null becomes an object) and only adds or
// replaces keys. Wrong JSON types and short vectors raise the JSON library's errors; members read
// before the error keep their new values.
class PresetBase {
public:
    virtual ~PresetBase() = default;
    // "enabled", false when missing.
    virtual bool read(const nlohmann::json &object);
    virtual bool write(nlohmann::json &object) const;

    bool operator==(const PresetBase &) const = default;

    bool enabled = true;
};

class PresetDrawCall : public PresetBase {
public:
    bool read(const nlohmann::json &object) override;
    bool write(nlohmann::json &object) const override;

    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;
};

class PresetMaterial : public PresetBase {
public:
    // False, with only enabled read, when the object has no "description".
    bool read(const nlohmann::json &object) override;
    bool write(nlohmann::json &object) const override;

    // Only the members whose bit is set in description.enabledAttributes apply.
    MaterialDescription description;
    // A light preset whose enabled lights are placed at each matching draw call; empty for none.
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

class PresetLights : public PresetBase {
public:
    struct Entry {
        LightDescription description;
        bool enabled = true;

        bool operator==(const Entry &) const = default;
    };

    // False, with only enabled read, when the object has no "lights". Lights of the same name are
    // replaced; others stay.
    bool read(const nlohmann::json &object) override;
    // Appends to the "lights" array, so writing twice lists every light twice.
    bool write(nlohmann::json &object) const override;

    std::map<std::string, Entry> lights;
};

class PresetScene : public PresetBase {
public:
    // Missing keys read as 0 (apart from the ambient estimate and intensity), not as the defaults
    // below.
    bool read(const nlohmann::json &object) override;
    bool write(nlohmann::json &object) const override;

    bool operator==(const PresetScene &) const = default;

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    std::array<float, 3> ambientBaseColor = {0.03f, 0.03f, 0.03f};
    std::array<float, 3> ambientNoGIColor = {0.03f, 0.03f, 0.03f};
    std::array<float, 3> eyeLightDiffuseColor = {0.008f, 0.008f, 0.008f};
    std::array<float, 3> eyeLightSpecularColor = {0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;
};

// Arrays of floats widened to double; the readers take elements 0 to 2 (or 3) with a range check and
// ignore further ones.
nlohmann::json jsonFromVec3(const std::array<float, 3> &v);
nlohmann::json jsonFromVec4(const std::array<float, 4> &v);
std::array<float, 3> jsonToVec3(const nlohmann::json &array);
std::array<float, 4> jsonToVec4(const nlohmann::json &array);

} // namespace Tolvo
