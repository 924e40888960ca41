// The uber shader: its workers' lists and pipeline states on the recording device, and its
// pipelines and layout on lavapipe with the validation layer watching.

#include "tolvo/raster_programs.h"
#include "tolvo/render_target.h"
#include "tolvo/shader_library.h"
#include "tolvo/uber_shader.h"

#include "test_support/recording_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using drenn::RenderBlend;
using drenn::RenderBlendOperation;
using Tolvo::ShaderProgram;
using Tolvo::UberShader;

// The returned program points at the caller's words without copying them, so the arrays must
// outlive it. The size is in bytes: 4 for a single word.
Tolvo::ShaderProgram spirv(const uint32_t *words, size_t size) {
    return {.spirv = words, .spirvSize = size};
}

// Variant i goes to list i modulo the number of lists, so with 3 workers variant 7 lands in list
// 1. There are eight variants, hence 16 workers give the same eight lists as 8 workers do and no
// list is empty.
TEST(UberShaderWorkers, VariantsAreDealtRoundTheWorkers) {
    struct Case {
        uint32_t workers;
        std::vector<std::vector<uint32_t>> lists;
    };
    const Case cases[] = {
        {1, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {3, {{0, 3, 6}, {1, 4, 7}, {2, 5}}},
        {8, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}},
        {16, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}},
        {0, {{0, 1, 2, 3, 4, 5, 6, 7}}}, // at least one worker
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UberShader::workerVariants(c.workers), c.lists) << c.workers << " workers";
    }
}

// Distinct stand-in programs, told apart by the code the recording device keeps.
const uint32_t vertexPlain[] = {1}, vertexIndexing[] = {2}, pixelPlain[] = {3}, pixelIndexing[] = {4},
               pixelMSPlain[] = {5}, pixelMSIndexing[] = {6}, add[] = {7}, sub[] = {8}, subNegative[] = {9};

// In the paired arrays the first program is for devices without descriptor indexing and the second
// for devices with it. The tests below find out which one was picked from its single word.
const Tolvo::UberShaderPrograms standInPrograms = {
    .vertex = {spirv(vertexPlain, 4), spirv(vertexIndexing, 4)},
    .pixel = {spirv(pixelPlain, 4), spirv(pixelIndexing, 4)},
    .pixelMultisampled = {spirv(pixelMSPlain, 4), spirv(pixelMSIndexing, 4)},
    .postBlendAdd = spirv(add, 4),
    .postBlendSub = spirv(sub, 4),
    .postBlendSubNegative = spirv(subNegative, 4),
};

// Reads back the one word of a recorded shader. Code of another length gives 0, which none of the
// programs above uses, so it fails the comparison instead of passing as one of them.
uint32_t code(const test_support::RecordedShader &shader) {
    uint32_t word = 0;
    if (shader.code.size() == 4) std::memcpy(&word, shader.code.data(), 4);
    return word;
}

// GoogleTest builds a new fixture for each test, so capabilities, hooks and recorded lists changed
// by one test don't reach the next. The uber shaders are locals of the test bodies and are
// destroyed before the device and library they were given.
class UberShaderRecorded : public ::testing::Test {
protected:
    // The recorded description of a pipeline the uber shader holds.
    const drenn::RenderGraphicsPipelineDesc *descOf(const drenn::RenderPipeline *pipeline) const {
        // The device keeps pipeline objects and their descriptions in two lists with matching
        // positions. The result points into the second list, so look it up after waitForPipelines,
        // when no worker can still append to it.
        for (size_t i = 0; i < device.graphicsPipelineObjects.size(); i++) {
            if (device.graphicsPipelineObjects[i] == pipeline) return &device.graphicsPipelines[i];
        }
        return nullptr;
    }

    test_support::RecordingDevice device;
    Tolvo::ShaderLibrary library{false, false};
};

