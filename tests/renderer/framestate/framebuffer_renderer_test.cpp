/*
 * Runs a FramebufferRenderer on a recording test device and checks what it created, uploaded,
 * bound and recorded, next to plain checks of the colour and depth conversions and of the tile set
 * key's hash. A typical renderer test prepares the dummy targets, fills the texture snapshot or
 * the draw calls, submits and records a frame, then reads the recorded commands and descriptor
 * writes. The command list and the write lists keep growing over the frames, so a test that looks
 * at one frame notes their size first. Texture state is tracked at two levels: mapVersion tells
 * whether anything changed at all, and versions tells which index did. Both ways of binding
 * textures are covered: one large set with descriptor indexing, and small shared tile sets plus a
 * TMEM buffer without it.
 */
#include "framebuffer_renderer_fixture.h"

#include "tolvo/color_conversion.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/render_target.h"

#include <cstring>
#include <unordered_set>

namespace tolvo_test {
namespace {

using Tolvo::FramebufferRenderer;
using test_support::RecordedCommand;
using test_support::RecordedDescriptorWrite;

// ---- Colour and depth conversions ----------------------------------------------------------

TEST(ColorConversion, ByteAndFiveBitColours) {
    // One input and its four channels in the order red, green, blue, alpha. A 32-bit colour has
    // red in its top byte and alpha in its lowest, so 0xFF804000 gives 255, 128, 64 and 0 over
    // 255. A 16-bit colour uses the low half of color and has its one alpha bit in bit 0.
    struct Case {
        uint32_t color;
        bool is5551;
        std::array<float, 4> expected;
    };
    // The last two rows show the widening with inexact values: in 0x0842 each colour field is 1
    // and becomes 1 << 3 | 1 >> 2 = 8, while in 0x8421 each is 16 and becomes 128 | 4 = 132. The
    // rows with a full field of 31 give 248 | 7 = 255, so full intensity reaches exactly 1.
    const Case cases[] = {
        {0xFF804000, false, {1.0f, 128 / 255.0f, 64 / 255.0f, 0.0f}},
        {0x000000FF, false, {0.0f, 0.0f, 0.0f, 1.0f}},
        // Bits 11-15 red, 6-10 green, 1-5 blue, widened as (x << 3) | (x >> 2).
        {0xF800, true, {1.0f, 0.0f, 0.0f, 0.0f}},
        {0x07C0, true, {0.0f, 1.0f, 0.0f, 0.0f}},
        {0x003E, true, {0.0f, 0.0f, 1.0f, 0.0f}},
        {0x0001, true, {0.0f, 0.0f, 0.0f, 1.0f}},
        {0x0842, true, {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 0.0f}},
        {0x8421, true, {132 / 255.0f, 132 / 255.0f, 132 / 255.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        const std::array<float, 4> value = c.is5551 ? Tolvo::rgba5551ToFloat4(uint16_t(c.color)) : Tolvo::rgba8ToFloat4(c.color);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(value[i], c.expected[i]) << std::hex << c.color << " channel " << i;
        }
    }
}

TEST(ColorConversion, CompressedDepthOfEveryExponent) {
    // (mantissa << (6 - e)) - (0x40000 >> e) + 0x40000 over 262143, at mantissa 0 and 0x7FF.
    const uint32_t atZero[8] = {0, 131072, 196608, 229376, 245760, 253952, 258048, 260096};
    // Exponent 7 takes the mantissa unshifted, like exponent 6, since 6 - e would be negative
    // there: 260096 + 2047 = 262143. Each entry lies just below the next entry of atZero, for
    // example 131008 before 131072, so the depth still rises where the exponent changes.
    const uint32_t atFull[8] = {131008, 196576, 229360, 245752, 253948, 258046, 260095, 262143};
    for (uint32_t e = 0; e < 8; e++) {
        EXPECT_FLOAT_EQ(Tolvo::depth16ToFloat(uint16_t(e << 13)), float(atZero[e]) / 262143.0f) << e;
        // The exponent sits in bits 13-15 and the mantissa in bits 2-12, hence the shift by 2 for
        // the full mantissa 0x7FF.
        EXPECT_FLOAT_EQ(Tolvo::depth16ToFloat(uint16_t(e << 13 | 0x7FF << 2)), float(atFull[e]) / 262143.0f) << e;
    }
    // Increasing over the whole range, from 0 to exactly 1; the two low bits are not depth.
    float previous = -1.0f;
    // Stepping by 4 visits each exponent and mantissa pair once. Starting previous at -1 lets the
    // first depth, 0, pass the strict comparison.
    for (uint32_t word = 0; word < 0x10000; word += 4) {
        const float depth = Tolvo::depth16ToFloat(uint16_t(word));
        EXPECT_GT(depth, previous) << std::hex << word;
        EXPECT_EQ(depth, Tolvo::depth16ToFloat(uint16_t(word | 3)));
        previous = depth;
    }
    EXPECT_EQ(Tolvo::depth16ToFloat(0xFFFC), 1.0f);
}

// ---- Set-up and resources -------------------------------------------------------------------

TEST_F(FramebufferRendererTest, DummiesAreFourByFourAndOnlyTheyComeBackAfterAMultisamplingChange) {
    // The argument chooses descriptor indexing. Without it the renderer also needs a tile dummy to
    // fill unused texture slots, which is why three textures are expected at the end of the list.
    makeRenderer(false);
    frame();
    ASSERT_NE(renderer->colorDummy, nullptr);
    std::vector<std::string> names(device.textureNames.end() - 3, device.textureNames.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Framebuffer Renderer Color Dummy", "Framebuffer Renderer Depth Dummy",
                                               "Framebuffer Renderer Tile Dummy"}));
    const size_t textures = device.textures.size(), buffers = device.buffers.size(), sets = device.descriptorSets.size();
    // The descriptions are copied, because later frames add entries to device.textures and
    // references into it could be left dangling. Counting back from the end gives colour at -3,
    // depth at -2 and the tile dummy at -1.
    const drenn::RenderTextureDesc color = device.textures[textures - 3], depth = device.textures[textures - 2];
    EXPECT_EQ(color.width, 4u);
    EXPECT_EQ(color.height, 4u);
    EXPECT_EQ(color.format, Tolvo::RenderTarget::colorBufferFormat(false));
    EXPECT_EQ(color.flags, drenn::RenderTextureFlag::RENDER_TARGET);
    EXPECT_EQ(depth.format, drenn::RenderFormat::D32_FLOAT);
    EXPECT_EQ(depth.flags, drenn::RenderTextureFlag::DEPTH_TARGET);
    EXPECT_EQ(color.multisampling.sampleCount, 1u);

