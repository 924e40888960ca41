/*
 * Feeds hand-built draws, clears and vertex tests to the renderer's framebuffer pair replay and
 * checks the order of the graphics calls that come out. The fixture stores the commands on the
 * renderer, adds a pair record that groups them into runs, and replays that pair into a recording
 * command list. The calls recorded from that point on are turned into short words, and the tests
 * compare the whole list, so a missing, extra or reordered state change fails. The suite runs with
 * and without descriptor indexing, and the expected lists differ only in the tile set bindings.
 */
#include "framebuffer_renderer_fixture.h"

#include <algorithm>

namespace tolvo_test {
namespace {

using Tolvo::RenderCommand;
using Tolvo::RenderCommandType;
using test_support::RecordedCommand;

// Bits of otherModeL, combined with | by the tests. A decal draw is expected to move the depth
// target to reading, a depth-writing draw to move it back, and a draw with neither bit to leave it
// as it is.
constexpr uint32_t DepthWrite = 0x20;
constexpr uint32_t DepthCompare = 0x10;
constexpr uint32_t Decal = 0xC00;

// The fixed counts show up in the recorded arguments: 2 triangles give 6 vertices, starting at 6.
// Of the flags, 1 selects the test indices, 2 adds the post-blend noise passes, and 6 (2 with 4)
// asks for the negative noise pass instead.
RenderCommand draw(RenderCommandType type, uint32_t otherModeL, const drenn::RenderPipeline *pipeline, drenn::RenderRect scissor = {0, 0, 320, 240},
                   uint8_t flags = 0) {
    RenderCommand command;
    command.type = type;
    command.payload.draw.shaderDesc.otherModeL = otherModeL;
    command.payload.draw.pipeline = pipeline;
    command.scissor = scissor;
    command.triangleCount = 2;
    command.firstIndex = 6;
    command.flags = flags;
    return command;
}

// One value fills all four components, so the same helper serves colour clears and the depth
// clears of a pair without a colour target.
RenderCommand clear(drenn::RenderRect rect, float value) {
    RenderCommand command;
    command.type = RenderCommandType::Clear;
    command.payload.clear.clearRect = rect;
    std::fill_n(command.payload.clear.clearValue, 4, value);
    return command;
}

// Replays commands as one pair and describes what was recorded, a word per command, leaving
// out the pair's opening and the state rebound at every run start.
class PairReplayTest : public FramebufferRendererTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        makeRenderer(GetParam());
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
        // The pipelines are told apart by address alone, so default descriptions are enough.
        for (auto &pipeline : pipelines) {
            pipeline = device.createGraphicsPipeline(drenn::RenderGraphicsPipelineDesc());
        }
        renderer->rasterPipelineLayout = library.rasterLayout();
        // Slots 2, 3 and 4 become noise pipelines 0, 1 and 2. The names array in describe() relies
        // on this order, so both must change together.
        for (int i = 0; i < 3; i++) {
            renderer->postBlendNoisePipelines[i] = pipelines[2 + i].get();
        }
        renderer->testZIndexView.buffer.ref = workload.testZIndexBuffer.buffer.get();
    }

    // Runs hold indices into commands. When none are given, a single run takes every command in
    // order; passing several runs tests what is rebound at a run's start.
    std::vector<std::string> replay(const std::vector<RenderCommand> &commands, std::vector<std::vector<uint32_t>> runs = {}) {
        renderer->commands = commands;
        renderer->renderIndices.assign(commands.size(), {});
        if (runs.empty()) {
            runs.emplace_back();
            for (uint32_t i = 0; i < commands.size(); i++) {
                runs[0].push_back(i);
            }
        }
        Tolvo::FramebufferPairRecord &record = renderer->pairRecords.emplace_back();
        // Two separate sets are needed because describe() tells "params" from "params without
        // depth" by comparing pointers.
        record.paramsSet = std::make_unique<Tolvo::RasterParamsDescriptorSet>(&device);
        record.paramsSetNoDepth = std::make_unique<Tolvo::RasterParamsDescriptorSet>(&device);
        record.renderFramebuffer = &entry;
        record.viewport = {0, 0, 320, 240, 0, 1};
        for (uint32_t i = 0; i < runs.size(); i++) {
            record.commandRuns.push_back(runs[i]);
            record.runOrder.push_back({i, false});
        }
        // The start is measured after this call, so that work recorded before the replay stays out
        // of the description.
        submitAndRecord();
        const size_t start = list().commands.size();
        renderer->replayFramebufferPair(&worker, uint32_t(renderer->pairRecords.size() - 1));
        return describe(start, record);
    }

