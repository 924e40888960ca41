/*
 * Gives each test a renderer state wired to a real Vulkan device. The Renderer is built over the
 * guest memory when the fixture is constructed, before any device exists; SetUp then creates the
 * GPU objects and hands them to the state as raw pointers. The fixture keeps ownership, so
 * TearDown must release the users before what they use. Tests put commands and images into guest,
 * run them through the renderer's interpreter and read the results back from the same memory.
 */
#pragma once
// A State that renders its frames into RDRAM at the full sync on lavapipe with the validation
// layer: shader library, raster shader cache, texture cache, workers and uploaders, with the
// interpreter's test renderer over a guest memory.

#include "interpreter_fixture.h"

#include "tolvo/buffer_uploader.h"
#include "tolvo/raster_programs.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/texture_cache.h"

#include "test_support/vulkan_test_device.h"

#include <array>
#include <memory>

namespace tolvo_test {

class InPlaceVulkanTest : public drenn_test::VulkanDeviceTest {
protected:
    // 8 MiB, so guest addresses end below 0x800000; tests check their image ranges against this.
    static constexpr uint32_t GuestBytes = 8u << 20;

    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on without a usable device.
        if (HasFatalFailure()) return;
        library = std::make_unique<Tolvo::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        // The sample count matches the makeMultisampling(1, true) given to the raster shader cache
        // below; change both together.
        library->setupMultisampledShaders(renderInterface.get(), device.get(), {.sampleCount = 1});
        shaderCache = std::make_unique<Tolvo::RasterShaderCache>(1, 2, Tolvo::embeddedRasterPrograms());
        shaderCache->setup(device.get(), drenn::RenderShaderFormat::SPIRV, *library, Tolvo::RasterShader::makeMultisampling(1, true));
        worker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Framebuffer Graphics", drenn::RenderCommandListType::DIRECT);
        directWorker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Texture Direct", drenn::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Texture Copy", drenn::RenderCommandListType::COPY);
        textureCache = std::make_unique<Tolvo::TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
        for (auto &uploader : uploaders) {
            uploader = std::make_unique<Tolvo::BufferUploader>(device.get());
        }
        state().setup({.interpreter = &renderer->interpreter,
                       .device = device.get(),
                       .shaderLibrary = library.get(),
                       .worker = worker.get(),
                       .uploaders = {uploaders[0].get(), uploaders[1].get(), uploaders[2].get()},
                       .workloadQueue = &renderer->workloadQueue,
                       .presentQueue = &renderer->presentQueue,
                       .rasterShaderCache = shaderCache.get(),
                       .textureCache = textureCache.get(),
                       .emulatorConfig = &renderer->emulatorConfig,
                       .enhancementConfig = &renderer->enhancementConfig,
                       .userConfig = &renderer->userConfig});
    }

    void TearDown() override {
        // The renderer goes first because its state holds raw pointers to everything below.
        // GoogleTest calls TearDown even after a failed SetUp; resetting a pointer that was never
        // filled does nothing.
        renderer.reset();
        for (auto &uploader : uploaders) uploader.reset();
        // Released before the workers and the library, whose raw pointers it was given.
        textureCache.reset();
        shaderCache.reset();
        directWorker.reset();
        copyWorker.reset();
        worker.reset();
        library.reset();
        VulkanDeviceTest::TearDown();
    }

    Tolvo::State &state() { return renderer->state; }
    Tolvo::RDP &rdp() { return *renderer->state.rdp; }

    void fillPixels(uint32_t address, uint32_t count, uint16_t value) {
        for (uint32_t i = 0; i < count; i++) guest.writeHalf(address + 2 * i, value);
    }
    // Width is the row stride in pixels, and the high byte comes first. With address 0x100000,
    // width 320, x 3 and y 2, the offset is 2 * 643 = 0x506; bytes F8 01 there give 0xF801.
    uint16_t pixel(uint32_t address, uint32_t width, uint32_t x, uint32_t y) const {
        const uint32_t at = address + 2 * (y * width + x);
        return uint16_t(guest.readByte(at) << 8 | guest.readByte(at + 1));
    }

    // Must stay declared before renderer, whose initialiser takes it: members are initialised in
    // declaration order.
    Guest guest{GuestBytes};
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>(guest);
    std::unique_ptr<Tolvo::ShaderLibrary> library;
    std::unique_ptr<Tolvo::RasterShaderCache> shaderCache;
    std::unique_ptr<Tolvo::RenderWorker> worker, directWorker, copyWorker;
    std::unique_ptr<Tolvo::TextureCache> textureCache;
    std::array<std::unique_ptr<Tolvo::BufferUploader>, 3> uploaders;
};

} // namespace tolvo_test
