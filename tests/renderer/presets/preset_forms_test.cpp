// Preset records in their JSON forms, and the colour conversions.

#include "tolvo/color_conversion.h"
#include "tolvo/presets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using nlohmann::json;

// The json type keeps object members sorted by key, so the result is alphabetical whatever order a
// write sets them in, and the expected lists below have to be alphabetical too.
std::vector<std::string> keysOf(const json &object) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// The mode and combiner words all differ, so two of them swapped by a write or a read would show.
// DrawCallKeysAndMasks also reads into this filled preset, where a field that a read fails to
// reset stands out.
Tolvo::PresetDrawCall sampleDrawCall() {
    Tolvo::PresetDrawCall p;
    p.enabled = false;
    p.key.tmemHashes = {0x1122334455667788ull, 0, ~0ull, 4, 0, 0, 0, 9};
    p.key.combineL = 0xFFFFFFFE;
    p.key.combineH = 2;
    p.key.otherModeL = 3;
    p.key.otherModeH = 4;
    p.key.geometryMode = 5;
    p.mask = {6, 7, 8, 0x8000000000000380ull};
    p.materialPresetName = "metal";
    return p;
}

Tolvo::PresetMaterial sampleMaterial() {
    Tolvo::PresetMaterial p;
    Tolvo::MaterialDescription &d = p.description;
    d.rspLightDiffuseMix = 0.5f;
    d.ignoreNormalFactor = 0.1f;
    d.uvDetailScale = 2.0f;
    d.reflectionFactor = 0.2f;
    d.reflectionFresnelFactor = 0.3f;
    d.roughnessFactor = 0.4f;
    d.refractionFactor = 0.6f;
    d.shadowCatcherFactor = 0.7f;
    d.specularColor = {0.25f, 0.5f, 0.75f};
    d.specularExponent = 8.0f;
    d.solidAlphaMultiplier = 0.9f;
    d.shadowAlphaMultiplier = 0.8f;
    d.depthOrderBias = 0.01f;
    d.depthDecalBias = 0.02f;
    d.shadowRayBias = 0.03f;
    d.selfLight = {1.0f, 0.0f, 0.5f};
    d.lightGroupMaskBits = 0xF0F0F0F0;
    d.diffuseColorMix = {0.1f, 0.2f, 0.3f, 0.4f};
    d.enabledAttributes = 0x7FFFF;
    p.lightPresetName = "torch";
    p.lightPrimColorTint = 0.5f;
    p.lightPrimAlphaAttenuation = 0.25f;
    p.lightEnvColorTint = 0.125f;
    p.lightEnvAlphaAttenuation = 1.5f;
    p.lightScale = 3.0f;
    p.interpolationEnabled = false;
    return p;
}

// "b lamp" goes in before "a lamp", so finding "a lamp" first in the JSON shows name order and not
// insertion order.
Tolvo::PresetLights sampleLights() {
    Tolvo::PresetLights p;
    Tolvo::LightDescription a;
    a.position = {1.0f, 2.0f, 3.0f};
    a.direction = {0.0f, 0.0f, -1.0f};
    a.diffuseColor = {0.5f, 0.25f, 0.125f};
    a.attenuationRadius = 50.0f;
    a.pointRadius = 2.0f;
    a.spotFalloffCosine = 0.5f;
    a.spotMaxCosine = 0.75f;
    a.specularColor = {1.0f, 1.0f, 0.0f};
    a.shadowOffset = 1.0f;
    a.attenuationExponent = 2.0f;
    a.flickerIntensity = 0.1f;
    a.groupBits = 0x80000001;
    p.lights["b lamp"] = {a, false};
    p.lights["a lamp"] = {Tolvo::LightDescription(), true};
    return p;
}

Tolvo::PresetScene sampleScene() {
    Tolvo::PresetScene p;
    p.estimateAmbientLight = false;
    p.ambientLightIntensity = 0.5f;
    p.ambientBaseColor = {0.1f, 0.2f, 0.3f};
    p.ambientNoGIColor = {0.4f, 0.5f, 0.6f};
    p.eyeLightDiffuseColor = {0.7f, 0.8f, 0.9f};
    p.eyeLightSpecularColor = {1.0f, 1.1f, 1.2f};
    p.giDiffuseStrength = 2.0f;
    p.giBackgroundStrength = 3.0f;
    p.tonemapExposure = 4.0f;
    p.tonemapWhite = 5.0f;
    p.tonemapBlack = 6.0f;
    p.minLuminance = 7.0f;
    p.luminanceRange = 8.0f;
    p.lumaUpdateTime = 9.0f;
    return p;
}

