/*
 * Checks how render targets are sized, which formats they get, which textures and commands they
 * produce, and how the target and framebuffer managers look up their entries. No GPU is involved:
 * the fixture builds a render worker on a recording device, the targets work through that worker,
 * and the expectations read back the textures, framebuffers and commands that were recorded. These
 * records grow through a whole test body, so a check that nothing was recorded has to stand ahead
 * of the first step that records. Targets get their textures from resize, which therefore comes
 * before clearing, copying, downsampling or resolving.
 */
#include "tolvo/render_target.h"
#include "tolvo/render_target_manager.h"

#include "test_support/recording_device.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Tolvo;
using drenn::RenderFormat;
using drenn::RenderTextureLayout;
using test_support::RecordingCommandList;

TEST(RenderTargetSize, ScaledSizesAndMisalignment) {
    struct Case {
        uint32_t width, height;
        ResolutionScale scale;
        uint32_t scaledWidth, scaledHeight;
        int32_t misalignment;
    };
    // The later rows hold the limits. A width of 0 or a scale of 0 still gives one pixel, 20000 is
    // cut to 16384, and 1 x 1.4 stays 1, so a fraction is not rounded up here.
    const Case cases[] = {
        {320, 240, {1.5f, 1.0f}, 480, 240, 0},
        {320, 240, {4.0f, 3.0f}, 1280, 720, 2},
        {320, 240, {3.0f, 3.0f}, 960, 720, 0},
        {0, 240, {2.0f, 2.0f}, 1, 480, 0},
        {320, 240, {0.0f, 0.0f}, 1, 1, 0},
        {20000, 10, {1.0f, 1.0f}, 16384, 10, 0},
        {1, 1, {1.4f, 1.4f}, 1, 1, 0},
    };
    for (const Case &c : cases) {
        const ScaledSize size = computeScaledSize(c.width, c.height, c.scale);
        EXPECT_EQ(size.width, c.scaledWidth) << c.width << " x" << c.scale.x;
        EXPECT_EQ(size.height, c.scaledHeight) << c.height << " x" << c.scale.y;
        EXPECT_EQ(size.horizontalMisalignment, c.misalignment) << c.scale.x << "," << c.scale.y;
    }
}

// The scale is changed so that the scaled width becomes a whole even number, and only x is
// adjusted. 321 x 1.5 = 481.5 goes up to 482, and 320 x 1.503 = 480.96 also ends at 482 because
// 481 is odd. 320 x 2 = 640 is already even, so that scale comes back as it was.
TEST(RenderTargetSize, AdjustedScaleGivesAnEvenWidth) {
    EXPECT_FLOAT_EQ(adjustScale({1.5f, 1.0f}, 321).x, 482.0f / 321.0f);
    EXPECT_FLOAT_EQ(adjustScale({1.503f, 1.0f}, 320).x, 482.0f / 320.0f);
    const ResolutionScale kept = adjustScale({2.0f, 3.0f}, 320);
    EXPECT_FLOAT_EQ(kept.x, 2.0f);
    EXPECT_FLOAT_EQ(kept.y, 3.0f);
}

TEST(RenderTargetFormat, HDRAndDepthFormats) {
    EXPECT_EQ(RenderTarget::colorBufferFormat(true), RenderFormat::R16G16B16A16_UNORM);
    // The numeric value is pinned as well as the name, so renumbering the enumeration fails here
    // even while the names still match.
    EXPECT_EQ(uint32_t(RenderTarget::colorBufferFormat(true)), 11u);
    EXPECT_EQ(RenderTarget::colorBufferFormat(false), RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(uint32_t(RenderTarget::colorBufferFormat(false)), 20u);
    EXPECT_EQ(RenderTarget::depthBufferFormat(), RenderFormat::D32_FLOAT);
}

// Without a GPU: what a target creates and records.
class RenderTargetRecording : public testing::Test {
protected:
    // The cast is unchecked. It holds because the worker is built on the recording device below,
    // so a fixture with another device could not use this accessor.
    RecordingCommandList &list() { return static_cast<RecordingCommandList &>(*worker.commandList); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto &command : static_cast<RecordingCommandList &>(*worker.commandList).commands) {
            result.push_back(command.name);
        }
        return result;
    }
    static drenn::RenderMultisampling samples(uint32_t count) { return {.sampleCount = count}; }

    // Declared ahead of the worker, which takes its address during construction. Members are
    // destroyed in reverse order, so the device also outlives the worker.
    test_support::RecordingDevice device;
    RenderWorker worker{&device, "Recording", drenn::RenderCommandListType::DIRECT};
    // The second flag selects how a multisampled target is resolved: false draws with a shader,
    // true records a resolveTexture command, as the resolve test shows with a second library.
    ShaderLibrary shaders{false, false};
};

