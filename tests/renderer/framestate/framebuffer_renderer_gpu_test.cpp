// A framebuffer pair recorded, submitted and replayed on lavapipe with the validation layer, with
// the embedded raster programs: fill rectangles, copy-mode texture rectangles as the interpreter
// sends them (one from a decoded image of the cache, one decoded from the TMEM bytes of a load), a
// shaded RDP triangle and two shaded 3D quads (one viewport centred, one anchored left), drawn by
// the uber shader and by specialised pipelines, into a target as wide as the game's image and
// into a wider one, where rectangles and 3D draws are squeezed towards the centre or moved out.

#include "tolvo/framebuffer_renderer.h"
#include "tolvo/raster_programs.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/texture.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace Tolvo;
using drenn::RenderFormat;

constexpr uint32_t Width = 320, Height = 240, TextureSize = 16;
constexpr uint64_t TextureHash = 0x1234, TMEMTextureHash = 0x5678;
// The TMEM-only texture: 16x16 RGBA16 texels, 32 bytes a row.
constexpr uint32_t TMEMStride = TextureSize * 2;
// Other-mode high: cycle types, and both dithers off.
constexpr uint32_t Fill = 3u << 20, Copy = 2u << 20, OneCycle = 0, NoDither = 0xF0;
constexpr uint32_t Rectangle = 0x1, Smooth = 0x8, ReadsTexel0 = 1u << 17;

FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// The combiner words of (0 - 0) * 0 + shade in both cycles, colour and alpha.
ShaderDescription shadeDescription() {
    const uint32_t zeroA = 15, zeroC = 31, shade = 4, zero = 7;
    const uint32_t w0 = zeroA << 20 | zeroC << 15 | zero << 12 | zero << 9 | zeroA << 5 | zeroC;
    const uint32_t w1 = zeroA << 28 | zeroA << 24 | zero << 21 | zero << 18 | shade << 15 | zero << 12 | shade << 9 | shade << 6 |
                        zero << 3 | shade;
    return {w0, w1, 0, OneCycle | NoDither, Smooth};
}

std::array<uint8_t, 4> texel(uint32_t s, uint32_t t) {
    return {uint8_t(s * 16), uint8_t(t * 16), uint8_t((s + t) * 8), 255};
}

uint16_t texel16(uint32_t s, uint32_t t) {
    return uint16_t((s * 2) << 11 | (t * 2) << 6 | ((s + t) & 31) << 1 | 1);
}

std::array<uint8_t, 4> decoded16(uint16_t word) {
    auto expand = [](uint32_t x) { return uint8_t((x << 3) | (x >> 2)); };
    return {expand((word >> 11) & 31), expand((word >> 6) & 31), expand((word >> 1) & 31), uint8_t((word & 1) * 255)};
}

// TMEM as a tile load leaves it: big-endian texels, odd rows with the words of each 64-bit pair swapped.
std::vector<uint8_t> loadedTMEM() {
    std::vector<uint8_t> tmem(TextureSize * TMEMStride);
    for (uint32_t t = 0; t < TextureSize; t++) {
        for (uint32_t s = 0; s < TextureSize; s++) {
            uint32_t at = t * TMEMStride + 2 * s;
            if (t & 1) at ^= 4;
            tmem[at] = uint8_t(texel16(s, t) >> 8);
            tmem[at + 1] = uint8_t(texel16(s, t));
        }
    }
    return tmem;
}

class FramebufferRendererVulkan : public drenn_test::VulkanDeviceTest {
protected:
    explicit FramebufferRendererVulkan(uint32_t targetWidth = Width, float outputAspect = 4.0f / 3.0f)
        : targetWidth(targetWidth), outputAspect(outputAspect) {}

