/*
 * Checks the path of an image from queued bytes to a texture: mod code queues raw pixels or a file
 * under a source name, and LoadTexture later looks that name up and creates the texture. The first
 * fixture draws the loaded textures and reads the pixels back, and also runs a real RmlUi document
 * whose picture changes under one name. The second uses a recording device, where counting
 * textures and buffers shows that a refused image created nothing. The last test queues from
 * several threads while this one loads.
 */
#include "ui_render_fixture.h"

#include "test_support/recording_device.h"
#include "tolvo/texture.h"

#include <RmlUi/Core.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace drenn;
using veskui::RmlRenderInterface_Tolvo_impl;

// One colour for the whole image, four bytes to a pixel and no padding between rows, which is the
// layout the raw queue call takes.
std::vector<uint8_t> rgba_pixels(int width, int height, Rgba colour) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; i++) {
        pixels.insert(pixels.end(), {uint8_t(colour.r), uint8_t(colour.g), uint8_t(colour.b), uint8_t(colour.a)});
    }
    return pixels;
}

// Write callback for stb_image_write. The encoder may deliver a file in several pieces, so each
// call appends to the vector passed as context.
void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// The last argument is the row stride in bytes, width * 4 for packed rows. stb returns 0 on
// failure, so a broken input shows up here and not as a puzzling load result.
std::vector<uint8_t> png_file(int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> file;
    EXPECT_NE(stbi_write_png_to_func(append_bytes, &file, width, height, 4, rgba.data(), width * 4), 0);
    return file;
}

// A well-formed file in a format that the queue does not accept. 90 is the JPEG quality.
std::vector<uint8_t> jpeg_file(int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> file;
    EXPECT_NE(stbi_write_jpg_to_func(append_bytes, &file, width, height, 4, rgba.data(), 90), 0);
    return file;
}

class UiImageQueueTest : public UiRenderTest {
protected:
    // The texture drawn one texel to a pixel at the top-left corner over black.
    Frame draw_texture(Rml::TextureHandle handle, int w, int h) {
        begin_frame({0.0f, 0.0f, 0.0f, 1.0f});
        // White vertices leave the texture's colours unchanged, and a quad of the texture's own
        // size puts texel (x, y) on pixel (x, y).
        draw(Quad(0, 0, float(w), float(h), {255, 255, 255, 255}), handle);
        return end_frame();
    }

    // The starting values are ones no load would produce, so a failed load can be shown to have
    // left the handle and the size untouched.
    struct Loaded {
        bool result = false;
        Rml::TextureHandle handle = 999;
        Rml::Vector2i dimensions = {-7, -7};
    };
    Loaded load(const std::string& source) {
        Loaded loaded;
        loaded.result = ui->LoadTexture(loaded.handle, loaded.dimensions, source);
        return loaded;
    }
};

