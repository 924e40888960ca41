/*
 * Exercises TextureMap with textures that carry only sizes, which needs no device: eviction by
 * age, reuse of freed slots, replacement of one texture by another, and what a lookup reports.
 * Frames are plain numbers passed in by the caller, so a test can play add, use and evict in
 * whatever frames it needs and then check both the returned flag and the list of evicted hashes.
 */
#include "tolvo/texture_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Tolvo::Texture;
using Tolvo::TextureMap;

std::unique_ptr<Texture> texture(uint32_t width, uint32_t height, uint32_t mipmaps = 1) {
    auto t = std::make_unique<Texture>();
    t->width = width;
    t->height = height;
    t->mipmaps = mipmaps;
    return t;
}

constexpr uint64_t F = 1000;

// A texture goes once the time since its last use reaches the length of its use so far, held
// between 8 and 128 frames. Used from F to F + 20 it goes 20 frames later, at F + 40; a use of 3
// frames is raised to 8 (F + 11) and one of 200 is cut to 128 (F + 328).
TEST(TextureMapEviction, ThresholdFollowsTheSpanOfUse) {
    struct Case {
        const char *name;
        uint64_t firstUse, lastUse;  // looked up in every frame between, none when firstUse > lastUse
        uint64_t keptAt, evictedAt;
    };
    const Case cases[] = {
        {"never looked up", 1, 0, F + 7, F + 8},
        {"used F to F + 200", F, F + 200, F + 327, F + 328},
        {"used F to F + 20", F, F + 20, F + 39, F + 40},
        {"used F to F + 3", F, F + 3, F + 10, F + 11},
    };
    for (const Case &c : cases) {
        TextureMap map;
        map.add(0xA, F, texture(8, 8));
        TextureMap::Use use;
        for (uint64_t frame = c.firstUse; frame <= c.lastUse; frame++) {
            ASSERT_TRUE(map.use(0xA, frame, use));
        }
        std::vector<uint64_t> evicted;
        EXPECT_FALSE(map.evict(c.keptAt, evicted)) << c.name;
        EXPECT_TRUE(evicted.empty()) << c.name;
        EXPECT_TRUE(map.evict(c.evictedAt, evicted)) << c.name;
        EXPECT_EQ(evicted, std::vector<uint64_t>{0xA}) << c.name;
        EXPECT_FALSE(map.use(0xA, c.evictedAt, use)) << c.name;
        // Evicted textures leave the lookup but stay owned in evictedTextures.
        EXPECT_EQ(map.evictedTextures.size(), 1u) << c.name;
    }
}

TEST(TextureMapEviction, NothingGoesWhenEveryTextureWasUsedThisFrame) {
    TextureMap map;
    TextureMap::Use use;
    for (uint64_t hash = 1; hash <= 4; hash++) map.add(hash, F, texture(4, 4));
    for (uint64_t hash = 1; hash <= 4; hash++) map.use(hash, F + 500, use);
    // The leftover entry shows that evict clears the list even when it evicts nothing.
    std::vector<uint64_t> evicted = {99};
    EXPECT_FALSE(map.evict(F + 500, evicted));
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(map.hashToIndex.size(), 4u);
}

TEST(TextureMapEviction, StaleTexturesBehindRecentOnesAllGo) {
    TextureMap map;
    TextureMap::Use use;
    map.add(1, F, texture(4, 4));
    map.add(2, F, texture(4, 4));
    map.add(3, F, texture(4, 4));
    map.use(2, F + 30, use);  // used recently: stays
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(F + 30, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{1, 3}));
    EXPECT_TRUE(map.use(2, F + 31, use));
}