// Each form writes its keys and reads back what it wrote: a second write of the read preset gives
// the same JSON.
TEST(PresetForms, WriteGivesEachFormAndReadsBack) {
    // written holds the filled sample and fresh a default-constructed preset. Both are used
    // through the base pointer, so the calls reach the form's own write and read.
    struct Case {
        const char *name;
        std::shared_ptr<Tolvo::PresetBase> written;
        std::shared_ptr<Tolvo::PresetBase> fresh;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"draw call", std::make_shared<Tolvo::PresetDrawCall>(sampleDrawCall()), std::make_shared<Tolvo::PresetDrawCall>(),
         {"enabled", "key", "mask", "materialPresetName"}},
        {"material", std::make_shared<Tolvo::PresetMaterial>(sampleMaterial()), std::make_shared<Tolvo::PresetMaterial>(),
         {"description", "enabled", "interpolationEnabled", "lightEnvAlphaAttenuation", "lightEnvColorTint", "lightPresetName",
          "lightPrimAlphaAttenuation", "lightPrimColorTint", "lightScale"}},
        {"lights", std::make_shared<Tolvo::PresetLights>(sampleLights()), std::make_shared<Tolvo::PresetLights>(), {"enabled", "lights"}},
        {"scene", std::make_shared<Tolvo::PresetScene>(sampleScene()), std::make_shared<Tolvo::PresetScene>(),
         {"ambientBaseColor", "ambientLightIntensity", "ambientNoGIColor", "enabled", "estimateAmbientLight", "eyeLightDiffuseColor",
          "eyeLightSpecularColor", "giBackgroundStrength", "giDiffuseStrength", "lumaUpdateTime", "luminanceRange", "minLuminance",
          "tonemapBlack", "tonemapExposure", "tonemapWhite"}},
    };
    for (const Case &c : cases) {
        json first; // null becomes an object
        ASSERT_TRUE(c.written->write(first)) << c.name;
        // Comparing two writes cannot reveal a member that write leaves out, as it would be absent
        // from both JSON values. This list of keys can.
        EXPECT_EQ(keysOf(first), c.keys) << c.name;
        ASSERT_TRUE(c.fresh->read(first)) << c.name;
        json second;
        ASSERT_TRUE(c.fresh->write(second)) << c.name;
        EXPECT_EQ(first, second) << c.name << "\n" << first.dump() << "\n" << second.dump();
    }
}

TEST(PresetForms, WrittenValuesAndNestedKeys) {
    json drawCall;
    sampleDrawCall().write(drawCall);
    EXPECT_EQ(keysOf(drawCall["key"]), (std::vector<std::string>{"combineH", "combineL", "geometryMode", "otherModeH", "otherModeL", "tmemHashes"}));
    EXPECT_EQ(keysOf(drawCall["mask"]), (std::vector<std::string>{"attribute", "geometryMode", "otherModeH", "otherModeL"}));
    EXPECT_EQ(drawCall["key"]["tmemHashes"].size(), 8u);
    // get<uint64_t>() turns a stored -1 into ~0ull as well, so the next line alone would also pass
    // for a signed number. The type check tells the two apart.
    EXPECT_TRUE(drawCall["key"]["tmemHashes"][2].is_number_unsigned());
    EXPECT_EQ(drawCall["key"]["tmemHashes"][2].get<uint64_t>(), ~0ull);
    EXPECT_EQ(drawCall["mask"]["attribute"].get<uint64_t>(), 0x8000000000000380ull);
    EXPECT_TRUE(drawCall["key"]["combineL"].is_number_unsigned());

    json material;
    sampleMaterial().write(material);
    const json &d = material["description"];
    EXPECT_EQ(d.size(), 19u) << "the keyless member is not written";
    EXPECT_FALSE(d.contains("reserved"));
    EXPECT_EQ(d["diffuseColorMix"].size(), 4u);
    EXPECT_TRUE(d["enabledAttributes"].is_number_unsigned());
    EXPECT_TRUE(d["roughnessFactor"].is_number_float());

    json lights;
    sampleLights().write(lights);
    ASSERT_EQ(lights["lights"].size(), 2u);
    EXPECT_EQ(lights["lights"][0]["name"], "a lamp") << "in name order";
    EXPECT_EQ(keysOf(lights["lights"][1]), (std::vector<std::string>{"description", "enabled", "name"}));
    EXPECT_EQ(lights["lights"][1]["description"].size(), 12u);
    EXPECT_EQ(lights["lights"][1]["description"]["groupBits"].get<uint32_t>(), 0x80000001u);
    // The array from the first write is still in the JSON and is extended, 2 + 2 = 4. A caller
    // that wants just the current lights must start from an empty value.
    sampleLights().write(lights);
    EXPECT_EQ(lights["lights"].size(), 4u) << "a second write appends again";

    // Floats are widened, not rounded to their shortest decimal form.
    json scene;
    Tolvo::PresetScene().write(scene);
    // 0.03f is not exactly 0.03; widened to a double it is 0.029999999329447746, and dump prints
    // the digits that double needs. The JSON shows more digits than the constant without a change
    // in value.
    EXPECT_EQ(scene["ambientLightIntensity"].get<double>(), 0.029999999329447746);
    EXPECT_EQ(scene["ambientLightIntensity"].dump(), "0.029999999329447746");
    EXPECT_EQ(scene["eyeLightDiffuseColor"].size(), 3u);
    EXPECT_EQ(scene["enabled"], true);

    json notAnObject = 5;
    EXPECT_THROW(Tolvo::PresetScene().write(notAnObject), json::type_error);
    EXPECT_THROW(Tolvo::PresetScene().read(json::array()), json::type_error);
}

