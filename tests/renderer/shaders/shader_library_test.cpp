/*
 * Checks that a shader library builds its pipelines in two halves, a common one made once and a
 * multisampled one that can be rebuilt for another sample count. The GPU tests create real
 * pipelines and compare their addresses before and after a rebuild. The recording tests run the
 * same two setup calls, common first, against a device that only notes what it is asked for, then
 * read its lists of shaders, layouts, samplers and pipelines by position. Those positions follow
 * creation order, so adding or moving an entry in the library shifts the expected tables and the
 * fixed indices used here.
 */
#include "tolvo/shader_library.h"

#include "test_support/recording_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Tolvo;
using Shader = ShaderLibrary::Shader;

// Pairs a pointer to member with a label, so one loop can visit the same entries on whichever
// library instance a test builds. The label is only used in failure messages.
struct Entry {
    const char *name;
    Shader ShaderLibrary::*member;
};

const Entry commonEntries[] = {
    {"bicubicScaling", &ShaderLibrary::bicubicScaling},
    {"boxFilter", &ShaderLibrary::boxFilter},
    {"compose", &ShaderLibrary::compose},
    {"idle", &ShaderLibrary::idle},
    {"outputCountClear", &ShaderLibrary::outputCountClear},
    {"fbChangesCompare", &ShaderLibrary::fbChangesCompare},
    {"fbChangesNew", &ShaderLibrary::fbChangesNew},
    {"fbReinterpret", &ShaderLibrary::fbReinterpret},
    {"fbWriteColor", &ShaderLibrary::fbWriteColor},
    {"fbWriteDepth", &ShaderLibrary::fbWriteDepth},
    {"fbWriteDepthMS", &ShaderLibrary::fbWriteDepthMS},
    {"textureFilter", &ShaderLibrary::textureFilter},
    {"histogramAverage", &ShaderLibrary::histogramAverage},
    {"histogramClear", &ShaderLibrary::histogramClear},
    {"histogramSet", &ShaderLibrary::histogramSet},
    {"luminanceHistogram", &ShaderLibrary::luminanceHistogram},
    {"rspModify", &ShaderLibrary::rspModify},
    {"rspProcess", &ShaderLibrary::rspProcess},
    {"rspSmoothNormal", &ShaderLibrary::rspSmoothNormal},
    {"rspWorld", &ShaderLibrary::rspWorld},
    {"textureCopy", &ShaderLibrary::textureCopy},
    {"textureDecode", &ShaderLibrary::textureDecode},
    {"videoInterfaceNearest", &ShaderLibrary::videoInterfaceNearest},
    {"videoInterfaceLinear", &ShaderLibrary::videoInterfaceLinear},
    {"videoInterfacePixelScaling", &ShaderLibrary::videoInterfacePixelScaling},
    {"videoInterfaceNearestNoGamma", &ShaderLibrary::videoInterfaceNearestNoGamma},
    {"videoInterfaceLinearNoGamma", &ShaderLibrary::videoInterfaceLinearNoGamma},
    {"videoInterfacePixelScalingNoGamma", &ShaderLibrary::videoInterfacePixelScalingNoGamma},
};

// Built again for every multisampling; the last three only with 2, 4 or 8 samples.
const Entry multisampledEntries[] = {
    {"fbChangesDrawColor", &ShaderLibrary::fbChangesDrawColor},
    {"fbChangesDrawDepth", &ShaderLibrary::fbChangesDrawDepth},
    {"rtCopyDepthToColor", &ShaderLibrary::rtCopyDepthToColor},
    {"rtCopyColorToDepth", &ShaderLibrary::rtCopyColorToDepth},
    {"postProcess", &ShaderLibrary::postProcess},
    {"visualization", &ShaderLibrary::visualization},
    {"rspVertexTestZ", &ShaderLibrary::rspVertexTestZ},
    {"rspVertexTestZMS", &ShaderLibrary::rspVertexTestZMS},
    {"rtCopyDepthToColorMS", &ShaderLibrary::rtCopyDepthToColorMS},
    {"rtCopyColorToDepthMS", &ShaderLibrary::rtCopyColorToDepthMS},
    {"textureCopyMS", &ShaderLibrary::textureCopyMS},
};
// Must equal the number of trailing table entries that need multisampled input, because the tests
// split the table by index. With 11 entries, indices 0 to 7 are rebuilt for any sample count and 8
// to 10 only for a multisampled one. A new entry of the first kind therefore goes before
// rspVertexTestZMS or the later ones.
constexpr size_t multisampledInputEntries = 3;

