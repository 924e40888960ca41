/*
 * Each test feeds small inputs with known answers to one or more library programs and compares
 * what is read back with values worked out in advance. Graphics programs run through draw and
 * drawFullScreen, which clear the target, draw one triangle and wait; compute programs run through
 * the fixture's dispatch. Constants are pushed as plain structs, so their field order must match
 * what the shader reads. When one pass feeds another, the texture is moved to a readable layout in
 * between, because binding it in a descriptor set does not move it.
 */
#include "program_fixture.h"

#include "tolvo_shaders_shaders.h"
#include "tolvo_shaders_tests_shaders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace program_test;
using namespace Tolvo;

// Draws use the same command list as the fixture's uploads and transitions, so input textures have
// to be complete before drawFullScreen begins recording.
class LibraryPrograms : public ProgramTest {
protected:
    // The sample count must equal that of the pipeline drawn with: 1 for the plain programs, 4 for
    // those that write a multisampled target.
    std::unique_ptr<RenderTexture> renderTarget(uint32_t width, uint32_t height, RenderFormat format,
                                                uint32_t samples = 1) {
        return makeTexture2D(width, height, format, RenderTextureFlag::RENDER_TARGET, samples);
    }

    // Draws the full-screen triangle with a pipeline into the target, its sets bound in order.
    void drawFullScreen(const RenderPipeline *pipeline, const RenderPipelineLayout *layout, RenderTexture &target,
                        uint32_t width, uint32_t height, std::initializer_list<DescriptorSetRecord *> sets,
                        const void *constants, RenderTexture *depth = nullptr) {
        // The framebuffer is a local that the recorded commands refer to; it may go out of scope
        // at the end only because submitAndWait has returned by then.
        const RenderTexture *attachments[] = {&target};
        auto framebuffer = device->createFramebuffer(
            {.colorAttachments = attachments, .colorAttachmentsCount = 1, .depthAttachment = depth});
        list->begin();
        const RenderTextureBarrier toTarget[] = {{&target, RenderTextureLayout::COLOR_WRITE},
                                                 {depth, RenderTextureLayout::DEPTH_WRITE}};
        // Without a depth target the second entry holds a null texture, so the count of 1 has to
        // keep it out of the barrier call.
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTarget, depth != nullptr ? 2 : 1);
        list->setFramebuffer(framebuffer.get());
        // Pixels the shader leaves out read back as 0 in all four channels, alpha included. The
        // framebuffer changes test relies on this.
        list->clearColor(0, {0, 0, 0, 0});
        // 0.5 lies between the depths 0 and 1 that the colour to depth test expects, so a pixel
        // that was never written cannot pass for either of them.
        if (depth != nullptr) list->clearDepthStencil(true, false, 0.5f, 0);
        list->setPipeline(pipeline);
        list->setGraphicsPipelineLayout(layout);
        // No length is passed, so the caller's struct must be at least as large as the range the
        // layout declares. Programs without constants pass null.
        if (constants != nullptr) list->setGraphicsPushConstants(0, constants);
        uint32_t index = 0;
        // A set's place in the list is its set index in the shader, so the caller's order matters.
        for (DescriptorSetRecord *set : sets) {
            list->setGraphicsDescriptorSet(set->descriptorSet.get(), index++);
        }
        const RenderViewport viewport = {0, 0, float(width), float(height), 0, 1};
        const RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
        list->setViewports(&viewport);
        list->setScissors(&scissor);
        // No vertex buffer is bound: the vertex shader has to make the three corners from the
        // vertex index alone.
        list->drawInstanced(3, 1, 0, 0);
        list->setFramebuffer(nullptr);
        submitAndWait(*list);
    }

    void draw(const ShaderLibrary::Shader &shader, RenderTexture &target, uint32_t width, uint32_t height,
              std::initializer_list<DescriptorSetRecord *> sets, const void *constants, RenderTexture *depth = nullptr) {
        drawFullScreen(shader.pipeline.get(), shader.pipelineLayout.get(), target, width, height, sets, constants,
                       depth);
    }
};