    // Another frame makes nothing; after the release the next frame makes the two dummies alone.
    frame();
    EXPECT_EQ(device.textures.size(), textures);
    renderer->releaseDummyTargets();
    EXPECT_EQ(renderer->colorDummy, nullptr);
    renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 4});
    // Commands from here on belong to the frame after the release. Without this start the barriers
    // of the first pair of dummies would lie in the searched range too.
    const size_t start = list().commands.size();
    submitAndRecord();
    // Two new textures and not three: the tile dummy is not a render target, so a change of the
    // sample count leaves it in place.
    ASSERT_EQ(device.textures.size(), textures + 2);
    EXPECT_EQ(device.textures[textures].multisampling.sampleCount, 4u);
    EXPECT_EQ(device.textures[textures + 1].multisampling.sampleCount, 4u);
    EXPECT_EQ(device.textures[textures].width, 4u);
    EXPECT_EQ(device.buffers.size(), buffers);
    EXPECT_EQ(device.descriptorSets.size(), sets);
    // The new dummies move to their shader-readable layouts once.
    size_t dummyBarriers = 0;
    for (size_t i = start; i < list().commands.size(); i++) {
        const RecordedCommand &command = list().commands[i];
        for (const drenn::RenderTextureBarrier &barrier : command.textureBarriers) {
            // Each comparison adds 0 or 1. With one barrier for colour and one for depth the sum
            // is 2; a repeated transition of either would raise it.
            dummyBarriers += barrier.texture == renderer->colorDummy.get() || barrier.texture == renderer->depthDummy.get();
        }
    }
    EXPECT_EQ(dummyBarriers, 2u);
}

// The frame parameters as the uploader copied them.
Tolvo::FrameParams uploadedFrameParams(const Tolvo::FramebufferRenderer &renderer) {
    // Reads the CPU side of the buffer pair, so a frame must have been submitted before the call.
    // The cast relies on the test device creating its buffers as RecordingBuffer, and memcpy
    // rebuilds the struct without reading it through a byte pointer of another type.
    Tolvo::FrameParams params;
    const auto *buffer = static_cast<const test_support::RecordingBuffer *>(renderer.frameParamsBuffer.uploadBuffer.get());
    std::memcpy(&params, buffer->bytes.data(), sizeof(params));
    return params;
}

// The frame count moves with nextFrame() and not with a submitted frame. Three frames are
// submitted before that call and still show 0; the one after it shows 1. Interpolated frames of
// one workload therefore share their count.
TEST_F(FramebufferRendererTest, FrameCountGrowsPerWorkloadNotPerInterpolatedFrame) {
    makeRenderer(false);
    // The mask 0x1FF has nine bits set and is expected as 0xFF in the uploaded parameters, so the
    // ninth bit must not get through to the shader.
    renderer->prepareDummyTargets(&worker, 0x1FF, 0.25f, true, {.sampleCount = 1});
    submitAndRecord();
    Tolvo::FrameParams params = uploadedFrameParams(*renderer);
    EXPECT_EQ(params.frameCount, 0u);
    EXPECT_EQ(params.viewUbershaders, 0xFFu);
    EXPECT_EQ(params.ditherNoiseStrength, 0.25f);
    EXPECT_EQ(params.scaleLOD, 1u);
    // Two interpolated frames of one workload, then the workload is done.
    frame();
    frame();
    EXPECT_EQ(uploadedFrameParams(*renderer).frameCount, 0u);
    renderer->nextFrame();
    frame();
    EXPECT_EQ(uploadedFrameParams(*renderer).frameCount, 1u);
}

TEST_F(FramebufferRendererTest, WithDescriptorIndexingNoTileSetsOrTMEMBlocksExist) {
    makeRenderer(true);
    EXPECT_FALSE(renderer->noDescriptorIndexing);
    addTexture(0x11, false, std::vector<uint8_t>(64, 7));
    renderer->takeTextureCacheSnapshot(*cache);
    renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
    workload.gpuTiles.resize(1);
    addDrawCommand(0, 1);
    // Two frames, so that neither the first one nor a repeated one with a texture and a draw
    // creates anything for the tile set path.
    for (int i = 0; i < 2; i++) {
        submitAndRecord();
    }
    EXPECT_TRUE(renderer->tileSets.empty());
    EXPECT_TRUE(renderer->tmemStaging.bytes.empty());
    EXPECT_EQ(renderer->tmemSet, nullptr);
    EXPECT_EQ(renderer->tileDummy, nullptr);
    EXPECT_NE(renderer->textureSet, nullptr);
}

// ---- Uploads and descriptors ------------------------------------------------------------------

class BoundlessTextureSetTest : public FramebufferRendererTest {
protected:
    void SetUp() override {
        makeRenderer(true);
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
    }

    // A frame whose snapshot holds count entries of one version, textures[i] set where given.
    void snapshot(uint32_t count, uint32_t mapVersion) {
        // The renderer's snapshot fields are written directly, without a cache. The three arrays
        // must have the same length as textureCount, since one index addresses all of them, and a
        // null texture stands for an entry without an image.
        renderer->versions.assign(count, 1);
        renderer->textures.assign(count, nullptr);
        renderer->replacements.assign(count, nullptr);
        renderer->textureCount = count;
        renderer->mapVersion = mapVersion;
    }

    // Looks the set up anew on each call, because the renderer replaces its texture set when that
    // becomes too small. A reference kept across such a frame would still point to the old set.
    test_support::RecordingDescriptorSet &textureSet() { return recorded(*renderer->textureSet); }
};