TEST_F(UberShaderRecorded, ProgramsFollowDescriptorIndexingAndSampleCount) {
    struct Case {
        bool descriptorIndexing;
        uint32_t samples;
        uint32_t vertex, pixel;
    };
    // The vertex program depends on descriptor indexing alone, the pixel program on the sample
    // count as well. Both 2 and 8 samples expect a multisampled program, so the choice is between
    // one sample and more than one, not a particular count.
    const Case cases[] = {{false, 1, 1, 3}, {true, 1, 2, 4}, {false, 2, 1, 5}, {true, 8, 2, 6}};
    for (const Case &c : cases) {
        // The device collects shaders across rounds; without this the fixed positions checked
        // below would still show those of the first case.
        device.shaders.clear();
        // The capability has to be set before the constructor runs, since the programs are picked
        // from it.
        device.capabilities.descriptorIndexing = c.descriptorIndexing;
        UberShader uber(&device, drenn::RenderShaderFormat::SPIRV, {.sampleCount = c.samples}, library, 2,
                        standInPrograms);
        uber.waitForPipelines();
        // Five shaders are made in a fixed order: vertex, pixel, then the add, sub and sub
        // negative post-blend programs. The assertion also keeps the indexing below within the
        // list.
        ASSERT_EQ(device.shaders.size(), 5u);
        EXPECT_EQ(code(device.shaders[0]), c.vertex) << c.descriptorIndexing << " " << c.samples;
        EXPECT_EQ(device.shaders[0].entryPointName, "VSMain");
        EXPECT_EQ(code(device.shaders[1]), c.pixel) << c.descriptorIndexing << " " << c.samples;
        EXPECT_EQ(device.shaders[1].entryPointName, "PSMain");
        EXPECT_EQ(code(device.shaders[2]), 7u);
        EXPECT_EQ(code(device.shaders[3]), 8u);
        EXPECT_EQ(code(device.shaders[4]), 9u);
    }
}

TEST_F(UberShaderRecorded, EachPipelineHoldsTheStateOfItsIndex) {
    // SRC1_ALPHA, expected below as the destination factor, reads a second colour output of the
    // pixel shader and so belongs to dual-source blending.
    device.capabilities.dualSourceBlending = true;
    // Set before construction, because the colour target format of the pipelines follows from it.
    library.usesHDR = true;
    UberShader uber(&device, drenn::RenderShaderFormat::SPIRV, {.sampleCount = 4}, library, 3, standInPrograms);
    uber.waitForPipelines();
    for (uint32_t index = 0; index < UberShader::PipelineCount; index++) {
        // The index packs the three switches as bits: 1 for compare, 2 for update, 4 for coverage
        // wrap. Index 6, for example, updates depth and wraps coverage without comparing.
        const bool zCompare = index & 1, zUpdate = index & 2, coverageWrap = index & 4;
        const drenn::RenderGraphicsPipelineDesc *desc = descOf(uber.getPipeline(zCompare, zUpdate, coverageWrap));
        ASSERT_NE(desc, nullptr) << index;
        // Depth must be on for writing too, as a disabled depth test also stops depth writes.
        // Index 2 therefore has depth enabled with the ALWAYS function, and only indices 0 and 4
        // have it off.
        EXPECT_EQ(desc->depthEnabled, zCompare || zUpdate) << index;
        EXPECT_EQ(desc->depthWriteEnabled, zUpdate) << index;
        EXPECT_EQ(desc->depthFunction, zCompare ? drenn::RenderComparisonFunction::LESS
                                                : drenn::RenderComparisonFunction::ALWAYS)
            << index;
        // ONE keeps the alpha already in the target as part of the sum, ZERO drops it.
        EXPECT_EQ(desc->renderTargetBlend[0].dstBlendAlpha, coverageWrap ? RenderBlend::ONE : RenderBlend::ZERO) << index;
        // Every uber pipeline blends and clips no depth.
        EXPECT_TRUE(desc->renderTargetBlend[0].blendEnabled) << index;
        EXPECT_EQ(desc->renderTargetBlend[0].dstBlend, RenderBlend::SRC1_ALPHA) << index;
        EXPECT_FALSE(desc->depthClipEnabled) << index;
        EXPECT_EQ(desc->cullMode, drenn::RenderCullMode::NONE) << index;
        EXPECT_EQ(desc->renderTargetFormat[0], Tolvo::RenderTarget::colorBufferFormat(true)) << index;
        EXPECT_EQ(desc->multisampling.sampleCount, 4u) << index;
        EXPECT_EQ(desc->pipelineLayout, uber.getPipelineLayout()) << index;
        EXPECT_TRUE(desc->specConstantsCount == 0) << index;
    }
    const drenn::RenderGraphicsPipelineDesc *d = descOf(uber.getPipeline(true, false, true));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->depthEnabled && !d->depthWriteEnabled && d->renderTargetBlend[0].dstBlendAlpha == RenderBlend::ONE)
        << "getPipeline(1, 0, 1) is variant 5";

    // The layout: 32 bytes of push constants for both stages, then the four raster sets.
    ASSERT_EQ(device.pipelineLayouts.size(), 1u);
    // A single recorded layout means that the raster and post-blend pipelines share it.
    const test_support::RecordedPipelineLayout &layout = device.pipelineLayouts[0];
    ASSERT_EQ(layout.pushConstantRanges.size(), 1u);
    EXPECT_EQ(layout.pushConstantRanges[0].offset, 0u);
    EXPECT_EQ(layout.pushConstantRanges[0].size, 32u);
    EXPECT_EQ(layout.pushConstantRanges[0].stageFlags,
              drenn::RenderShaderStageFlag::VERTEX | drenn::RenderShaderStageFlag::PIXEL);
    EXPECT_EQ(layout.descriptorSets.size(), 4u);
}

