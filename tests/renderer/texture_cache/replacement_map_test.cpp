/*
 * Checks which pack's file answers a texture hash, and how the pool of loaded replacement images
 * counts, keeps and drops them. The lookup tests fill the replacement map inside a recording cache
 * by hand, then query the cache with the hash of one prepared upload. The pool tests use a bare
 * map with no cache around it. In the trimming test each step starts from the references, byte
 * counts and release order left by the steps before, so its statements can't be reordered.
 */
#include "tolvo/tmem_hash.h"

#include "recording_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Tolvo;

// The position in the vector is the pack index, and a later pack beats an earlier one. The hashes
// must be those of hashVersion for a lookup by TMEM content to find them.
struct Pack {
    uint32_t hashVersion;
    std::vector<uint64_t> hashes;  // each listed as "<pack>-<hash>.dds"
};

// A 24-texel CI8 row across the TMEM halves, whose hash differs between versions 2 and 5, as
// the upload thread stores it.
struct Upload {
    // 24 one-byte texels fill three 8-byte words. Starting at word 255, byte 2040, the row ends
    // before byte 2064 and so crosses the middle of TMEM at 2048.
    TileDescriptor tile{.fmt = 2, .siz = 1, .line = 3, .tmem = 255};
    int32_t tlut = 0x8000;
    std::vector<uint8_t> tmem = std::vector<uint8_t>(4096);
    Upload() {
        for (size_t i = 0; i < tmem.size(); i++) {
            // 31 is odd, so the bytes run through all 256 values before repeating: index 8 gives
            // 255, index 9 wraps to 30.
            tmem[i] = uint8_t(i * 31 + 7);
        }
    }
    // The size 24 x 1 must agree with the one match() passes, or the key would belong to another
    // texture.
    uint64_t hash(uint32_t version) const { return hashTMEM(tmem.data(), tile, 24, 1, tlut, version); }
};

// Call once on a fresh cache: pack indices start at 0 here while the vectors are appended to, so a
// second call would give entries the wrong packIndex.
void loadPacks(TextureCache &cache, const std::vector<Pack> &packs) {
    std::lock_guard lock(cache.textureMapMutex);
    ReplacementMap &map = cache.textureMap.replacementMap;
    for (uint32_t p = 0; p < packs.size(); p++) {
        ReplacementResolvedPathMap paths;
        for (uint64_t hash : packs[p].hashes) {
            // The leading pack number lets a test read the winning pack from the first character,
            // which holds for up to ten packs.
            paths[hash] = {.packIndex = p, .hash = hash, .relativePath = std::to_string(p) + "-" + hashToString(hash) + ".dds"};
        }
        map.resolvedPaths.push_back(std::move(paths));
        map.packHashVersions.push_back(packs[p].hashVersion);
        // Each version is kept once, however many packs share it: packs of versions 5, 5 and 2
        // leave two entries.
        if (std::find(map.hashVersions.begin(), map.hashVersions.end(), packs[p].hashVersion) == map.hashVersions.end()) {
            map.hashVersions.push_back(packs[p].hashVersion);
        }
    }
    // Only the list of distinct versions is sorted, here from 5, 2 to 2, 5. packHashVersions stays
    // in pack order because it is indexed by pack.
    std::sort(map.hashVersions.begin(), map.hashVersions.end());
}

// Passes the TMEM bytes along with the key, since a pack of another version can only be found by
// hashing them again. An onlyHash of 0 sets no restriction.
std::vector<ReplacementResolvedPath> match(TextureCache &cache, const Upload &upload, uint64_t key, bool hashable,
                                           uint64_t onlyHash = 0) {
    std::vector<ReplacementResolvedPath> matches;
    std::lock_guard lock(cache.textureMapMutex);
    cache.matchReplacement(key, 24, 1, uint32_t(upload.tlut), upload.tile, upload.tmem, hashable, matches, onlyHash);
    return matches;
}

TEST(ReplacementMapLookup, NewestPackListingTheHashWins) {
    Upload upload;
    const uint64_t key = upload.hash(TMEMHashVersion);
    const uint64_t v2 = upload.hash(2);
    // Were the two hashes equal, the cases that tell versions apart would pass without proving
    // anything.
    ASSERT_NE(key, v2);
    struct Case {
        const char *name;
        std::vector<Pack> packs;
        // False means the key is no TMEM hash, so it is compared as it stands with packs of every
        // version.
        bool hashable;
        uint64_t onlyHash;
        const char *path;  // null: no match
    };
    const Case cases[] = {
        {"the later of two packs", {{5, {key}}, {5, {key}}}, true, 0, "1"},
        {"an older pack when the newer lacks it", {{5, {key}}, {5, {0x77}}}, true, 0, "0"},
        {"a version-2 pack through its own hash", {{5, {0x77}}, {2, {v2}}}, true, 0, "1"},
        {"a version-2 pack does not list the current key", {{2, {key}}}, true, 0, nullptr},
        {"the version-5 pack under a version-2 one", {{5, {key}}, {2, {0x77}}}, true, 0, "0"},
        {"a texture without TMEM hash keeps its key everywhere", {{5, {0x77}}, {2, {key}}}, false, 0, "1"},
        {"without TMEM hash the version-2 hash finds nothing", {{2, {v2}}}, false, 0, nullptr},
        {"only packs whose hash is the one asked for", {{2, {v2}}, {5, {key}}}, true, v2, "0"},
        {"the one asked for listed nowhere", {{2, {v2}}, {5, {key}}}, true, 0x1234, nullptr},
        {"no packs", {}, true, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each case, as packs loaded for one case would otherwise still answer in
        // the next.
        tolvo_test::RecordingTextureCache recording;
        loadPacks(recording.cache, c.packs);
        std::vector<ReplacementResolvedPath> matches = match(recording.cache, upload, key, c.hashable, c.onlyHash);
        if (c.path == nullptr) {
            EXPECT_TRUE(matches.empty());
            continue;
        }
        // One match even when two packs list the hash. The assertion also guards the indexing
        // below.
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].relativePath.substr(0, 1), c.path);
        // The match carries the texture's own key, whatever hash found it.
        EXPECT_EQ(matches[0].hash, key);
    }
}

