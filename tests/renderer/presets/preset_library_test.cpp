// Draw-call keys, the preset tests and matching with its cache.

#include "tolvo/draw_attribute.h"
#include "tolvo/draw_call.h"
#include "tolvo/preset_library.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>

namespace {

using Tolvo::DrawAttribute;
using Tolvo::DrawCallKey;
using Tolvo::PresetLibrary;
using Hashes = std::array<uint64_t, 8>;

// Gives the mask bit of one test. The shift is done on a 64-bit value, so an attribute numbered 32
// or higher works as well.
constexpr uint64_t bit(DrawAttribute attribute) {
    return uint64_t(1) << uint32_t(attribute);
}

// The three word masks are all ones, so a selected test compares whole words. With tests at 0 no
// test runs and the preset matches every key.
Tolvo::PresetDrawCall presetFor(const DrawCallKey &key, uint64_t tests, const std::string &material) {
    Tolvo::PresetDrawCall preset;
    preset.key = key;
    preset.mask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, tests};
    preset.materialPresetName = material;
    return preset;
}

// The roughness doubles as a tag: a test tells which material an index leads to by reading it back
// from library.materials.
Tolvo::PresetMaterial materialWith(float roughness) {
    Tolvo::PresetMaterial material;
    material.description.roughnessFactor = roughness;
    material.description.enabledAttributes = 1u << uint32_t(Tolvo::MaterialAttribute::RoughnessFactor);
    return material;
}

// A span does not own its elements, so the copy keeps a result usable across later calls to
// matchDrawCall.
std::vector<uint32_t> indices(std::span<const uint32_t> range) {
    return {range.begin(), range.end()};
}

TEST(DrawCallKey, HashIsXXH3OfTheLittleEndianLayout) {
    DrawCallKey key;
    key.tmemHashes = {0x0102030405060708ull, 0, 0xAABBCCDDEEFF0011ull, 0, 0, 0, 0, 0x77};
    key.combineL = 0x11223344;
    key.combineH = 0x55667788;
    key.otherModeL = 0x99AABBCC;
    key.otherModeH = 0xDDEEFF00;
    key.geometryMode = 0x13579BDF;
    // Eight hashes take 64 bytes and five words 20, which makes 84. The last four bytes stay zero
    // and are hashed too; leaving them out would change the hash.
    uint8_t bytes[88] = {};
    for (int slot = 0; slot < 8; slot++) {
        for (int b = 0; b < 8; b++) {
            // The lowest byte comes first on any host: 0x0102030405060708 is stored as 08 07 06 05
            // 04 03 02 01.
            bytes[slot * 8 + b] = uint8_t(key.tmemHashes[slot] >> (8 * b));
        }
    }
    // This order is part of the hash. The words follow the slots from byte 64, and geometryMode
    // ends at byte 83.
    const uint32_t words[5] = {key.combineL, key.combineH, key.otherModeL, key.otherModeH, key.geometryMode};
    for (int w = 0; w < 5; w++) {
        for (int b = 0; b < 4; b++) {
            bytes[64 + w * 4 + b] = uint8_t(words[w] >> (8 * b));
        }
    }
    const uint64_t expected = XXH3_64bits_withSeed(bytes, sizeof(bytes), 0);
    EXPECT_EQ(PresetLibrary::keyHash(key), expected);

    PresetLibrary library;
    // The library has no presets, yet the key is entered in matchedKeys: a search that finds
    // nothing is recorded too.
    library.matchDrawCall(key, {});
    EXPECT_EQ(library.matchedKeys.count(expected), 1u) << "the cache is keyed by that hash";
    DrawCallKey other = key;
    other.geometryMode ^= 0x80000000;
    EXPECT_NE(PresetLibrary::keyHash(other), expected);
}