TEST_F(BoundlessTextureSetTest, SetSizeGrowsByHalfAndIsCappedAtTheLargestSet) {
    struct Step {
        uint32_t textureCount;
        uint32_t setSize;
        bool replaced;
    };
    // Made at 100 for (3 * 100 + 3) / 2; replaced once 101 entries would not fit; never past 8192,
    // and a full set is not made again every frame.
    const Step steps[] = {{100, 151, true}, {150, 151, false}, {151, 228, true}, {6000, 8192, true}, {9000, 8192, false}, {9001, 8192, false}};
    for (const Step &step : steps) {
        // Taken as a bare address before the frame, just to see whether the frame swapped the set
        // object.
        const void *before = renderer->textureSet.get();
        snapshot(step.textureCount, 1);
        submitAndRecord();
        EXPECT_EQ(textureSet().boundlessRangeSize, step.setSize) << step.textureCount;
        EXPECT_EQ(renderer->textureSet.get() != before, step.replaced) << step.textureCount;
    }
    // Entries past the set's end get no descriptor.
    snapshot(9001, 2);
    Tolvo::Texture texture;
    texture.tmem = device.createTexture({});
    // 8191 is the last place of the full set and 9000 lies past it. Both get a texture, so the
    // single extra write shows that the bound is applied for each index, not by skipping the whole
    // update.
    renderer->textures[8191] = &texture;
    renderer->textures[9000] = &texture;
    const size_t writes = textureSet().writes.size();
    submitAndRecord();
    ASSERT_EQ(textureSet().writes.size(), writes + 1);
    EXPECT_EQ(textureSet().writes.back().index, renderer->textureSet->gTextures + 8191);
}

TEST_F(BoundlessTextureSetTest, OnlyChangedIndicesAreRewrittenAndAReplacementSwitchRebindsAll) {
    // The three textures cover the choice of image for an index: a replacement's image while
    // replacements are enabled, otherwise the decoded image, and the raw TMEM image when nothing
    // was decoded.
    Tolvo::Texture tmemOnly, decoded, replacement;
    tmemOnly.tmem = device.createTexture({});
    decoded.tmem = device.createTexture({});
    decoded.texture = device.createTexture({});
    replacement.texture = device.createTexture({});
    snapshot(3, 5);
    // Indices 1 and 2 share the same decoded texture and differ just in the replacement, so a
    // different image at index 2 can come from nothing else.
    renderer->textures = {&tmemOnly, &decoded, &decoded};
    renderer->replacements = {nullptr, nullptr, &replacement};
    renderer->replacementsEnabled = true;
    submitAndRecord();
    const uint32_t base = renderer->textureSet->gTextures;
    using Writes = std::vector<std::pair<uint32_t, const void *>>;
    EXPECT_EQ(textureWrites(textureSet()),
              (Writes{{base, tmemOnly.tmem.get()}, {base + 1, decoded.texture.get()}, {base + 2, replacement.texture.get()}}));

    // The same map version: nothing is written.
    size_t writes = textureSet().writes.size();
    submitAndRecord();
    EXPECT_EQ(textureSet().writes.size(), writes);
    // One index changes version.
    renderer->versions[1] = 2;
    renderer->mapVersion = 6;
    submitAndRecord();
    ASSERT_EQ(textureSet().writes.size(), writes + 1);
    EXPECT_EQ(textureSet().writes.back().index, base + 1);
    // Replacements switched off alone, the map unchanged: every index again, the replaced one
    // now with its own image.
    writes = textureSet().writes.size();
    // The switch changes which image belongs to an index without touching a version, so the
    // versions can't reveal it. The renderer has to treat the switch itself as a reason to bind
    // all three indices again, or index 2 would keep showing the replacement.
    renderer->replacementsEnabled = false;
    submitAndRecord();
    const Writes all = textureWrites(textureSet());
    EXPECT_EQ(Writes(all.end() - 3, all.end()),
              (Writes{{base, tmemOnly.tmem.get()}, {base + 1, decoded.texture.get()}, {base + 2, decoded.texture.get()}}));
    EXPECT_EQ(textureSet().writes.size(), writes + 3);
}

TEST_F(BoundlessTextureSetTest, RasterMainSetReadsTheFrameBuffers) {
    snapshot(0, 0);
    // The draw data buffers have to exist before the frame, because the main set binds them. The
    // upload goes through the renderer's own uploader and is waited for before the frame is
    // submitted.
    workload.uploadDrawData(&worker, renderer->uploader.get());
    renderer->uploader->wait();
    submitAndRecord();
    const Tolvo::RasterMainDescriptorSet &main = *renderer->rasterMainSet;
    const test_support::RecordingDescriptorSet &set = recorded(main);
    struct Slot {
        uint32_t index;
        const drenn::RenderBuffer *buffer;
        uint32_t stride;
    };
    // The frame parameters are expected with stride 0 and are checked by their size of 16 bytes
    // below. The other buffers are arrays of structures, so their stride must match the size of
    // one element, or the shader would read later elements from wrong offsets.
    const Slot slots[] = {
        {main.FrParams, renderer->frameParamsBuffer.buffer.get(), 0},
        {main.instanceRDPParams, workload.drawDataBuffers[13].buffer.get(), 160},
        {main.RDPTiles, workload.drawDataBuffers[17].buffer.get(), 64},
        {main.GPUTiles, workload.drawDataBuffers[18].buffer.get(), 64},
        {main.instanceRenderIndices, renderer->renderIndicesBuffer.buffer.get(), 20},
        {main.DynamicRenderParams, workload.drawDataBuffers[16].buffer.get(), 20},
    };
    for (const Slot &slot : slots) {
        // last() finds the latest write to a slot and gives null when there was none, hence the
        // null check before the fields are read.
        const RecordedDescriptorWrite *write = set.last(slot.index, RecordedDescriptorWrite::Buffer);
        ASSERT_NE(write, nullptr) << slot.index;
        EXPECT_EQ(write->object, slot.buffer) << slot.index;
        EXPECT_EQ(write->structureStride, slot.stride) << slot.index;
    }
    EXPECT_NE(renderer->frameParamsBuffer.buffer, nullptr);
    EXPECT_EQ(set.last(main.FrParams, RecordedDescriptorWrite::Buffer)->bufferSize, 16u);
}