// Both fields are in texels: the tests pass the input's width and height as the scale, and a
// scroll of 1 moves the source one texel to the right.
struct TextureCopyCB {
    float uvScroll[2];
    float uvScale[2];
};

TEST_F(LibraryPrograms, FullScreenTriangleStartsItsCoordinatesAtTheTopLeft) {
    constexpr uint32_t width = 8, height = 4;
    std::vector<uint8_t> texels(width * height * 4);
    // Red alone identifies a texel, as i * 8 reaches at most 31 * 8 = 248 and never wraps. A
    // flipped or shifted copy therefore cannot match by chance.
    for (uint32_t i = 0; i < width * height; i++) {
        texels[i * 4] = uint8_t(i * 8);
        texels[i * 4 + 1] = uint8_t(255 - i);
        texels[i * 4 + 2] = uint8_t(i & 3);
        texels[i * 4 + 3] = 255;
    }
    auto input = texture(width, height, RenderFormat::R8G8B8A8_UNORM, texels.data());
    TextureCopyDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    for (float scroll : {0.0f, 1.0f}) {
        auto target = renderTarget(width, height, RenderFormat::R8G8B8A8_UNORM);
        const TextureCopyCB constants = {{scroll, 0}, {float(width), float(height)}};
        draw(library->textureCopy, *target, width, height, {&set}, &constants);
        const auto output = readTexture(*target, width, height, RenderFormat::R8G8B8A8_UNORM);
        for (uint32_t y = 0; y < height; y++) {
            // Pixels whose source would lie past the right edge are skipped. With scroll 1 the
            // last column checked is x = 6, which reads texel 7 of the same row.
            for (uint32_t x = 0; x + uint32_t(scroll) < width; x++) {
                const uint32_t source = y * width + x + uint32_t(scroll);
                for (int c = 0; c < 4; c++) {
                    ASSERT_EQ(output[(y * width + x) * 4 + c], texels[source * 4 + c])
                        << "pixel " << x << "," << y << " scroll " << scroll;
                }
            }
        }
    }
}

// Two passes: the first gives each column a different set of covered samples, the second reads
// that target through textureCopyMS and must return the share of samples that are white.
TEST_F(LibraryPrograms, MultisampledTextureCopyAveragesTheSamples) {
    // Four samples have 2^4 = 16 possible masks, so one column per mask covers them all.
    constexpr uint32_t width = 16;
    auto multisampled = renderTarget(width, 1, RenderFormat::R8G8B8A8_UNORM, 4);
    // Column x writes white into the samples of mask x.
    auto vertexShader = makeShader(Programs::fullScreenVS, Programs::fullScreenVSSize, "VSMain");
    auto pixelShader = makeShader(tolvo_test_shaders::CoveragePS, tolvo_test_shaders::CoveragePSSize, "PSMain");
    // The coverage pass reads no resources, so its layout is empty and the draw below passes no
    // sets and null constants.
    auto layout = device->createPipelineLayout({});
    RenderGraphicsPipelineDesc desc = {
        .pipelineLayout = layout.get(),
        .vertexShader = vertexShader.get(),
        .pixelShader = pixelShader.get(),
        .depthFunction = RenderComparisonFunction::NEVER,
        .multisampling = {.sampleCount = 4},
        .primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST,
        .cullMode = RenderCullMode::NONE,
        .frontFace = RenderFrontFace::CLOCKWISE,
        .renderTargetCount = 1,
    };
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    // ONE and ZERO let the source replace the destination, so covered samples hold exactly white
    // and the others keep the cleared 0.
    desc.renderTargetBlend[0] = {.srcBlend = RenderBlend::ONE, .dstBlend = RenderBlend::ZERO,
                                 .blendOp = RenderBlendOperation::ADD, .srcBlendAlpha = RenderBlend::ONE,
                                 .dstBlendAlpha = RenderBlend::ZERO, .blendOpAlpha = RenderBlendOperation::ADD,
                                 .renderTargetWriteMask = RenderColorWriteEnable::ALL};
    auto pipeline = device->createGraphicsPipeline(desc);
    drawFullScreen(pipeline.get(), layout.get(), *multisampled, width, 1, {}, nullptr);
    // The target was left as a colour attachment; the set below declares it as SHADER_READ, so it
    // has to be in that layout before the second draw.
    transition(*multisampled, RenderTextureLayout::SHADER_READ);

    TextureCopyDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gInput, multisampled.get(), RenderTextureLayout::SHADER_READ);
    auto target = renderTarget(width, 1, RenderFormat::R8G8B8A8_UNORM);
    const TextureCopyCB constants = {{0, 0}, {float(width), 1}};
    draw(library->textureCopyMS, *target, width, 1, {&set}, &constants);
    const auto output = readTexture(*target, width, 1, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t x = 0; x < width; x++) {
        // Column 5 is binary 0101: two of four samples are white, giving 255 * 2 / 4 = 127.5. That
        // falls between two byte values, hence the tolerance of 1. Alpha follows the same sum
        // because the clear sets it to 0 as well.
        const float expected = 255.0f * float(std::popcount(x)) / 4.0f;
        EXPECT_NEAR(output[x * 4], expected, 1.0f) << "column " << x;
        EXPECT_NEAR(output[x * 4 + 3], expected, 1.0f) << "column " << x;
    }
}