// Sets only the sample count; the other fields keep their defaults.
drenn::RenderMultisampling samples(uint32_t count) {
    return {.sampleCount = count};
}

// On lavapipe with the validation layer: every pipeline is made from its program without a message.
class ShaderLibraryGPU : public drenn_test::VulkanDeviceTest {};

TEST_F(ShaderLibraryGPU, EveryEntryIsCreatedAndTheMultisampledHalfIsRebuilt) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    for (const Entry &entry : commonEntries) {
        EXPECT_NE((library.*entry.member).pipeline, nullptr) << entry.name;
        EXPECT_NE((library.*entry.member).pipelineLayout, nullptr) << entry.name;
    }
    // The common setup must leave this half untouched, which shows that the later non-null checks
    // are due to the second call.
    for (const Entry &entry : multisampledEntries) {
        EXPECT_EQ((library.*entry.member).pipeline, nullptr) << entry.name;
    }

    library.setupMultisampledShaders(renderInterface.get(), device.get(), samples(4));
    for (const Entry &entry : multisampledEntries) {
        EXPECT_NE((library.*entry.member).pipeline, nullptr) << entry.name;
    }
    // The raster layout is not a separate object: the library hands out the one owned by the
    // visualization entry, so it exists only once the multisampled half is set up.
    EXPECT_EQ(library.rasterLayout(), library.visualization.pipelineLayout.get());
    // These are bare addresses kept for comparison. They are not dereferenced later, since a
    // rebuild may destroy the pipelines they pointed to.
    std::vector<const drenn::RenderPipeline *> before;
    for (const Entry &entry : multisampledEntries) {
        before.push_back((library.*entry.member).pipeline.get());
    }
    // Stands for the common half, which a change of sample count must not recreate.
    const drenn::RenderPipeline *bicubic = library.bicubicScaling.pipeline.get();

    // Back to one sample: the multisampled-input entries keep their 4-sample objects.
    library.setupMultisampledShaders(renderInterface.get(), device.get(), samples(1));
    // 11 entries less 3 gives 8, the index where the expectation flips from a new pipeline to the
    // old one.
    const size_t rebuilt = std::size(multisampledEntries) - multisampledInputEntries;
    for (size_t i = 0; i < std::size(multisampledEntries); i++) {
        const Entry &entry = multisampledEntries[i];
        // Asserted before the address comparison, because a null pipeline would also differ from
        // the old address and pass as rebuilt.
        ASSERT_NE((library.*entry.member).pipeline, nullptr) << entry.name;
        if (i < rebuilt) {
            EXPECT_NE((library.*entry.member).pipeline.get(), before[i]) << entry.name << " was not rebuilt";
        } else {
            EXPECT_EQ((library.*entry.member).pipeline.get(), before[i]) << entry.name << " was replaced";
        }
    }
    EXPECT_EQ(library.bicubicScaling.pipeline.get(), bicubic);
}