TEST_F(BoundlessTextureSetTest, ExtraBindingsAreBoundAndTheirIndicesRebindFromTheMapLater) {
    Tolvo::Texture mapped;
    mapped.tmem = device.createTexture({});
    snapshot(2, 1);
    renderer->textures = {&mapped, &mapped};
    submitAndRecord();
    auto copy = device.createTexture({});
    // The binding names its index directly and doesn't go through the map. The map version stays
    // at 1 in this frame, so the write to index 1 can come from the extra binding alone.
    renderer->extraTextureBindings.push_back({copy.get(), 1, nullptr});
    renderer->mapVersion = 1;
    submitAndRecord();
    const uint32_t base = renderer->textureSet->gTextures;
    EXPECT_EQ(textureWrites(textureSet()).back(), std::make_pair(base + 1, static_cast<const void *>(copy.get())));
    // Version 0 differs from the map's version 1, which marks the index as no longer holding the
    // map's texture. If the bound version stayed at 1, the next comparison would find nothing to
    // do and the set would keep pointing to the tile copy.
    EXPECT_EQ(renderer->boundVersions[1], 0u);
    // The next frame has no tile copy and no map change: index 1 returns to the map's texture.
    renderer->extraTextureBindings.clear();
    // The map version rises to 2 so that the indices are compared again, while versions[1] stays
    // at 1. It is the zeroed bound version that makes index 1 count as changed.
    renderer->mapVersion = 2;
    submitAndRecord();
    EXPECT_EQ(textureWrites(textureSet()).back(), std::make_pair(base + 1, static_cast<const void *>(mapped.tmem.get())));
}

// A draw-call tile sampling a texture of the cache.
Tolvo::DrawCallTile cachedTile(uint64_t hash, bool exceedsTMEM = false) {
    // The result is marked valid, without which the upload step skips the tile. For a tile that
    // uses a tile copy, the hash field carries the copy's identifier instead of a cache hash.
    Tolvo::DrawCallTile tile;
    tile.valid = 1;
    tile.textureHash = hash;
    tile.exceedsTMEM = exceedsTMEM;
    return tile;
}

TEST_F(FramebufferRendererTest, TexturedTilesTakeTheCacheEntryAndAMissWritesDefaults) {
    makeRenderer(false);
    addTexture(0xA, false);
    addTexture(0xB, false);
    Tolvo::Texture wide;
    wide.width = 64;
    wide.height = 32;
    wide.mipmaps = 3;
    cache->textureMap.replace(0xB, &wide, true, false);
    renderer->takeTextureCacheSnapshot(*cache);
    // A replaced tile, a tile that overflows TMEM, a miss after them, and one without texture.
    std::vector<Tolvo::DrawCallTile> tiles = {cachedTile(0xB, true), cachedTile(0xA, true), cachedTile(0xDEAD), cachedTile(0xA)};
    tiles[3].valid = 0;
    std::vector<Tolvo::GPUTile> gpuTiles(4);
    // Known values are placed in every record first. They show which flag bits are kept, and that
    // the tile made invalid above leaves its record as it was.
    for (Tolvo::GPUTile &g : gpuTiles) {
        g.flags = 0xFFFFFFFF;
        g.textureIndex = 77;
    }
    Tolvo::FramebufferManager manager;
    renderer->addTextureUploads(tiles.data(), tiles.size(), gpuTiles.data(), manager, *cache, 3);

    struct Expected {
        uint32_t index;
        float scale[2];
        float dimensions[3];
        uint32_t lowFlags;
    };
    // The replacement is 64 by 32 against the original's 32 by 16, so both scales are 2. Its flags
    // 0x32 are bits 1, 4 and 5. The second tile keeps its original image, so its scale is 1 and
    // the overflow bit 3 gives 0x08.
    const Expected expected[] = {
        // replaced << 1, no overflow bit when replaced, mipmaps << 4, shiftHalf << 5.
        {1, {2.0f, 2.0f}, {64, 32, 3}, 0x32},
        {0, {1.0f, 1.0f}, {32, 16, 1}, 0x08},
        // Not in the cache: index 0, unit scale, no dimensions, nothing replaced.
        {0, {1.0f, 1.0f}, {0, 0, 0}, 0x00},
    };
    for (size_t i = 0; i < 3; i++) {
        const Tolvo::GPUTile &g = gpuTiles[i];
        EXPECT_EQ(g.textureIndex, expected[i].index) << i;
        EXPECT_EQ(g.tcScale[0], expected[i].scale[0]) << i;
        EXPECT_EQ(g.ulScale[1], expected[i].scale[1]) << i;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(g.textureDimensions[k], expected[i].dimensions[k]) << i << " " << k;
        }
        // Only the low six bits are rewritten; the rest must keep what the record held before,
        // here all ones.
        EXPECT_EQ(g.flags, 0xFFFFFFC0u | expected[i].lowFlags) << i;
        EXPECT_EQ(g.texelShift[0], 0);
        EXPECT_EQ(g.texelMask[1], -1);
    }
    EXPECT_EQ(gpuTiles[3].textureIndex, 77u);
    EXPECT_EQ(gpuTiles[3].flags, 0xFFFFFFFFu);
    EXPECT_TRUE(renderer->extraTextureBindings.empty());
    // The lookups stamp the cache's use frame.
    EXPECT_EQ(cache->textureMap.useList.front().lastUse, 3u);
}