TEST(PresetForms, MissingEnabledReadsAsFalse) {
    std::shared_ptr<Tolvo::PresetBase> presets[] = {std::make_shared<Tolvo::PresetDrawCall>(), std::make_shared<Tolvo::PresetMaterial>(),
                                                    std::make_shared<Tolvo::PresetLights>(), std::make_shared<Tolvo::PresetScene>()};
    for (auto &preset : presets) {
        ASSERT_TRUE(preset->enabled);
        // The result is not checked because it differs by form: an empty object is enough for the
        // draw call and the scene, while the material returns false without "description" and the
        // lights without "lights". enabled is set either way.
        preset->read(json::object());
        EXPECT_FALSE(preset->enabled);
    }
}

TEST(PresetForms, DrawCallKeysAndMasks) {
    struct Case {
        const char *text;
        Tolvo::DrawCallKey key;
        Tolvo::DrawCallMask mask;
    };
    Tolvo::DrawCallKey hashesOnly;
    // The JSON for this key lists ten hashes; the ninth and tenth are dropped, since a key has
    // eight slots.
    hashesOnly.tmemHashes = {1, 2, 3, 4, 5, 6, 7, 8};
    Tolvo::DrawCallKey threeHashes;
    threeHashes.tmemHashes = {1, 2, 3};
    Tolvo::DrawCallKey allOnes;
    // A key that has "textureHashes" reads as eight all-one slots, and the "tmemHashes" beside it
    // is ignored: the case gives 12 and [1, 2].
    allOnes.tmemHashes.fill(~0ull);
    Tolvo::DrawCallKey combined;
    // "combine" packs both words with combineH on top: 30064771081 = 7 * 2^32 + 9, so combineH is
    // 7 and combineL is 9. It wins over the separate "combineL" and "combineH" in the same object.
    combined.combineL = 9;
    combined.combineH = 7;
    combined.otherModeH = 2;
    Tolvo::DrawCallKey fromFilter;
    fromFilter.geometryMode = 0x404;
    // In the filter form, 4294967295 is taken as a signed 32-bit -1 and widens to 64 one bits,
    // while 896 stays 0x380. A missing "enabledAttributes" gives 0, which leaves the tests off.
    const uint32_t all = 0xFFFFFFFF;
    const Case cases[] = {
        // The older "filter" form wins over "key" and "mask", counts every mode bit and
        // sign-extends its tests.
        {R"({"filter": {"geometryMode": 1028, "enabledAttributes": 4294967295}, "key": {"combineL": 3}, "mask": {"attribute": 1}})",
         fromFilter,
         {all, all, all, ~0ull}},
        {R"({"filter": {"geometryMode": 1028}})", fromFilter, {all, all, all, 0}},
        {R"({"filter": {"geometryMode": 1028, "enabledAttributes": 896}})", fromFilter, {all, all, all, 0x380}},
        // No "mask" switches every test off.
        {R"({"key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}})", hashesOnly, {}},
        {R"({"key": {"tmemHashes": [1, 2, 3]}, "mask": {"otherModeL": 5, "attribute": 18446744073709551615}})", threeHashes, {5, 0, 0, ~0ull}},
        {R"({"key": {"textureHashes": 12, "tmemHashes": [1, 2]}})", allOnes, {}},
        {R"({"key": {"combine": 30064771081, "combineL": 5, "combineH": 6, "otherModeH": 2}})", combined, {}},
        {R"({})", {}, {}},
    };
    for (const Case &c : cases) {
        // The read starts from a filled preset, so a key, mask or name missing in the JSON must be
        // reset rather than kept: "metal" has to become empty.
        Tolvo::PresetDrawCall preset = sampleDrawCall();
        ASSERT_TRUE(preset.read(json::parse(c.text))) << c.text;
        EXPECT_EQ(preset.key, c.key) << c.text;
        EXPECT_EQ(preset.mask, c.mask) << c.text;
        EXPECT_EQ(preset.materialPresetName, "") << c.text;
    }
}