TEST_F(UiImageQueueTest, QueuedImagesLoadAsNewTexturesOfTheirSize) {
    // Red and green in the top row, blue and white below, so a flipped or transposed image gives a
    // wrong corner.
    const std::vector<uint8_t> square = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ui->queue_image_from_bytes_rgba32("?/raw", square, 2, 2);
    // Width and height differ and red follows x while green follows y, so swapped axes show up.
    // The largest values, 2 * 100 and 4 * 50, still fit in a byte.
    std::vector<uint8_t> picture;
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 3; x++) picture.insert(picture.end(), {uint8_t(x * 100), uint8_t(y * 50), 77, 255});
    }
    ui->queue_image_from_bytes_file("?/png", png_file(3, 5, picture));

    const Loaded raw = load("?/raw");
    EXPECT_TRUE(raw.result);
    // Handle 1 is the shared transparent texture and 0 is RmlUi's "no texture", so a texture made
    // from an image starts at 2.
    EXPECT_GE(raw.handle, 2u);
    EXPECT_EQ(raw.dimensions, Rml::Vector2i(2, 2));
    Frame frame = draw_texture(raw.handle, 2, 2);
    EXPECT_EQ(frame.at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(frame.at(1, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(frame.at(0, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(frame.at(1, 1), (Rgba{255, 255, 255, 255}));

    const Loaded png = load("?/png");
    EXPECT_TRUE(png.result);
    EXPECT_GE(png.handle, 2u);
    EXPECT_NE(png.handle, raw.handle);
    EXPECT_EQ(png.dimensions, Rml::Vector2i(3, 5));
    frame = draw_texture(png.handle, 3, 5);
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 3; x++) EXPECT_EQ(frame.at(x, y), (Rgba{x * 100, y * 50, 77, 255})) << x << ", " << y;
    }

    // Every load makes a texture of its own.
    const Loaded again = load("?/raw");
    // The earlier load did not use the image up: the same name loads again while the first texture
    // still exists, and gets a different handle.
    EXPECT_TRUE(again.result);
    EXPECT_GE(again.handle, 2u);
    EXPECT_NE(again.handle, raw.handle);
    EXPECT_NE(again.handle, png.handle);
}

// Separates two outcomes. A name nobody queued succeeds with the shared 1 x 1 texture, so the
// element just shows nothing, while a queued file that cannot be decoded makes the load fail.
TEST_F(UiImageQueueTest, UnknownSourcesGiveTheTransparentTextureAndUndecodableFilesFail) {
    const Loaded unknown = load("?/never-queued");
    EXPECT_TRUE(unknown.result);
    EXPECT_EQ(unknown.handle, 1u);
    EXPECT_EQ(unknown.dimensions, Rml::Vector2i(1, 1));

    const std::vector<uint8_t> grey = rgba_pixels(4, 4, {128, 128, 128, 255});
    std::vector<uint8_t> truncated_png = png_file(4, 4, grey);
    // Half the file keeps a valid signature but loses part of the data, so the failure comes from
    // decoding and not from the format check.
    truncated_png.resize(truncated_png.size() / 2);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } failures[] = {
        {"jpeg", jpeg_file(4, 4, grey)},
        {"truncated png", truncated_png},
        {"empty", {}},
        {"three bytes of a png signature", {0x89, 'P', 'N'}},
    };
    // Each case queues under a name of its own, because an image queued earlier under the same
    // name would win.
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        const std::string source = std::string("?/") + failure.name;
        ui->queue_image_from_bytes_file(source, failure.bytes);
        const Loaded loaded = load(source);
        EXPECT_FALSE(loaded.result);
        EXPECT_EQ(loaded.handle, 999u);
        EXPECT_EQ(loaded.dimensions, Rml::Vector2i(-7, -7));
    }
}

// Under validation: an image as wide as the device's largest texture loads, one texel more is
// refused without a texture being made, as raw pixels and as a file.
TEST_F(UiImageQueueTest, ImagesPastTheDevicesLargestTextureAreRefused) {
    // The limit is the smaller of the device's and the library's own. It is compared in 64 bits,
    // so a large device value is not cut before the comparison.
    const int largest = int(std::min<uint64_t>(device->getCapabilities().maxTextureSize, Tolvo::MaxImageDimension));
    // One pixel of height is enough to test the limit and keeps the widest images small in memory.
    for (const int width : {largest, largest + 1}) {
        SCOPED_TRACE(width);
        const std::vector<uint8_t> row = rgba_pixels(width, 1, {10, 20, 30, 255});
        const std::string raw = "?/raw" + std::to_string(width);
        const std::string file = "?/png" + std::to_string(width);
        ui->queue_image_from_bytes_rgba32(raw, row, width, 1);
        ui->queue_image_from_bytes_file(file, png_file(width, 1, row));
        for (const std::string& source : {raw, file}) {
            const Loaded loaded = load(source);
            EXPECT_EQ(loaded.result, width == largest) << source;
            if (loaded.result) {
                EXPECT_EQ(loaded.dimensions, Rml::Vector2i(width, 1));
            }
        }
    }
}

// Sizes 2, 3 and 4 tell the three images apart, and the red pixel confirms that the contents also
// come from the first.
TEST_F(UiImageQueueTest, TheFirstImageQueuedUnderANameIsTheOneThatLoads) {
    ui->queue_image_from_bytes_rgba32("?/same", rgba_pixels(2, 2, {255, 0, 0, 255}), 2, 2);
    ui->queue_image_from_bytes_rgba32("?/same", rgba_pixels(3, 3, {0, 255, 0, 255}), 3, 3);
    const Loaded first = load("?/same");
    EXPECT_EQ(first.dimensions, Rml::Vector2i(2, 2));
    // Also after a later image has been queued while the first one's texture lives.
    ui->queue_image_from_bytes_rgba32("?/same", rgba_pixels(4, 4, {0, 0, 255, 255}), 4, 4);
    const Loaded second = load("?/same");
    EXPECT_EQ(second.dimensions, Rml::Vector2i(2, 2));
    EXPECT_EQ(draw_texture(second.handle, 2, 2).at(1, 1), (Rgba{255, 0, 0, 255}));
}

