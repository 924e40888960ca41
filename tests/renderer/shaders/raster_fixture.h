#pragma once
// Draws with the raster shaders on lavapipe: the embedded programs, the uber shader (whose
// pipeline layout every raster pipeline shares; no descriptor indexing here), the layout's four
// sets with the draw's records, a 16x16 colour target over a cleared depth target (one sample,
// or four resolved into one), and one quad from three vertex buffers: in target pixels over the
// whole target, or the unit square for rectangle draws (flags bit 0), placed by the draw's
// screen transform.
#include "program_fixture.h"

#include "tolvo/gpu_records.h"
#include "tolvo/raster_programs.h"
#include "tolvo/raster_shader.h"
#include "tolvo/render_target.h"
#include "tolvo/spirv_specializer.h"
#include "tolvo/uber_shader.h"

#include <array>
#include <cstring>
#include <vector>

namespace raster_test {

using namespace drenn;
using Tolvo::GPUTile;
using Tolvo::RDPParams;
using Tolvo::RDPTile;
using Tolvo::RasterShader;
using Tolvo::ShaderDescription;

constexpr uint32_t Size = 16;

// What one draw reads besides its description.
struct DrawInputs {
    RDPParams params;
    std::vector<RDPTile> tiles;
    std::vector<GPUTile> gpuTiles;
    // Colours of the quad's corners: top left, top right, bottom left, bottom right.
    std::array<std::array<float, 4>, 4> colors = {};
    // The screen transform in normalised device units, y up; the default leaves a quad in pixels
    // over the whole target, and a rectangle's unit square there too.
    std::array<float, 2> screenScale = {1.0f, 1.0f}, screenOffset = {0.0f, 0.0f};
    // Target pixels a console pixel (the target is Size pixels square either way) and the
    // widened image's horizontal misalignment.
    float resolutionScale = 1.0f, horizontalMisalignment = 0.0f;
    // The frame's "Scale LOD": texture LOD steps per console pixel.
    bool scaleLOD = false;
    // The quad's triangles wound counter-clockwise (back faces) instead of clockwise.
    bool counterClockwise = false;
    // Depth at the quad's left and right edges.
    float depthLeft = 0.25f, depthRight = 0.25f;
    // Texture coordinate per pixel, in texels (sent in 1/32 texels, or in texels by rectangles).
    float texelsPerPixel = 1.0f;
    // TMEM of texture index 0 and the image of tile slot 0 (RGBA8, imageWidth texels a row).
    std::vector<uint8_t> tmem = std::vector<uint8_t>(4096);
    std::vector<uint8_t> image = std::vector<uint8_t>(16);
    uint32_t imageWidth = 2, imageHeight = 2;
    // Depth already in the target where decals are drawn, one value a pixel (empty: 0.5); with
    // four samples the first value stands for every pixel.
    std::vector<float> backgroundDepth;
};

constexpr uint32_t RectangleFlag = 0x1;

// The transform that carries a rectangle's unit square onto target pixels [left, right) x
// [top, bottom).
inline void placeRectangle(DrawInputs &in, float left, float top, float right, float bottom) {
    const float half = float(Size) / 2.0f;
    in.screenScale = {(right - left) / float(Size), (bottom - top) / float(Size)};
    in.screenOffset = {((left + right) / 2.0f - half) / half, (half - (top + bottom) / 2.0f) / half};
}

// The colour the target is cleared to: the memory colour of blending draws.
constexpr RenderColor MemoryColor = {0.2f, 0.4f, 0.6f, 0.5f};
constexpr float ClearDepth = 0.5f;

class RasterTest : public program_test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(device->getCapabilities().descriptorIndexing);
        const Tolvo::RasterPrograms &programs = Tolvo::embeddedRasterPrograms();
        uber = std::make_unique<Tolvo::UberShader>(device.get(), RenderShaderFormat::SPIRV,
                                                   RasterShader::makeMultisampling(1, true), *library, 2, programs.uber);
        uber->waitForPipelines();
        layout = uber->getPipelineLayout();
        for (uint32_t slot : {0, 1, 2, 3, 8, 9}) {
            ASSERT_TRUE(templates[slot].parse(programs.templates[slot][0].spirv, programs.templates[slot][0].spirvSize));
        }
    }

    void TearDown() override {
        uber.reset();
        ProgramTest::TearDown();
    }

    // Standard sample positions: lavapipe has no programmable ones.
    static RenderMultisampling multisampling(uint32_t samples) {
        RenderMultisampling m;
        m.sampleCount = samples;
        return m;
    }

    // The pipeline state a description asks for, with the given shaders.
    Tolvo::RasterPipelineCreation creation(const ShaderDescription &d, const RenderShader *vs, const RenderShader *ps,
                                           uint32_t samples = 1) {
        Tolvo::RasterPipelineCreation c;
        c.device = device.get();
        c.pipelineLayout = layout;
        c.vertexShader = vs;
        c.pixelShader = ps;
        RasterShader::describePipeline(d, c);
        c.multisampling = multisampling(samples);
        return c;
    }

    // Draws the quad with a pipeline built for this layout and returns the target's RGBA8 texels.
    std::vector<uint8_t> draw(const RenderPipeline *pipeline, const ShaderDescription &d, const DrawInputs &in,
                              uint32_t samples = 1) {
        const Tolvo::RenderIndices indices = {0, 0, 0, uint32_t(in.tiles.size()), 0};
        const Tolvo::RenderParams dynamic = {d.colorCombinerL, d.colorCombinerH, d.otherModeL, d.otherModeH, d.flags};
        const Tolvo::FrameParams frame = {7, 0, 1.0f, in.scaleLOD ? 1u : 0u};
        const float scale = in.resolutionScale;
        const Tolvo::FramebufferParams framebuffer = {
            {float(Size) / scale, float(Size) / scale}, {scale, scale}, in.horizontalMisalignment};
        const std::vector<RDPTile> tiles = in.tiles.empty() ? std::vector<RDPTile>(1) : in.tiles;
        const std::vector<GPUTile> gpuTiles = in.gpuTiles.empty() ? std::vector<GPUTile>(1) : in.gpuTiles;
        auto frameBuffer = buffer(std::vector<Tolvo::FrameParams>{frame}, RenderBufferFlag::CONSTANT);
        auto paramsBuffer = buffer(std::vector<RDPParams>{in.params}, RenderBufferFlag::STORAGE);
        auto tileBuffer = buffer(tiles, RenderBufferFlag::STORAGE);
        auto gpuTileBuffer = buffer(gpuTiles, RenderBufferFlag::STORAGE);
        auto indexBuffer = buffer(std::vector<Tolvo::RenderIndices>{indices}, RenderBufferFlag::STORAGE);
        auto dynamicBuffer = buffer(std::vector<Tolvo::RenderParams>{dynamic}, RenderBufferFlag::STORAGE);
        auto tmemBuffer = buffer(in.tmem, RenderBufferFlag::STORAGE);
        auto fbBuffer = buffer(std::vector<Tolvo::FramebufferParams>{framebuffer}, RenderBufferFlag::CONSTANT);

        Tolvo::RasterMainDescriptorSet main(library.get(), false, device.get());
        main.descriptorSet->setBuffer(main.FrParams, frameBuffer.get());
        main.descriptorSet->setBuffer(main.instanceRDPParams, paramsBuffer.get());
        main.descriptorSet->setBuffer(main.RDPTiles, tileBuffer.get());
        main.descriptorSet->setBuffer(main.GPUTiles, gpuTileBuffer.get());
        main.descriptorSet->setBuffer(main.instanceRenderIndices, indexBuffer.get());
        main.descriptorSet->setBuffer(main.DynamicRenderParams, dynamicBuffer.get());
        auto image = texture(in.imageWidth, in.imageHeight, RenderFormat::R8G8B8A8_UNORM, in.image.data());
        Tolvo::TextureSamplerDescriptorSet tileSet(device.get());
        for (uint32_t i = 0; i < 8; i++) {
            tileSet.descriptorSet->setTexture(tileSet.gTileTexture[i], image.get(), RenderTextureLayout::SHADER_READ);
            tileSet.descriptorSet->setSampler(tileSet.gTileSampler[i], library->nearestSamplers.wrapWrap.get());
        }
        Tolvo::ByteAddressBufferDescriptorSet tmemSet(device.get());
        tmemSet.descriptorSet->setBuffer(tmemSet.gTMEMPool, tmemBuffer.get());
        std::vector<float> background = in.backgroundDepth;
        background.resize(Size * Size, ClearDepth);
        // A multisampled background is drawn, not uploaded: cleared to one value.
        auto backgroundTexture =
            samples > 1 ? makeTexture2D(Size, Size, RenderFormat::R32_FLOAT, RenderTextureFlag::RENDER_TARGET, samples)
                        : texture(Size, Size, RenderFormat::R32_FLOAT, background.data());
        if (samples > 1) {
            const RenderTexture *backgroundAttachment[] = {backgroundTexture.get()};
            auto clearTarget = device->createFramebuffer({.colorAttachments = backgroundAttachment, .colorAttachmentsCount = 1});
            list->begin();
            const RenderTextureBarrier toWrite = {backgroundTexture.get(), RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(clearTarget.get());
            list->clearColor(0, {background[0], 0, 0, 0});
            list->setFramebuffer(nullptr);
            const RenderTextureBarrier toRead = {backgroundTexture.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
            submitAndWait(*list);
        }
        Tolvo::RasterParamsDescriptorSet paramsSet(device.get());
        paramsSet.descriptorSet->setBuffer(paramsSet.FbParams, fbBuffer.get());
        paramsSet.descriptorSet->setTexture(paramsSet.texture1, backgroundTexture.get(), RenderTextureLayout::SHADER_READ);
        paramsSet.descriptorSet->setTexture(paramsSet.gBackgroundDepth, backgroundTexture.get(),
                                            RenderTextureLayout::SHADER_READ);

        // Two clockwise triangles: top left, top right, bottom left; bottom left, top right, bottom
        // right; or the same triangles counter-clockwise.
        const float s = float(Size);
        const std::array<std::array<float, 4>, 4> corners = {{{0, 0, in.depthLeft, 1},
                                                              {s, 0, in.depthRight, 1},
                                                              {0, s, in.depthLeft, 1},
                                                              {s, s, in.depthRight, 1}}};
        const float unitSquare[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        const bool rectangle = (d.flags & RectangleFlag) != 0;
        const uint32_t clockwise[6] = {0, 1, 2, 2, 1, 3}, counterClockwise[6] = {0, 2, 1, 2, 3, 1};
        const uint32_t(&order)[6] = in.counterClockwise ? counterClockwise : clockwise;
        std::vector<float> positions, uvs, colors;
        for (uint32_t corner : order) {
            positions.insert(positions.end(), corners[corner].begin(), corners[corner].end());
            if (rectangle) {
                std::copy(unitSquare[corner], unitSquare[corner] + 2, positions.end() - 4);
            } else {
                // In console pixels.
                positions.end()[-4] /= in.resolutionScale;
                positions.end()[-3] /= in.resolutionScale;
            }
            const float unit = rectangle ? 1.0f : 32.0f;
            uvs.push_back(corners[corner][0] * unit * in.texelsPerPixel);
            uvs.push_back(corners[corner][1] * unit * in.texelsPerPixel);
            colors.insert(colors.end(), in.colors[corner].begin(), in.colors[corner].end());
        }
        auto positionBuffer = buffer(positions, RenderBufferFlag::VERTEX);
        auto uvBuffer = buffer(uvs, RenderBufferFlag::VERTEX);
        auto colorBuffer = buffer(colors, RenderBufferFlag::VERTEX);
        const RenderVertexBufferView views[3] = {{{positionBuffer.get()}, uint32_t(positions.size() * 4)},
                                                 {{uvBuffer.get()}, uint32_t(uvs.size() * 4)},
                                                 {{colorBuffer.get()}, uint32_t(colors.size() * 4)}};

        auto target = makeTexture2D(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, samples);
        auto depth = makeTexture2D(Size, Size, Tolvo::RenderTarget::depthBufferFormat(), RenderTextureFlag::DEPTH_TARGET,
                                   samples);
        const RenderTexture *attachments[] = {target.get()};
        auto framebufferObject = device->createFramebuffer(
            {.colorAttachments = attachments, .colorAttachmentsCount = 1, .depthAttachment = depth.get()});
        list->begin();
        const RenderTextureBarrier toTarget[] = {{target.get(), RenderTextureLayout::COLOR_WRITE},
                                                 {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTarget, 2);
        list->setFramebuffer(framebufferObject.get());
        list->clearColor(0, MemoryColor);
        list->clearDepthStencil(true, false, ClearDepth, 0);
        list->setPipeline(pipeline);
        list->setGraphicsPipelineLayout(layout);
        const Tolvo::RasterParams constants = {0, 0, 0, 0, {in.screenScale[0], in.screenScale[1]},
                                                {in.screenOffset[0], in.screenOffset[1]}};
        list->setGraphicsPushConstants(0, &constants);
        list->setGraphicsDescriptorSet(main.descriptorSet.get(), 0);
        list->setGraphicsDescriptorSet(tileSet.descriptorSet.get(), 1);
        list->setGraphicsDescriptorSet(tmemSet.descriptorSet.get(), 2);
        list->setGraphicsDescriptorSet(paramsSet.descriptorSet.get(), 3);
        list->setVertexBuffers(0, views, 3, Tolvo::rasterInputSlots);
        const RenderViewport viewport = {0, 0, s, s, 0, 1};
        const RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
        list->setViewports(&viewport);
        list->setScissors(&scissor);
        list->drawInstanced(6, 1, 0, 0);
        list->setFramebuffer(nullptr);
        submitAndWait(*list);
        if (samples == 1) return readTexture(*target, Size, Size, RenderFormat::R8G8B8A8_UNORM);
        auto resolved = makeTexture2D(Size, Size, RenderFormat::R8G8B8A8_UNORM);
        list->begin();
        const RenderTextureBarrier toResolve[] = {{target.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                  {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        list->resolveTexture(resolved.get(), target.get());
        submitAndWait(*list);
        return readTexture(*resolved, Size, Size, RenderFormat::R8G8B8A8_UNORM);
    }

    std::unique_ptr<Tolvo::UberShader> uber;
    const RenderPipelineLayout *layout = nullptr;
    Tolvo::SpirvSpecializer templates[RasterShader::TemplateSlotCount];
};

} // namespace raster_test