TEST(ReplacementMapLookup, HasReplacementTakesTheHashUnchangedInEveryPack) {
    Upload upload;
    tolvo_test::RecordingTextureCache recording;
    loadPacks(recording.cache, {{2, {0xA}}, {5, {0xB}}, {1, {}}});
    EXPECT_TRUE(recording.cache.hasReplacement(0xA));
    EXPECT_TRUE(recording.cache.hasReplacement(0xB));
    EXPECT_FALSE(recording.cache.hasReplacement(0xC));
    // This lookup gets a bare hash and no TMEM, so it can't derive other versions; the value is
    // found only if some pack lists it.
    EXPECT_FALSE(recording.cache.hasReplacement(upload.hash(2)));
}

std::unique_ptr<Texture> image(uint64_t memorySize) {
    auto texture = std::make_unique<Texture>();
    texture->memorySize = memorySize;
    return texture;
}

// The pool without a cache: references, the order images become droppable in, and what
// trimming leaves.
TEST(ReplacementMapPool, TrimmingDropsUnreferencedImagesReleasedLongestAgo) {
    ReplacementMap map;
    // One set per pack index; the slot for pack 0 must exist before paths are inserted.
    map.requestedPaths.resize(1);
    std::vector<Texture *> images;
    for (const char *path : {"a", "b", "c"}) {
        auto texture = image(100);
        // The raw pointer is taken before ownership moves to the map. It stays valid after
        // trimming because deferred then owns the image.
        images.push_back(texture.get());
        map.requestedPaths[0].insert(path);
        map.insertLoaded(std::move(texture), 0, path, true);
    }
    // With false the image stays outside the pool's own counting, so its 1000 bytes are added by
    // hand to both totals.
    map.insertLoaded(image(1000), 0, "preload", false);
    map.poolUsed += 1000;
    map.poolCached += 1000;
    EXPECT_EQ(map.poolCached, 1300u);
    EXPECT_EQ(map.poolUsed, 1000u);

    // a is referenced twice, then released once: still in use. b is released after c was
    // inserted, so c goes before b.
    map.retainReplacement(images[0]);
    map.retainReplacement(images[0]);
    map.retainReplacement(images[1]);
    // 1000 preloaded plus 100 each for a and b: the second reference to a adds nothing.
    EXPECT_EQ(map.poolUsed, 1200u);
    map.releaseReplacement(images[0]);
    map.releaseReplacement(images[1]);
    EXPECT_EQ(map.poolUsed, 1100u);
    // Images outside the pool take no references.
    map.retainReplacement(map.findLoaded(0, "preload"));
    EXPECT_EQ(map.poolUsed, 1100u);

    std::vector<std::unique_ptr<Texture>> deferred;
    // Dropping c brings 1300 down to 1200, which fits, so trimming stops before b.
    map.poolLimit = 1250;
    map.trimPool(deferred);
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred[0].get(), images[2]);
    EXPECT_EQ(map.findLoaded(0, "c"), nullptr);
    // The path must be forgotten with the image, or a later request for it would be taken as
    // already made.
    EXPECT_EQ(map.requestedPaths[0].count("c"), 0u);

    map.poolLimit = 0;
    map.trimPool(deferred);
    ASSERT_EQ(deferred.size(), 2u);
    EXPECT_EQ(deferred[1].get(), images[1]);
    // What stays is in use or preloaded, above the limit.
    EXPECT_EQ(map.findLoaded(0, "a"), images[0]);
    EXPECT_NE(map.findLoaded(0, "preload"), nullptr);
    EXPECT_EQ(map.poolCached, 1100u);
    EXPECT_EQ(map.poolUsed, 1100u);

    map.releaseReplacement(images[0]);
    map.trimPool(deferred);
    // The last reference to a is gone, so it follows c and b; the preloaded image still stays.
    EXPECT_EQ(deferred.size(), 3u);
    EXPECT_EQ(map.poolCached, 1000u);
    EXPECT_EQ(map.poolUsed, 1000u);

    map.clear(deferred);
    // Unlike trimming, clearing hands over the preloaded image too.
    EXPECT_EQ(deferred.size(), 4u);
    EXPECT_TRUE(map.loadedTextures.empty());
    EXPECT_TRUE(map.requestedPaths.empty());
    EXPECT_EQ(map.poolCached, 0u);
}

// Keys tell files apart by pack and by path, never only by their concatenation.
TEST(ReplacementMapPool, KeysOfPackAndPath) {
    EXPECT_NE(replacementKey(0, "a.dds"), replacementKey(1, "a.dds"));
    EXPECT_NE(replacementKey(0, "a.dds"), replacementKey(0, "A.dds"));
    EXPECT_NE(replacementKey(0x61, ""), replacementKey(0, "a"));
}

} // namespace