TEST_F(UberShaderRecorded, PostBlendPipelinesAddOrTakeNoiseFromColourOnly) {
    struct Case {
        const char *name;
        // A pointer to a const getter lets one table drive the same checks for the three
        // post-blend pipelines.
        drenn::RenderPipeline *(UberShader::*pipeline)() const;
        RenderBlendOperation colorOperation;
    };
    const Case cases[] = {
        {"add", &UberShader::getPostBlendDitherNoiseAddPipeline, RenderBlendOperation::ADD},
        {"sub", &UberShader::getPostBlendDitherNoiseSubPipeline, RenderBlendOperation::REV_SUBTRACT},
        {"sub negative", &UberShader::getPostBlendDitherNoiseSubNegativePipeline, RenderBlendOperation::REV_SUBTRACT},
    };
    UberShader uber(&device, drenn::RenderShaderFormat::SPIRV, {.sampleCount = 1}, library, 1, standInPrograms);
    uber.waitForPipelines();
    for (const Case &c : cases) {
        // The outer parentheses are needed because a call binds tighter than the member pointer
        // operator.
        const drenn::RenderGraphicsPipelineDesc *desc = descOf((uber.*c.pipeline)());
        ASSERT_NE(desc, nullptr) << c.name;
        const drenn::RenderBlendDesc &blend = desc->renderTargetBlend[0];
        EXPECT_TRUE(blend.blendEnabled) << c.name;
        EXPECT_EQ(blend.srcBlend, RenderBlend::ONE) << c.name;
        EXPECT_EQ(blend.dstBlend, RenderBlend::ONE) << c.name;
        // With both factors ONE, ADD gives target plus noise and REV_SUBTRACT gives target minus
        // noise: 0.5 in the target and 0.1 of noise become 0.6 or 0.4.
        EXPECT_EQ(blend.blendOp, c.colorOperation) << c.name;
        // Zero times the source plus one times the target leaves the target's alpha as it was, so
        // the noise touches colour alone.
        EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::ZERO) << c.name;
        EXPECT_EQ(blend.dstBlendAlpha, RenderBlend::ONE) << c.name;
        EXPECT_EQ(blend.blendOpAlpha, RenderBlendOperation::ADD) << c.name;
        EXPECT_FALSE(desc->depthEnabled) << c.name;
        EXPECT_FALSE(desc->depthClipEnabled) << c.name;
        EXPECT_EQ(desc->cullMode, drenn::RenderCullMode::NONE) << c.name;
        EXPECT_EQ(desc->renderTargetFormat[0], Tolvo::RenderTarget::colorBufferFormat(false)) << c.name;
        EXPECT_EQ(desc->depthTargetFormat, Tolvo::RenderTarget::depthBufferFormat()) << c.name;
        EXPECT_EQ(desc->pipelineLayout, uber.getPipelineLayout()) << c.name;
        EXPECT_EQ(desc->inputElementsCount, 3u) << c.name;
    }
}