// A thumbnail that changes under the same source name: the toolkit releases the old texture and
// the new picture (or none) is queued; the element then shows the new one.
TEST_F(UiImageQueueTest, AnImageQueuedAfterItsNameWasReleasedReplacesTheOldOne) {
    // RmlUi is started inside this test because the cache being tested is RmlUi's own: it keeps a
    // texture by source name until ReleaseTexture is called.
    ASSERT_TRUE(Rml::Initialise());
    Rml::Context* context = Rml::CreateContext("thumbnails", {int(width), int(height)}, ui->GetAdaptedInterface());
    ASSERT_NE(context, nullptr);
    // The image covers the 16 x 16 pixels at the top-left corner, so the pixel read at (8, 8) lies
    // well inside it.
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(
        "<rml><head><style>body { margin: 0px; } img { display: block; width: 16px; height: 16px; }</style></head>"
        "<body><img src=\"?/mods/m/thumb\"/></body></rml>");
    ASSERT_NE(document, nullptr);
    document->Show();
    auto render = [&] {
        // Update has to come before Render so that the document is laid out, and the drawing has
        // to fall between begin_frame and end_frame.
        context->Update();
        begin_frame({0.0f, 0.0f, 0.0f, 1.0f});
        context->Render();
        return end_frame().at(8, 8);
    };

    ui->queue_image_from_bytes_rgba32("?/mods/m/thumb", rgba_pixels(2, 2, {255, 0, 0, 255}), 2, 2);
    EXPECT_EQ(render(), (Rgba{255, 0, 0, 255}));

    // Blue arrives while red is still loaded, so it is dropped. The release then only makes RmlUi
    // load the name again, which gives red.
    ui->queue_image_from_bytes_rgba32("?/mods/m/thumb", rgba_pixels(2, 2, {0, 0, 255, 255}), 2, 2);
    EXPECT_TRUE(Rml::ReleaseTexture("?/mods/m/thumb"));
    // Queued before the release: the old picture stays.
    EXPECT_EQ(render(), (Rgba{255, 0, 0, 255}));

    // Release first, then queue: with no texture held under the name, the new picture may take the
    // old one's place. The render above had loaded red again, so this release finds something.
    EXPECT_TRUE(Rml::ReleaseTexture("?/mods/m/thumb"));
    ui->queue_image_from_bytes_rgba32("?/mods/m/thumb", rgba_pixels(2, 2, {0, 255, 0, 255}), 2, 2);
    EXPECT_EQ(render(), (Rgba{0, 255, 0, 255}));

    // A replacement without a picture: no bytes withdraw the old one, and the next picture,
    // queued with nothing loaded to release, is the one shown.
    EXPECT_TRUE(Rml::ReleaseTexture("?/mods/m/thumb"));
    ui->queue_image_from_bytes_file("?/mods/m/thumb", {});
    // Black is the clear colour seen through the transparent texture that an unknown name gets.
    EXPECT_EQ(render(), (Rgba{0, 0, 0, 255}));
    // Nothing was loaded from the queue, so there is nothing to release, and the red picture
    // queued next must be accepted without a release.
    EXPECT_FALSE(Rml::ReleaseTexture("?/mods/m/thumb"));
    ui->queue_image_from_bytes_rgba32("?/mods/m/thumb", rgba_pixels(2, 2, {255, 0, 0, 255}), 2, 2);
    EXPECT_EQ(render(), (Rgba{255, 0, 0, 255}));

    // Shut down while ui and the device still exist, since RmlUi gives its textures back to the
    // render interface here.
    Rml::Shutdown();
}

// ---- Against the recording device. ----

class UiImageQueueRecordingTest : public ::testing::Test {
protected:
    // The swap chain format has to be set before the render interface is built, because that is
    // handed the device at once.
    void SetUp() override {
        device.capabilities.preferredSwapChainFormat = RenderFormat::B8G8R8A8_UNORM;
        ui = std::make_unique<RmlRenderInterface_Tolvo_impl>(&render_interface, &device);
    }

    test_support::RecordingInterface render_interface;
    test_support::RecordingDevice device;
    // Declared last so that it is destroyed first: it is given pointers to the two members above.
    std::unique_ptr<RmlRenderInterface_Tolvo_impl> ui;
};