    // Calls without a branch of their own keep their recorded name, such as setScissors or
    // dispatch. The order of the branches matters: descriptor set 3 and the tile set must be
    // matched before the branch that drops the remaining set bindings.
    std::vector<std::string> describe(size_t start, const Tolvo::FramebufferPairRecord &record) {
        std::vector<std::string> words;
        const void *depthTexture = depthTarget.texture.get();
        for (size_t i = start; i < list().commands.size(); i++) {
            const RecordedCommand &c = list().commands[i];
            std::string word = c.name;
            // The first call is named by its position and not by its barriers, so a pair without a
            // colour target opens with the same word as the others.
            if (i == start) {
                word = "targets";
            }
            else if (c.name == "barriers") {
                if (!c.bufferBarriers.empty()) {
                    word = c.bufferBarriers[0].accessBits == drenn::RenderBufferAccess::WRITE ? "test indices write" : "test indices read";
                }
                else if (c.textureBarriers.size() == 2) {
                    word = "targets";
                }
                else if (c.textureBarriers.size() == 1 && c.textureBarriers[0].texture == depthTexture) {
                    word = c.textureBarriers[0].layout == drenn::RenderTextureLayout::DEPTH_READ ? "depth read" : "depth write";
                }
            }
            else if (c.name == "setFramebuffer") {
                // An unexpected framebuffer becomes "?" and so fails the comparison rather than
                // passing for one of the known two.
                word = c.object == entry.framebuffer.get() ? "framebuffer" : c.object == entry.readOnlyDepthFramebuffer.get() ? "depth-read framebuffer" : "?";
            }
            else if (c.name == "setGraphicsDescriptorSet" && c.index == 3) {
                word = c.object == record.paramsSet->descriptorSet.get() ? "params" : "params without depth";
            }
            else if (c.name == "setGraphicsDescriptorSet" && c.index == 1 && renderer->noDescriptorIndexing) {
                // Set 1 is reported only without descriptor indexing; otherwise it falls to the
                // next branch and is left out, which is why one expected list can serve both
                // parameters.
                word = "tile set";
            }
            else if (c.name == "setGraphicsDescriptorSet" || c.name == "setGraphicsPipelineLayout" || c.name == "setViewports") {
                continue;
            }
            else if (c.name == "setPipeline") {
                const char *names[] = {"A", "B", "add", "sub", "sub negative"};
                // Stays in place when no known pipeline matches, so an unknown one shows up in the
                // failure.
                word = "pipeline ?";
                for (int k = 0; k < 5; k++) {
                    if (c.object == pipelines[k].get()) word = std::string("pipeline ") + names[k];
                }
                if (c.object == library.rspVertexTestZ.pipeline.get()) word = "pipeline vertex test";
            }
            else if (c.name == "setVertexBuffers") {
                word = c.object == renderer->triangleVertexViews ? "triangle buffers" : "rectangle buffers";
            }
            else if (c.name == "setIndexBuffer") {
                word = c.object == nullptr ? "no indices" : c.object == &renderer->testZIndexView ? "test indices" : "face indices";
            }
            else if (c.name == "clearColor" || c.name == "clearDepthStencil") {
                // The rectangle count is part of the word: 0 is a clear of the whole target, 1 a
                // clear limited to a rectangle.
                word += " " + std::to_string(c.rects.size());
            }
            else if (c.name == "setGraphicsPushConstants") {
                continue;
            }
            words.push_back(word);
        }
        // The pair's opening: both targets to their write layouts, then its framebuffer.
        EXPECT_GE(words.size(), 2u);
        // EXPECT_GE does not end the function, so this check keeps the erase from running past the
        // end of a short list.
        if (words.size() >= 2) {
            EXPECT_EQ(words[0], "targets");
            EXPECT_EQ(words[1], "framebuffer");
            words.erase(words.begin(), words.begin() + 2);
        }
        return words;
    }

    // Without descriptor indexing every run's first draw binds its tile set.
    std::vector<std::string> withTileSet(std::vector<std::string> words, size_t position) {
        if (GetParam() == false) {
            words.insert(words.begin() + position, "tile set");
        }
        return words;
    }

    const drenn::RenderPipeline *A() { return pipelines[0].get(); }
    const drenn::RenderPipeline *B() { return pipelines[1].get(); }

    // Slots 0 and 1 are the draws' own pipelines A and B; the other three stand in for the noise
    // pipelines.
    std::unique_ptr<drenn::RenderPipeline> pipelines[5];
};