TEST_F(UberShaderRecorded, PipelineZeroIsBuiltFirstAndAlone) {
    // Pipeline 0 is held back; a worker that did not wait for it would build another one first.
    device.beforeGraphicsPipeline = [](const drenn::RenderGraphicsPipelineDesc &desc) {
        // Among the raster variants, depth being off leaves indices 0 and 4, and a ZERO
        // destination alpha factor then leaves index 0.
        const bool variantZero = !desc.depthEnabled && desc.renderTargetBlend[0].dstBlendAlpha == RenderBlend::ZERO &&
                                 desc.renderTargetBlend[0].srcBlendAlpha != RenderBlend::ZERO;
        if (variantZero) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    for (uint32_t workers : {3u, 8u}) {
        // Both lists are cleared together so that their positions keep matching.
        device.graphicsPipelines.clear();
        device.graphicsPipelineObjects.clear();
        UberShader uber(&device, drenn::RenderShaderFormat::SPIRV, {.sampleCount = 1}, library, workers, standInPrograms);
        uber.waitForPipelines();
        // Eight raster variants and three post-blend pipelines.
        ASSERT_EQ(device.graphicsPipelines.size(), 11u);
        // The post-blend pipelines (alpha source factor ZERO) are built meanwhile on the constructing thread.
        std::vector<const drenn::RenderPipeline *> rasterOrder;
        // Filtering keeps the recorded order. Just the first place is checked, since the other
        // seven may finish in any order.
        for (size_t i = 0; i < device.graphicsPipelines.size(); i++) {
            if (device.graphicsPipelines[i].renderTargetBlend[0].srcBlendAlpha != RenderBlend::ZERO) {
                rasterOrder.push_back(device.graphicsPipelineObjects[i]);
            }
        }
        ASSERT_EQ(rasterOrder.size(), 8u);
        EXPECT_EQ(rasterOrder[0], uber.getPipeline(false, false, false)) << workers << " workers";
    }
}

// A draw takes its variant as soon as that one exists, while the workers still build the others.
TEST_F(UberShaderRecorded, APipelineIsTakenWhileTheOthersAreStillBuilt) {
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool open = false;
    // The hook runs on the worker threads and uses the three locals above by reference; they are
    // declared before the uber shader and so outlive its workers.
    device.beforeGraphicsPipeline = [&](const drenn::RenderGraphicsPipelineDesc &desc) {
        // The post-blend passes take no alpha from their source.
        const bool raster = desc.renderTargetBlend[0].srcBlendAlpha != RenderBlend::ZERO;
        const bool variantZero = !desc.depthEnabled && desc.renderTargetBlend[0].dstBlendAlpha == RenderBlend::ZERO && raster;
        // Seven raster variants stop at the gate. The post-blend pipelines must pass, because they
        // are built inside the constructor, which would otherwise never return to open it.
        if (raster && !variantZero) {
            std::unique_lock lock(gateMutex);
            // The predicate covers both spurious wake-ups and a worker that arrives after the gate
            // has opened.
            gateCondition.wait(lock, [&] { return open; });
        }
    };
    UberShader uber(&device, drenn::RenderShaderFormat::SPIRV, {.sampleCount = 1}, library, 4, standInPrograms);
    // The gate is still shut here, so a getPipeline that waited for the whole set would hang on
    // this line.
    EXPECT_NE(uber.getPipeline(false, false, false), nullptr);
    // The call above may have waited for variant 0 already, so the later check compares against
    // this value and not against zero.
    const int64_t waitedBefore = uber.pipelineWaitNs();
    // The gate opens while the variant below is waited for, and that wait is counted.
    std::thread opener([&] {
        // Gives the main thread time to enter getPipeline before the gate opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            // Changing the flag under the mutex keeps a worker from missing the notification
            // between testing the flag and going to sleep.
            std::lock_guard lock(gateMutex);
            open = true;
        }
        // Several workers may be held at the gate at once, so one notification would not do.
        gateCondition.notify_all();
    });
    EXPECT_NE(uber.getPipeline(true, false, false), nullptr);
    EXPECT_GT(uber.pipelineWaitNs(), waitedBefore);
    // A std::thread destroyed while still joinable ends the program.
    opener.join();
    uber.waitForPipelines();
    // The device outlives the locals the hook refers to. It is cleared after waitForPipelines,
    // when no worker can be calling it.
    device.beforeGraphicsPipeline = nullptr;
}