TEST_F(FramebufferRendererTest, TileCopiesTakeExtraIndicesFreeOnesFirst) {
    makeRenderer(true);
    addTexture(0xA, false);
    addTexture(0xB, false);
    renderer->takeTextureCacheSnapshot(*cache);
    // Index 1 is declared free by hand. After two cached textures the count is 2, so a first copy
    // takes index 1, and a second finds no free index and takes 2, which raises the count to 3.
    renderer->freeIndices = {1};
    // A 64x32 region of a 16-bit framebuffer copied at scale 2.
    Tolvo::FramebufferManager manager;
    manager.get(0x100000, 2, 320, 240);
    Tolvo::TileCopyKey key;
    key.address = 0x100000;
    key.siz = 2;
    key.right = 64;
    key.bottom = 32;
    Tolvo::RenderTargetManager targets;
    std::unordered_set<Tolvo::RenderTarget *> resized;
    // Runs the copy operation at scale 2 in both directions, so the region of 64 by 32 becomes 128
    // by 64 target pixels. This has to happen before the tiles are added, since they look the
    // finished copy up by its identifier, 5.
    manager.processOperations(&worker, {Tolvo::FramebufferManager::makeTileCopy(5, key)}, {2.0f, 2.0f}, targets, resized);
    const Tolvo::TileCopy *copy = manager.findTileCopy(5);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->texture, nullptr);

    Tolvo::DrawCallTile tile = cachedTile(5);
    tile.usesTileCopy = 1;
    tile.tileCopyWidth = 32;
    tile.tileCopyHeight = 16;
    Tolvo::DrawCallTile paletted = tile;
    // The same copy read through a palette. The tile still gets its own index and binding, and its
    // flags differ in bit 0.
    paletted.tlut = 0x8000;
    std::vector<Tolvo::DrawCallTile> tiles = {tile, paletted};
    std::vector<Tolvo::GPUTile> gpuTiles(2);
    gpuTiles[0].flags = gpuTiles[1].flags = 0xFFFFFFE0;
    renderer->addTextureUploads(tiles.data(), tiles.size(), gpuTiles.data(), manager, *cache, 1);
    // The free index first, then one past the map's entries.
    EXPECT_EQ(gpuTiles[0].textureIndex, 1u);
    EXPECT_EQ(gpuTiles[1].textureIndex, 2u);
    EXPECT_EQ(renderer->textureCount, 3u);
    for (const Tolvo::GPUTile &g : gpuTiles) {
        // The copy is 128x64 target pixels against a 32x16 tile.
        EXPECT_EQ(g.tcScale[0], 4.0f);
        EXPECT_EQ(g.ulScale[1], 4.0f);
        EXPECT_EQ(g.textureDimensions[0], float(copy->textureWidth));
        EXPECT_EQ(g.textureDimensions[2], 1.0f);
        EXPECT_EQ(g.texelMask[0], -1);
    }
    // The bits above the low five stay as they were set. The plain tile adds 7 and the paletted
    // one 6, so bit 0 is set just for the copy that is read without a palette.
    EXPECT_EQ(gpuTiles[0].flags, 0xFFFFFFE7u);
    EXPECT_EQ(gpuTiles[1].flags, 0xFFFFFFE6u);
    ASSERT_EQ(renderer->extraTextureBindings.size(), 2u);
    EXPECT_EQ(renderer->extraTextureBindings[1].texture, copy->texture.get());
    EXPECT_EQ(renderer->extraTextureBindings[1].textureIndex, 2u);
    // Both tiles read the same copy, yet each adds its own barrier entry next to its own binding.
    ASSERT_EQ(renderer->textureBarriers.size(), 2u);
    EXPECT_EQ(renderer->textureBarriers[0].layout, drenn::RenderTextureLayout::SHADER_READ);

    // With the texture set full, a further copy has no slot: it reads index 0 and binds nothing.
    renderer->textureCount = Tolvo::FramebufferRenderer::MaxBoundTextures;
    renderer->addTextureUploads(tiles.data(), 1, gpuTiles.data(), manager, *cache, 1);
    EXPECT_EQ(gpuTiles[0].textureIndex, 0u);
    EXPECT_EQ(renderer->extraTextureBindings.size(), 2u);
}

TEST_F(FramebufferRendererTest, TileOfAVanishedTileCopyKeepsItsRecordAndAddsNoBarrier) {
    makeRenderer(false);
    renderer->takeTextureCacheSnapshot(*cache);
    Tolvo::DrawCallTile tile = cachedTile(42);
    tile.usesTileCopy = 1;
    tile.tileCopyWidth = 16;
    tile.tileCopyHeight = 16;
    Tolvo::GPUTile g;
    // The manager below is empty, so copy 42 can't be found. These values must come through
    // unchanged, which is why none of them is a plain default such as index 0 or scale 1.
    g.textureIndex = 9;
    g.tcScale[0] = 0.5f;
    g.flags = 0x47;
    Tolvo::FramebufferManager manager;
    renderer->addTextureUploads(&tile, 1, &g, manager, *cache, 1);
    EXPECT_EQ(g.textureIndex, 9u);
    EXPECT_EQ(g.tcScale[0], 0.5f);
    EXPECT_EQ(g.flags, 0x47u);
    EXPECT_TRUE(renderer->extraTextureBindings.empty());
    // No textured tile at all: the frame records no texture barrier.
    renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
    submitAndRecord();
    // Holds the barriers up to the first frame, which include the layout changes of the new
    // dummies. Only the barriers after them, from the second frame, are expected to be free of
    // textures.
    const std::vector<RecordedCommand> first = list().named("barriers");
    submitAndRecord();
    const std::vector<RecordedCommand> all = list().named("barriers");
    for (size_t i = first.size(); i < all.size(); i++) {
        EXPECT_TRUE(all[i].textureBarriers.empty());
    }
}