TEST(TextureMapSlots, TheNextAddTakesTheMostRecentlyFreedSlot) {
    TextureMap map;
    TextureMap::Use use;
    for (uint64_t hash = 1; hash <= 3; hash++) map.add(hash, F, texture(4, 4));
    // These uses carry both textures past F + 8. Hash 1 then goes at F + 13, 8 frames after its
    // use, while hash 3 remains in slot 2. Slots 1 and 0 are thus freed in that order, and the
    // adds take 0, 1 and a new slot 3.
    map.use(1, F + 5, use);
    map.use(3, F + 8, use);
    std::vector<uint64_t> evicted;
    map.evict(F + 8, evicted);  // slot 1 (hash 2)
    ASSERT_EQ(evicted, std::vector<uint64_t>{2});
    map.evict(F + 13, evicted);  // slot 0 (hash 1)
    ASSERT_EQ(evicted, std::vector<uint64_t>{1});
    map.add(10, F + 17, texture(4, 4));
    map.add(11, F + 17, texture(4, 4));
    map.add(12, F + 17, texture(4, 4));
    uint32_t slots[3];
    for (uint64_t hash = 10; hash <= 12; hash++) {
        ASSERT_TRUE(map.use(hash, F + 18, use));
        slots[hash - 10] = use.index;
    }
    EXPECT_EQ(slots[0], 0u);
    EXPECT_EQ(slots[1], 1u);
    EXPECT_EQ(slots[2], 3u);
    EXPECT_EQ(map.textures.size(), 4u);
}

TEST(TextureMapUse, ReportsTheReplacementOnlyWhileReplacementsAreEnabled) {
    TextureMap map;
    map.add(7, F, texture(32, 16));
    auto replacement = texture(128, 32, 6);
    const uint32_t versionBefore = map.version;
    // The map is given the bare pointer, so the test keeps ownership of the replacement.
    map.replace(7, replacement.get(), true, false);
    EXPECT_EQ(map.version, versionBefore + 1);

    TextureMap::Use use;
    ASSERT_TRUE(map.use(7, F, use));
    EXPECT_TRUE(use.replaced);
    // Replacement size over original size: 128 / 32 across and 32 / 16 down.
    EXPECT_FLOAT_EQ(use.scale.x, 4.0f);
    EXPECT_FLOAT_EQ(use.scale.y, 2.0f);
    EXPECT_FLOAT_EQ(use.dimensions.width, 128.0f);
    EXPECT_FLOAT_EQ(use.dimensions.mipmaps, 6.0f);
    EXPECT_TRUE(use.hasMipmaps);
    EXPECT_TRUE(use.shiftHalf);

    map.replacementsEnabled = false;
    ASSERT_TRUE(map.use(7, F, use));
    EXPECT_FALSE(use.replaced);
    EXPECT_FLOAT_EQ(use.scale.x, 1.0f);
    EXPECT_FLOAT_EQ(use.scale.y, 1.0f);
    EXPECT_FLOAT_EQ(use.dimensions.width, 32.0f);
    EXPECT_FLOAT_EQ(use.dimensions.height, 16.0f);
    EXPECT_FLOAT_EQ(use.dimensions.mipmaps, 1.0f);
    EXPECT_FALSE(use.hasMipmaps);
    EXPECT_FALSE(use.shiftHalf);

    // The same replacement again changes only the shift.
    map.replacementsEnabled = true;
    map.replace(7, replacement.get(), false, false);
    EXPECT_EQ(map.version, versionBefore + 1);
    ASSERT_TRUE(map.use(7, F, use));
    EXPECT_FALSE(use.shiftHalf);
    // A hash that is not live is ignored.
    map.replace(8, replacement.get(), true, false);
    EXPECT_EQ(map.version, versionBefore + 1);
}

TEST(TextureMapUse, AnOlderFrameKeepsTheLaterLastUse) {
    TextureMap map;
    TextureMap::Use use;
    map.add(5, F, texture(4, 4));
    map.use(5, F + 100, use);
    // Had this moved the last use back to F + 3, the texture would go at F + 11, long before the
    // frames checked below.
    map.use(5, F + 3, use);
    std::vector<uint64_t> evicted;
    // Used over 100 frames: kept until 100 frames after F + 100.
    EXPECT_FALSE(map.evict(F + 199, evicted));
    EXPECT_TRUE(map.evict(F + 200, evicted));
}

TEST(TextureMapUse, AMissReportsSlotZeroAndNoScale) {
    TextureMap map;
    TextureMap::Use use;
    // Filled with leftovers to show that a miss resets them. Slot 0 is also a real slot, so the
    // returned flag is what tells a miss.
    use.index = 9;
    use.scale = {3.0f, 3.0f};
    use.shiftHalf = true;
    EXPECT_FALSE(map.use(1, F, use));
    EXPECT_EQ(use.index, 0u);
    EXPECT_FLOAT_EQ(use.scale.x, 1.0f);
    EXPECT_FALSE(use.shiftHalf);
}

} // namespace