// Width and height reach the queue unchanged from mod code, whose byte count is computed in 32
// bits; a record whose bytes are not exactly its rows is refused before anything reads them.
TEST_F(UiImageQueueRecordingTest, RawRecordsWhoseBytesAreNotTheirPixelsAreRefused) {
    // The first two sizes are one byte off the 16 that 2 x 2 needs. In the wrapping cases the byte
    // count equals the 32-bit result, so only wider arithmetic can tell them apart. With a zero
    // side the count is right but there is no image, and for -1 x -1 the product 1 * 4 matches
    // although both sides are negative.
    const struct {
        int32_t width, height;
        size_t bytes;
    } cases[] = {
        {2, 2, 15},
        {2, 2, 17},
        {65536, 65536, 0},       // 2^34 bytes wrap to 0 in 32 bits
        {0x40000000, 1, 0},      // so does the row length
        {0x20000001, 2, 8},      // 2^32 + 8 bytes wrap to 8
        {0, 4, 0},
        {4, 0, 0},
        {-1, -1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.bytes));
        // Counted again for each case, since the render interface is rebuilt at the end of every
        // round and may itself create objects on the same device.
        const size_t textures_before = device.textures.size();
        const size_t buffers_before = device.buffers.size();
        ui->queue_image_from_bytes_rgba32("?/bad", std::vector<uint8_t>(c.bytes, 0xAB), c.width, c.height);
        Rml::TextureHandle handle = 999;
        Rml::Vector2i dimensions;
        // False, and not the transparent texture an unknown name would give. The handle stays at
        // 999 and the device gets neither a texture nor an upload buffer.
        EXPECT_FALSE(ui->LoadTexture(handle, dimensions, "?/bad"));
        EXPECT_EQ(handle, 999u);
        EXPECT_EQ(device.textures.size(), textures_before);
        EXPECT_EQ(device.buffers.size(), buffers_before);
        // Make the name free for the next case.
        ui = std::make_unique<RmlRenderInterface_Tolvo_impl>(&render_interface, &device);
    }
    // A matching record, 2 * 3 * 4 = 24 bytes, must load, so the refusals above are not just a
    // queue that rejects everything.
    ui->queue_image_from_bytes_rgba32("?/good", std::vector<uint8_t>(2 * 3 * 4, 0xAB), 2, 3);
    Rml::TextureHandle handle = 0;
    Rml::Vector2i dimensions;
    EXPECT_TRUE(ui->LoadTexture(handle, dimensions, "?/good"));
    EXPECT_EQ(dimensions, Rml::Vector2i(2, 3));
}

TEST_F(UiImageQueueRecordingTest, ProducersOnOtherThreadsQueueWhileLoadsDrain) {
    constexpr int producers = 4, images_each = 64;
    // Holds the producers back until all threads exist, so that their calls overlap with each
    // other and with the loads below.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; p++) {
        threads.emplace_back([&, p] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < images_each; i++) {
                // The side depends on thread and image, from 1 to 3: thread 1's image 1 gets 1 + 2
                // % 3 = 3. The loader computes it the same way, so an image filed under the wrong
                // name can be noticed by its size.
                const int side = 1 + (p + i) % 3;
                ui->queue_image_from_bytes_rgba32("?/t" + std::to_string(p) + "-" + std::to_string(i),
                                                  std::vector<uint8_t>(side * side * 4, uint8_t(i)), side, side);
            }
        });
    }
    go.store(true);

    std::vector<bool> loaded(producers * images_each, false);
    int remaining = producers * images_each;
    // A lost image would keep the loop going for ever. The deadline turns that into a failed check
    // on remaining.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Rml::TextureHandle> handles;
    while (remaining > 0 && std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < producers * images_each; k++) {
            if (loaded[k]) continue;
            // k numbers the images thread by thread: k = 130 is thread 2, image 2.
            const int p = k / images_each, i = k % images_each;
            Rml::TextureHandle handle = 0;
            Rml::Vector2i dimensions;
            ASSERT_TRUE(ui->LoadTexture(handle, dimensions, "?/t" + std::to_string(p) + "-" + std::to_string(i)));
            // The transparent texture means that the producer has not got to this name yet, so it
            // stays open for the next pass.
            if (handle == 1) continue;  // not queued yet
            const int side = 1 + (p + i) % 3;
            EXPECT_EQ(dimensions, Rml::Vector2i(side, side));
            handles.push_back(handle);
            loaded[k] = true;
            remaining--;
        }
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(remaining, 0);
    // Sorting puts equal handles side by side for adjacent_find. None of these textures was
    // released, so no handle may appear twice.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end()) << "a handle was given twice";
}

} // namespace