TEST_F(FramebufferRendererTest, BufferUploadsRecordInTheFrameOrder) {
    makeRenderer(true);
    renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
    // Two other uploaders with one buffer each, and RSP work for 130 vertices and 65 modifications.
    Tolvo::BufferUploader first(&device), second(&device);
    Tolvo::BufferPair firstPair, secondPair;
    const std::vector<uint32_t> data(64, 1);
    first.submit(&worker, {{.data = data.data(), .begin = 0, .end = 64, .stride = 4, .bufferFlags = 0, .formats = {}, .bufferPair = &firstPair}});
    second.submit(&worker, {{.data = data.data(), .begin = 0, .end = 8, .stride = 4, .bufferFlags = 0, .formats = {}, .bufferPair = &secondPair}});
    // Both counts lie just above a multiple of 64, so the number of groups must be rounded up: 130
    // vertices give 3 groups and 65 modifications give 2. Rounding down would leave the last ones
    // unprocessed.
    workload.srcWorldIndices.assign(130, 0);
    workload.srcModifyPos.resize(65);
    workload.ensureOutputBuffers(&device);
    Tolvo::FramebufferRendererDescriptorSets sets(&device);
    // The output buffers were made just before, as the sets bind them here. This call also fills
    // the constants from which the two dispatches get their counts.
    Tolvo::FramebufferRenderer::bindDrawBuffers(sets, {&worker, &workload, outputs(), 0.0f, 1.0f});
    auto tileCopy = device.createTexture({});
    // A tile copy took the frame's first extra index.
    renderer->textureCount = 1;
    renderer->extraTextureBindings.push_back({tileCopy.get(), 0, nullptr});
    renderer->textureBarriers.push_back({tileCopy.get(), drenn::RenderTextureLayout::SHADER_READ});
    // One entry gives the render index buffer something to upload. Together with the frame
    // parameters this makes the two copies of the renderer's own uploader.
    renderer->renderIndices.push_back({});
    // Submitting and recording are called one by one here, because the two other uploaders and the
    // RSP sets have to be passed to the recording step. The wait comes after the recording.
    renderer->submit(&worker, workload, outputs());
    const size_t start = list().commands.size();
    renderer->recordBufferUploads(&worker, {&first, &second}, &sets, outputs());
    renderer->waitForUploads();

    // Each recorded command as a short word: which uploader's buffer, or what else it is.
    auto owner = [&](const drenn::RenderBuffer *buffer) -> std::string {
        if (buffer == firstPair.buffer.get()) return "1";
        if (buffer == secondPair.buffer.get()) return "2";
        if (buffer == renderer->renderIndicesBuffer.buffer.get() || buffer == renderer->frameParamsBuffer.buffer.get()) return "own";
        if (buffer == workload.dstPosBuffer.buffer.get()) return "pos";
        return "?";
    };
    std::vector<std::string> words;
    for (size_t i = start; i < list().commands.size(); i++) {
        const RecordedCommand &command = list().commands[i];
        if (command.name == "barriers") {
            if (!command.textureBarriers.empty()) {
                const void *texture = command.textureBarriers[0].texture;
                words.push_back(texture == renderer->colorDummy.get()   ? "color dummy"
                                 : texture == renderer->depthDummy.get() ? "depth dummy"
                                 : texture == tileCopy.get()             ? "textures"
                                                                         : "?");
            }
            else {
                // Write access marks the barrier ahead of a copy or dispatch, any other access the
                // one that makes the result readable. Just the first buffer of a call is looked
                // at, so one call gives one word however many buffers it holds.
                const bool write = command.bufferBarriers[0].accessBits == drenn::RenderBufferAccess::WRITE;
                words.push_back(owner(command.bufferBarriers[0].buffer) + (write ? " before" : " after"));
            }
        }
        else if (command.name == "copyBufferRegion") {
            words.push_back(owner(command.destination.ref) + " copy");
        }
        else if (command.name == "dispatch") {
            words.push_back("dispatch " + std::to_string(command.groups[0]));
        }
    }
    // The other uploaders finish their barriers before the dispatches, whose input they may hold.
    // The first dispatch writes positions and the second modifies them, so a barrier pair
    // surrounds each; without it the second could work on unfinished positions. The renderer's own
    // buffers become readable after the dispatches, and the tile copy last.
    const std::vector<std::string> expected = {
        "color dummy", "depth dummy", "1 before", "2 before", "own before", "1 copy", "2 copy", "own copy", "own copy",
        "1 after", "2 after", "pos before", "dispatch 3", "pos after", "pos before", "dispatch 2", "pos after", "own after",
        "textures"};
    // The uploaders record one barrier call per uploader phase with all their buffers.
    EXPECT_EQ(words, expected);
}

TEST_F(FramebufferRendererTest, DrawBuffersBindTheProcessAndModifySets) {
    makeRenderer(false);
    workload.srcWorldIndices.assign(10, 0);
    workload.srcModifyPos.resize(3);
    workload.computeDrawRangeEnds();
    workload.uploadDrawData(&worker, renderer->uploader.get());
    renderer->uploader->wait();
    workload.ensureOutputBuffers(&device);
    // Four vertices were processed for an earlier frame of the workload.
    workload.dstPosBuffer.writeOffset = 64;
    Tolvo::FramebufferRendererDescriptorSets sets(&device);
    Tolvo::FramebufferRenderer::bindDrawBuffers(sets, {&worker, &workload, outputs(), 0.25f, 0.75f});
    EXPECT_EQ(sets.processConstants.vertexStart, 4u);
    EXPECT_EQ(sets.processConstants.vertexCount, 6u);
    EXPECT_EQ(sets.processConstants.prevFrameWeight, 0.25f);
    // Binding also moves the write offsets on, so a second call would find no vertices left. Six
    // positions add 6 * 16 = 96 bytes to the 64; the texture coordinates take 6 * 8 = 48 and the
    // colours 6 * 16 = 96, both counted from 0.
    EXPECT_EQ(workload.dstPosBuffer.writeOffset, 64u + 96u);
    EXPECT_EQ(workload.dstTcBuffer.writeOffset, 48u);
    EXPECT_EQ(workload.dstColBuffer.writeOffset, 96u);
    EXPECT_EQ(sets.modifyConstants.modifyCount, 3u);

    const Tolvo::RSPProcessDescriptorSet &p = *sets.processSet;
    const test_support::RecordingDescriptorSet &set = recorded(p);
    const auto &buffers = workload.drawDataBuffers;
    struct Slot {
        uint32_t index;
        const drenn::RenderBuffer *buffer;
        const void *view;
        uint32_t stride;
    };
    // Two kinds of slot are expected: typed buffers come with a formatted view and stride 0,
    // structured ones without a view but with the size of an element. The view has to be compared
    // as well, because colours and normals bind the same buffer.
    const Slot slots[] = {
        {p.srcPos, buffers[0].buffer.get(), buffers[0].formattedViews[0].get(), 0},
        {p.srcCol, buffers[4].buffer.get(), buffers[4].formattedViews[0].get(), 0},
        // Normals share the colour bytes through the signed view.
        {p.srcNorm, buffers[4].buffer.get(), buffers[4].formattedViews[1].get(), 0},
        {p.srcLookAtIndices, buffers[10].buffer.get(), buffers[10].formattedViews[0].get(), 0},
        {p.rspViewportVector, buffers[19].buffer.get(), nullptr, 32},
        {p.rspLightVector, buffers[21].buffer.get(), nullptr, 48},
        {p.viewProjTransforms, buffers[24].buffer.get(), nullptr, 64},
        {p.worldTransforms, buffers[23].buffer.get(), nullptr, 64},
        {p.dstTc, workload.dstTcBuffer.buffer.get(), nullptr, 8},
        {p.dstCol, workload.dstColBuffer.buffer.get(), nullptr, 16},
    };
    for (const Slot &slot : slots) {
        const RecordedDescriptorWrite *write = set.last(slot.index, RecordedDescriptorWrite::Buffer);
        ASSERT_NE(write, nullptr) << slot.index;
        EXPECT_EQ(write->object, slot.buffer) << slot.index;
        EXPECT_EQ(write->formattedView, slot.view) << slot.index;
        EXPECT_EQ(write->structureStride, slot.stride) << slot.index;
    }
    const Tolvo::RSPModifyDescriptorSet &m = *sets.modifySet;
    // The modify step writes to the very position buffer the process step fills, which is why the
    // two have to run in this order.
    EXPECT_EQ(recorded(m).last(m.screenPos, RecordedDescriptorWrite::Buffer)->object, workload.dstPosBuffer.buffer.get());
    EXPECT_EQ(recorded(m).last(m.srcModifyPos, RecordedDescriptorWrite::Buffer)->object, buffers[12].buffer.get());
}

