/*
 * Each test records one frame: begin_frame opens the command list, clears the target and starts
 * the UI renderer, draw adds quads, and end_frame submits the list and returns the pixels as a
 * Frame. The calls must come in that order, since they share one list and one target. Frame::at,
 * near and describe then compare single pixels and print them. The UI renderer, target and
 * framebuffer are made anew for each test on the base fixture's device.
 */
#pragma once
// The UI render interface on lavapipe, drawing into an offscreen target of the swap-chain format
// that is read back after each frame; and small geometry builders.
#include "test_support/vulkan_test_device.h"
#include "veskui/rml_render_interface.h"

#include <RmlUi/Core/Vertex.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

inline std::string describe(const Rgba& c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " + std::to_string(c.a);
}

// The tolerance applies to each channel alone: with the default of 1, red 141 matches 140 but 142
// does not, however close the other channels are.
inline bool near(const Rgba& x, const Rgba& y, int tolerance = 1) {
    return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance && std::abs(x.b - y.b) <= tolerance &&
           std::abs(x.a - y.a) <= tolerance;
}

// Four corners and two triangles of an axis-aligned rectangle; texture coordinates 0 to 1.
struct Quad {
    std::array<Rml::Vertex, 4> vertices;
    // Both triangles share the diagonal from corner 0 to corner 2.
    std::array<int, 6> indices = {0, 1, 2, 0, 2, 3};

    Quad(float x0, float y0, float x1, float y1, Rml::Colourb colour) {
        vertices = {{
            {{x0, y0}, colour, {0.0f, 0.0f}},
            {{x1, y0}, colour, {1.0f, 0.0f}},
            {{x1, y1}, colour, {1.0f, 1.0f}},
            {{x0, y1}, colour, {0.0f, 1.0f}},
        }};
    }
};

// Pixels of a read-back frame.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;

    // Rows are packed without padding and the bytes lie in B, G, R, A order. In an 80 pixel wide
    // frame, x 3 and y 2 start at byte (2 * 80 + 3) * 4 = 652, so red is read from byte 654.
    Rgba at(int x, int y) const {
        const size_t offset = (size_t(y) * width + x) * 4;
        return {bgra[offset + 2], bgra[offset + 1], bgra[offset], bgra[offset + 3]};
    }
};

class UiRenderTest : public drenn_test::VulkanDeviceTest {
protected:
    static constexpr uint32_t width = 80;
    static constexpr uint32_t height = 72;

    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would run with no device.
        if (HasFatalFailure()) return;
        ui = std::make_unique<veskui::RmlRenderInterface_Tolvo_impl>(renderInterface.get(), device.get());
        format = device->getCapabilities().preferredSwapChainFormat;
        target = makeTexture2D(width, height, format, drenn::RenderTextureFlag::RENDER_TARGET);
        const drenn::RenderTexture* attachments[] = {target.get()};
        framebuffer = device->createFramebuffer({.colorAttachments = attachments, .colorAttachmentsCount = 1});
    }

    void TearDown() override {
        // Everything made from the device goes before the base class tears it down, and the
        // framebuffer goes before the texture it refers to.
        ui.reset();
        framebuffer.reset();
        target.reset();
        VulkanDeviceTest::TearDown();
    }

    // As the present path leaves it: the list recording, the target bound and cleared.
    void begin_frame(drenn::RenderColor background) {
        list->begin();
        const drenn::RenderTextureBarrier to_color = {target.get(), drenn::RenderTextureLayout::COLOR_WRITE};
        list->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_color, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, background);
        ui->start(list.get(), width, height);
    }

    Frame end_frame() {
        ui->end(list.get(), framebuffer.get());
        // The pixels can be read only once the submitted work has finished.
        submitAndWait(*list);
        return {int(width), int(height), readTexture(*target, width, height, format)};
    }

    void draw(Quad quad, Rml::TextureHandle texture = 0, Rml::Vector2f translation = {}) {
        ui->RenderGeometry(quad.vertices.data(), 4, quad.indices.data(), 6, texture, translation);
    }

    std::unique_ptr<veskui::RmlRenderInterface_Tolvo_impl> ui;
    drenn::RenderFormat format = drenn::RenderFormat::UNKNOWN;
    std::unique_ptr<drenn::RenderTexture> target;
    std::unique_ptr<drenn::RenderFramebuffer> framebuffer;
};