// Unlike the test above, this library has not been set up at 4 samples, so the last three entries
// have no earlier pipeline to keep and stay null. It also runs with HDR on, where the other test
// has it off.
TEST_F(ShaderLibraryGPU, OneSampleLeavesTheMultisampledInputEntriesEmpty) {
    ShaderLibrary library(true, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    library.setupMultisampledShaders(renderInterface.get(), device.get(), samples(1));
    const size_t rebuilt = std::size(multisampledEntries) - multisampledInputEntries;
    for (size_t i = 0; i < std::size(multisampledEntries); i++) {
        const Entry &entry = multisampledEntries[i];
        // One comparison covers both halves: null is required from index 8 on and forbidden below
        // it.
        EXPECT_EQ((library.*entry.member).pipeline == nullptr, i >= rebuilt) << entry.name;
    }
}

// Without a GPU: what the library asks the device for, set up at 4 samples.
std::unique_ptr<test_support::RecordingDevice> recordSetup(bool usesHDR, drenn::RenderShaderFormat format) {
    // The interface and the library are local and gone when the function returns; only the device
    // survives, with what it recorded during the two setup calls.
    test_support::RecordingInterface renderInterface(format);
    auto device = std::make_unique<test_support::RecordingDevice>();
    // Differs from both colour formats the library may choose, so a pipeline that targets the swap
    // chain can be told from one that targets an internal buffer.
    device->capabilities.preferredSwapChainFormat = drenn::RenderFormat::B8G8R8A8_UNORM;
    ShaderLibrary library(usesHDR, false);
    library.setupCommonShaders(&renderInterface, device.get());
    library.setupMultisampledShaders(&renderInterface, device.get(), samples(4));
    return device;
}

// Reads only the first render target of each pipeline and keeps creation order, so the result can
// be compared with a plain list.
std::vector<drenn::RenderFormat> targetFormats(const test_support::RecordingDevice &device) {
    std::vector<drenn::RenderFormat> formats;
    for (const drenn::RenderGraphicsPipelineDesc &desc : device.graphicsPipelines) {
        formats.push_back(desc.renderTargetFormat[0]);
    }
    return formats;
}

TEST(ShaderLibraryRecording, TargetFormatsFollowHDRExceptComposeAndVideoInterface) {
    using drenn::RenderFormat;
    const RenderFormat swapChain = RenderFormat::B8G8R8A8_UNORM;
    for (bool usesHDR : {false, true}) {
        // HDR switches the ordinary colour targets from 8 to 16 bits per channel. Compose keeps
        // its 32-bit float target and the video-interface entries keep the swap chain's format in
        // both modes.
        const RenderFormat color = usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        // Creation order: compose, textureCopy, the six video-interface entries, then the
        // fbChangesDraw pair, rtCopyDepthToColor(MS), rtCopyColorToDepth(MS), postProcess,
        // visualization, textureCopyMS.
        const std::vector<RenderFormat> expected = {
            RenderFormat::R32G32B32A32_FLOAT, color, swapChain, swapChain, swapChain, swapChain, swapChain, swapChain,
            color, color, color, color, color, color, color, color, color,
        };
        // Compares whole lists, so a missing or extra pipeline fails as well as a wrong format.
        // The list has 17 entries: compose, textureCopy, six for the video interface and nine from
        // the multisampled half.
        EXPECT_EQ(targetFormats(*recordSetup(usesHDR, drenn::RenderShaderFormat::SPIRV)), expected) << usesHDR;
    }
}

TEST(ShaderLibraryRecording, ShadersComeInTheFormTheInterfaceAsksFor) {
    for (auto format : {drenn::RenderShaderFormat::DXIL, drenn::RenderShaderFormat::SPIRV,
                        drenn::RenderShaderFormat::UNKNOWN}) {
        const auto device = recordSetup(false, format);
        // Without this, an empty recording would pass the loop below without checking anything.
        ASSERT_FALSE(device->shaders.empty());
        for (const test_support::RecordedShader &shader : device->shaders) {
            EXPECT_EQ(shader.format, format);
            // DXIL containers are empty here; SPIR-V modules start with the magic number.
            if (format == drenn::RenderShaderFormat::SPIRV) {
                // Twenty bytes are the five-word SPIR-V header, the least a module can hold;
                // asserting the size first also keeps the byte reads below in range.
                ASSERT_GE(shader.code.size(), 20u);
                // The magic number 0x07230203 is stored low byte first, so byte 0 is 0x03 and byte
                // 3 is 0x07.
                EXPECT_EQ(shader.code[0], 0x03);
                EXPECT_EQ(shader.code[3], 0x07);
            } else {
                EXPECT_TRUE(shader.code.empty());
            }
            EXPECT_TRUE(shader.entryPointName == "VSMain" || shader.entryPointName == "PSMain" ||
                        shader.entryPointName == "CSMain")
                << shader.entryPointName;
        }
    }
    // Compute programs are CSMain, full-screen passes VSMain with PSMain.
    const auto device = recordSetup(false, drenn::RenderShaderFormat::DXIL);
    // Each comparison below adds 0 or 1, so the three counters tally the recorded shaders by entry
    // point.
    size_t vertex = 0, pixel = 0, compute = 0;
    for (const auto &shader : device->shaders) {
        vertex += shader.entryPointName == "VSMain";
        pixel += shader.entryPointName == "PSMain";
        compute += shader.entryPointName == "CSMain";
    }
    // Full-screen passes share their vertex programs, so this count stays small while the pixel
    // count follows the distinct programs.
    EXPECT_EQ(vertex, 2u);
    // Each compute pipeline has a shader object of its own, so the two counts have to agree.
    EXPECT_EQ(compute, device->computePipelines.size());
    EXPECT_EQ(pixel, 13u);
}

TEST(ShaderLibraryRecording, LayoutsCarryTheirPushConstantsAndSets) {
    const auto recorded = recordSetup(false, drenn::RenderShaderFormat::SPIRV);
    const test_support::RecordingDevice &device = *recorded;
    // Layouts in creation order, as the first table lists them.
    struct Expected {
        // A row gives the push constant size in bytes, the stage that sees it and the number of
        // descriptor sets. A size of 0 means that no range may be declared at all, and the stage
        // is then not checked.
        const char *name;
        uint32_t pushConstants;
        uint32_t stage;
        size_t sets;
    };
    using drenn::RenderShaderStageFlag::COMPUTE;
    using drenn::RenderShaderStageFlag::PIXEL;
    // Follows creation order, not the order of the first table: here each video-interface entry is
    // followed directly by its NoGamma twin. The first 28 rows come from the common setup and the
    // last 11 from the multisampled one.
    const Expected expected[] = {
        {"bicubicScaling", 16, COMPUTE, 1}, {"boxFilter", 24, COMPUTE, 1},    {"compose", 0, PIXEL, 1},
        {"idle", 0, COMPUTE, 0},            {"outputCountClear", 0, COMPUTE, 1}, {"fbChangesCompare", 36, COMPUTE, 2},
        {"fbChangesNew", 36, COMPUTE, 2},   {"fbReinterpret", 52, COMPUTE, 1}, {"fbWriteColor", 36, COMPUTE, 2},
        {"fbWriteDepth", 36, COMPUTE, 2},   {"fbWriteDepthMS", 36, COMPUTE, 2}, {"textureFilter", 16, COMPUTE, 1},
        {"histogramAverage", 20, COMPUTE, 1}, {"histogramClear", 0, COMPUTE, 1}, {"histogramSet", 4, COMPUTE, 1},
        {"luminanceHistogram", 16, COMPUTE, 1}, {"rspModify", 4, COMPUTE, 1},  {"rspProcess", 16, COMPUTE, 1},
        {"rspSmoothNormal", 8, COMPUTE, 1}, {"rspWorld", 16, COMPUTE, 1},      {"textureCopy", 16, PIXEL, 1},
        {"textureDecode", 32, COMPUTE, 1},  {"videoInterfaceNearest", 20, PIXEL, 1},
        {"videoInterfaceNearestNoGamma", 20, PIXEL, 1}, {"videoInterfaceLinear", 20, PIXEL, 1},
        {"videoInterfaceLinearNoGamma", 20, PIXEL, 1}, {"videoInterfacePixelScaling", 20, PIXEL, 1},
        {"videoInterfacePixelScalingNoGamma", 20, PIXEL, 1},
        {"fbChangesDrawColor", 8, PIXEL, 1}, {"fbChangesDrawDepth", 8, PIXEL, 1}, {"rtCopyDepthToColor", 4, PIXEL, 1},
        {"rtCopyDepthToColorMS", 4, PIXEL, 1}, {"rtCopyColorToDepth", 4, PIXEL, 1},
        {"rtCopyColorToDepthMS", 4, PIXEL, 1}, {"postProcess", 0, PIXEL, 1},    {"visualization", 0, PIXEL, 4},
        {"rspVertexTestZ", 24, COMPUTE, 2}, {"rspVertexTestZMS", 24, COMPUTE, 2}, {"textureCopyMS", 16, PIXEL, 1},
    };
    // Asserted because everything below indexes by position: a different count would pair layouts
    // with the wrong rows or read past the end.
    ASSERT_EQ(device.pipelineLayouts.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const test_support::RecordedPipelineLayout &layout = device.pipelineLayouts[i];
        const Expected &e = expected[i];
        if (e.pushConstants == 0) {
            EXPECT_TRUE(layout.pushConstantRanges.empty()) << e.name;
        } else {
            ASSERT_EQ(layout.pushConstantRanges.size(), 1u) << e.name;
            // A layout has one range starting at offset 0 and visible to one stage. For
            // fbReinterpret that is 52 bytes for COMPUTE.
            EXPECT_EQ(layout.pushConstantRanges[0],
                      (drenn::RenderPushConstantRange{.offset = 0, .size = e.pushConstants, .stageFlags = e.stage}))
                << e.name;
        }
        EXPECT_EQ(layout.descriptorSets.size(), e.sets) << e.name;
    }
    // The video-interface sets take the border samplers (the tenth of each set, nearest made
    // first); the raster set takes the other nine of each set, linear first.
    const auto &samplers = device.samplerObjects;
    // Two sets of ten: 0 to 9 are nearest and 10 to 19 linear, which puts the border samplers at 9
    // and 19.
    ASSERT_EQ(samplers.size(), 20u);
    // Nearest with and without gamma, then linear and pixel scaling, each with and without.
    for (size_t i = 22; i < 28; i++) {
        const auto &set = device.pipelineLayouts[i].descriptorSets[0];
        ASSERT_EQ(set.size(), 2u) << i;
        // The second range of the set holds the sampler. Layouts 22 and 23 are the nearest pair
        // and take sampler 9; 24 to 27 take sampler 19.
        EXPECT_EQ(set[1].immutableSampler[0], i < 24 ? samplers[9] : samplers[19]) << i;
    }
    // Index 35 is the visualization row of the table above, whose layout serves as the raster
    // layout.
    const auto &rasterMain = device.pipelineLayouts[35].descriptorSets[0];
    for (int i = 0; i < 18; i++) {
        // Samplers fill ranges 6 to 23 of this set. Range 6 takes sampler 10 and range 14 sampler
        // 18; then range 15 starts again at sampler 0 and range 23 ends at sampler 8.
        const drenn::RenderDescriptorRange &range = rasterMain[6 + i];
        // Checked before the next line dereferences it, since a range without immutable samplers
        // has a null pointer.
        ASSERT_NE(range.immutableSampler, nullptr) << i;
        EXPECT_EQ(range.immutableSampler[0], i < 9 ? samplers[10 + i] : samplers[i - 9]) << "sampler range " << i;
    }
    const auto &raster = device.pipelineLayouts[35].descriptorSets;
    EXPECT_EQ(raster[1].size(), 16u);  // no descriptor indexing: tile textures and samplers
    EXPECT_EQ(raster[2].size(), 1u);
}

} // namespace