    void SetUp() override {
        VulkanDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(device->getCapabilities().descriptorIndexing);
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisampledShaders(renderInterface.get(), device.get(), {.sampleCount = 1});
        shaderCache = std::make_unique<RasterShaderCache>(1, 2, embeddedRasterPrograms());
        shaderCache->setup(device.get(), drenn::RenderShaderFormat::SPIRV, *library, RasterShader::makeMultisampling(1, true));
        shaderCache->getUberShader()->waitForPipelines();
        worker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", drenn::RenderCommandListType::DIRECT);
        directWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", drenn::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", drenn::RenderCommandListType::COPY);
        textureCache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
        renderer = std::make_unique<FramebufferRenderer>(device.get(), library.get());
        drawUploader = std::make_unique<BufferUploader>(device.get());
        tileUploader = std::make_unique<BufferUploader>(device.get());
        colorTarget = std::make_unique<RenderTarget>(0x100000, RenderTarget::Color, drenn::RenderMultisampling{.sampleCount = 1}, false);
        depthTarget = std::make_unique<RenderTarget>(0x200000, RenderTarget::Depth, drenn::RenderMultisampling{.sampleCount = 1}, false);
        framebuffers = std::make_unique<RenderFramebufferManager>(device.get());
        {
            RenderWorkerScope scope(worker.get());
            colorTarget->resize(worker.get(), targetWidth, Height);
            depthTarget->resize(worker.get(), targetWidth, Height);
        }
        RenderFramebufferKey key = {};
        key.colorKey = {0x100000, Width, 2, RenderTarget::Color};
        key.depthKey = {0x200000, Width, 2, RenderTarget::Depth};
        entry = &framebuffers->get(key, colorTarget.get(), depthTarget.get());
        addTexture();
        buildWorkload();
    }

    void TearDown() override {
        workloadHolder.reset();
        renderer.reset();
        drawUploader.reset();
        tileUploader.reset();
        framebuffers.reset();
        colorTarget.reset();
        depthTarget.reset();
        textureCache.reset();
        shaderCache.reset();
        directWorker.reset();
        copyWorker.reset();
        worker.reset();
        library.reset();
        VulkanDeviceTest::TearDown();
    }

    // A decoded 16x16 image in the cache under TextureHash.
    void addTexture() {
        std::vector<uint8_t> bytes(TextureSize * TextureSize * 4);
        for (uint32_t t = 0; t < TextureSize; t++) {
            for (uint32_t s = 0; s < TextureSize; s++) {
                const auto c = texel(s, t);
                std::copy(c.begin(), c.end(), bytes.begin() + (t * TextureSize + s) * 4);
            }
        }
        auto texture = std::make_unique<Texture>();
        std::unique_ptr<drenn::RenderBuffer> staging;
        list->begin();
        Texture::setRGBA32(texture.get(), device.get(), list.get(), bytes.data(), bytes.size(), TextureSize, TextureSize, TextureSize * 4,
                           staging);
        const drenn::RenderTextureBarrier toRead = {texture->texture.get(), drenn::RenderTextureLayout::SHADER_READ};
        list->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        submitAndWait(*list);
        std::lock_guard lock(textureCache->textureMapMutex);
        textureCache->textureMap.add(TextureHash, 1, std::move(texture));
        // A texture known only by its TMEM bytes, drawn from the renderer's TMEM blocks.
        auto tmemOnly = std::make_unique<Texture>();
        tmemOnly->width = tmemOnly->height = TextureSize;
        tmemOnly->bytesTMEM = loadedTMEM();
        textureCache->textureMap.add(TMEMTextureHash, 1, std::move(tmemOnly));
    }

    // Vertices of an RDP triangle in screen pixels, with their texture coordinates and colours.
    void addVertex(float x, float y, float s, float t, std::array<float, 4> color) {
        workload.rectPositions.insert(workload.rectPositions.end(), {x, y, 0.5f, 1.0f});
        workload.rectTexcoords.insert(workload.rectTexcoords.end(), {s, t});
        workload.rectColors.insert(workload.rectColors.end(), color.begin(), color.end());
    }

    DrawCall &addDraw(FramebufferPair &pair, const ShaderDescription &desc) {
        DrawCall d;
        d.uid = workload.drawCallCount++;
        d.triangleCount = 1;
        d.scissor = pixels(0, 0, Width, Height);
        d.otherModeH = desc.otherModeH;
        d.otherModeL = desc.otherModeL;
        d.shaderDesc = desc;
        pair.addDrawCall(d);
        workload.renderParams.push_back({desc.colorCombinerL, desc.colorCombinerH, desc.otherModeL, desc.otherModeH, desc.flags});
        workload.rdpParams.emplace_back();
        Projection &last = pair.projections[pair.projectionCount - 1];
        return last.drawCalls[last.drawCallCount - 1];
    }

    void buildWorkload() {
        workload.addFramebufferPair(0x100000, 0, 2, Width, 0x200000);
        FramebufferPair &pair = workload.currentPair();
        pair.drawArea = pixels(0, 0, Width, Height);
        // Fills: the whole image opaque black, then a magenta square.
        pair.addProjection(0, 3);
        const ShaderDescription fill = {0, 0, 0, Fill, 0};
        DrawCall &background = addDraw(pair, fill);
        background.rect = pixels(0, 0, Width, Height);
        background.fillColor = 0x0001'0001;
        DrawCall &square = addDraw(pair, fill);
        square.rect = pixels(8, 8, 40, 40);
        square.fillColor = 0xF83F'F83F;
        // Copy-mode texture rectangles (the frame state marks rectangle draws in the flags).
        copyDescription = {0, 0, 0, Copy | NoDither, ReadsTexel0 | Smooth | Rectangle};
        addTextureRectangle(pair, TextureHash, false);
        addTextureRectangle(pair, TMEMTextureHash, true);
        // An RDP triangle in screen pixels.
        pair.addProjection(0, 4);
        triangleDescription = shadeDescription();
        DrawCall &triangle = addDraw(pair, triangleDescription);
        triangle.rectIndexStart = uint32_t(workload.rectPositions.size() / 4);
        for (const auto &[x, y] : {std::pair{100.0f, 20.0f}, {200.0f, 20.0f}, {100.0f, 120.0f}}) {
            addVertex(x, y, 0, 0, ShadeColor);
        }
        // 3D quads at game pixels [40, 72) under viewports narrower than the image: one centred,
        // one anchored to the left edge (and its scissor too).
        add3DQuad(pair, 0x800, 180);
        add3DQuad(pair, 0, 140).scissorLeftOrigin = 0;
        workload.dstPosBuffer.buffer = makeUploadBuffer(screenPositions.data(), screenPositions.size() * 4, drenn::RenderBufferFlag::VERTEX | drenn::RenderBufferFlag::STORAGE);
        workload.dstTcBuffer.buffer = makeUploadBuffer(screenTexcoords.data(), screenTexcoords.size() * 4, drenn::RenderBufferFlag::VERTEX | drenn::RenderBufferFlag::STORAGE);
        workload.dstColBuffer.buffer = makeUploadBuffer(screenColors.data(), screenColors.size() * 4, drenn::RenderBufferFlag::VERTEX | drenn::RenderBufferFlag::STORAGE);
        workload.computeDrawRangeEnds();
    }

    // A 16x16 texture rectangle at one texel per pixel as the interpreter sends it: the unit square,
    // texture coordinates in texels, its tile sampling the texture; rectangles sit side by side from
    // (200, 150) on. fromTMEM: the tile's texels reach past TMEM, so they are decoded from it.
    void addTextureRectangle(FramebufferPair &pair, uint64_t hash, bool fromTMEM) {
        const int32_t left = 200 + 32 * int32_t(workload.rdpTiles.size());
        DrawCall &d = addDraw(pair, copyDescription);
        d.rect = pixels(left, 150, left + TextureSize, 150 + TextureSize);
        d.rectIndexStart = uint32_t(workload.rectPositions.size() / 4);
        d.triangleCount = 2;
        d.rdpTileIndex = uint32_t(workload.rdpTiles.size());
        d.rdpTileCount = 1;
        const float e = TextureSize;
        const float corners[6][4] = {{-1, 1, 0, 0}, {1, 1, e, 0}, {-1, -1, 0, e}, {1, -1, e, e}, {1, 1, e, 0}, {-1, -1, 0, e}};
        for (const auto &c : corners) {
            workload.rectPositions.insert(workload.rectPositions.end(), {c[0], c[1], 0.0f, 1.0f});
            workload.rectTexcoords.insert(workload.rectTexcoords.end(), {c[2], c[3]});
            workload.rectColors.insert(workload.rectColors.end(), {0.0f, 0.0f, 0.0f, 0.0f});
        }
        RDPTile tile;
        tile.siz = 2;
        tile.stride = TMEMStride;
        tile.shifts = tile.shiftt = 1.0f;
        tile.lrs = tile.lrt = float((TextureSize - 1) * 4);
        workload.rdpTiles.push_back(tile);
        DrawCallTile drawTile;
        drawTile.valid = 1;
        drawTile.textureHash = hash;
        drawTile.exceedsTMEM = fromTMEM;
        workload.drawCallTiles.push_back(drawTile);
        workload.gpuTiles.emplace_back();
    }

    // A 32x32 quad at game pixels [40, 72) x [top, top + 32) in its own 3D projection, under a
    // viewport over x [20, 300) with the given origin; its screen positions stand for what the
    // vertex pass would write.
    DrawCall &add3DQuad(FramebufferPair &pair, uint16_t origin, float top) {
        const uint32_t transform = uint32_t(workload.rspViewports.size());
        RSPViewport viewport;
        viewport.scale[0] = 140;
        viewport.scale[1] = 120;
        viewport.translate[0] = 160;
        viewport.translate[1] = 120;
        workload.rspViewports.push_back(viewport);
        workload.viewportClipRatios.insert(workload.viewportClipRatios.end(), {1, 1, -1, -1});
        workload.viewportOrigins.push_back(origin);
        pair.addProjection(transform, 1);
        const ShaderDescription shade = shadeDescription();
        DrawCall &d = addDraw(pair, shade);
        d.triangleCount = 2;
        d.faceIndicesStart = uint32_t(workload.srcFaceIndices.size());
        const uint32_t first = workload.vertexCount();
        for (const auto &[x, y] : {std::pair{40.0f, top}, {72.0f, top}, {40.0f, top + 32}, {72.0f, top + 32}}) {
            screenPositions.insert(screenPositions.end(), {x, y, 0.5f, 1.0f});
            screenTexcoords.insert(screenTexcoords.end(), {0.0f, 0.0f});
            screenColors.insert(screenColors.end(), QuadColor.begin(), QuadColor.end());
            workload.srcWorldIndices.push_back(0);
        }
        workload.srcFaceIndices.insert(workload.srcFaceIndices.end(), {first, first + 1, first + 2, first + 2, first + 1, first + 3});
        return d;
    }

    // Records, submits and replays the pair; the colour target's pixels.
    std::vector<uint8_t> render(bool ubershadersOnly) {
        // The full sync hands the draw data over before the frame is recorded.
        workload.uploadDrawData(worker.get(), drawUploader.get());
        worker->commandList->begin();
        renderer->takeTextureCacheSnapshot(*textureCache);
        renderer->prepareDummyTargets(worker.get(), 0, 1.0f, false, {.sampleCount = 1});
        FramebufferPairInput input;
        input.worker = worker.get();
        input.renderFramebuffer = entry;
        input.workload = &workload;
        input.framebufferWidth = Width;
        input.targetWidth = targetWidth;
        input.targetHeight = Height;
        input.resolutionScale[0] = float(targetWidth) / float(Width);
        input.shaderCache = shaderCache.get();
        input.gameAspect = 4.0f / 3.0f;
        input.outputAspect = outputAspect;
        input.extensionWeight = 1.0f;
        input.ubershadersOnly = ubershadersOnly;
        renderer->recordFramebufferPair(input);
        renderer->addTextureUploads(workload.drawCallTiles.data(), workload.drawCallTiles.size(), workload.gpuTiles.data(),
                                    framebufferManager, *textureCache, 1);
        tileUploader->submit(worker.get(), {{.data = workload.gpuTiles.data(), .begin = 0, .end = workload.gpuTiles.size(),
                                             .stride = sizeof(GPUTile), .bufferFlags = drenn::RenderBufferFlag::STORAGE,
                                             .formats = {}, .bufferPair = &workload.drawDataBuffers[Workload::GPUTilesBuffer]}});
        const VertexOutputs outputs = VertexOutputs::of(workload);
        renderer->submit(worker.get(), workload, outputs);
        renderer->recordBufferUploads(worker.get(), {drawUploader.get(), tileUploader.get()}, nullptr, outputs);
        renderer->replayFramebufferPair(worker.get(), 0);
        const drenn::RenderTextureBarrier toRead = {colorTarget->texture.get(), drenn::RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        worker->commandList->end();
        renderer->waitForUploads();
        worker->execute();
        worker->wait();
        return readTexture(*colorTarget->texture, targetWidth, Height, RenderFormat::R8G8B8A8_UNORM);
    }

    std::array<uint8_t, 4> at(const std::vector<uint8_t> &image, uint32_t x, uint32_t y) const {
        const uint8_t *p = image.data() + (y * targetWidth + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    // The copied texels fill [left, left + 16) x [150, 166) exactly, the background around them.
    void expectTexels(const std::vector<uint8_t> &image, uint32_t left, const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)> &texelAt) {
        for (uint32_t t = 0; t < TextureSize; t++) {
            for (uint32_t s = 0; s < TextureSize; s++) {
                ASSERT_EQ(at(image, left + s, 150 + t), texelAt(s, t)) << "texel " << s << ", " << t << " at x " << left;
            }
        }
        expectBackgroundAround(image, left, 150, left + TextureSize, 150 + TextureSize);
    }

    // The pixels just outside [x0, x1) x [y0, y1) hold the background.
    void expectBackgroundAround(const std::vector<uint8_t> &image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const std::array<uint8_t, 4> black = {0, 0, 0, 255};
        for (uint32_t y = y0; y < y1; y++) {
            EXPECT_EQ(at(image, x0 - 1, y), black) << x0 - 1 << ", " << y;
            EXPECT_EQ(at(image, x1, y), black) << x1 << ", " << y;
        }
        for (uint32_t x = x0; x < x1; x++) {
            EXPECT_EQ(at(image, x, y0 - 1), black) << x << ", " << y0 - 1;
            EXPECT_EQ(at(image, x, y1), black) << x << ", " << y1;
        }
    }

    // A shaded 3D quad covers [x0, x0 + 32) x [y0, y0 + 32) exactly, its alpha the full coverage.
    void expectQuad(const std::vector<uint8_t> &image, uint32_t x0, uint32_t y0) {
        for (uint32_t y = y0; y < y0 + 32; y++) {
            for (uint32_t x = x0; x < x0 + 32; x++) {
                const std::array<uint8_t, 4> p = at(image, x, y);
                ASSERT_TRUE(p[0] == 255 && std::abs(int(p[1]) - 128) <= 1 && p[2] == 0 && p[3] == 0xE0)
                    << "quad pixel " << x << ", " << y << " is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
            }
        }
        expectBackgroundAround(image, x0, y0, x0 + 32, y0 + 32);
    }

    static constexpr std::array<float, 4> ShadeColor = {64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1.0f};
    static constexpr std::array<float, 4> QuadColor = {1.0f, 128 / 255.0f, 0.0f, 1.0f};

    const uint32_t targetWidth;
    const float outputAspect;
    std::vector<float> screenPositions, screenTexcoords, screenColors;

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCache> shaderCache;
    std::unique_ptr<RenderWorker> worker, directWorker, copyWorker;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<BufferUploader> drawUploader, tileUploader;
    std::unique_ptr<RenderTarget> colorTarget, depthTarget;
    std::unique_ptr<RenderFramebufferManager> framebuffers;
    RenderFramebufferEntry *entry = nullptr;
    FramebufferManager framebufferManager;
    std::unique_ptr<Workload> workloadHolder = std::make_unique<Workload>();
    Workload &workload = *workloadHolder;
    ShaderDescription triangleDescription, copyDescription;
};

TEST_F(FramebufferRendererVulkan, FillsTexelsAndShadeLandWhereTheyAreDrawn) {
    const std::vector<uint8_t> image = render(true);
    using Pixel = std::array<uint8_t, 4>;
    // The fills: exact, and the background everywhere nothing else was drawn.
    EXPECT_EQ(at(image, 8, 8), (Pixel{255, 0, 255, 255}));
    EXPECT_EQ(at(image, 39, 39), (Pixel{255, 0, 255, 255}));
    EXPECT_EQ(at(image, 40, 40), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 7, 20), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 319, 239), (Pixel{0, 0, 0, 255}));
    // The copied texels, one per pixel; the TMEM texture's decoded from the renderer's TMEM block.
    expectTexels(image, 200, texel);
    expectTexels(image, 232, [](uint32_t s, uint32_t t) { return decoded16(texel16(s, t)); });
    // Both 3D quads where the game drew them: nothing to squeeze in a target of the game's width.
    expectQuad(image, 40, 180);
    expectQuad(image, 40, 140);
    // The shade inside the triangle, nothing beyond its long edge.
    for (const auto &[x, y] : {std::pair{101u, 21u}, {150u, 50u}, {110u, 100u}, {190u, 25u}}) {
        const Pixel p = at(image, x, y);
        EXPECT_NEAR(p[0], 64, 1) << x << ", " << y;
        EXPECT_NEAR(p[1], 128, 1) << x << ", " << y;
        EXPECT_NEAR(p[2], 192, 1) << x << ", " << y;
        EXPECT_EQ(p[3], 0xE0) << x << ", " << y;
    }
    EXPECT_EQ(at(image, 160, 80), (Pixel{0, 0, 0, 255}));
}

