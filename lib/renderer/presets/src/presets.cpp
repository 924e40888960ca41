/*
 * Converts presets to JSON objects and back. Each derived read or write first calls PresetBase for
 * the enabled flag and then handles its own keys, with the records nested inside it built by the
 * helpers in the unnamed namespace. A missing key mostly takes a fallback, while a key that is
 * present with an unusable value, null included, raises an error. Key names are repeated in the
 * read and write functions and have to agree, because a misspelt one reads as missing without any
 * error.
 */
#include "tolvo/presets.h"

#include <nlohmann/json.hpp>

namespace Tolvo {

using nlohmann::json;

namespace {

template <size_t N>
json jsonFromFloats(const std::array<float, N> &v) {
    json array = json::array();
    for (float x : v) {
        // A double holds each finite float exactly, so reading back gives the same float, though
        // printed text shows more digits: 0.03f appears as 0.029999999329447746.
        array.push_back(double(x));
    }
    return array;
}

template <size_t N>
std::array<float, N> jsonToFloats(const json &array) {
    // The array starts unset, but at throws when the JSON array is too short, so a partly filled
    // one is never returned.
    std::array<float, N> v;
    for (size_t i = 0; i < N; i++) {
        v[i] = array.at(i).get<float>();
    }
    return v;
}

// A vector member: the read default when the key is missing.
template <size_t N>
std::array<float, N> readFloats(const json &object, const char *name, const std::array<float, N> &fallback) {
    // The fallback is for a missing key only; a vector that is present but too short raises an
    // error.
    const auto it = object.find(name);
    return it == object.end() ? fallback : jsonToFloats<N>(*it);
}

// Accepts two spellings of the hashes and of the combine words. It starts from a fresh key, so
// nothing of an earlier read remains.
DrawCallKey readKey(const json &object) {
    DrawCallKey key;
    if (object.contains("textureHashes")) {
        // The listed values are not read. Each slot gets all ones, so the Texture test can pass
        // only for a draw call that has a hash of that same value.
        key.tmemHashes.fill(~uint64_t(0));
    }
    else {
        const std::vector<uint64_t> hashes = object.value("tmemHashes", std::vector<uint64_t>());
        // A shorter list leaves the remaining slots at 0, and entries past the eighth are dropped.
        for (size_t i = 0; i < key.tmemHashes.size() && i < hashes.size(); i++) {
            key.tmemHashes[i] = hashes[i];
        }
    }
    if (object.contains("combine")) {
        // One 64-bit number holds both words, with combineL in the low half: 0x1111111122222222
        // gives combineL 0x22222222 and combineH 0x11111111.
        const uint64_t combine = object.at("combine").get<uint64_t>();
        key.combineL = uint32_t(combine);
        key.combineH = uint32_t(combine >> 32);
    }
    else {
        key.combineL = object.value("combineL", 0u);
        key.combineH = object.value("combineH", 0u);
    }
    key.otherModeL = object.value("otherModeL", 0u);
    key.otherModeH = object.value("otherModeH", 0u);
    key.geometryMode = object.value("geometryMode", 0u);
    return key;
}

DrawCallMask readMask(const json &object) {
    DrawCallMask mask;
    mask.otherModeL = object.value("otherModeL", 0u);
    mask.otherModeH = object.value("otherModeH", 0u);
    mask.geometryMode = object.value("geometryMode", 0u);
    // The fallback's type is also the type the number is converted to; with 0u the upper 32 bits
    // of the test mask would be lost.
    mask.attribute = object.value("attribute", uint64_t(0));
    return mask;
}

MaterialDescription readMaterialDescription(const json &object) {
    // Fallbacks come from a fresh description and not from the preset being read, so a key missing
    // on a second read goes back to its default. With enabledAttributes missing the word is 0 and
    // no member applies.
    const MaterialDescription defaults;
    MaterialDescription d;
    d.rspLightDiffuseMix = object.value("rspLightDiffuseMix", defaults.rspLightDiffuseMix);
    d.ignoreNormalFactor = object.value("ignoreNormalFactor", defaults.ignoreNormalFactor);
    d.uvDetailScale = object.value("uvDetailScale", defaults.uvDetailScale);
    d.reflectionFactor = object.value("reflectionFactor", defaults.reflectionFactor);
    d.reflectionFresnelFactor = object.value("reflectionFresnelFactor", defaults.reflectionFresnelFactor);
    d.roughnessFactor = object.value("roughnessFactor", defaults.roughnessFactor);
    d.refractionFactor = object.value("refractionFactor", defaults.refractionFactor);
    d.shadowCatcherFactor = object.value("shadowCatcherFactor", defaults.shadowCatcherFactor);
    d.specularColor = readFloats(object, "specularColor", defaults.specularColor);
    d.specularExponent = object.value("specularExponent", defaults.specularExponent);
    d.solidAlphaMultiplier = object.value("solidAlphaMultiplier", defaults.solidAlphaMultiplier);
    d.shadowAlphaMultiplier = object.value("shadowAlphaMultiplier", defaults.shadowAlphaMultiplier);
    d.depthOrderBias = object.value("depthOrderBias", defaults.depthOrderBias);
    d.depthDecalBias = object.value("depthDecalBias", defaults.depthDecalBias);
    d.shadowRayBias = object.value("shadowRayBias", defaults.shadowRayBias);
    d.selfLight = readFloats(object, "selfLight", defaults.selfLight);
    d.lightGroupMaskBits = object.value("lightGroupMaskBits", defaults.lightGroupMaskBits);
    d.diffuseColorMix = readFloats(object, "diffuseColorMix", defaults.diffuseColorMix);
    d.enabledAttributes = object.value("enabledAttributes", defaults.enabledAttributes);
    return d;
}

// Writes each key that readMaterialDescription looks up. The reserved member is in neither
// function, so it comes back as 0.
json writeMaterialDescription(const MaterialDescription &d) {
    json object = json::object();
    object["rspLightDiffuseMix"] = double(d.rspLightDiffuseMix);
    object["ignoreNormalFactor"] = double(d.ignoreNormalFactor);
    object["uvDetailScale"] = double(d.uvDetailScale);
    object["reflectionFactor"] = double(d.reflectionFactor);
    object["reflectionFresnelFactor"] = double(d.reflectionFresnelFactor);
    object["roughnessFactor"] = double(d.roughnessFactor);
    object["refractionFactor"] = double(d.refractionFactor);
    object["shadowCatcherFactor"] = double(d.shadowCatcherFactor);
    object["specularColor"] = jsonFromVec3(d.specularColor);
    object["specularExponent"] = double(d.specularExponent);
    object["solidAlphaMultiplier"] = double(d.solidAlphaMultiplier);
    object["shadowAlphaMultiplier"] = double(d.shadowAlphaMultiplier);
    object["depthOrderBias"] = double(d.depthOrderBias);
    object["depthDecalBias"] = double(d.depthDecalBias);
    object["shadowRayBias"] = double(d.shadowRayBias);
    object["selfLight"] = jsonFromVec3(d.selfLight);
    object["lightGroupMaskBits"] = d.lightGroupMaskBits;
    object["diffuseColorMix"] = jsonFromVec4(d.diffuseColorMix);
    object["enabledAttributes"] = d.enabledAttributes;
    return object;
}

// Missing keys take the values of a new light, which are not all 0: an object with only a position
// gives a white light with direction (0, -10, 0), attenuation radius 500 and group bit 0 set.
LightDescription readLightDescription(const json &object) {
    const LightDescription defaults;
    LightDescription d;
    d.position = readFloats(object, "position", defaults.position);
    d.direction = readFloats(object, "direction", defaults.direction);
    d.diffuseColor = readFloats(object, "diffuseColor", defaults.diffuseColor);
    d.attenuationRadius = object.value("attenuationRadius", defaults.attenuationRadius);
    d.pointRadius = object.value("pointRadius", defaults.pointRadius);
    d.spotFalloffCosine = object.value("spotFalloffCosine", defaults.spotFalloffCosine);
    d.spotMaxCosine = object.value("spotMaxCosine", defaults.spotMaxCosine);
    d.specularColor = readFloats(object, "specularColor", defaults.specularColor);
    d.shadowOffset = object.value("shadowOffset", defaults.shadowOffset);
    d.attenuationExponent = object.value("attenuationExponent", defaults.attenuationExponent);
    d.flickerIntensity = object.value("flickerIntensity", defaults.flickerIntensity);
    d.groupBits = object.value("groupBits", defaults.groupBits);
    return d;
}

// The light's name and enabled flag are not part of this object; PresetLights::write puts them
// beside it in the list element.
json writeLightDescription(const LightDescription &d) {
    json object = json::object();
    object["position"] = jsonFromVec3(d.position);
    object["direction"] = jsonFromVec3(d.direction);
    object["diffuseColor"] = jsonFromVec3(d.diffuseColor);
    object["attenuationRadius"] = double(d.attenuationRadius);
    object["pointRadius"] = double(d.pointRadius);
    object["spotFalloffCosine"] = double(d.spotFalloffCosine);
    object["spotMaxCosine"] = double(d.spotMaxCosine);
    object["specularColor"] = jsonFromVec3(d.specularColor);
    object["shadowOffset"] = double(d.shadowOffset);
    object["attenuationExponent"] = double(d.attenuationExponent);
    object["flickerIntensity"] = double(d.flickerIntensity);
    object["groupBits"] = d.groupBits;
    return object;
}

} // namespace

// The template is in the unnamed namespace and cannot be called from outside this file, so this
// plain function gives access to it.
json jsonFromVec3(const std::array<float, 3> &v) {
    return jsonFromFloats(v);
}

json jsonFromVec4(const std::array<float, 4> &v) {
    return jsonFromFloats(v);
}

std::array<float, 3> jsonToVec3(const json &array) {
    return jsonToFloats<3>(array);
}

std::array<float, 4> jsonToVec4(const json &array) {
    return jsonToFloats<4>(array);
}

// Returns true whenever it returns at all; a value that is not an object raises an error. A new
// preset starts enabled, but reading an empty object switches it off.
bool PresetBase::read(const json &object) {
    enabled = object.value("enabled", false);
    return true;
}

bool PresetBase::write(json &object) const {
    // On a null value this first assignment creates the object that the derived writes then add
    // to.
    object["enabled"] = enabled;
    return true;
}

bool PresetDrawCall::read(const json &object) {
    if (!PresetBase::read(object)) {
        return false;
    }
    // When "filter" is present, "key" and "mask" are not looked at.
    const auto filter = object.find("filter");
    if (filter != object.end()) {
        // The older form: every other-mode and geometry-mode bit counts, and the tests are a
        // signed 32-bit word, so 0xFFFFFFFF there switches all of them on.
        key = readKey(*filter);
        mask.otherModeL = 0xFFFFFFFF;
        mask.otherModeH = 0xFFFFFFFF;
        mask.geometryMode = 0xFFFFFFFF;
        // The sign is carried into the upper half, so -1 becomes 64 ones. A stored 384 sets bits 7
        // and 8, which selects the Combine and Texture tests.
        mask.attribute = uint64_t(int64_t(filter->value("enabledAttributes", int32_t(0))));
    }
    else {
        // A missing "key" or "mask" is read as an empty object and gives zeros. A mask of zeros
        // selects no test, so drawCallMatches then passes every draw call.
        key = readKey(object.value("key", json::object()));
        mask = readMask(object.value("mask", json::object()));
    }
    materialPresetName = object.value("materialPresetName", std::string());
    return true;
}

// Writes only the form with "key" and "mask", so a preset that was read from "filter" is written
// out in the newer form.
bool PresetDrawCall::write(json &object) const {
    if (!PresetBase::write(object)) {
        return false;
    }
    json keyObject = json::object();
    // All eight slots are written, zeros included, so each hash returns to its own slot.
    keyObject["tmemHashes"] = key.tmemHashes;
    keyObject["combineL"] = key.combineL;
    keyObject["combineH"] = key.combineH;
    keyObject["otherModeL"] = key.otherModeL;
    keyObject["otherModeH"] = key.otherModeH;
    keyObject["geometryMode"] = key.geometryMode;
    object["key"] = std::move(keyObject);
    json maskObject = json::object();
    maskObject["otherModeL"] = mask.otherModeL;
    maskObject["otherModeH"] = mask.otherModeH;
    maskObject["geometryMode"] = mask.geometryMode;
    maskObject["attribute"] = mask.attribute;
    object["mask"] = std::move(maskObject);
    object["materialPresetName"] = materialPresetName;
    return true;
}

bool PresetMaterial::read(const json &object) {
    if (!PresetBase::read(object)) {
        return false;
    }
    const auto d = object.find("description");
    if (d == object.end()) {
        return false;
    }
    // The description is built completely before it is assigned, so an error inside it leaves the
    // old one in place, although enabled has already changed.
    description = readMaterialDescription(*d);
    // From here on the fallbacks equal the initial values of a new PresetMaterial: no light
    // preset, tints and attenuations 0, scale 1, interpolation on.
    lightPresetName = object.value("lightPresetName", std::string());
    lightPrimColorTint = object.value("lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = object.value("lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = object.value("lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = object.value("lightEnvAlphaAttenuation", 0.0f);
    lightScale = object.value("lightScale", 1.0f);
    interpolationEnabled = object.value("interpolationEnabled", true);
    return true;
}

bool PresetMaterial::write(json &object) const {
    if (!PresetBase::write(object)) {
        return false;
    }
    // Written in every case, since read returns false without this key.
    object["description"] = writeMaterialDescription(description);
    object["lightPresetName"] = lightPresetName;
    object["lightPrimColorTint"] = double(lightPrimColorTint);
    object["lightPrimAlphaAttenuation"] = double(lightPrimAlphaAttenuation);
    object["lightEnvColorTint"] = double(lightEnvColorTint);
    object["lightEnvAlphaAttenuation"] = double(lightEnvAlphaAttenuation);
    object["lightScale"] = double(lightScale);
    object["interpolationEnabled"] = interpolationEnabled;
    return true;
}

bool PresetLights::read(const json &object) {
    if (!PresetBase::read(object)) {
        return false;
    }
    const auto list = object.find("lights");
    if (list == object.end()) {
        return false;
    }
    // get_ref raises an error unless "lights" is an array; looping over the JSON value itself
    // would also accept an object or a single value.
    for (const json &element : list->get_ref<const json::array_t &>()) {
        // An element that is not an object raises an error here; it is not skipped.
        const std::string name = element.value("name", std::string());
        // An element needs a name, a description and the flag; one without them is skipped.
        if (name.empty() || !element.contains("description") || !element.contains("enabled")) {
            continue;
        }
        Entry entry;
        entry.description = readLightDescription(element.at("description"));
        entry.enabled = element.at("enabled").get<bool>();
        // Stored only once both parts have been read, so an error leaves any earlier light of this
        // name unchanged, while lights read before it stay. Of two elements with the same name the
        // later one wins.
        lights[name] = entry;
    }
    return true;
}

bool PresetLights::write(json &object) const {
    if (!PresetBase::write(object)) {
        return false;
    }
    // Indexing adds a null value when the key is missing, which the next step turns into an array.
    // An array already there is kept and extended.
    json &list = object["lights"];
    if (list.is_null()) {
        // Needed even with no lights to write: read accepts an empty array but raises an error on
        // null.
        list = json::array();
    }
    // The map is sorted by name, so the same lights are listed in the same order on each write.
    for (const auto &[name, entry] : lights) {
        json element = json::object();
        element["name"] = name;
        element["description"] = writeLightDescription(entry.description);
        element["enabled"] = entry.enabled;
        list.push_back(std::move(element));
    }
    return true;
}

bool PresetScene::read(const json &object) {
    if (!PresetBase::read(object)) {
        return false;
    }
    // The fallbacks in this method are spelled out and not taken from the members' initial values,
    // so changing a default in the class does not change what a missing key gives. A material or
    // light read takes its description's fallbacks from the initial values.
    const std::array<float, 3> black = {};
    estimateAmbientLight = object.value("estimateAmbientLight", true);
    ambientLightIntensity = object.value("ambientLightIntensity", 0.03f);
    ambientBaseColor = readFloats(object, "ambientBaseColor", black);
    ambientNoGIColor = readFloats(object, "ambientNoGIColor", black);
    eyeLightDiffuseColor = readFloats(object, "eyeLightDiffuseColor", black);
    eyeLightSpecularColor = readFloats(object, "eyeLightSpecularColor", black);
    giDiffuseStrength = object.value("giDiffuseStrength", 0.0f);
    giBackgroundStrength = object.value("giBackgroundStrength", 0.0f);
    tonemapExposure = object.value("tonemapExposure", 0.0f);
    tonemapWhite = object.value("tonemapWhite", 0.0f);
    tonemapBlack = object.value("tonemapBlack", 0.0f);
    minLuminance = object.value("minLuminance", 0.0f);
    luminanceRange = object.value("luminanceRange", 0.0f);
    lumaUpdateTime = object.value("lumaUpdateTime", 0.0f);
    return true;
}

// Writes every key that read looks up, so a preset saved into an empty object and read back does
// not meet the zero fallbacks.
bool PresetScene::write(json &object) const {
    if (!PresetBase::write(object)) {
        return false;
    }
    object["estimateAmbientLight"] = estimateAmbientLight;
    object["ambientLightIntensity"] = double(ambientLightIntensity);
    object["ambientBaseColor"] = jsonFromVec3(ambientBaseColor);
    object["ambientNoGIColor"] = jsonFromVec3(ambientNoGIColor);
    object["eyeLightDiffuseColor"] = jsonFromVec3(eyeLightDiffuseColor);
    object["eyeLightSpecularColor"] = jsonFromVec3(eyeLightSpecularColor);
    object["giDiffuseStrength"] = double(giDiffuseStrength);
    object["giBackgroundStrength"] = double(giBackgroundStrength);
    object["tonemapExposure"] = double(tonemapExposure);
    object["tonemapWhite"] = double(tonemapWhite);
    object["tonemapBlack"] = double(tonemapBlack);
    object["minLuminance"] = double(minLuminance);
    object["luminanceRange"] = double(luminanceRange);
    object["lumaUpdateTime"] = double(lumaUpdateTime);
    return true;
}

} // namespace Tolvo