TEST(PresetForms, MaterialNeedsADescription) {
    Tolvo::PresetMaterial material = sampleMaterial();
    material.enabled = true;
    // Read takes "enabled" before it looks for "description" and gives up there. A false result
    // therefore still leaves a changed preset: enabled turns false, while lightScale stays 3 and
    // the light name stays "torch".
    EXPECT_FALSE(material.read(json::parse(R"({"enabled": false, "lightScale": 9, "lightPresetName": "x"})")));
    Tolvo::PresetMaterial expected = sampleMaterial();
    expected.enabled = false;
    json a, b;
    material.write(a);
    expected.write(b);
    EXPECT_EQ(a, b) << "only enabled was read";

    material.description.reserved = 4.0f;
    ASSERT_TRUE(material.read(json::parse(R"({"description": {}})")));
    EXPECT_EQ(material.description, Tolvo::MaterialDescription());
    EXPECT_EQ(material.description.specularColor, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(material.description.specularExponent, 1.0f);
    // Missing keys take fixed read defaults, not the values held before: the tint goes from 0.5 to
    // 0, the scale from 3 to 1 and interpolation from off to on.
    EXPECT_EQ(material.lightPresetName, "");
    EXPECT_EQ(material.lightPrimColorTint, 0.0f);
    EXPECT_EQ(material.lightScale, 1.0f);
    EXPECT_TRUE(material.interpolationEnabled);
}

TEST(PresetForms, VectorsNeedTheirElements) {
    Tolvo::PresetMaterial material;
    // Two numbers are too few for a three-element colour. The exception leaves read, so a caller
    // has to expect that besides a false result.
    EXPECT_THROW(material.read(json::parse(R"({"description": {"specularColor": [0.5, 0.5]}})")), json::out_of_range);
    // Elements past the third of specularColor and past the fourth of diffuseColorMix are dropped,
    // and JSON integers convert to floats.
    ASSERT_TRUE(material.read(json::parse(R"({"description": {"specularColor": [1, 2, 3, 4], "diffuseColorMix": [1, 2, 3, 4, 5]}})")));
    EXPECT_EQ(material.description.specularColor, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(material.description.diffuseColorMix, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_THROW(material.read(json::parse(R"({"description": {"roughnessFactor": "rough"}})")), json::type_error);
    EXPECT_THROW(Tolvo::jsonToVec3(json(3.0)), json::type_error);
}

TEST(PresetForms, LightsByName) {
    Tolvo::PresetLights lights;
    // None of the JSON below names this entry. It must survive the reads, since read adds to the
    // map and does not clear it.
    lights.lights["kept"] = {Tolvo::LightDescription(), false};
    // The first element has an empty name and is passed over before its other keys are converted;
    // otherwise the 5 and the text flag would throw.
    ASSERT_TRUE(lights.read(json::parse(R"({"enabled": true, "lights": [
        {"name": "", "description": 5, "enabled": "not a flag"},
        {"name": "lamp", "description": {"attenuationRadius": 1}, "enabled": true},
        {"name": "lamp", "description": {"attenuationRadius": 2, "groupBits": 6}, "enabled": false}
    ]})")));
    ASSERT_EQ(lights.lights.size(), 2u);
    const Tolvo::PresetLights::Entry &lamp = lights.lights.at("lamp");
    EXPECT_EQ(lamp.description.attenuationRadius, 2.0f) << "the later element";
    EXPECT_EQ(lamp.description.groupBits, 6u);
    EXPECT_EQ(lamp.description.direction, (std::array<float, 3>{0.0f, -10.0f, 0.0f}));
    EXPECT_FALSE(lamp.enabled);

    ASSERT_TRUE(lights.read(json::parse(R"({"lights": [{"name": "sun", "description": {}, "enabled": true}]})")));
    EXPECT_EQ(lights.lights.size(), 3u) << "two reads hold the union";
    EXPECT_TRUE(lights.lights.count("kept") && lights.lights.count("lamp") && lights.lights.count("sun"));
    EXPECT_FALSE(lights.enabled);

    // "enabled" is applied before the missing "lights" makes read return false, as with a material
    // that has no description.
    EXPECT_FALSE(lights.read(json::parse(R"({"enabled": true})")));
    EXPECT_TRUE(lights.enabled);
    try {
        // A number is not converted to a flag. The message is checked because a type_error alone
        // would not tell which conversion failed.
        lights.read(json::parse(R"({"lights": [{"name": "bad", "description": {}, "enabled": 1}]})"));
        FAIL() << "a numeric flag";
    }
    catch (const json::type_error &error) {
        EXPECT_NE(std::string(error.what()).find("type must be boolean, but is number"), std::string::npos) << error.what();
    }
    EXPECT_THROW(lights.read(json::parse(R"({"lights": {"name": "x"}})")), json::type_error) << "not an array";
}

TEST(PresetForms, SceneReadDefaultsAreNotTheConstructorDefaults) {
    Tolvo::PresetScene scene;
    EXPECT_TRUE(scene.enabled);
    EXPECT_EQ(scene.giDiffuseStrength, 1.5f);
    EXPECT_EQ(scene.ambientBaseColor, (std::array<float, 3>{0.03f, 0.03f, 0.03f}));
    EXPECT_EQ(scene.tonemapWhite, 1.05f);

    ASSERT_TRUE(scene.read(json::object()));
    Tolvo::PresetScene expected;
    expected.enabled = false;
    // From here on come the members that a missing key sets to zero. The constructor gives, for
    // example, 1.5 for giDiffuseStrength and 1.05 for tonemapWhite, so reading an empty object is
    // not the same as making a new scene.
    expected.ambientBaseColor = expected.ambientNoGIColor = expected.eyeLightDiffuseColor = expected.eyeLightSpecularColor = {};
    expected.giDiffuseStrength = expected.giBackgroundStrength = expected.tonemapExposure = expected.tonemapWhite = 0.0f;
    expected.minLuminance = expected.lumaUpdateTime = 0.0f;
    // The members left alone in expected have a read default equal to the constructor's:
    // estimateAmbientLight, ambientLightIntensity, tonemapBlack and luminanceRange.
    EXPECT_EQ(scene, expected);
    EXPECT_TRUE(scene.estimateAmbientLight);
    EXPECT_EQ(scene.ambientLightIntensity, 0.03f);
}

TEST(ColorConversion, FloatsToBytesRoundHalvesDown) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 4> color;
        uint32_t expected;
    };
    // Red is the top byte and alpha the lowest. 0.25 * 255 = 63.75 rounds to 0x40, 0.5 * 255 =
    // 127.5 is a half and goes down to 0x7F, and 0.50196 * 255 is just under 128 and gives 0x80.
    // -1 and 2 are clamped to 0x00 and 0xFF, and NaN becomes 0xFF.
    const Case cases[] = {
        {{0.25f, 0.25f, 0.25f, 0.5f}, 0x4040407F},
        {{1.0f, 0.0f, 0.0f, 1.0f}, 0xFF0000FF},
        {{-1.0f, 2.0f, nan, 0.5f}, 0x00FFFF7F},
        {{0.50196f, 0.5f, 1.0f / 255.0f, 0.0f}, 0x807F0100},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tolvo::float4ToRgba8(c.color), c.expected) << std::hex << c.expected;
    }
    for (uint32_t color : {0x00000000u, 0x12345678u, 0xFF80017Fu, 0xFFFFFFFFu}) {
        EXPECT_EQ(Tolvo::float4ToRgba8(Tolvo::rgba8ToFloat4(color)), color) << std::hex << color;
    }
}

TEST(ColorConversion, DepthWordsToFloats) {
    struct Case {
        uint16_t depth;
        float expected;
    };
    // The top three bits are the exponent, the next eleven the mantissa, and the low two do not
    // count, so 0xFFFC and 0xFFFF both give 1. 0x0004 is mantissa 1 at exponent 0 and stands for
    // 64 of 262143 steps; 0x2000 is exponent 1 with mantissa 0 and already reaches 131072, half
    // the range.
    const Case cases[] = {
        {0x0000, 0.0f}, {0xFFFF, 1.0f}, {0xFFFC, 1.0f}, {0x2000, 131072.0f / 262143.0f}, {0x0004, 64.0f / 262143.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(Tolvo::depth16ToFloat(c.depth), c.expected) << std::hex << c.depth;
    }
}

} // namespace