using Words = std::vector<std::string>;

// The decal draw switches barrier, framebuffer and params set together, and the third draw
// switches them back because it writes depth. The last draw has neither bit and records nothing
// but itself.
TEST_P(PairReplayTest, DecalDrawsSwitchTheDepthTargetToReadingAndDepthWritesBack) {
    const Words words = replay({draw(RenderCommandType::Triangles, DepthWrite | DepthCompare, A()), draw(RenderCommandType::Triangles, Decal | DepthCompare, A()),
                                draw(RenderCommandType::Triangles, DepthWrite, A()), draw(RenderCommandType::Triangles, 0, A())});
    EXPECT_EQ(words, withTileSet({"params without depth", "triangle buffers", "face indices", "setScissors", "pipeline A",
                                  "drawIndexedInstanced", "depth read", "depth-read framebuffer", "params", "drawIndexedInstanced",
                                  "depth write", "framebuffer", "params without depth", "drawIndexedInstanced",
                                  "drawIndexedInstanced"}, 5));
}

// The first scissor has no width (10 to 10) and the second no height (8 to 8). Even the decal draw
// leaves the depth target alone, and with no draw recorded no tile set is bound, so withTileSet is
// not used.
TEST_P(PairReplayTest, EmptyScissorBindsBuffersOnly) {
    const Words words = replay({draw(RenderCommandType::Rectangles, Decal, A(), {10, 10, 10, 20}), draw(RenderCommandType::Triangles, 0, A(), {5, 8, 6, 8})});
    EXPECT_EQ(words, (Words{"params without depth", "rectangle buffers", "no indices", "triangle buffers", "face indices"}));
}

// The second clear stops at row 239 of 240, one row short of the target, which is enough to need a
// rectangle.
TEST_P(PairReplayTest, WholeTargetClearsHaveNoRectangles) {
    const Words words = replay({clear({0, 0, 320, 240}, 0.5f), clear({0, 0, 320, 239}, 0.5f), clear({0, 0, 320, 240}, 1.0f)});
    EXPECT_EQ(words, (Words{"params without depth", "clearColor 0", "clearColor 1", "clearColor 0"}));
    const std::vector<RecordedCommand> clears = list().named("clearColor");
    EXPECT_EQ(clears[1].rects[0], (drenn::RenderRect{0, 0, 320, 239}));
    EXPECT_EQ(clears[2].color, (drenn::RenderColor{1.0f, 1.0f, 1.0f, 1.0f}));
}

// Without a colour target the clear value goes to depth, no params set is bound at the run's
// start, and only the depth target is marked as needing a resolve.
TEST_P(PairReplayTest, DepthOnlyPairsClearDepth) {
    entry.colorTarget = nullptr;
    const Words words = replay({clear({0, 0, 320, 240}, 0.25f), clear({0, 0, 32, 32}, 0.75f)});
    EXPECT_EQ(words, (Words{"clearDepthStencil 0", "clearDepthStencil 1"}));
    const std::vector<RecordedCommand> clears = list().named("clearDepthStencil");
    EXPECT_EQ(clears[0].depth, 0.25f);
    EXPECT_EQ(clears[1].depth, 0.75f);
    EXPECT_EQ(clears[1].args[0], 1);
    EXPECT_EQ(clears[1].args[1], 0);
    EXPECT_FALSE(colorTarget.needsResolve);
    EXPECT_TRUE(depthTarget.needsResolve);
}

// The third draw changes just the pipeline and the fourth just the scissor, so each adds one state
// call before its draw.
TEST_P(PairReplayTest, EqualPipelineAndScissorAreSetOnce) {
    const Words words = replay({draw(RenderCommandType::Rectangles, 0, A()), draw(RenderCommandType::Rectangles, 0, A()),
                                draw(RenderCommandType::Rectangles, 0, B()), draw(RenderCommandType::Rectangles, 0, B(), {0, 0, 16, 16})});
    EXPECT_EQ(words, withTileSet({"params without depth", "rectangle buffers", "no indices", "setScissors", "pipeline A", "drawInstanced",
                                  "drawInstanced", "pipeline B", "drawInstanced", "setScissors", "drawInstanced"}, 5));
    const std::vector<RecordedCommand> draws = list().named("drawInstanced");
    // 2 triangles of 3 vertices make 6, and the start comes from firstIndex, also 6.
    EXPECT_EQ(draws.back().args[0], 6);
    EXPECT_EQ(draws.back().args[2], 6);
    EXPECT_TRUE(colorTarget.needsResolve);
}