// ---- Textures without descriptor indexing ---------------------------------------------------------

class TileSetTest : public FramebufferRendererTest {
protected:
    void SetUp() override {
        makeRenderer(false);
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
    }

    // The TMEM copies of the last recorded uploads, as block ranges.
    std::vector<std::pair<uint64_t, uint64_t>> tmemCopies(size_t from) {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (size_t i = from; i < list().commands.size(); i++) {
            const RecordedCommand &command = list().commands[i];
            if (command.name == "copyBufferRegion" && command.destination.ref == renderer->tmemBuffer.buffer.get()) {
                ranges.emplace_back(command.destination.offset / 4096, (command.destination.offset + command.size) / 4096);
            }
        }
        return ranges;
    }
};

TEST_F(TileSetTest, ChangedTMEMBlocksMergeAcrossGapsOfSixteen) {
    struct Case {
        std::vector<uint32_t> changed;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
    };
    // The gap is the number of unchanged blocks in between. From 3 to 10 it is 6 and one copy
    // covers both; from 3 to 30 it is 26 and two copies are made; from 3 to 20 it is exactly 16,
    // which still merges. A merged copy uploads the unchanged blocks as well.
    const Case cases[] = {
        {{3, 10}, {{3, 11}}},
        {{3, 30}, {{3, 4}, {30, 31}}},
        {{3, 20}, {{3, 21}}},
    };
    std::vector<Tolvo::Texture> textures(31);
    for (Tolvo::Texture &texture : textures) {
        texture.bytesTMEM.assign(16, 1);
    }
    // The first frame creates the buffer large enough for every block.
    renderer->versions.assign(31, 1);
    renderer->textures.assign(31, nullptr);
    renderer->textures[30] = &textures[30];
    renderer->replacements.assign(31, nullptr);
    renderer->mapVersion = 1;
    submitAndRecord();
    uint32_t version = 1;
    for (const Case &c : cases) {
        version++;
        for (uint32_t index : c.changed) {
            // Just the versions of the listed indices rise. Textures set by an earlier case stay
            // in the snapshot, but with an unchanged version they add no block to this case's
            // ranges.
            renderer->versions[index]++;
            renderer->textures[index] = &textures[index];
        }
        renderer->mapVersion = version;
        const size_t start = list().commands.size();
        submitAndRecord();
        EXPECT_EQ(tmemCopies(start), c.ranges) << c.changed[1];
    }
}

TEST_F(TileSetTest, TMEMBytesAreCutAtABlockAndShortOnesPaddedWithZero) {
    Tolvo::Texture longTexture, shortTexture;
    longTexture.bytesTMEM.assign(5000, 0xAB);
    shortTexture.bytesTMEM.assign(10, 0xCD);
    renderer->versions = {1, 1};
    renderer->textures = {&longTexture, &longTexture};
    renderer->replacements = {nullptr, nullptr};
    renderer->mapVersion = 1;
    submitAndRecord();
    // A reference to the staging bytes themselves, so the checks after the second frame see the
    // new contents without fetching them again.
    const std::vector<uint8_t> &bytes = renderer->tmemStaging.bytes;
    ASSERT_EQ(bytes.size(), 2u * 4096);
    EXPECT_EQ(bytes[4095], 0xAB);
    // Block 1 starts with the second texture's own bytes, not with the cut-off rest.
    EXPECT_EQ(bytes[4096], 0xAB);
    renderer->textures[1] = &shortTexture;
    renderer->versions[1] = 2;
    renderer->mapVersion = 2;
    submitAndRecord();
    EXPECT_EQ(bytes[4096 + 9], 0xCD);
    // The block held 0xAB throughout after the first frame. The shorter texture fills 10 bytes,
    // and the other 4086 must be cleared, or the shader could read what is left of the previous
    // texture.
    EXPECT_EQ(std::count(bytes.begin() + 4096 + 10, bytes.end(), 0), 4096 - 10);
    EXPECT_EQ(bytes[0], 0xAB);
}

TEST_F(TileSetTest, UnchangedFramesUploadNoTMEMOnceTheBufferExists) {
    // Leaves the snapshot without textures and without a change of version, so the missing buffer
    // is the one reason to upload. The TMEM set needs a buffer to bind even when no texture is
    // there.
    renderer->mapVersion = 0;
    size_t start = list().commands.size();
    // No texture at all: one whole block [0, 1) makes the buffer.
    submitAndRecord();
    EXPECT_EQ(tmemCopies(start), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}}));
    ASSERT_NE(renderer->tmemBuffer.buffer, nullptr);
    start = list().commands.size();
    submitAndRecord();
    EXPECT_TRUE(tmemCopies(start).empty());
    // The TMEM set holds the buffer, written once.
    const test_support::RecordingDescriptorSet &tmem = recorded(*renderer->tmemSet);
    ASSERT_EQ(tmem.writes.size(), 1u);
    EXPECT_EQ(tmem.writes[0].object, renderer->tmemBuffer.buffer.get());
}

