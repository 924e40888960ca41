/*
 * Draws through the RmlUi render interface in two ways and checks the outcome. UiRenderTest
 * renders frames: begin_frame(), draws, then end_frame() returns pixels that are compared with a
 * colour worked out for each position. UiRenderRecordingTest and the shader test use a recording
 * device instead, and read back the descriptions, staging bytes and command names it collected.
 * There a frame is start(), RenderGeometry() calls and end(), in that order, and device
 * capabilities must be set before the interface is made.
 */
#include "ui_render_fixture.h"

#include "test_support/recording_device.h"

#include <RmlUi/Core/Matrix4.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

namespace {

using namespace drenn;
using veskui::RmlRenderInterface_Tolvo_impl;

// Half-open in both directions: right and bottom lie outside, so a quad from 8 to 24 covers 16
// pixels and rectangles that touch share none.
struct Rect {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Compares every pixel of the frame with what expected gives for it.
void expect_frame(const Frame& frame, const std::function<Rgba(int, int)>& expected, int tolerance = 1) {
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
            const Rgba want = expected(x, y);
            const Rgba seen = frame.at(x, y);
            if (!near(seen, want, tolerance) && mismatches++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(seen) + ", expected " +
                        describe(want);
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first: " << first;
}

const RenderColor blue_background = {0.0f, 0.0f, 1.0f, 1.0f};
const Rgba blue = {0, 0, 255, 255};

TEST_F(UiRenderTest, UntexturedGeometryDrawsInItsVertexColoursWhereItsVerticesAndTranslationPutIt) {
    begin_frame(blue_background);
    draw(Quad(8, 8, 24, 20, {255, 0, 0, 255}));
    // Indices of a later draw count from its own first vertex.
    draw(Quad(0, 0, 10, 6, {0, 255, 0, 255}), 0, {40.0f, 30.0f});
    // Vertices 1 and 2 are the right-hand corners, so red grows from left to right and stays the
    // same down each column.
    Quad gradient(50, 40, 76, 60, {0, 0, 0, 255});
    gradient.vertices[1].colour = gradient.vertices[2].colour = {255, 0, 0, 255};
    draw(gradient);
    const Frame frame = end_frame();

    expect_frame(frame, [](int x, int y) -> Rgba {
        if (Rect{8, 8, 24, 20}.contains(x, y)) return {255, 0, 0, 255};
        if (Rect{40, 30, 50, 36}.contains(x, y)) return {0, 255, 0, 255};
        if (Rect{50, 40, 76, 60}.contains(x, y)) {
            // Interpolation is evaluated at pixel centres. For x = 50 this is 255 * 0.5 / 26 =
            // 4.9, so 5, and for x = 75 it is 250.
            return {int(std::lround(255.0 * (x + 0.5 - 50.0) / 26.0)), 0, 0, 255};
        }
        return blue;
    });
}

TEST_F(UiRenderTest, TexturedQuadIsAlphaBlendedOverTheBackgroundAndHandleOneDrawsNothing) {
    constexpr int size = 8;
    std::vector<Rml::byte> texels(size * size * 4);
    // Red follows the column and green the row, so swapped axes or channels show up. Alpha runs
    // from 48 to 216, which stays within a byte and keeps each texel partly transparent.
    auto texel = [](int i, int j) -> Rgba { return {i * 32, 255 - j * 32, 160, 48 + i * 8 + j * 16}; };
    for (int j = 0; j < size; j++) {
        for (int i = 0; i < size; i++) {
            const Rgba t = texel(i, j);
            Rml::byte* p = &texels[(j * size + i) * 4];
            p[0] = Rml::byte(t.r), p[1] = Rml::byte(t.g), p[2] = Rml::byte(t.b), p[3] = Rml::byte(t.a);
        }
    }
    Rml::TextureHandle handle = 0;
    ASSERT_TRUE(ui->GenerateTexture(handle, texels.data(), {size, size}));

    const Rgba background = {40, 80, 120, 255};
    begin_frame({40 / 255.0f, 80 / 255.0f, 120 / 255.0f, 1.0f});
    // Texels drawn one to a pixel: each pixel centre samples one texel centre.
    draw(Quad(16, 16, 16 + size, 16 + size, {255, 128, 255, 255}), handle);
    draw(Quad(40, 40, 60, 60, {255, 255, 255, 255}), 1);
    const Frame frame = end_frame();

    expect_frame(
        frame,
        [&](int x, int y) -> Rgba {
            if (!Rect{16, 16, 16 + size, 16 + size}.contains(x, y)) return background;
            const Rgba t = texel(x - 16, y - 16);
            const double r = t.r / 255.0, g = t.g / 255.0 * (128 / 255.0), b = t.b / 255.0, a = t.a / 255.0;
            // Plain source-over blending with straight alpha. The first texel has red 0 and alpha
            // 48, so over the background's red 40 it gives 40 * (1 - 48 / 255) = 32.47, rounded to
            // 32.
            auto blend = [a](double source, int destination) {
                return int(std::lround(255.0 * (source * a + destination / 255.0 * (1.0 - a))));
            };
            // Alpha blends with factor 1 for the source, not with its own alpha, so over an opaque
            // background the sum is 255.
            return {blend(r, background.r), blend(g, background.g), blend(b, background.b),
                    int(std::lround(255.0 * (a + 1.0 * (1.0 - a))))};
        },
        2);
}

TEST_F(UiRenderTest, ScissorClipsToTheStoredRegionOnlyWhileEnabled) {
    struct Case {
        bool enabled;
        Rect drawn;
    };
    const Case cases[] = {
        {true, {10, 20, 40, 60}},
        {false, {0, 0, int(width), int(height)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled ? "enabled" : "disabled");
        begin_frame({0.0f, 0.0f, 0.0f, 1.0f});
        // The arguments are x, y, width and height: 10 + 30 and 20 + 40 give the right edge 40 and
        // the bottom edge 60 of the expected rectangle.
        ui->SetScissorRegion(10, 20, 30, 40);
        ui->EnableScissorRegion(c.enabled);
        draw(Quad(0, 0, float(width), float(height), {255, 255, 255, 255}));
        const Frame frame = end_frame();
        expect_frame(frame, [&](int x, int y) -> Rgba {
            return c.drawn.contains(x, y) ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
        });
    }
}

TEST_F(UiRenderTest, TransformTurnsGeometryAndNullRestoresTheProjectionAlone) {
    // Read from the right: the point (40, 36) goes to the origin, the quarter turn happens there,
    // and the result moves back. The bar spanning 30 to 50 by 34 to 38 ends up at 38 to 42 by 26
    // to 46.
    const Rml::Matrix4f turn = Rml::Matrix4f::Translate(40, 36) * Rml::Matrix4f::RotateZ(std::numbers::pi_v<float> / 2) *
                               Rml::Matrix4f::Translate(-40, -36);
    // The bar's corners as the transform places them: a quarter turn keeps the edges on the axes.
    const Rml::Vector2f a = turn.TransformPoint({30, 34}), b = turn.TransformPoint({50, 38});
    // The turn swaps which corner is the smaller one on an axis, so min and max put the edges in
    // order, and rounding takes off the float error of the rotation.
    const Rect turned = {int(std::lround(std::min(a.x, b.x))), int(std::lround(std::min(a.y, b.y))),
                         int(std::lround(std::max(a.x, b.x))), int(std::lround(std::max(a.y, b.y)))};
    ASSERT_EQ(turned.right - turned.left, 4);
    ASSERT_EQ(turned.bottom - turned.top, 20);

    begin_frame(blue_background);
    ui->SetTransform(&turn);
    draw(Quad(30, 34, 50, 38, {0, 255, 0, 255}));
    ui->SetTransform(nullptr);
    draw(Quad(4, 4, 24, 8, {255, 0, 0, 255}));
    const Frame frame = end_frame();

    expect_frame(frame, [&](int x, int y) -> Rgba {
        if (turned.contains(x, y)) return {0, 255, 0, 255};
        if (Rect{4, 4, 24, 8}.contains(x, y)) return {255, 0, 0, 255};
        return blue;
    });
}

// Vertex data outgrows its buffer (10240 bytes hold 128 quads) and index data its own (4096
// bytes hold 170) in the middle of the frame; the draws before the growth read the old buffers.
TEST_F(UiRenderTest, DrawsBeforeAndAfterBufferGrowthAllShow) {
    // 300 quads pass both limits, and index data outgrows its buffer later than vertex data, so
    // the two growths fall on different draws.
    constexpr int columns = 20, count = 300;
    auto colour_of = [](int k) -> Rgba { return {k % 256, (k * 7) % 256, 255 - k % 200, 255}; };
    // The second round starts with the state the first left behind. Each colour moves on by one
    // step, so a frame showing old vertex data would not match.
    for (int round = 0; round < 2; round++) {
        begin_frame({0.0f, 0.0f, 0.0f, 1.0f});
        for (int k = 0; k < count; k++) {
            // Quads of 3 pixels sit on a grid of 4, so the sample at +1 in both directions hits
            // the middle pixel, clear of the edges.
            const float x = float(k % columns * 4), y = float(k / columns * 4);
            const Rgba c = colour_of(k + round);
            draw(Quad(x, y, x + 3, y + 3, {Rml::byte(c.r), Rml::byte(c.g), Rml::byte(c.b), 255}));
        }
        const Frame frame = end_frame();
        int wrong = 0;
        for (int k = 0; k < count; k++) {
            const Rgba seen = frame.at(k % columns * 4 + 1, k / columns * 4 + 1);
            if (!near(seen, colour_of(k + round)) && wrong++ == 0) {
                ADD_FAILURE() << "quad " << k << " of round " << round << " is " << describe(seen);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(UiRenderTest, TextureRowsOfAnyWidthArriveIntact) {
    // Rows of 3 texels take 12 bytes and need padding to a 256-byte pitch; rows of 64 take exactly
    // 256 and need none.
    for (const int texture_width : {3, 64}) {
        SCOPED_TRACE(texture_width);
        constexpr int texture_height = 3;
        auto texel = [](int i, int j) -> Rgba { return {(i * 4) % 256, j * 100, (i * 13 + j * 31) % 256, 255}; };
        std::vector<Rml::byte> pixels(texture_width * texture_height * 4);
        for (int j = 0; j < texture_height; j++) {
            for (int i = 0; i < texture_width; i++) {
                const Rgba t = texel(i, j);
                Rml::byte* p = &pixels[(j * texture_width + i) * 4];
                p[0] = Rml::byte(t.r), p[1] = Rml::byte(t.g), p[2] = Rml::byte(t.b), p[3] = 255;
            }
        }
        Rml::TextureHandle handle = 0;
        ASSERT_TRUE(ui->GenerateTexture(handle, pixels.data(), {texture_width, texture_height}));
        begin_frame({0.0f, 0.0f, 0.0f, 1.0f});
        draw(Quad(0, 0, float(texture_width), texture_height, {255, 255, 255, 255}), handle);
        const Frame frame = end_frame();
        expect_frame(frame, [&](int x, int y) -> Rgba {
            return x < texture_width && y < texture_height ? texel(x, y) : Rgba{0, 0, 0, 255};
        });
    }
}

TEST_F(UiRenderTest, HandlesStartAtTwoAreNeverReusedAndTheReservedTexturesStay) {
    const Rml::byte pixel[4] = {9, 9, 9, 255};
    Rml::TextureHandle first = 0, second = 0, third = 0;
    ASSERT_TRUE(ui->GenerateTexture(first, pixel, {1, 1}));
    ASSERT_TRUE(ui->GenerateTexture(second, pixel, {1, 1}));
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 3u);
    // Releasing 2 must not bring it back: the next handle is 4, so a stale handle cannot come to
    // name another texture.
    ui->ReleaseTexture(first);
    ASSERT_TRUE(ui->GenerateTexture(third, pixel, {1, 1}));
    EXPECT_EQ(third, 4u);

    // An empty size counts as success but makes no texture; the handle is set to 0, and starting
    // from 77 proves that it is written.
    for (const Rml::Vector2i empty : {Rml::Vector2i{0, 5}, Rml::Vector2i{5, 0}, Rml::Vector2i{0, 0}}) {
        Rml::TextureHandle handle = 77;
        EXPECT_TRUE(ui->GenerateTexture(handle, pixel, empty));
        EXPECT_EQ(handle, 0u);
    }

    // The reserved textures are made by the first draws naming them and outlive releases.
    begin_frame(blue_background);
    draw(Quad(0, 0, 8, 8, {255, 0, 0, 255}), 0);
    // Draws with handle 1 leave no pixels, so the right-hand squares stay blue both before and
    // after the releases.
    draw(Quad(8, 0, 16, 8, {255, 0, 0, 255}), 1);
    // Placed between two pairs of draws in one frame, so a release that really destroyed the
    // textures would affect the second pair.
    ui->ReleaseTexture(0);
    ui->ReleaseTexture(1);
    draw(Quad(0, 8, 8, 16, {0, 255, 0, 255}), 0);
    draw(Quad(8, 8, 16, 16, {0, 255, 0, 255}), 1);
    const Frame frame = end_frame();
    expect_frame(frame, [](int x, int y) -> Rgba {
        if (Rect{0, 0, 8, 8}.contains(x, y)) return {255, 0, 0, 255};
        if (Rect{0, 8, 8, 16}.contains(x, y)) return {0, 255, 0, 255};
        return blue;
    });
}

// ---- Against the recording device: what cannot be seen in pixels, and the 8-sample path. ----

class UiRenderRecordingTest : public ::testing::Test {
protected:
    void SetUp() override { device.capabilities.preferredSwapChainFormat = RenderFormat::B8G8R8A8_UNORM; }

    std::unique_ptr<RmlRenderInterface_Tolvo_impl> make_ui() {
        return std::make_unique<RmlRenderInterface_Tolvo_impl>(&render_interface, &device);
    }

    // In order of creation. Targets that were replaced stay in the list, since the device records
    // each description, so counts grow over a test.
    std::vector<RenderTextureDesc> render_targets() const {
        std::vector<RenderTextureDesc> targets;
        for (const RenderTextureDesc& desc : device.textures) {
            if (desc.flags & RenderTextureFlag::RENDER_TARGET) targets.push_back(desc);
        }
        return targets;
    }

    // Names of the commands recorded since index first.
    static std::vector<std::string> names_from(const test_support::RecordingCommandList& list, size_t first) {
        std::vector<std::string> names;
        for (size_t i = first; i < list.commands.size(); i++) names.push_back(list.commands[i].name);
        return names;
    }

    test_support::RecordingInterface render_interface;
    test_support::RecordingDevice device;
    test_support::RecordingCommandList list;
};

// The shader pair follows the render interface's shader format; a format without a pair gets
// shaders made from no code, which the device reports itself.
TEST(UiRenderShaders, ThePairMatchesTheInterfacesShaderFormat) {
    const struct {
        RenderShaderFormat format;
        bool spirv_code;
    } cases[] = {
        {RenderShaderFormat::SPIRV, true},
        {RenderShaderFormat::DXIL, false},  // no DXIL compiler here: the DXIL pair is empty
        {RenderShaderFormat::UNKNOWN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        test_support::RecordingInterface render_interface(c.format);
        test_support::RecordingDevice device;
        RmlRenderInterface_Tolvo_impl ui(&render_interface, &device);
        ASSERT_EQ(device.shaders.size(), 2u);
        EXPECT_EQ(device.shaders[0].entryPointName, "VSMain");
        EXPECT_EQ(device.shaders[1].entryPointName, "PSMain");
        for (const test_support::RecordedShader& shader : device.shaders) {
            EXPECT_EQ(shader.format, c.format);
            if (c.spirv_code) {
                // A SPIR-V module starts with a header of five 32-bit words, 20 bytes, the first
                // of which is the magic number.
                ASSERT_GE(shader.code.size(), 20u);
                uint32_t magic = 0;
                std::memcpy(&magic, shader.code.data(), 4);
                EXPECT_EQ(magic, 0x07230203u);
            } else {
                EXPECT_TRUE(shader.code.empty());
            }
        }
    }
}

TEST_F(UiRenderRecordingTest, TextureRowsAreStagedAtA256BytePitchAndWholeRowsInOnePiece) {
    auto ui = make_ui();
    // The interface's constructor has already made the list it uses for copies. The newest one is
    // taken, and later uploads are read from the same list.
    ASSERT_FALSE(device.commandLists.empty());
    test_support::RecordingCommandList& copy_list = *device.commandLists.back();

    struct Case {
        int width, height;
        uint32_t pitch;
    };
    // Rows of 1 and 64 texels take 4 and 256 bytes and fit one 256-byte step; 65 texels take 260
    // and round up to 512.
    for (const Case c : {Case{1, 1, 256}, Case{1, 2, 256}, Case{64, 2, 256}, Case{65, 2, 512}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<Rml::byte> pixels(c.width * c.height * 4);
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = Rml::byte(i * 7 + 1);
        Rml::TextureHandle handle = 0;
        ASSERT_TRUE(ui->GenerateTexture(handle, pixels.data(), {c.width, c.height}));

        const std::vector<test_support::RecordedCommand> copies = copy_list.named("copyTextureRegion");
        ASSERT_FALSE(copies.empty());
        const RenderTextureCopyLocation& source = copies.back().textureSource;
        ASSERT_EQ(source.type, RenderTextureCopyType::PLACED_FOOTPRINT);
        EXPECT_EQ(source.placedFootprint.width, uint32_t(c.width));
        EXPECT_EQ(source.placedFootprint.height, uint32_t(c.height));
        // The footprint gives its row width in texels, and at 4 bytes each a 256-byte pitch is 64
        // texels.
        EXPECT_EQ(source.placedFootprint.rowWidth, c.pitch / 4);
        const auto* staging = static_cast<const test_support::RecordingBuffer*>(source.buffer);
        ASSERT_GE(staging->bytes.size(), c.height * c.pitch);
        // Compares just the pixel bytes of each row; padding up to the pitch is not looked at.
        for (int row = 0; row < c.height; row++) {
            EXPECT_TRUE(std::equal(pixels.begin() + row * c.width * 4, pixels.begin() + (row + 1) * c.width * 4,
                                   staging->bytes.begin() + row * c.pitch))
                << "row " << row;
        }
    }
    // The first staging buffer holds one and a half times the first upload.
    ASSERT_FALSE(device.buffers.empty());
    bool found = false;
    // Staging buffers are told from vertex and index buffers by having no flags. The first upload,
    // 1 by 1, needs 256 bytes, and 256 * 3 / 2 = 384; the search stops there, as later cases may
    // need larger ones.
    for (const RenderBufferDesc& desc : device.buffers) {
        if (desc.flags == 0 && desc.heapType == RenderHeapType::UPLOAD) {
            EXPECT_EQ(desc.size, 384u);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(UiRenderRecordingTest, GrowthMakesBuffersOfOneAndAHalfTimesTheBytesTheyMustHold) {
    auto ui = make_ui();
    ui->start(&list, 80, 72);
    // Takes 4 vertices of 20 bytes and 6 indices of 4, so 80 and 24 bytes a draw.
    Quad quad(0, 0, 4, 4, {255, 255, 255, 255});
    // Quad 129 no longer fits 10240 vertex bytes; quad 171 no longer fits 4096 index bytes.
    for (int k = 0; k < 171; k++) ui->RenderGeometry(quad.vertices.data(), 4, quad.indices.data(), 6, 0, {});
    ui->end(&list, nullptr);

    std::vector<uint64_t> vertex_sizes, index_sizes;
    for (const RenderBufferDesc& desc : device.buffers) {
        if (desc.size == 60) continue;
        if (desc.flags == RenderBufferFlag::VERTEX) vertex_sizes.push_back(desc.size);
        if (desc.flags == RenderBufferFlag::INDEX) index_sizes.push_back(desc.size);
        if (desc.flags != 0) {
            EXPECT_EQ(desc.heapType, RenderHeapType::UPLOAD);
        }
    }
    // 128 quads fill 10240 bytes exactly, so the next needs 10320 and the new buffer gets 15480.
    // All 171 quads take 13680, so there is no second growth.
    EXPECT_EQ(vertex_sizes, (std::vector<uint64_t>{10240, (10240 + 80) * 3 / 2}));
    // 170 quads take 4080 bytes; one more makes 4104, over 4096, and the new buffer gets 6156.
    EXPECT_EQ(index_sizes, (std::vector<uint64_t>{4096, (4080 + 24) * 3 / 2}));
}

TEST_F(UiRenderRecordingTest, EightSamplesResolveIntoTheTargetWithTargetsRemadeOnlyWhenTheSizeChanges) {
    // The constructor picks the sample count and creates its pipelines, so the device must offer 8
    // samples before make_ui().
    device.sampleCounts |= RenderSampleCount::COUNT_8;
    auto ui = make_ui();
    ASSERT_EQ(device.graphicsPipelines.size(), 2u);
    EXPECT_EQ(device.graphicsPipelines[0].multisampling.sampleCount, 1u);
    EXPECT_EQ(device.graphicsPipelines[1].multisampling.sampleCount, 8u);
    EXPECT_TRUE(render_targets().empty());

    Quad quad(0, 0, 4, 4, {255, 255, 255, 255});
    auto frame = [&](uint32_t w, uint32_t h) {
        ui->start(&list, w, h);
        ui->RenderGeometry(quad.vertices.data(), 4, quad.indices.data(), 6, 0, {});
        ui->end(&list, nullptr);
    };

    struct Step {
        uint32_t w, h;
        size_t targets, framebuffers;
    };
    // The counts are running totals: a frame of a new size adds two targets and one framebuffer,
    // and repeating a size adds none.
    for (const Step step : {Step{100, 80, 2, 1}, Step{100, 80, 2, 1}, Step{120, 80, 4, 2}, Step{120, 80, 4, 2}}) {
        const size_t first = list.commands.size();
        frame(step.w, step.h);
        SCOPED_TRACE(std::to_string(step.w) + " x " + std::to_string(step.h));
        const std::vector<RenderTextureDesc> targets = render_targets();
        ASSERT_EQ(targets.size(), step.targets);
        EXPECT_EQ(device.framebuffers.size(), step.framebuffers);
        // The resolve target, then the multisampled one, both of the frame's size.
        const RenderTextureDesc& resolve = targets[targets.size() - 2];
        const RenderTextureDesc& multisampled = targets.back();
        EXPECT_EQ(resolve.multisampling.sampleCount, 1u);
        EXPECT_EQ(multisampled.multisampling.sampleCount, 8u);
        for (const RenderTextureDesc* desc : {&resolve, &multisampled}) {
            EXPECT_EQ(desc->width, step.w);
            EXPECT_EQ(desc->height, step.h);
            EXPECT_EQ(desc->format, RenderFormat::B8G8R8A8_UNORM);
        }

        // In the first frame the draw's texture needs a barrier before it can be bound; later
        // frames find it ready and go straight to the descriptor set.
        const std::vector<std::string> expected = {
            // start: the multisampled pipeline and target
            "setPipeline", "setGraphicsPipelineLayout", "setGraphicsDescriptorSet", "barriers", "setFramebuffer",
            "clearColor",
            // the draw, its texture made ready on first use
            "setViewports", "setScissors", "setIndexBuffer", "setVertexBuffers",
            first == 0 ? "barriers" : "setGraphicsDescriptorSet",
        };
        std::vector<std::string> names = names_from(list, first);
        ASSERT_GE(names.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(expected.size())), expected);

        // end: resolve, then the full-screen triangle into the target with the plain pipeline.
        const std::vector<std::string> resolve_and_draw = {
            "barriers", "resolveTexture", "barriers", "setFramebuffer", "setPipeline", "setGraphicsPipelineLayout",
            "setGraphicsDescriptorSet", "setGraphicsDescriptorSet", "setScissors", "setVertexBuffers",
            "setGraphicsPushConstants", "drawInstanced",
        };
        ASSERT_GE(names.size(), resolve_and_draw.size());
        EXPECT_EQ(std::vector<std::string>(names.end() - long(resolve_and_draw.size()), names.end()), resolve_and_draw);
        // Collects this frame's barriers. The last two belong to end(), and the first to start().
        const auto barriers = [&] {
            std::vector<test_support::RecordedCommand> found;
            for (size_t i = first; i < list.commands.size(); i++)
                if (list.commands[i].name == "barriers") found.push_back(list.commands[i]);
            return found;
        }();
        ASSERT_GE(barriers.size(), 3u);
        const test_support::RecordedCommand& to_resolve = barriers[barriers.size() - 2];
        EXPECT_EQ(to_resolve.stages, RenderBarrierStage::COPY);
        // The multisampled target becomes the source of the resolve and the single-sampled one its
        // destination, in that order.
        ASSERT_EQ(to_resolve.textureBarriers.size(), 2u);
        EXPECT_EQ(to_resolve.textureBarriers[0].layout, RenderTextureLayout::RESOLVE_SOURCE);
        EXPECT_EQ(to_resolve.textureBarriers[1].layout, RenderTextureLayout::RESOLVE_DEST);
        const test_support::RecordedCommand& to_read = barriers.back();
        EXPECT_EQ(to_read.stages, RenderBarrierStage::GRAPHICS);
        ASSERT_EQ(to_read.textureBarriers.size(), 1u);
        EXPECT_EQ(to_read.textureBarriers[0].layout, RenderTextureLayout::SHADER_READ);
        // The texture the shader reads must be the one just resolved into, and the first barrier
        // of the frame must name the multisampled one.
        EXPECT_EQ(to_read.textureBarriers[0].texture, to_resolve.textureBarriers[1].texture);
        EXPECT_EQ(barriers.front().textureBarriers.at(0).layout, RenderTextureLayout::COLOR_WRITE);
        EXPECT_EQ(barriers.front().textureBarriers.at(0).texture, to_resolve.textureBarriers[0].texture);
    }
    // The full-screen triangle: three vertices in a 60-byte upload buffer.
    bool triangle = false;
    for (const RenderBufferDesc& desc : device.buffers) triangle |= desc.size == 60 && desc.flags == RenderBufferFlag::VERTEX;
    EXPECT_TRUE(triangle);
}

TEST_F(UiRenderRecordingTest, OneSampleMakesNoMultisamplingObjects) {
    auto ui = make_ui();
    Quad quad(0, 0, 4, 4, {255, 255, 255, 255});
    ui->start(&list, 100, 80);
    ui->RenderGeometry(quad.vertices.data(), 4, quad.indices.data(), 6, 0, {});
    ui->end(&list, nullptr);
    // The device is left without 8 samples, so the plain pipeline is the only one and the frame is
    // drawn straight into the caller's target with no resolve and no final triangle.
    EXPECT_EQ(device.graphicsPipelines.size(), 1u);
    EXPECT_TRUE(render_targets().empty());
    EXPECT_TRUE(device.framebuffers.empty());
    EXPECT_TRUE(list.named("resolveTexture").empty());
    EXPECT_TRUE(list.named("drawInstanced").empty());
}

} // namespace