struct VideoInterfaceCB {
    float videoResolution[2];
    float textureResolution[2];
    float gamma;
};
// Five floats with no padding. The struct is pushed as it lies in memory, so a changed size would
// mean the shader reads its fields from the wrong place.
static_assert(sizeof(VideoInterfaceCB) == 20);

TEST_F(LibraryPrograms, VideoInterfaceShowsOnlyTheVideoAreaWithGammaAndFullAlpha) {
    // An 8x8 texture whose top-left 4x4 texels are the picture (grey 0.25); the rest is red.
    std::vector<float> texels(8 * 8 * 4);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            float *t = &texels[(y * 8 + x) * 4];
            const bool inside = x < 4 && y < 4;
            t[0] = inside ? 0.25f : 1.0f;
            t[1] = t[2] = inside ? 0.25f : 0.0f;
            // Alpha is 0 throughout the input, so the 255 expected in the output can only come
            // from the shader.
            t[3] = 0.0f;
        }
    }
    auto input = texture(8, 8, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    // The output checks index four bytes a pixel with alpha last. Red and blue may be in either
    // order, since the expected grey is equal in all three colour channels.
    const RenderFormat format = device->getCapabilities().preferredSwapChainFormat;
    struct Case {
        const ShaderLibrary::Shader *shader;
        // Selects the sampler and also how much is checked: the whole picture for nearest entries,
        // only the centre for the rest.
        bool nearest;
        // As bytes: 0.25 * 0.25 * 255 is about 16, and 0.25 * 255 is about 64.
        uint8_t grey;  // 0.25 squared by the gamma of 2, or left alone
    };
    const Case cases[] = {
        {&library->videoInterfaceNearest, true, 16},         {&library->videoInterfaceNearestNoGamma, true, 64},
        {&library->videoInterfaceLinear, false, 16},         {&library->videoInterfaceLinearNoGamma, false, 64},
        {&library->videoInterfacePixelScaling, false, 16},   {&library->videoInterfacePixelScalingNoGamma, false, 64},
    };
    for (const Case &c : cases) {
        const RenderSampler *sampler =
            c.nearest ? library->nearestSamplers.borderBorder.get() : library->linearSamplers.borderBorder.get();
        VideoInterfaceDescriptorSet set(sampler, device.get());
        set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
        auto target = renderTarget(16, 16, format);
        // A 4x4 picture inside an 8x8 texture, stretched over 16x16 pixels, so one texel covers
        // 4x4 pixels. The gamma of 2 is passed to the NoGamma entries too, which must ignore it.
        const VideoInterfaceCB constants = {{4, 4}, {8, 8}, 2.0f};
        draw(*c.shader, *target, 16, 16, {&set}, &constants);
        const auto output = readTexture(*target, 16, 16, format);
        // Linear filtering blends a little of the black border and of the texels beyond into the
        // picture's edge; its centre and the nearest entries' whole picture are the grey alone.
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 16; x++) {
                const uint8_t *pixel = &output[(y * 16 + x) * 4];
                EXPECT_EQ(pixel[3], 255) << x << "," << y;
                // Pixels 6 to 9 have centres at 1.625 to 2.375 in picture texels, so linear
                // filtering there blends only texels 1 and 2, both well inside the grey area.
                const bool centre = x >= 6 && x < 10 && y >= 6 && y < 10;
                if (c.nearest || centre) {
                    for (int channel = 0; channel < 3; channel++) {
                        EXPECT_NEAR(pixel[channel], c.grey, 1)
                            << x << "," << y << " channel " << channel << " grey " << int(c.grey);
                    }
                }
            }
        }
    }
}