TEST_F(RenderTargetRecording, ResizeOnlyGrowsAndNamesTheTextures) {
    RenderTarget color(0x100000, RenderTarget::Color, samples(1), false);
    EXPECT_TRUE(color.isEmpty());
    EXPECT_TRUE(color.resize(&worker, 320, 240));
    // The generation counts texture creations. It goes to 1 here, stays there for requests that
    // fit, and reaches 2 when the height grows, which lets a holder of the old textures notice the
    // change.
    EXPECT_EQ(color.textureGeneration, 1u);
    drenn::RenderTexture *texture = color.texture.get();
    EXPECT_FALSE(color.resize(&worker, 320, 240));
    EXPECT_FALSE(color.resize(&worker, 100, 10));
    EXPECT_EQ(color.texture.get(), texture) << "a request that fits keeps the textures";
    // Width and height grow separately: a request for 100x480 on a 320x240 target gives 320x480,
    // the maximum of each dimension, so content that needed the old width still fits.
    EXPECT_TRUE(color.resize(&worker, 100, 480));
    EXPECT_EQ(color.width, 320u) << "growing in one dimension keeps the larger other";
    EXPECT_EQ(color.height, 480u);
    EXPECT_EQ(color.textureGeneration, 2u);
    EXPECT_EQ(color.resolvedTexture, nullptr) << "no resolved texture without multisampling";
    // Without multisampling the main texture doubles as the resolved one, so callers can ask for
    // the resolved texture without checking the sample count.
    EXPECT_EQ(color.getResolvedTexture(), color.texture.get());
    EXPECT_EQ(device.textures.back().format, RenderFormat::R8G8B8A8_UNORM);

    RenderTarget multisampled(0x200000, RenderTarget::Color, samples(4), true);
    multisampled.resize(&worker, 64, 64);
    ASSERT_NE(multisampled.resolvedTexture, nullptr);
    EXPECT_EQ(multisampled.getResolvedTexture(), multisampled.resolvedTexture.get());

    RenderTarget depth(0x300000, RenderTarget::Depth, samples(1), false);
    depth.resize(&worker, 8, 8);
    EXPECT_EQ(depth.format, RenderFormat::D32_FLOAT);
    // Names carry the address in decimal, 0x100000 being 1048576. The first name appears twice
    // because the color target made its texture twice; the two requests that fit added none.
    const std::vector<std::string> expected = {"Render Target Color #1048576", "Render Target Color #1048576",
                                               "Render Target Color #2097152", "Render Target Color Resolved #2097152",
                                               "Render Target Depth #3145728"};
    EXPECT_EQ(device.textureNames, expected);
    ASSERT_GE(device.textures.size(), 4u);
    // Entries 2 and 3 are the pair made by the multisampled target: the main texture with 4
    // samples, then the resolved one with a single sample.
    EXPECT_EQ(device.textures[2].multisampling.sampleCount, 4u);
    EXPECT_EQ(device.textures[3].multisampling.sampleCount, 1u);
}