TEST_F(UberShaderRecorded, WaitingTwiceJoinsOnce) {
    UberShader uber(&device, drenn::RenderShaderFormat::SPIRV, {.sampleCount = 1}, library, 4, standInPrograms);
    uber.waitForPipelines();
    // Joining a std::thread that was joined before throws std::system_error, so the second wait
    // has to notice that the work is done.
    EXPECT_NO_THROW(uber.waitForPipelines());
    for (uint32_t index = 0; index < UberShader::PipelineCount; index++) {
        EXPECT_NE(uber.getPipeline(index & 1, index & 2, index & 4), nullptr) << index;
    }
}

TEST_F(UberShaderRecorded, AnUnknownShaderFormatBuildsNothing) {
    UberShader uber(&device, drenn::RenderShaderFormat::UNKNOWN, {.sampleCount = 1}, library, 4, standInPrograms);
    uber.waitForPipelines();
    EXPECT_TRUE(device.shaders.empty());
    EXPECT_TRUE(device.graphicsPipelines.empty());
    EXPECT_EQ(uber.getPipelineLayout(), nullptr);
    // The getter must return null here, not wait for a variant that no worker is going to build.
    EXPECT_EQ(uber.getPipeline(true, true, true), nullptr);
    EXPECT_EQ(uber.getPostBlendDitherNoiseAddPipeline(), nullptr);
}

// Runs the uber shader on a real Vulkan device and fills the library with samplers made on it.
class UberShaderGPU : public drenn_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the samplers would be created even though the device setup failed.
        if (HasFatalFailure()) return;
        Tolvo::ShaderLibrary::createSamplers(device.get(), library.linearSamplers, drenn::RenderFilter::LINEAR, true);
        Tolvo::ShaderLibrary::createSamplers(device.get(), library.nearestSamplers, drenn::RenderFilter::NEAREST, false);
    }
    void TearDown() override {
        // The library is a member and outlives TearDown, so its samplers are released here, before
        // the base class tears down the device they came from.
        library.linearSamplers = {};
        library.nearestSamplers = {};
        VulkanDeviceTest::TearDown();
    }

    Tolvo::ShaderLibrary library{false, false};
};

TEST_F(UberShaderGPU, EveryPipelineBuildsForEachSampleCountAndTarget) {
    const Tolvo::UberShaderPrograms &programs = Tolvo::embeddedRasterPrograms().uber;
    // Two rounds cover both sample paths and both colour formats: one sample without HDR, four
    // samples with it.
    for (const auto &[samples, hdr] : {std::pair{1u, false}, std::pair{4u, true}}) {
        library.usesHDR = hdr;
        UberShader uber(device.get(), drenn::RenderShaderFormat::SPIRV, {.sampleCount = samples}, library, 3, programs);
        // Checked before waiting, as the layout has to be there as soon as the constructor
        // returns.
        EXPECT_NE(uber.getPipelineLayout(), nullptr);
        uber.waitForPipelines();
        for (uint32_t index = 0; index < UberShader::PipelineCount; index++) {
            EXPECT_NE(uber.getPipeline(index & 1, index & 2, index & 4), nullptr) << index;
        }
        EXPECT_NE(uber.getPostBlendDitherNoiseAddPipeline(), nullptr);
        EXPECT_NE(uber.getPostBlendDitherNoiseSubPipeline(), nullptr);
        EXPECT_NE(uber.getPostBlendDitherNoiseSubNegativePipeline(), nullptr);
    }
}

} // namespace