TEST_F(FramebufferRendererVulkan, UberShaderAndSpecialisedPipelinesDrawTheSameImage) {
    const std::vector<uint8_t> uberImage = render(true);
    for (const ShaderDescription &d : {triangleDescription, copyDescription}) {
        shaderCache->submit(d);
    }
    for (int i = 0; i < 3000 && (shaderCache->find(triangleDescription) == nullptr || shaderCache->find(copyDescription) == nullptr);
         i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(shaderCache->find(triangleDescription), nullptr);
    ASSERT_NE(shaderCache->find(copyDescription), nullptr);
    const std::vector<uint8_t> specialisedImage = render(false);
    // The draws took the specialised pipelines.
    EXPECT_EQ(renderer->commands[2].payload.draw.pipeline, shaderCache->find(copyDescription)->getPipeline());
    EXPECT_EQ(renderer->commands[4].payload.draw.pipeline, shaderCache->find(triangleDescription)->getPipeline());
    EXPECT_EQ(renderer->commands[6].payload.draw.pipeline, shaderCache->find(triangleDescription)->getPipeline());
    ASSERT_EQ(uberImage.size(), specialisedImage.size());
    size_t differing = 0;
    for (size_t i = 0; i < uberImage.size(); i++) {
        differing += uberImage[i] != specialisedImage[i];
    }
    EXPECT_EQ(differing, 0u);
}

// A target half as wide again as the game's image, shown at aspect 2: rectangles that may extend
// and 3D draws under viewports narrower than the image keep the game's aspect about the target's
// centre; the viewport anchored left moves to the target's left edge.
class WideFramebufferRendererVulkan : public FramebufferRendererVulkan {
protected:
    WideFramebufferRendererVulkan() : FramebufferRendererVulkan(480, 2.0f) {}
};

TEST_F(WideFramebufferRendererVulkan, SqueezedAndAnchoredDrawsLandWhereTheyShould) {
    const std::vector<uint8_t> image = render(true);
    using Pixel = std::array<uint8_t, 4>;
    // The whole-area fill reaches both edges; the square is squeezed to [88, 120).
    EXPECT_EQ(at(image, 0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 479, 239), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 100, 20), (Pixel{255, 0, 255, 255}));
    EXPECT_EQ(at(image, 30, 20), (Pixel{0, 0, 0, 255}));
    // Game x 200 and 232 land at 280 and 312, one texel a pixel.
    expectTexels(image, 280, texel);
    expectTexels(image, 312, [](uint32_t s, uint32_t t) { return decoded16(texel16(s, t)); });
    expectQuad(image, 120, 180);
    expectQuad(image, 40, 140);
}

} // namespace