// Pushed as raw bytes: one integer followed by four floats, in this order.
struct HistogramAverageCB {
    uint32_t pixelCount;
    float minLuminance, luminanceRange, timeDelta, tau;
};
static_assert(sizeof(HistogramAverageCB) == 20);

// Each case puts all pixels into one bin and runs a single adaptation step, so the result is the
// midpoint between the previous value and the new luminance.
TEST_F(LibraryPrograms, HistogramAverageAdaptsTowardsTheAverageBin) {
    struct Case {
        const char *name;
        uint32_t bin;
        float minLuminance, previous, expected;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // 100 pixels in one bin, half of the way adapted per step (timeDelta x tau = ln 2).
    const Case cases[] = {
        // Average bin 0 / max(100 - 100, 1) - 1 = -1: luminance 10 - 1 = 9.
        {"every pixel in bin 0", 0, 10.0f, 5.0f, 7.0f},
        // Average bin 31 - 1 = 30: luminance 30.
        {"bin 31", 31, 0.0f, 2.0f, 16.0f},
        {"infinite previous value", 31, 0.0f, infinity, 15.5f},
        {"previous value not a number", 31, 0.0f, std::nanf(""), 15.5f},
        // Far below the minimum: held at 0.000001.
        {"below zero", 0, -100.0f, -100.0f, 0.000001f},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> bins(64);
        bins[c.bin] = 100;
        auto histogram = buffer(bins, RenderBufferFlag::STORAGE);
        // The image is input and output at once: it is seeded with the previous luminance, and the
        // program overwrites it with the adapted one.
        auto output = storageImage(1, 1, RenderFormat::R32_FLOAT, &c.previous);
        HistogramAverageDescriptorSet set(device.get());
        set.descriptorSet->setBuffer(set.LuminanceHistogram, histogram.get());
        set.descriptorSet->setTexture(set.LuminanceOutput, output.get(), RenderTextureLayout::GENERAL);
        // The step covers 1 - exp(-ln 2 * 1) = 0.5 of the distance. A range of 62 over bins 1 to
        // 63 makes each bin one unit of luminance, which keeps the expected values whole before
        // the halving.
        const HistogramAverageCB constants = {100, c.minLuminance, 62.0f, std::log(2.0f), 1.0f};
        dispatch(library->histogramAverage, {&set}, &constants, 1);
        const float result = readImage<float>(*output, 1, 1, RenderFormat::R32_FLOAT, 1)[0];
        // A result that stayed infinite or not a number fails here, because its difference from
        // the expected value is never within the tolerance.
        EXPECT_NEAR(result, c.expected, 1e-4f) << c.name;
    }
}

// Colour to depth packs the colour as a 16-bit 5-5-5-1 word and stores it as compressed depth;
// depth to colour encodes the depth and unpacks the word as a colour. Bits 0-1 of the word (the
// low bit of blue and the alpha bit) are not part of a depth word, so they do not come back.
TEST_F(LibraryPrograms, RenderTargetCopiesGoThroughTheCompressedDepthWord) {
    constexpr uint32_t width = 3;
    const uint8_t texels[width * 4] = {255, 255, 255, 255, 0, 0, 0, 0, 200, 100, 50, 255};
    auto color = texture(width, 1, RenderFormat::R8G8B8A8_UNORM, texels);
    auto depth = makeTexture2D(width, 1, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    // drawFullScreen needs a colour attachment even though this pass is run for its depth; what
    // lands in scratch is not read.
    auto scratch = renderTarget(width, 1, RenderFormat::R8G8B8A8_UNORM);
    RenderTargetCopyDescriptorSet toDepth(device.get());
    toDepth.descriptorSet->setTexture(toDepth.gInput, color.get(), RenderTextureLayout::SHADER_READ);
    const uint32_t usesHDR = 0;
    draw(library->rtCopyColorToDepth, *scratch, width, 1, {&toDepth}, &usesHDR, depth.get());
    const auto depthBytes = readTexture(*depth, width, 1, RenderFormat::D32_FLOAT);
    float depths[width];
    // The read-back is raw bytes, four per D32_FLOAT texel; copying them gives properly aligned
    // floats.
    std::memcpy(depths, depthBytes.data(), sizeof(depths));
    EXPECT_EQ(depths[0], 1.0f);  // word 0xFFFF: exponent 7, full mantissa
    // Together with the 1.0 before it, this shows that depths both above and below the cleared 0.5
    // are stored.
    EXPECT_EQ(depths[1], 0.0f);
    EXPECT_GT(depths[2], 0.0f);
    EXPECT_LT(depths[2], 1.0f);

    // The second pass samples the depth texture, so its layout must be the DEPTH_READ that the set
    // below declares.
    transition(*depth, RenderTextureLayout::DEPTH_READ);
    RenderTargetCopyDescriptorSet toColor(device.get());
    toColor.descriptorSet->setTexture(toColor.gInput, depth.get(), RenderTextureLayout::DEPTH_READ);
    auto output = renderTarget(width, 1, RenderFormat::R8G8B8A8_UNORM);
    draw(library->rtCopyDepthToColor, *output, width, 1, {&toColor}, nullptr);
    const auto colors = readTexture(*output, width, 1, RenderFormat::R8G8B8A8_UNORM);
    // 0xFFFF comes back as 0xFFFC: blue 30 and no alpha bit; (200, 100, 50) packs as 25, 12, 6.
    EXPECT_EQ(std::vector<uint8_t>(colors.begin(), colors.end()),
              (std::vector<uint8_t>{255, 255, 247, 0, 0, 0, 0, 0, 206, 99, 49, 0}));
}

struct BoxFilterCB {
    int32_t Resolution[2], ResolutionScale[2], Misalignment[2];
};

TEST_F(LibraryPrograms, BoxFilterAveragesBlocksClampedToTheImage) {
    std::vector<float> texels;
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            // Red is x + 10 * y, so a mean shows which columns and rows went into it.
            texels.insert(texels.end(), {float(x + 10 * y), 0, 0, 1});
        }
    }
    auto input = texture(4, 4, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    struct Case {
        int misalignment[2];
        float expected[4];  // red of the 2x2 outputs
    };
    // Aligned: block means 5.5, 7.5, 25.5, 27.5. Shifted right by one: the last column repeats.
    const Case cases[] = {{{0, 0}, {5.5f, 7.5f, 25.5f, 27.5f}}, {{1, 0}, {6.5f, 8.0f, 26.5f, 28.0f}}};
    for (const Case &c : cases) {
        auto output = storageImage(2, 2, RenderFormat::R32G32B32A32_FLOAT);
        BoxFilterDescriptorSet set(device.get());
        set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
        const BoxFilterCB constants = {{4, 4}, {2, 2}, {c.misalignment[0], c.misalignment[1]}};
        dispatch(library->boxFilter, {&set}, &constants, 1);
        const auto result = readImage<float>(*output, 2, 2, RenderFormat::R32G32B32A32_FLOAT, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(result[i * 4], c.expected[i]) << "output " << i << " misalignment " << c.misalignment[0];
            // The input's alpha is 1 everywhere, so its mean stays 1 only if clamped reads still
            // count as full texels.
            EXPECT_FLOAT_EQ(result[i * 4 + 3], 1.0f);
        }
    }
}

// Drawn into the 4-sample target of the library's multisampling, then averaged down.
TEST_F(LibraryPrograms, FramebufferChangesDrawOnlyChangedPixels) {
    const uint8_t colors[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // One flag per pixel: the green and the white pixel are marked unchanged and must not appear
    // in the target.
    const uint32_t changed[4] = {1, 0, 1, 0};
    auto color = texture(4, 1, RenderFormat::R8G8B8A8_UNORM, colors);
    auto booleans = texture(4, 1, RenderFormat::R32_UINT, changed);
    FramebufferChangesDrawDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gColor, color.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gBoolean, booleans.get(), RenderTextureLayout::SHADER_READ);
    // fbChangesDrawColor belongs to the library's multisampled programs, which the fixture sets up
    // for four samples; this target has to match.
    auto multisampled = renderTarget(4, 1, RenderFormat::R8G8B8A8_UNORM, 4);
    const uint32_t resolution[2] = {4, 1};
    draw(library->fbChangesDrawColor, *multisampled, 4, 1, {&set}, resolution);
    transition(*multisampled, RenderTextureLayout::SHADER_READ);

    TextureCopyDescriptorSet copy(device.get());
    copy.descriptorSet->setTexture(copy.gInput, multisampled.get(), RenderTextureLayout::SHADER_READ);
    auto target = renderTarget(4, 1, RenderFormat::R8G8B8A8_UNORM);
    const TextureCopyCB constants = {{0, 0}, {4, 1}};
    // A flat pixel has the same colour in all its samples, so averaging leaves the values exact
    // and they can be compared without a tolerance.
    draw(library->textureCopyMS, *target, 4, 1, {&copy}, &constants);
    const auto output = readTexture(*target, 4, 1, RenderFormat::R8G8B8A8_UNORM);
    // Unchanged pixels keep the cleared black.
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.end()),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}));
}