TEST(DrawCallKey, SlotsFollowTheDrawCallsTiles) {
    std::vector<Tolvo::DrawCallTile> tiles(12);
    for (size_t i = 0; i < tiles.size(); i++) {
        tiles[i].textureHash = 0x100 + i;
    }
    tiles[3].usesTileCopy = 1; // a framebuffer tile copy's id
    tiles[4].textureHash = 0;
    Tolvo::DrawCall d;
    d.colorCombiner[0] = 0xA;
    d.colorCombiner[1] = 0xB;
    d.otherModeL = 0xC;
    d.otherModeH = 0xD;
    d.geometryMode = 0xE;
    // Tiles 2 to 11 are requested but there are eight slots, so tiles 2 to 9 are used. Tile 3, a
    // tile copy, and tile 4, with hash 0, leave zeros in slots 1 and 2 instead of moving 0x105
    // forward.
    d.rdpTileIndex = 2;
    d.rdpTileCount = 10;
    const DrawCallKey key = PresetLibrary::makeDrawCallKey(d, tiles);
    EXPECT_EQ(key.tmemHashes, (Hashes{0x102, 0, 0, 0x105, 0x106, 0x107, 0x108, 0x109})) << "eight slots; later tiles keep theirs";
    EXPECT_EQ(key.combineL, 0xAu);
    EXPECT_EQ(key.combineH, 0xBu);
    EXPECT_EQ(key.otherModeL, 0xCu);
    EXPECT_EQ(key.otherModeH, 0xDu);
    EXPECT_EQ(key.geometryMode, 0xEu);

    // Tiles 10 to 13 are requested and the list ends at 11, so the last two are skipped and their
    // slots stay 0.
    d.rdpTileIndex = 10;
    d.rdpTileCount = 4;
    EXPECT_EQ(PresetLibrary::makeDrawCallKey(d, tiles).tmemHashes, (Hashes{0x10A, 0x10B, 0, 0, 0, 0, 0, 0})) << "tiles past the list";
}

TEST(PresetTests, TextureSets) {
    const uint64_t H1 = 0x11, H2 = 0x22, H3 = 0x33;
    struct Case {
        Hashes preset, key;
        bool matches;
    };
    // Both directions count: an H3 that one side lacks fails, while order and repeats make no
    // difference. Equal arrays can still fail: for {0, H2} against itself, the key's H2 has to be
    // found in the preset, and the search there stops at the leading 0.
    const Case cases[] = {
        {{H1, H2}, {H2, H1}, true},
        {{H1, H2}, {H1, H2, H3}, false},
        {{H1, H2, H3}, {H1, H2}, false},
        {{H1, H1}, {H1}, true},
        {{H1}, {H1, H1}, true},
        {{}, {}, true},
        // A copy tile's slot is 0, and a list ends at its first 0.
        {{H2}, {0, H2}, false},
        {{}, {0, H2}, false},
        {{0, H2}, {0, H2}, false},
        // A 0 slot ends the preset's list too, so the key's H2 is not found in it.
        {{H1, 0, H2}, {H1, H2}, false},
    };
    for (const Case &c : cases) {
        DrawCallKey presetKey, key;
        presetKey.tmemHashes = c.preset;
        key.tmemHashes = c.key;
        key.combineL = 99; // other tests are off
        EXPECT_EQ(PresetLibrary::drawCallMatches(presetFor(presetKey, bit(DrawAttribute::Texture), ""), key), c.matches)
            << std::hex << c.preset[0] << "," << c.preset[1] << " against " << c.key[0] << "," << c.key[1] << "," << c.key[2];
    }
}

