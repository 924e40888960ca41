// Frames rendered into RDRAM by the full sync on lavapipe with the validation layer: pairs drawn
// in batches and written back, and CPU writes between frames found, uploaded or forgotten.

#include "in_place_vulkan_fixture.h"

#include "tolvo/tmem_hash.h"

#include "image_files.h"
#include "pack_files.h"
#include "test_cartridge/cartridge.h"
#include "test_cartridge/graphics_microcode.h"
#include "vesk/guest_memory.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

using namespace tolvo_test;

namespace {

constexpr uint32_t ScreenA = 0x100000;
constexpr uint32_t ScreenB = 0x180000;
constexpr uint32_t Width = 320, Height = 240;
constexpr uint16_t Sentinel = 0xA5A5;

class FrameInPlaceVulkan : public InPlaceVulkanTest {
protected:
    void SetUp() override {
        InPlaceVulkanTest::SetUp();
        if (HasFatalFailure()) return;
        fillPixels(ScreenA, Width * Height, Sentinel);
        fillPixels(ScreenB, Width * Height, Sentinel);
    }

    // A fill-cycle rectangle over pixels [left, right) x [top, bottom) of a 16-bit image.
    void fill(uint32_t address, uint16_t width, uint16_t color, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        rdp().setColorImage(0, 2, width, address);
        rdp().setScissor(0, 0, 0, int32_t(width) * 4, int32_t(Height) * 4);
        rdp().setOtherMode(0x382C30, 0);
        rdp().setFillColor(uint32_t(color) << 16 | color);
        rdp().fillRectangle(left * 4, top * 4, (right - 1) * 4, (bottom - 1) * 4);
    }
    // Every pixel of the rows of a width-pixel image [x0, x1) x [y0, y1) holds the value.
    ::testing::AssertionResult holds(uint32_t address, uint32_t width, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                     uint16_t value) const {
        for (uint32_t y = y0; y < y1; y++) {
            for (uint32_t x = x0; x < x1; x++) {
                if (const uint16_t p = pixel(address, width, x, y); p != value) {
                    return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << std::hex << p << " not " << value;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
    // A frame filling the whole 320 x 240 image with one colour.
    void fullFrame(uint16_t color) {
        fill(ScreenA, Width, color, 0, 0, Width, Height);
        state().fullSync();
    }

};

TEST_F(FrameInPlaceVulkan, PairsReachRDRAMInEveryBatchArrangement) {
    struct Case {
        const char *name;
        bool copyWithGPU;
        // Set on the first pair before the full sync: an empty batch comes first.
        bool firstPairSyncs;
    };
    const Case cases[] = {
        {"one batch at the end", true, false},
        {"first pair needs a sync", true, true},
        {"every pair its own batch", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        renderer->emulatorConfig.framebuffer.copyWithGPU = c.copyWithGPU;
        fillPixels(ScreenA, Width * Height, Sentinel);
        fillPixels(ScreenB, Width * Height, Sentinel);
        fill(ScreenA, Width, 0x0843, 0, 0, Width, Height);
        fill(ScreenA, Width, 0xF801, 40, 10, 100, 20);
        fill(ScreenB, Width, 0x07C1, 0, 0, Width, 8);
        // The third pair draws over the first image again after the second.
        fill(ScreenA, Width, 0x003F, 200, 100, 210, 104);
        Tolvo::Workload &workload = state().currentWorkload();
        ASSERT_EQ(workload.framebufferPairCount, 3u);
        if (c.firstPairSyncs) {
            workload.framebufferPairs[0].syncRequired = 1;
        }
        state().fullSync();
        EXPECT_TRUE(holds(ScreenA, Width, 0, 0, Width, 10, 0x0843));
        EXPECT_TRUE(holds(ScreenA, Width, 40, 10, 100, 20, 0xF801));
        EXPECT_TRUE(holds(ScreenA, Width, 0, 10, 40, 20, 0x0843));
        EXPECT_TRUE(holds(ScreenA, Width, 100, 10, Width, 20, 0x0843));
        EXPECT_TRUE(holds(ScreenA, Width, 0, 20, Width, 100, 0x0843));
        EXPECT_TRUE(holds(ScreenA, Width, 0, 100, 200, 104, 0x0843));
        EXPECT_TRUE(holds(ScreenA, Width, 200, 100, 210, 104, 0x003F));
        EXPECT_TRUE(holds(ScreenA, Width, 210, 100, Width, 104, 0x0843));
        EXPECT_TRUE(holds(ScreenA, Width, 0, 104, Width, Height, 0x0843));
        EXPECT_TRUE(holds(ScreenB, Width, 0, 0, Width, 8, 0x07C1));
        EXPECT_TRUE(holds(ScreenB, Width, 0, 8, Width, 9, Sentinel));
        EXPECT_TRUE(state().compareWithRDRAM);
    }
}

TEST_F(FrameInPlaceVulkan, WriteBackCoversOnlyTheDrawnRows) {
    fullFrame(0x0843);
    // The CPU draws above and below what the next frame fills; the target still holds the old fill there.
    fillPixels(ScreenA, Width * 10, 0x1235);
    fillPixels(ScreenA + 20 * Width * 2, Width * 10, 0x1235);
    fill(ScreenA, Width, 0xF801, 0, 10, 50, 20);
    state().fullSync();
    EXPECT_TRUE(holds(ScreenA, Width, 0, 0, Width, 10, 0x1235));
    EXPECT_TRUE(holds(ScreenA, Width, 0, 10, 50, 20, 0xF801));
    EXPECT_TRUE(holds(ScreenA, Width, 50, 10, Width, 20, 0x0843));
    EXPECT_TRUE(holds(ScreenA, Width, 0, 20, Width, 30, 0x1235));
}

TEST_F(FrameInPlaceVulkan, ImageOfANewWidthIsClearedAndReloadedFromRDRAM) {
    fullFrame(0x0843);
    // The next frame reads the same memory as a 160-wide image the CPU rewrote.
    fillPixels(ScreenA, 160 * 4, 0x5555);
    fill(ScreenA, 160, 0xF801, 0, 0, 80, 4);
    state().fullSync();
    EXPECT_TRUE(holds(ScreenA, 160, 0, 0, 80, 4, 0xF801));
    EXPECT_TRUE(holds(ScreenA, 160, 80, 0, 160, 4, 0x5555));
}

TEST_F(FrameInPlaceVulkan, CPUWriteIsUploadedAtTheNextListAndSurvivesTheNextFrame) {
    fullFrame(0x0843);
    for (uint32_t x = 200; x < 237; x++) guest.writeHalf(ScreenA + 2 * (100 * Width + x), 0x7BDF);
    state().checkFramebufferChanges();
    EXPECT_FALSE(state().compareWithRDRAM);
    ASSERT_NE(state().framebufferManager.find(ScreenA), nullptr);
    EXPECT_TRUE(state().ramChangeAddresses.empty());
    ASSERT_EQ(state().framebufferOperations.size(), 1u);
    EXPECT_EQ(state().framebufferOperations[0].kind, Tolvo::FramebufferOperation::CopyRAMImage);
    EXPECT_EQ(state().framebufferManager.find(ScreenA)->ramChangeBytes, 37u * 2);

    // The next frame writes row 100 back: the CPU's pixels come from the target, which got them.
    fill(ScreenA, Width, 0xF801, 0, 100, 50, 101);
    state().fullSync();
    EXPECT_TRUE(holds(ScreenA, Width, 0, 100, 50, 101, 0xF801));
    EXPECT_TRUE(holds(ScreenA, Width, 200, 100, 237, 101, 0x7BDF));
    EXPECT_TRUE(holds(ScreenA, Width, 237, 100, Width, 101, 0x0843));
}

TEST_F(FrameInPlaceVulkan, FramebufferTheCPURewroteAQuarterOfIsForgotten) {
    struct Case {
        uint32_t changedPixels;
        bool forgotten;
    };
    // 320 x 240 at 16 bits: 153600 bytes, a quarter 38400.
    for (const Case c : {Case{19200, true}, Case{19199, false}}) {
        SCOPED_TRACE(c.changedPixels);
        fullFrame(0x0843);
        fillPixels(ScreenA, c.changedPixels, 0x7BDF);
        state().framebufferOperations.clear();
        state().ramChangeAddresses.clear();
        state().checkFramebufferChanges();
        EXPECT_EQ(state().framebufferManager.find(ScreenA) == nullptr, c.forgotten);
        EXPECT_EQ(state().ramChangeAddresses, c.forgotten ? std::vector<uint32_t>{ScreenA} : std::vector<uint32_t>{});
        EXPECT_EQ(state().framebufferOperations.size(), c.forgotten ? 0u : 1u);
        // The pending work goes with the next frame.
        state().fullSync();
    }
}

TEST_F(FrameInPlaceVulkan, ListAfterAFrameWithoutRenderToRAMComparesNothing) {
    renderer->emulatorConfig.framebuffer.renderToRAM = false;
    fullFrame(0x0843);
    EXPECT_FALSE(state().compareWithRDRAM);
    // Nothing was drawn into RDRAM, and a CPU write is not looked for.
    EXPECT_TRUE(holds(ScreenA, Width, 0, 0, Width, Height, Sentinel));
    fillPixels(ScreenA, 100, 0x7BDF);
    state().checkFramebufferChanges();
    EXPECT_TRUE(state().framebufferOperations.empty());
    EXPECT_TRUE(state().ramChangeAddresses.empty());
}

namespace layout = test_cartridge::layout;

// Copies the cartridge into the guest, binds its microcode and runs its display list once.
void runCartridgeFrame(Guest &guest, Renderer &renderer) {
    static const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    vesk::copy_to_guest(guest.rdram, layout::entry_address, rom.data() + 0x1000, rom.size() - 0x1000);
    test_cartridge::register_graphics_microcode(guest.rdram);
    Tolvo::Interpreter &interpreter = renderer.interpreter;
    interpreter.loadUCodeGBI(layout::gfx_ucode_text_address, layout::gfx_ucode_data_address, true);
    const uint32_t list = layout::gfx_display_list_address;
    interpreter.processDisplayLists(list, reinterpret_cast<Tolvo::GBICommand *>(guest.rdram + list));
}

// The workload the full sync just handed over, once the queue's consumer has taken it.
const Tolvo::Workload &handedOver(Renderer &renderer) {
    renderer.workloadQueue.waitForProcessed(renderer.state.workloadCount);
    return renderer.workloadQueue.workloads[renderer.workloadQueue.newestSlot()];
}

// The cartridge's frame run through the interpreter: what reaches RDRAM is the fill, the copied
// texels and the shaded triangles.
TEST_F(FrameInPlaceVulkan, CartridgeFrameLeavesFillTexelsAndTrianglesInRDRAM) {
    runCartridgeFrame(guest, *renderer);
    ASSERT_EQ(state().frameCounter, 1u);

    const uint32_t screen = layout::gfx_color_image;
    const uint16_t fillColor = layout::gfx_fill_color;
    const auto [left, top, right, bottom] = layout::gfx_texture_rect;
    EXPECT_TRUE(holds(screen, Width, 0, 0, Width, top, fillColor));
    EXPECT_TRUE(holds(screen, Width, 0, top, left, bottom, fillColor));
    EXPECT_TRUE(holds(screen, Width, 0, 200, Width, Height, fillColor));
    // One texel a pixel, as the texture lies in the ROM.
    for (uint32_t t = 0; t < bottom - top; t++) {
        for (uint32_t s = 0; s < right - left; s++) {
            const uint32_t i = (t * 32 + s) * 2;
            const uint16_t texel = uint16_t(((i * 7) & 0xFF) << 8 | (((i + 1) * 7) & 0xFF));
            ASSERT_EQ(pixel(screen, Width, left + s, top + t), texel) << s << ", " << t;
        }
    }
    // Inside every triangle of the fan around the model's centre (181, 120): shaded, not filled.
    for (const auto &[x, y] : {std::pair{181u, 100u}, {205u, 120u}, {181u, 140u}}) {
        const uint16_t p = pixel(screen, Width, x, y);
        EXPECT_NE(p, fillColor) << x << ", " << y;
        EXPECT_NE(p, Sentinel) << x << ", " << y;
    }
    // The fan leaves its left quarter open.
    EXPECT_EQ(pixel(screen, Width, 150, 120), fillColor);
}

// A workload's pairs, draw calls, tiles, loads and draw data as lines, to compare two by.
std::vector<std::string> describe(const Tolvo::Workload &w) {
    std::vector<std::string> lines;
    auto line = [&](const std::string &text) { lines.push_back(text); };
    auto rect = [](const Tolvo::FixedRect &r) {
        return std::to_string(r.ulx) + "," + std::to_string(r.uly) + "," + std::to_string(r.lrx) + "," + std::to_string(r.lry);
    };
    line("pairs " + std::to_string(w.framebufferPairCount) + " draw calls " + std::to_string(w.drawCallCount));
    for (uint32_t i = 0; i < w.framebufferPairCount; i++) {
        const Tolvo::FramebufferPair &p = w.framebufferPairs[i];
        line("pair " + std::to_string(i) + ": colour " + std::to_string(p.colorAddress) + " " + std::to_string(p.colorFormat) + "/" +
             std::to_string(p.colorSiz) + " width " + std::to_string(p.colorWidth) + " depth " + std::to_string(p.depthAddress) +
             " read/write " + std::to_string(p.depthRead) + std::to_string(p.depthWrite) + " changed " +
             std::to_string(p.colorChanged) + std::to_string(p.depthChanged) + " sync " + std::to_string(p.syncRequired) +
             " areas " + rect(p.drawArea) + " " + rect(p.drawColorArea) + " " + rect(p.drawDepthArea) + " operations " +
             std::to_string(p.startFbOperations.size()) + "/" + std::to_string(p.endFbOperations.size()) + " flush " +
             std::to_string(p.flushReason));
        for (uint32_t j = 0; j < p.projectionCount; j++) {
            const Tolvo::Projection &projection = p.projections[j];
            line("  projection " + std::to_string(projection.type) + " transform " + std::to_string(projection.transformIndex));
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                const Tolvo::DrawCall &d = projection.drawCalls[k];
                const Tolvo::ShaderDescription &desc = d.shaderDesc;
                line("    draw " + std::to_string(d.triangleCount) + " triangles, shader " + std::to_string(desc.colorCombinerL) + " " +
                     std::to_string(desc.colorCombinerH) + " " + std::to_string(desc.otherModeL) + " " +
                     std::to_string(desc.otherModeH) + " " + std::to_string(desc.flags) + " rect " + rect(d.rect) + " tiles " +
                     std::to_string(d.rdpTileIndex) + "+" + std::to_string(d.rdpTileCount) + " loads " +
                     std::to_string(d.loadOperationIndex) + "+" + std::to_string(d.loadOperationCount) + " indices " +
                     std::to_string(d.faceIndicesStart) + " " + std::to_string(d.rectIndexStart));
            }
        }
    }
    for (const Tolvo::DrawCallTile &t : w.drawCallTiles) {
        line("tile hash " + std::to_string(t.textureHash) + " " + std::to_string(t.sampleWidth) + "x" + std::to_string(t.sampleHeight) +
             " copy " + std::to_string(t.usesTileCopy) + " valid " + std::to_string(t.valid));
    }
    for (const Tolvo::LoadOperation &l : w.loadOperations) {
        line("load " + std::to_string(uint32_t(l.type)) + " from " + std::to_string(l.texture.address) + " tmem " + std::to_string(l.tile.tmem));
    }
    // The uploaded lists of GPU records and plain numbers, byte for byte. The GPU tiles are
    // left out: rendering in place computes them, otherwise the workload thread does.
    auto bytes = [&](const char *name, const auto &list) {
        using Element = typename std::decay_t<decltype(list)>::value_type;
        const uint64_t hash = list.empty() ? 0 : XXH3_64bits(list.data(), list.size() * sizeof(Element));
        line(std::string(name) + " " + std::to_string(list.size()) + " " + std::to_string(hash));
    };
    bytes("srcPos", w.srcPos);
    bytes("srcVel", w.srcVel);
    bytes("srcTc", w.srcTc);
    bytes("srcTcVel", w.srcTcVel);
    bytes("srcCol", w.srcCol);
    bytes("srcViewProjIndices", w.srcViewProjIndices);
    bytes("srcWorldIndices", w.srcWorldIndices);
    bytes("srcFogIndices", w.srcFogIndices);
    bytes("srcLightIndices", w.srcLightIndices);
    bytes("srcLightCounts", w.srcLightCounts);
    bytes("srcLookAtIndices", w.srcLookAtIndices);
    bytes("srcFaceIndices", w.srcFaceIndices);
    bytes("rdpParams", w.rdpParams);
    bytes("renderParams", w.renderParams);
    bytes("viewProjTransforms", w.viewProjTransforms);
    bytes("worldTransforms", w.worldTransforms);
    bytes("rdpTiles", w.rdpTiles);
    bytes("rectPositions", w.rectPositions);
    bytes("rectTexcoords", w.rectTexcoords);
    bytes("rectColors", w.rectColors);
    return lines;
}

// The main road without rendering to RAM: the same frame reaches the workload queue with the
// pairs, draw calls and draw data it had when the full sync rendered it in place.
TEST_F(FrameInPlaceVulkan, CartridgeFrameReachesTheQueueAsItWasRenderedInPlace) {
    runCartridgeFrame(guest, *renderer);
    const std::vector<std::string> inPlace = describe(handedOver(*renderer));

    Guest otherGuest{GuestBytes};
    Renderer other(otherGuest);
    other.emulatorConfig.framebuffer.renderToRAM = false;
    runCartridgeFrame(otherGuest, other);
    const std::vector<std::string> queued = describe(handedOver(other));
    ASSERT_GT(inPlace.size(), 20u);
    for (size_t i = 0; i < std::max(inPlace.size(), queued.size()); i++) {
        const std::string a = i < inPlace.size() ? inPlace[i] : "(none)", b = i < queued.size() ? queued[i] : "(none)";
        ASSERT_EQ(a, b) << "line " << i;
    }
    // Only the frame rendered in place reached RDRAM.
    EXPECT_EQ(pixel(layout::gfx_color_image, Width, 0, 0), layout::gfx_fill_color);
    EXPECT_EQ(otherGuest.readWord(layout::gfx_color_image), 0u);
}

// A folder pack that lists the rectangle's texture under its hash replaces it.
TEST_F(FrameInPlaceVulkan, CartridgeTextureIsReplacedFromAFolderPack) {
    runCartridgeFrame(guest, *renderer);
    const Tolvo::Workload &first = handedOver(*renderer);
    ASSERT_EQ(first.drawCallTiles.size(), 1u);
    const uint64_t hash = first.drawCallTiles[0].textureHash;
    // The hash is the one a pack author finds for the 32 x 32 texture the tile samples.
    EXPECT_EQ(hash, Tolvo::hashTMEM(rdp().tmem, rdp().tiles[0], 32, 32, 0, Tolvo::TMEMHashVersion));

    tolvo_test::ScratchFolder folder("tolvo-cartridge-pack");
    tolvo_test::writeFile(folder / "pack/tolvo.json", tolvo_test::databaseText({{Tolvo::hashToString(hash), "rect", "stall"}}));
    tolvo_test::writeFile(folder / "pack/rect.png",
                          tolvo_test::makePNG(64, 64, 6, tolvo_test::patternBytes(64 * 64 * 4, 3)));
    ASSERT_TRUE(textureCache->loadReplacementFolder({folder / "pack", ""}));
    runCartridgeFrame(guest, *renderer);
    const uint64_t frame = handedOver(*renderer).frame;
    Tolvo::TextureMap::Use use;
    bool replaced = false;
    for (int i = 0; i < 5000 && !replaced; i++) {
        replaced = textureCache->lookupTexture(hash, frame, use) && use.replaced;
        if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(replaced);
    EXPECT_FLOAT_EQ(use.dimensions.width, 64.0f);
    EXPECT_FLOAT_EQ(use.dimensions.height, 64.0f);
}

// An image last drawn as depth and now drawn as colour starts from its depth target: the
// rows written back hold the depth image wherever the colour draws do not reach.
TEST_F(FrameInPlaceVulkan, DepthImageDrawnAsColourStartsFromItsDepthTarget) {
    constexpr uint32_t Depth = ScreenB;
    constexpr uint16_t FarDepth = 0xFFFC;
    // The game clears its depth image as a colour image, then draws a triangle over the upper
    // left half at depth 0.5, compared with and written to the depth image.
    fill(Depth, Width, FarDepth, 0, 0, Width, Height);
    rdp().setColorImage(0, 2, Width, ScreenA);
    rdp().setDepthImage(Depth);
    rdp().setScissor(0, 0, 0, Width * 4, Height * 4);
    rdp().setOtherMode(3u << 6, 0x30);
    rdp().setCombine(uint64_t(0xFCFFFFFF) | uint64_t(0xFFFE793C) << 32);
    const float positions[] = {0, 0, 0.5f, 1, float(Width), 0, 0.5f, 1, 0, float(Height), 0.5f, 1};
    const float texcoords[6] = {};
    const float colors[] = {1, 0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1};
    rdp().drawTriangles(1, positions, texcoords, colors, 0, 0);
    state().fullSync();
    std::vector<uint16_t> depthImage(Width * Height);
    for (uint32_t i = 0; i < Width * Height; i++) depthImage[i] = pixel(Depth, Width, i % Width, i / Width);
    ASSERT_NE(depthImage[10 * Width + 10], FarDepth) << "the triangle wrote depth";
    ASSERT_EQ(depthImage[230 * Width + 310], FarDepth);

    // RDRAM no longer holds the depth image (nothing compares it here): only the depth target
    // can give it back to the colour target, which exists from the clear and keeps its rows.
    fillPixels(Depth, Width * Height, Sentinel);
    fill(Depth, Width, 0xF801, 0, 100, 20, 140);
    state().fullSync();
    EXPECT_TRUE(holds(Depth, Width, 0, 100, 20, 140, 0xF801));
    for (uint32_t y = 100; y < 140; y++) {
        for (uint32_t x = 20; x < Width; x++) {
            ASSERT_EQ(pixel(Depth, Width, x, y), depthImage[y * Width + x]) << x << ", " << y;
        }
    }
    EXPECT_TRUE(holds(Depth, Width, 0, 0, Width, 100, Sentinel));
}

} // namespace
