// Mod UI images on a started UI: the pixels mod code hands over, as the present harness shows
// them, and textures created and destroyed on a guest thread while frames draw.
#include "../ui/live_ui.h"

#include "test_cartridge/shared_memory.h"
#include "test_support/present_harness.h"
#include "test_support/recording_device.h"
#include "tolvo/render_hooks.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_exports.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/overlays.h"

#include <atomic>
#include <bit>
#include <thread>

namespace {

constexpr uint32_t root = 0xFFFFFFFE;
constexpr uint32_t pixels_at = 0x80200000;
constexpr uint32_t stack = 0x80300000;

uint32_t px(float value) { return std::bit_cast<uint32_t>(value); }

// Mod code's side: exports called by name with a0.. set, over the cartridge's guest memory.
struct Guest {
    uint64_t call(const char* name, std::initializer_list<uint32_t> args) {
        TranslatedFunction* function = vesk::overlays::get_base_export(name);
        EXPECT_NE(function, nullptr) << name;
        if (function == nullptr) return 0;
        unsigned n = 0;
        for (uint32_t a : args) ctx.gpr[vesk::r_a0 + n++] = vesk::sign_extend(a);
        ctx.gpr[vesk::r_sp] = vesk::sign_extend(stack);
        function(rdram, &ctx);
        return ctx.gpr[vesk::r_v0];
    }
    // An image view of the texture, absolutely placed at (x, y) in pixels, w x h.
    uint32_t place_image(uint32_t context, uint32_t texture, float x, float y, float w, float h) {
        const uint32_t view = uint32_t(call("veskui_create_imageview", {context, root, texture}));
        call("veskui_set_position", {view, 0});
        call("veskui_set_left", {view, px(x), 0});
        call("veskui_set_top", {view, px(y), 0});
        call("veskui_set_width", {view, px(w), 0});
        call("veskui_set_height", {view, px(h), 0});
        return view;
    }

    uint8_t* rdram = test_cartridge::shared_guest_memory();
    CpuContext ctx{};
};

class ModImages : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        veskui::register_ui_exports();
    }
};