TEST_F(RenderTargetRecording, DepthTargetMakesItsDummyOnDemandAndDropsItAtResize) {
    RenderTarget depth(0x300000, RenderTarget::Depth, samples(1), false);
    depth.resize(&worker, 320, 240);
    EXPECT_EQ(depth.dummyTexture, nullptr);
    // A depth clear goes through a framebuffer that also has one color attachment, so the first
    // clear creates a dummy color texture of the target's own size. Until then the target holds no
    // dummy.
    depth.clearDepthTarget(&worker);
    ASSERT_NE(depth.dummyTexture, nullptr);
    EXPECT_EQ(device.textures.back().width, 320u);
    EXPECT_EQ(device.textureNames.back(), "Render Target Dummy");
    ASSERT_FALSE(device.framebuffers.empty());
    EXPECT_EQ(device.framebuffers.back().depthAttachment, depth.texture.get());
    EXPECT_EQ(device.framebuffers.back().colorAttachmentsCount, 1u);
    EXPECT_TRUE(depth.needsResolve);
    const std::vector<std::string> expected = {"barriers", "setFramebuffer", "clearDepthStencil"};
    EXPECT_EQ(names(), expected);

    // The dummy and the framebuffer belong to the old size and the old depth texture. Growing to
    // 640 has to drop both, or a later clear would draw through attachments that no longer match.
    depth.resize(&worker, 640, 240);
    EXPECT_EQ(depth.dummyTexture, nullptr);
    EXPECT_EQ(depth.framebuffer, nullptr);
}

TEST_F(RenderTargetRecording, CopiesBetweenTargetsConvertOrRecordNothing) {
    RenderTarget color(0x100000, RenderTarget::Color, samples(1), false);
    RenderTarget otherColor(0x180000, RenderTarget::Color, samples(1), false);
    RenderTarget depth(0x200000, RenderTarget::Depth, samples(1), false);
    RenderTarget otherDepth(0x280000, RenderTarget::Depth, samples(1), false);
    for (RenderTarget *target : {&color, &otherColor, &depth, &otherDepth}) {
        target->resize(&worker, 320, 240);
    }

    struct Case {
        RenderTarget *destination, *source;
        int32_t x, y, width, height;
    };
    // Each row must leave the command list empty. On a 320 wide target, x = 320 starts just past
    // the right edge, and x = -20 with width 20 ends at 0, so neither covers a pixel. Then come an
    // empty width and an empty height, and last two pairs of the same kind, which need no
    // conversion.
    const Case nothing[] = {
        {&color, &depth, 320, 0, 10, 10},  {&color, &depth, -20, 0, 20, 10}, {&color, &depth, 0, 0, 0, 10},
        {&color, &depth, 0, 0, 10, 0},     {&color, &otherColor, 0, 0, 10, 10}, {&depth, &otherDepth, 0, 0, 10, 10},
    };
    for (const Case &c : nothing) {
        c.destination->copyFromTarget(&worker, c.source, c.x, c.y, c.width, c.height, &shaders);
        EXPECT_TRUE(list().commands.empty()) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }

    // This rectangle overlaps the target only in part: x runs from 300 to 400 against a width of
    // 320, and y from -5 to 45. The 20x45 pixels left inside are enough for the copy to be drawn.
    depth.copyFromTarget(&worker, &color, 300, -5, 100, 50, &shaders);
    const std::vector<std::string> expected = {"barriers",    "setFramebuffer", "setViewports",
                                               "setScissors", "setPipeline",    "setGraphicsPipelineLayout",
                                               "setGraphicsDescriptorSet", "setGraphicsPushConstants", "drawInstanced"};
    EXPECT_EQ(names(), expected);
    const auto barriers = list().named("barriers");
    ASSERT_EQ(barriers.size(), 1u);
    // One barrier command carries all three transitions: the depth destination for writing, the
    // color source for reading in the shader, and the dummy color attachment that the depth
    // framebuffer needs.
    ASSERT_EQ(barriers[0].textureBarriers.size(), 3u);
    EXPECT_EQ(barriers[0].textureBarriers[0].layout, RenderTextureLayout::DEPTH_WRITE);
    EXPECT_EQ(barriers[0].textureBarriers[1].texture, color.texture.get());
    EXPECT_EQ(barriers[0].textureBarriers[1].layout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(barriers[0].textureBarriers[2].texture, depth.dummyTexture.get());
    EXPECT_NE(color.copyDescriptorSet, nullptr) << "the source gets its copy set";
    EXPECT_TRUE(depth.needsResolve);
}

TEST_F(RenderTargetRecording, DownsampleLargerThanTheTargetMakesOnePixelAndOneGroup) {
    RenderTarget color(0x100000, RenderTarget::Color, samples(1), false);
    color.resize(&worker, 6, 5);
    color.downsampleMultiplier = 8;
    color.downsampleTarget(&worker, &shaders);
    // 6 / 8 and 5 / 8 are 0 in integer division, so the size is raised to 1x1. The dispatch
    // likewise needs at least one group, since zero groups would write nothing.
    EXPECT_EQ(device.textures.back().width, 1u);
    EXPECT_EQ(device.textures.back().height, 1u);
    EXPECT_EQ(device.textureNames.back(), "Render Target Downsampled");
    const auto dispatches = list().named("dispatch");
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].groups[0], 1u);
    EXPECT_EQ(dispatches[0].groups[1], 1u);

    color.resize(&worker, 640, 480);
    color.downsampleMultiplier = 2;
    color.downsampleTarget(&worker, &shaders);
    EXPECT_EQ(device.textures.back().width, 320u);
    // 640x480 halved is 320x240, and with 8x8 pixels per group that takes 40x30 groups. The last
    // dispatch is read because the first one is still in the list.
    EXPECT_EQ(list().named("dispatch").back().groups[0], 40u);
    EXPECT_EQ(list().named("dispatch").back().groups[1], 30u);
}