TEST(PresetTests, WordTests) {
    DrawCallKey presetKey;
    presetKey.combineL = 0x10;
    presetKey.combineH = 0x20;
    presetKey.otherModeL = 0x0F00;
    presetKey.otherModeH = 0x00F0;
    presetKey.geometryMode = 0x5;
    struct Case {
        uint64_t tests;
        uint32_t combineL, combineH, otherModeL, otherModeH, geometryMode;
        bool matches;
    };
    const uint64_t combine = bit(DrawAttribute::Combine), otherMode = bit(DrawAttribute::OtherMode),
                   geometry = bit(DrawAttribute::GeometryMode);
    // Selected tests must all pass: in the combined case with geometry mode 0x4 the combiner and
    // other-mode tests hold, and the result is still false.
    const Case cases[] = {
        // Either combiner word is enough.
        {combine, 0x10, 0x99, 0, 0, 0, true},
        {combine, 0x99, 0x20, 0, 0, 0, true},
        {combine, 0x99, 0x99, 0x0F00, 0x00F0, 5, false},
        // Only the mask's bits count (the mask below ignores bit 0 of the low other-mode word).
        {otherMode, 0, 0, 0x0F01, 0x00F0, 0, true},
        {otherMode, 0, 0, 0x0F02, 0x00F0, 0, false},
        {otherMode, 0, 0, 0x0F00, 0x00F1, 0, false},
        {geometry, 0, 0, 0, 0, 0x5, true},
        {geometry, 0, 0, 0, 0, 0x7, false},
        {combine | otherMode | geometry, 0x10, 0, 0x0F00, 0x00F0, 0x5, true},
        {combine | otherMode | geometry, 0x10, 0, 0x0F00, 0x00F0, 0x4, false},
        // Bits other than the four tests select nothing.
        {~(combine | otherMode | geometry | bit(DrawAttribute::Texture)), 1, 2, 3, 4, 5, true},
    };
    for (const Case &c : cases) {
        Tolvo::PresetDrawCall preset = presetFor(presetKey, c.tests, "");
        // With bit 0 out of the mask, 0x0F01 counts as 0x0F00 and matches. 0x0F02 differs in bit
        // 1, which the mask keeps, and fails.
        preset.mask.otherModeL = 0xFFFFFFFE;
        DrawCallKey key;
        key.combineL = c.combineL;
        key.combineH = c.combineH;
        key.otherModeL = c.otherModeL;
        key.otherModeH = c.otherModeH;
        key.geometryMode = c.geometryMode;
        // The preset has no hashes, so this one would fail the texture test; no case selects that
        // test.
        key.tmemHashes[0] = 0x1234;
        EXPECT_EQ(PresetLibrary::drawCallMatches(preset, key), c.matches)
            << std::hex << c.tests << " " << c.combineL << " " << c.combineH << " " << c.otherModeL << " " << c.otherModeH << " " << c.geometryMode;
    }
}

// The framework builds a new fixture object for each test, so no cached result or copied material
// carries over.
class PresetMatching : public ::testing::Test {
protected:
    DrawCallKey keyWithGeometry(uint32_t geometryMode) const {
        DrawCallKey key;
        key.geometryMode = geometryMode;
        key.tmemHashes[0] = 0xABC;
        return key;
    }
    PresetLibrary library;
    // These are the caller's materials, passed to each match; library.materials holds the copies
    // made from them.
    std::map<std::string, Tolvo::PresetMaterial> materials;
};

TEST_F(PresetMatching, EmptyLibraryMatchesNothingAndRecordsEachKey) {
    // Five calls use three different keys, 1, 2 and 3, and the repeats add no entry.
    for (uint32_t g : {1u, 2u, 1u, 3u, 2u}) {
        EXPECT_TRUE(library.matchDrawCall(keyWithGeometry(g), materials).empty());
    }
    EXPECT_EQ(library.matchedKeys.size(), 3u);
    EXPECT_TRUE(library.matchedMaterials.empty());
    EXPECT_TRUE(library.materials.empty());
}

TEST_F(PresetMatching, MaterialsInPresetNameOrder) {
    materials["A"] = materialWith(0.25f);
    materials["B"] = materialWith(0.75f);
    // Inserted out of order: matching walks the names.
    library.presets["b"] = presetFor({}, 0, "B");
    library.presets["a"] = presetFor({}, 0, "A");
    library.presets["c"] = presetFor({}, 0, "A");
    // No test rules this preset out, but without the material it adds no index to the result.
    library.presets["d"] = presetFor({}, 0, "no such material");
    Tolvo::PresetDrawCall disabled = presetFor({}, 0, "B");
    disabled.enabled = false;
    library.presets["e"] = disabled;
    library.presets["f"] = presetFor(keyWithGeometry(8), bit(DrawAttribute::GeometryMode), "B");

    // An all-zero mask with an existing material matches every key.
    for (uint32_t g : {1u, 2u}) {
        const std::vector<uint32_t> found = indices(library.matchDrawCall(keyWithGeometry(g), materials));
        ASSERT_EQ(found.size(), 3u) << g;
        EXPECT_EQ(library.materials[found[0]].description.roughnessFactor, 0.25f) << "a";
        EXPECT_EQ(library.materials[found[1]].description.roughnessFactor, 0.75f) << "b";
        EXPECT_EQ(found[2], found[0]) << "c names the same material";
    }
    // This key finds a, b and c again and also f, whose geometry test passes for 8 alone.
    EXPECT_EQ(indices(library.matchDrawCall(keyWithGeometry(8), materials)).size(), 4u) << "f as well";
    EXPECT_EQ(library.materials.size(), 2u) << "one copy per material";
    EXPECT_EQ(library.materialIndexByName.size(), 2u);
}