// A 1x1 PNG of one green pixel (0, 200, 0).
constexpr uint8_t green_png[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x38, 0xC1, 0x00, 0x00, 0x01, 0x94, 0x00, 0xC9, 0x41,
    0x18, 0x9D, 0xEB, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The pixels are read from guest memory in guest byte order, row by row; a refused size shows
// nothing, and an image file's bytes are decoded.
TEST_F(ModImages, TexturesShowTheGuestBytesTheyWereMadeFrom) {
    test_support::PresentHarness harness;
    std::string error;
    ASSERT_TRUE(start_on(harness, 600, 100, 480, 320, error)) << error;

    // The mod's context is shown before the first frame, so the launcher never is.
    Guest guest;
    // 2 x 2 pixels: red, green / blue, white.
    const uint8_t rgba[] = {220, 0, 0, 255, 0, 220, 0, 255, 0, 0, 220, 255, 255, 255, 255, 255};
    for (uint32_t i = 0; i < sizeof(rgba); i++) vesk::store_u8(guest.rdram, pixels_at + i, rgba[i]);
    for (uint32_t i = 0; i < sizeof(green_png); i++) vesk::store_u8(guest.rdram, pixels_at + 0x100 + i, green_png[i]);
    const uint32_t square = uint32_t(guest.call("veskui_create_texture_rgba32", {pixels_at, 2, 2}));
    const uint32_t refused = uint32_t(guest.call("veskui_create_texture_rgba32", {pixels_at, 0x10000, 0x10000}));
    const uint32_t file = uint32_t(guest.call("veskui_create_texture_image_bytes", {pixels_at + 0x100, sizeof(green_png)}));
    // As wide as lavapipe's largest texture, and one texel wider: the validation layer sees no
    // image past the limit.
    const uint32_t widest = uint32_t(guest.call("veskui_create_texture_rgba32", {pixels_at + 0x1000, 16384, 1}));
    const uint32_t too_wide = uint32_t(guest.call("veskui_create_texture_rgba32", {pixels_at + 0x1000, 16385, 1}));

    const uint32_t context = uint32_t(guest.call("veskui_create_context", {}));
    guest.call("veskui_open_context", {context});
    guest.place_image(context, square, 0, 0, 200, 200);
    guest.place_image(context, refused, 250, 0, 100, 100);
    guest.place_image(context, file, 250, 150, 100, 100);
    guest.place_image(context, widest, 400, 0, 50, 40);
    guest.place_image(context, too_wide, 400, 50, 50, 40);
    guest.call("veskui_close_context", {context});
    guest.call("veskui_show_context", {context});

    const drenn::RenderColor clear = {0.1f, 0.1f, 0.5f, 1.0f};
    for (int frame = 0; frame < 3; frame++) ASSERT_TRUE(harness.present_frame(clear));
    const test_support::Rgb background = {26, 26, 128};
    std::string mismatch;
    EXPECT_TRUE(harness.wait_for_screen({{50, 50, {220, 0, 0}},
                                         {150, 50, {0, 220, 0}},
                                         {50, 150, {0, 0, 220}},
                                         {150, 150, {255, 255, 255}},
                                         {300, 50, background},
                                         {300, 200, {0, 200, 0}}},
                                        mismatch, 8))
        << mismatch;
    harness.close();
    started = false;
    EXPECT_EQ(harness.validation_messages(), 0);
    Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
}

struct SizedFramebuffer final : drenn::RenderFramebuffer {
    uint32_t getWidth() const override { return 640; }
    uint32_t getHeight() const override { return 360; }
};

// A guest thread creates textures, shows them and destroys them while the present side draws
// frames that load them; meant for ThreadSanitizer builds.
TEST_F(ModImages, TexturesDestroyedOnAGuestThreadWhileFramesDraw) {
    test_support::RecordingInterface render_interface;
    std::unique_ptr<drenn::RenderDevice> device = render_interface.createDevice();
    veskui::init_ui(&render_interface, device.get());
    started = true;
    std::unique_ptr<drenn::RenderCommandQueue> queue = device->createCommandQueue(drenn::RenderCommandListType::DIRECT);
    std::unique_ptr<drenn::RenderCommandList> list = queue->createCommandList();

    Guest guest;
    for (uint32_t i = 0; i < 4 * 4 * 4; i++) vesk::store_u8(guest.rdram, pixels_at + i, uint8_t(i * 3));
    const uint32_t context = uint32_t(guest.call("veskui_create_context", {}));
    guest.call("veskui_show_context", {context});

    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread present([&] {
        SizedFramebuffer framebuffer;
        while (!done.load()) {
            list->begin();
            veskui::draw_ui(list.get(), &framebuffer);
            list->end();
            frames++;
        }
    });
    std::thread guest_thread([&] {
        Guest mod;
        for (int round = 0; round < 100; round++) {
            const uint32_t texture = uint32_t(mod.call("veskui_create_texture_rgba32", {pixels_at, 4, 4}));
            mod.call("veskui_open_context", {context});
            const uint32_t view = mod.place_image(context, texture, float(round % 20), 0, 16, 16);
            mod.call("veskui_close_context", {context});
            // Let a frame load it before it goes.
            const int seen = frames.load();
            while (frames.load() < seen + 1) std::this_thread::yield();
            mod.call("veskui_destroy_texture", {texture});
            mod.call("veskui_open_context", {context});
            mod.call("veskui_destroy_element", {root, view});
            mod.call("veskui_close_context", {context});
        }
    });
    guest_thread.join();
    done.store(true);
    present.join();
    EXPECT_TRUE(veskui::is_context_shown(veskui::ContextId{context}));
    veskui::deinit_ui();
    started = false;
}

} // namespace