TEST_F(TileSetTest, SamplerIndicesComeFromTheFlagsOrTheNativeSampler) {
    workload.gpuTiles.resize(2);
    workload.rdpTiles.resize(2);
    workload.rdpTiles[0].nativeSampler = 5;
    workload.rdpTiles[1].nativeSampler = 11;
    // Bits 19-22 = 12 for slot 0 (out of the table: entry 0), bits 23-26 = 3 for slots 1-7.
    addDrawCommand(0, 2, 12u << 19 | 3u << 23);
    // Bit 7: the tiles' native samplers, 11 out of the table; slots past the tiles entry 0.
    addDrawCommand(0, 2, 0x80);
    submitAndRecord();
    ASSERT_EQ(renderer->tileSets.size(), 2u);
    const Tolvo::SamplerSet &s = library.linearSamplers;
    // Entry 0 is clampClamp, 3 is wrapClamp and 5 is mirrorMirror. Numbers beyond the table, 12
    // and 11 here, fall back to entry 0 instead of reading past its end.
    const drenn::RenderSampler *expected[2][8] = {
        {s.clampClamp.get(), s.wrapClamp.get(), s.wrapClamp.get(), s.wrapClamp.get(), s.wrapClamp.get(), s.wrapClamp.get(),
         s.wrapClamp.get(), s.wrapClamp.get()},
        {s.mirrorMirror.get(), s.clampClamp.get(), s.clampClamp.get(), s.clampClamp.get(), s.clampClamp.get(), s.clampClamp.get(),
         s.clampClamp.get(), s.clampClamp.get()},
    };
    for (uint32_t k = 0; k < 2; k++) {
        const Tolvo::TextureSamplerDescriptorSet &set = *renderer->tileSets[k];
        for (uint32_t i = 0; i < 8; i++) {
            const RecordedDescriptorWrite *write = recorded(set).last(set.gTileSampler[i], RecordedDescriptorWrite::Sampler);
            ASSERT_NE(write, nullptr);
            EXPECT_EQ(write->object, expected[k][i]) << k << " slot " << i;
            EXPECT_EQ(recorded(set).last(set.gTileTexture[i], RecordedDescriptorWrite::Texture)->object, renderer->tileDummy.get());
        }
    }
    EXPECT_EQ(renderer->commandTileSets, (std::vector<uint32_t>{0, 1}));
}

TEST_F(TileSetTest, EqualDrawsShareATileSetAndUnchangedFramesWriteNothing) {
    Tolvo::Texture decoded;
    decoded.texture = device.createTexture({});
    renderer->versions = {1};
    renderer->textures = {&decoded};
    renderer->replacements = {nullptr};
    renderer->mapVersion = 1;
    workload.gpuTiles.resize(1);
    addDrawCommand(0, 0);
    addDrawCommand(0, 0);
    addDrawCommand(0, 1);
    submitAndRecord();
    ASSERT_EQ(renderer->tileSets.size(), 2u);
    // Each command stores the number of its tile set. The two draws without tiles have equal keys
    // and share set 0; the third reads a texture and gets set 1.
    EXPECT_EQ(renderer->commandTileSets, (std::vector<uint32_t>{0, 0, 1}));
    // Tile count 0: eight tile dummies, each slot written once.
    const Tolvo::TextureSamplerDescriptorSet &dummies = *renderer->tileSets[0];
    // Eight textures and eight samplers make 16 writes. The count also shows that the second draw
    // using this set didn't write it again.
    EXPECT_EQ(recorded(dummies).writes.size(), 16u);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(recorded(dummies).last(dummies.gTileTexture[i], RecordedDescriptorWrite::Texture)->object, renderer->tileDummy.get());
    }
    const Tolvo::TextureSamplerDescriptorSet &textured = *renderer->tileSets[1];
    EXPECT_EQ(recorded(textured).last(textured.gTileTexture[0], RecordedDescriptorWrite::Texture)->object, decoded.texture.get());
    // The same frame again: no descriptor is written anywhere.
    const size_t before = recorded(dummies).writes.size() + recorded(textured).writes.size();
    submitAndRecord();
    EXPECT_EQ(recorded(dummies).writes.size() + recorded(textured).writes.size(), before);
}

TEST_F(TileSetTest, TileCopyBindingsRewriteTheirSetEveryFrame) {
    renderer->versions.assign(4, 0);
    renderer->textures.assign(4, nullptr);
    renderer->replacements.assign(4, nullptr);
    auto copy = device.createTexture({});
    workload.gpuTiles.resize(1);
    // Index 4 lies one past the four entries of the map, where an extra binding places a tile
    // copy. The index stays the same whatever copy is behind it, so it can't show by itself that
    // the image has changed.
    workload.gpuTiles[0].textureIndex = 4;
    addDrawCommand(0, 1);
    size_t writes = 0;
    for (int frame = 0; frame < 3; frame++) {
        renderer->extraTextureBindings = {{copy.get(), 4, nullptr}};
        submitAndRecord();
        ASSERT_EQ(renderer->tileSets.size(), 1u);
        const test_support::RecordingDescriptorSet &set = recorded(*renderer->tileSets[0]);
        // Index, copy and draw are the same in each of the three frames, and still the number of
        // writes must grow. This is the exception to the rule that unchanged frames write nothing.
        EXPECT_GT(set.writes.size(), writes) << frame;
        EXPECT_EQ(set.writes.back().kind, RecordedDescriptorWrite::Sampler);
        EXPECT_EQ(set.last(renderer->tileSets[0]->gTileTexture[0], RecordedDescriptorWrite::Texture)->object, copy.get());
        writes = set.writes.size();
    }
}

TEST(TileSetKey, EqualKeysHashEquallyAndEveryWordCounts) {
    Tolvo::TileSetKey a, b;
    for (int i = 0; i < 8; i++) {
        // The eight words all differ, 0x13, 0x23 and so on up to 0x83. Swapping two equal words
        // would leave the key as it was and make the last check meaningless.
        a.words[i] = b.words[i] = uint64_t(i + 1) << 4 | 3;
    }
    EXPECT_EQ(Tolvo::TileSetKey::hash(a), Tolvo::TileSetKey::hash(b));
    for (int i = 0; i < 8; i++) {
        Tolvo::TileSetKey changed = a;
        // Flips a single bit in one word at a time, so a hash that leaves a word out is caught at
        // that index.
        changed.words[i] ^= 1;
        EXPECT_NE(Tolvo::TileSetKey::hash(changed), Tolvo::TileSetKey::hash(a)) << i;
    }
    // Word order matters.
    Tolvo::TileSetKey swapped = a;
    // A hash that merely combined the words with exclusive or would pass the loop above but give
    // the same value here. Order has to count because each word belongs to a tile slot, and the
    // same tiles in other slots need another set.
    std::swap(swapped.words[0], swapped.words[1]);
    EXPECT_NE(Tolvo::TileSetKey::hash(swapped), Tolvo::TileSetKey::hash(a));
}

} // namespace
} // namespace tolvo_test