TEST_F(PresetMatching, ResultsAreCachedForTheLibrarysLifetime) {
    materials["A"] = materialWith(0.25f);
    library.presets["a"] = presetFor(keyWithGeometry(1), bit(DrawAttribute::GeometryMode), "A");
    library.presets["b"] = presetFor(keyWithGeometry(2), bit(DrawAttribute::GeometryMode), "missing");
    ASSERT_EQ(library.matchDrawCall(keyWithGeometry(1), materials).size(), 1u);
    // This empty result is stored as well, so adding the material later does not change the answer
    // for this key.
    EXPECT_TRUE(library.matchDrawCall(keyWithGeometry(2), materials).empty());

    // Later changes do not reach keys already matched.
    library.presets["a2"] = presetFor(keyWithGeometry(1), bit(DrawAttribute::GeometryMode), "A");
    library.presets["a"].enabled = false;
    materials["missing"] = materialWith(0.5f);
    materials["A"] = materialWith(1.0f);
    const std::vector<uint32_t> first = indices(library.matchDrawCall(keyWithGeometry(1), materials));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(library.materials[first[0]].description.roughnessFactor, 0.25f) << "the copy keeps its first values";
    EXPECT_TRUE(library.matchDrawCall(keyWithGeometry(2), materials).empty());
    EXPECT_EQ(library.matchedKeys.size(), 2u);

    // A new key sees them, with the copy made at first use.
    EXPECT_TRUE(library.matchDrawCall(keyWithGeometry(3), materials).empty());
    // z runs no tests and would match every key, yet keys 1 to 3 keep the results already stored.
    // Key 4 is new, and its search makes the first copy of "missing", which holds 0.5 by now.
    library.presets["z"] = presetFor({}, 0, "missing");
    const std::vector<uint32_t> later = indices(library.matchDrawCall(keyWithGeometry(4), materials));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(library.materials[later[0]].description.roughnessFactor, 0.5f);
}

TEST(DrawCallLibraryEditor, OpenSwitchesEveryTestOn) {
    Tolvo::DrawCallLibraryEditor editor;
    EXPECT_STREQ(editor.title, "Draw call library");
    EXPECT_STREQ(editor.newPresetLabel, "New preset name");
    EXPECT_STREQ(editor.deletePresetLabel, "Delete preset");
    EXPECT_FALSE(editor.opened);
    EXPECT_TRUE(editor.preset.enabled);

    DrawCallKey key;
    key.tmemHashes = {0x11, 0x22};
    key.combineL = 1;
    key.combineH = 2;
    key.otherModeL = 3;
    key.otherModeH = 4;
    key.geometryMode = 5;
    // Open stores the key in the preset and turns on every mask bit, so the preset starts as the
    // narrowest match for that draw call. The cases below show which differences still get
    // through.
    editor.open(key);
    EXPECT_TRUE(editor.opened);
    EXPECT_EQ(editor.preset.key, key);
    EXPECT_EQ(editor.preset.mask, (Tolvo::DrawCallMask{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~0ull}));

    struct Case {
        const char *change;
        void (*apply)(DrawCallKey &);
        bool matches;
    };
    const Case cases[] = {
        {"none", [](DrawCallKey &) {}, true},
        {"hash order", [](DrawCallKey &k) { std::swap(k.tmemHashes[0], k.tmemHashes[1]); }, true},
        {"one combiner word", [](DrawCallKey &k) { k.combineH = 9; }, true},
        {"both combiner words", [](DrawCallKey &k) { k.combineL = k.combineH = 9; }, false},
        {"an extra hash", [](DrawCallKey &k) { k.tmemHashes[2] = 0x33; }, false},
        {"an other-mode bit", [](DrawCallKey &k) { k.otherModeH ^= 0x80000000; }, false},
        {"a geometry-mode bit", [](DrawCallKey &k) { k.geometryMode ^= 1; }, false},
    };
    for (const Case &c : cases) {
        // The change is made to a copy, so one case does not leak into the next.
        DrawCallKey changed = key;
        c.apply(changed);
        EXPECT_EQ(PresetLibrary::drawCallMatches(editor.preset, changed), c.matches) << c.change;
    }
}

} // namespace