// The range is passed as its reciprocal, unlike in HistogramAverageCB.
struct LuminanceHistogramCB {
    uint32_t inputWidth, inputHeight;
    float minLuminance, oneOverLuminanceRange;
};

TEST_F(LibraryPrograms, LuminanceHistogramCountsTexelsInsideTheInputIntoBins) {
    // Grey texels of luminance k + 0.5 fall into bin 1 + k; black ones into bin 0. Columns 6 and 7
    // lie outside the input and are not counted.
    std::vector<float> texels(8 * 8 * 4);
    std::vector<uint32_t> expected(64);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            const uint32_t k = (x + y * 3) % 5;
            // Dividing by the sum of the luminance weights makes the weighted grey come out as k +
            // 0.5. The half keeps it in the middle of a one-unit bin, away from rounding at the
            // edges: k = 2 gives 2.5 and lands in bin 3.
            const float v = k == 0 ? 0.0f : (float(k) + 0.5f) / (0.2127f + 0.7152f + 0.0722f);
            float *t = &texels[(y * 8 + x) * 4];
            t[0] = t[1] = t[2] = v;
            t[3] = 1;
            // Only 6 * 8 = 48 of the 64 texels count. Columns 6 and 7 hold ordinary values, so
            // reading them would raise the totals.
            if (x < 6) expected[k == 0 ? 0 : 1 + k]++;
        }
    }
    auto input = texture(8, 8, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    // Starting from a non-zero pattern proves that the clear program writes all 64 bins. The
    // counting pass then needs those zeros, since it adds to what is there.
    auto histogram = buffer(std::vector<uint32_t>(64, 0xABCD), RenderBufferFlag::STORAGE);
    HistogramClearDescriptorSet clear(device.get());
    clear.descriptorSet->setBuffer(clear.LuminanceHistogram, histogram.get());
    dispatch(library->histogramClear, {&clear}, nullptr, 1);
    EXPECT_EQ(read<uint32_t>(*histogram, 64), std::vector<uint32_t>(64, 0));

    LuminanceHistogramDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.HDRTexture, input.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setBuffer(set.LuminanceHistogram, histogram.get());
    const LuminanceHistogramCB constants = {6, 8, 0.0f, 1.0f / 62.0f};
    dispatch(library->luminanceHistogram, {&set}, &constants, 1);
    EXPECT_EQ(read<uint32_t>(*histogram, 64), expected);
}

} // namespace