TEST_F(RenderTargetRecording, ResolveOnlyWhenMultisampledAndDrawn) {
    RenderTarget single(0x100000, RenderTarget::Color, samples(1), false);
    single.resize(&worker, 32, 32);
    // Marking alone is not enough: with one sample there is nothing to resolve, so the list stays
    // empty.
    single.markNeedsResolve();
    single.resolveTarget(&worker, &shaders);
    EXPECT_TRUE(list().commands.empty());

    RenderTarget multi(0x200000, RenderTarget::Color, samples(4), false);
    multi.resize(&worker, 32, 32);
    multi.resolveTarget(&worker, &shaders);
    EXPECT_TRUE(list().commands.empty()) << "nothing drawn yet";
    multi.markNeedsResolve();
    multi.resolveTarget(&worker, &shaders);
    EXPECT_EQ(list().named("drawInstanced").size(), 1u);
    EXPECT_FALSE(multi.needsResolve);

    ShaderLibrary hardware{false, true};
    // The first resolve cleared the flag, so the target is marked again; otherwise the second
    // library would have nothing to do.
    multi.markNeedsResolve();
    multi.resolveTarget(&worker, &hardware);
    EXPECT_EQ(list().named("resolveTexture").size(), 1u);
}

TEST_F(RenderTargetRecording, ManagerKeysOverridesAndSettings) {
    RenderTargetManager manager;
    const RenderTargetKey key(0x100000, 320, 2, RenderTarget::Color);
    RenderTarget *own = manager.get(key);
    EXPECT_EQ(manager.get(key), own);
    // All three keys share the first key's address, yet each must lead to a target of its own,
    // because the width, the third field and the kind take part in the lookup too.
    for (const RenderTargetKey &other : {RenderTargetKey(0x100000, 640, 2, 1), RenderTargetKey(0x100000, 320, 3, 1),
                                         RenderTargetKey(0x100000, 320, 2, 2)}) {
        RenderTarget *target = manager.get(other);
        EXPECT_NE(target, own);
        EXPECT_TRUE(target->isEmpty());
        EXPECT_EQ(target->address, 0x100000u);
        EXPECT_EQ(target->kind, other.kind);
    }

    RenderTarget substitute(0x100000, RenderTarget::Color, samples(1), false);
    manager.setOverride(key, &substitute);
    // With false the lookup follows the override, with true it passes it by and returns the
    // manager's own target. That target is kept meanwhile, so removing the override brings the
    // same pointer back.
    EXPECT_EQ(manager.get(key, false), &substitute);
    EXPECT_EQ(manager.get(key, true), own);
    manager.removeOverride(key);
    EXPECT_EQ(manager.get(key, false), own);

    manager.setUsesHDR(true);
    manager.setMultisampling(samples(4));
    EXPECT_FALSE(own->usesHDR) << "existing targets keep their settings";
    // HDR and multisampling are read when a target is created, so only a key not asked for before
    // shows the new settings.
    RenderTarget *later = manager.get(RenderTargetKey(0x200000, 320, 2, 1));
    EXPECT_TRUE(later->usesHDR);
    EXPECT_EQ(later->multisampling.sampleCount, 4u);
}