// Flag 2 follows the draw with an add and a sub pass, flag 6 with a single negative one. The noise
// passes replace the bound pipeline, so A must be set again before the next draw although that
// draw also uses A.
TEST_P(PairReplayTest, PostBlendNoiseDrawsTwiceMoreOrOnceNegative) {
    const Words words = replay({draw(RenderCommandType::Rectangles, 0, A(), {0, 0, 320, 240}, 2), draw(RenderCommandType::Rectangles, 0, A(), {0, 0, 320, 240}, 6),
                                draw(RenderCommandType::Rectangles, 0, A())});
    EXPECT_EQ(words, withTileSet({"params without depth", "rectangle buffers", "no indices", "setScissors", "pipeline A", "drawInstanced",
                                  "pipeline add", "drawInstanced", "pipeline sub", "drawInstanced", "pipeline A", "drawInstanced",
                                  "pipeline sub negative", "drawInstanced", "pipeline A", "drawInstanced"}, 5));
}

// Raw triangles use the same buffers as rectangles, yet the change of type binds them again in
// both directions. The last two draws share a type, and there flag 1 forces the rebind by choosing
// the test indices.
TEST_P(PairReplayTest, ATypeChangeRebindsTheVertexBuffers) {
    const Words words = replay({draw(RenderCommandType::Rectangles, 0, A()), draw(RenderCommandType::Rectangles, 0, A()),
                                draw(RenderCommandType::RawTriangles, 0, A()), draw(RenderCommandType::Rectangles, 0, A()),
                                draw(RenderCommandType::Triangles, 0, A()), draw(RenderCommandType::Triangles, 0, A(), {0, 0, 320, 240}, 1)});
    EXPECT_EQ(words, withTileSet({"params without depth", "rectangle buffers", "no indices", "setScissors", "pipeline A", "drawInstanced",
                                  "drawInstanced", "rectangle buffers", "no indices", "drawInstanced", "rectangle buffers", "no indices",
                                  "drawInstanced", "triangle buffers", "face indices", "drawIndexedInstanced", "triangle buffers",
                                  "test indices", "drawIndexedInstanced"}, 5));
}

// The dispatch needs depth readable and the test indices writable, then turns the indices back to
// reading for the draw that uses them. That draw gets its params, buffers, scissor, pipeline and
// tile set again, but stays on the depth-read framebuffer; the return to writing waits for the
// last draw, which writes depth.
TEST_P(PairReplayTest, VertexTestsRunOnTheDepthReadFramebufferAndRebind) {
    RenderCommand test;
    test.type = RenderCommandType::VertexTestZ;
    const Words words = replay({draw(RenderCommandType::Triangles, DepthWrite, A()), test, draw(RenderCommandType::Triangles, 0, A(), {0, 0, 320, 240}, 1),
                                draw(RenderCommandType::Triangles, DepthWrite, A())});
    EXPECT_EQ(words, withTileSet(withTileSet({"params without depth", "triangle buffers", "face indices", "setScissors", "pipeline A",
                                              "drawIndexedInstanced", "depth read", "depth-read framebuffer", "params",
                                              "test indices write", "pipeline vertex test", "setComputePipelineLayout",
                                              "setComputePushConstants", "setComputeDescriptorSet", "setComputeDescriptorSet", "dispatch",
                                              "test indices read", "params", "triangle buffers", "test indices", "setScissors",
                                              "pipeline A", "drawIndexedInstanced", "triangle buffers", "face indices", "depth write",
                                              "framebuffer", "params without depth", "drawIndexedInstanced"}, 22), 5));
}

// The second draw has no depth bits and would not switch the target by itself, so the return to
// writing comes from the start of the run.
TEST_P(PairReplayTest, ALaterRunStartsWithTheDepthTargetWritableAgain) {
    const Words words = replay({draw(RenderCommandType::Triangles, Decal, A()), draw(RenderCommandType::Triangles, 0, A())}, {{0}, {1}});
    EXPECT_EQ(words, withTileSet(withTileSet({"params without depth", "triangle buffers", "face indices", "depth read",
                                              "depth-read framebuffer", "params", "setScissors", "pipeline A", "drawIndexedInstanced",
                                              "depth write", "framebuffer", "params without depth", "triangle buffers", "face indices",
                                              "setScissors", "pipeline A", "drawIndexedInstanced"}, 16), 8));
}

INSTANTIATE_TEST_SUITE_P(DescriptorIndexing, PairReplayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Bindless" : "TileSets"; });

} // namespace
} // namespace tolvo_test