TEST_F(RenderTargetRecording, FramebufferEntriesByPairAndTheirRemoval) {
    RenderTargetManager targets;
    RenderFramebufferManager framebuffers(&device);
    const RenderTargetKey colorKey(0x100000, 320, 2, 1), depthKey(0x200000, 320, 2, 2), otherKey(0x300000, 320, 2, 1);
    RenderTarget *color = targets.get(colorKey);
    RenderTarget *depth = targets.get(depthKey);
    RenderTarget *other = targets.get(otherKey);
    // The framebuffers are built from the targets' textures, so these must exist first. This
    // single resize also gives the generation of 1 that the entry records further down.
    for (RenderTarget *target : {color, depth, other}) {
        target->resize(&worker, 320, 240);
    }

    RenderFramebufferKey colorOnly{};
    colorOnly.colorKey = colorKey;
    RenderFramebufferEntry &alone = framebuffers.get(colorOnly, color, nullptr);
    EXPECT_NE(alone.framebuffer, nullptr);
    EXPECT_EQ(alone.readOnlyDepthFramebuffer, nullptr) << "no depth image, no read-only depth framebuffer";
    EXPECT_EQ(&framebuffers.get(colorOnly, color, nullptr), &alone);

    RenderFramebufferKey pair{};
    pair.colorKey = colorKey;
    pair.depthKey = depthKey;
    RenderFramebufferKey substituted = pair;
    substituted.discriminator = 7;
    // An entry with depth makes two framebuffers, the ordinary one and then one with read-only
    // depth, which is why the device's last framebuffer is the read-only one.
    RenderFramebufferEntry &withDepth = framebuffers.get(pair, color, depth);
    EXPECT_NE(withDepth.readOnlyDepthFramebuffer, nullptr);
    EXPECT_TRUE(device.framebuffers.back().depthAttachmentReadOnly);
    EXPECT_EQ(withDepth.colorGeneration, 1u);
    EXPECT_NE(&framebuffers.get(substituted, color, depth), &withDepth) << "the discriminator separates entries";

    RenderFramebufferKey otherPair{};
    otherPair.colorKey = otherKey;
    otherPair.depthKey = depthKey;
    RenderFramebufferEntry *kept = &framebuffers.get(otherPair, other, depth);
    RenderFramebufferKey otherAlone{};
    otherAlone.colorKey = otherKey;
    kept = &framebuffers.get(otherAlone, other, nullptr);
    const size_t made = device.framebuffers.size();

    // Removal goes by target, not by key: it takes out the color-only entry and both pairs that
    // contain the target, while the entry for the other color target keeps its address.
    framebuffers.removeTarget(color);
    EXPECT_EQ(&framebuffers.get(otherAlone, other, nullptr), kept) << "entries of other targets stay";
    EXPECT_EQ(device.framebuffers.size(), made);
    framebuffers.get(colorOnly, color, nullptr);
    framebuffers.get(pair, color, depth);
    framebuffers.get(substituted, color, depth);
    // Asking again rebuilds one framebuffer for the color-only entry and two for each of the two
    // entries with depth, five in all. A smaller number would mean that a stale entry had
    // survived.
    EXPECT_EQ(device.framebuffers.size(), made + 1 + 2 + 2) << "all three entries of the target were removed";
}

} // namespace
