// Frames drawn through the renderer's hooks: on the present harness under Xvfb and lavapipe, and
// on the recording device for framebuffers of any size.
#include "live_ui.h"
#include "ui_state.h"

#include "test_support/present_harness.h"
#include "test_support/recording_device.h"
#include "tolvo/render_hooks.h"
#include "veskui/launcher.h"
#include "veskui/ui_contexts.h"

#include <RmlUi/Core.h>
#include <RmlUi/Debugger.h>

namespace {

using ui_test::LiveUi;

TEST_F(LiveUi, FirstPresentedFrameShowsTheLauncherOverTheGamePicture) {
    test_support::PresentHarness harness;
    std::string error;
    // The window is 480 by 320, and the points probed below lie inside that size.
    ASSERT_TRUE(start_on(harness, 700, 100, 480, 320, error)) << error;
    ASSERT_NE(veskui::ui_state(), nullptr);
    // A red far from the launcher's dark blue: a probe that still reads it shows that the panel
    // was not drawn there.
    const drenn::RenderColor clear = {0.8f, 0.1f, 0.1f, 1.0f};
    for (int frame = 0; frame < 3; frame++) ASSERT_TRUE(harness.present_frame(clear));
    EXPECT_TRUE(veskui::is_context_shown(veskui::get_launcher_context()));
    // The launcher's panel covers the window in the first background colour.
    const test_support::Rgb background1 = {2, 7, 18};
    std::string mismatch;
    EXPECT_TRUE(harness.wait_for_screen({{4, 4, background1}, {240, 300, background1}, {475, 10, background1}}, mismatch))
        << mismatch;
    // Closing the harness also tears the UI down, as the null state below confirms. Clearing
    // started keeps the fixture from doing it a second time.
    harness.close();
    started = false;
    EXPECT_EQ(veskui::ui_state(), nullptr);
    EXPECT_EQ(harness.validation_messages(), 0);
    // Hooks left set would still be there for later tests in this process.
    Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
}

// Answers for its size and nothing else, which lets a test draw at any resolution without a real
// render target.
struct SizedFramebuffer final : drenn::RenderFramebuffer {
    SizedFramebuffer(uint32_t w, uint32_t h) : width(w), height(h) {}
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    uint32_t width, height;
};

struct ResizeCounter : Rml::EventListener {
    void ProcessEvent(Rml::Event&) override { count++; }
    int count = 0;
};

TEST_F(LiveUi, DpRatioFollowsTheFramebufferHeightAndEachSizeChangeSetsTheDimensionsOnce) {
    test_support::RecordingInterface render_interface;
    std::unique_ptr<drenn::RenderDevice> device = render_interface.createDevice();
    veskui::init_ui(&render_interface, device.get());
    // init_ui() is called directly here instead of through the fixture, so the flag is set by
    // hand; a failed ASSERT or an exception would otherwise leave the UI up.
    started = true;
    std::unique_ptr<drenn::RenderCommandQueue> queue = device->createCommandQueue(drenn::RenderCommandListType::DIRECT);
    std::unique_ptr<drenn::RenderCommandList> list = queue->createCommandList();
    Rml::Context* context = Rml::GetContext("main");
    frame();  // shows the launcher
    ResizeCounter resizes;
    veskui::get_launcher_context().get_document()->AddEventListener(Rml::EventId::Resize, &resizes);

    struct Step {
        uint32_t width, height;
        float ratio;
        int resizes;
    };
    // The ratio is the height divided by 1080: 2160 gives 2 and 720 gives about 0.667. Repeating a
    // size must leave the count of resizes as it was, so five draws end at 3.
    const Step steps[] = {{1920, 1080, 1.0f, 1}, {1920, 1080, 1.0f, 1}, {3840, 2160, 2.0f, 2},
                          {3840, 2160, 2.0f, 2}, {1280, 720, 720.0f / 1080.0f, 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        SizedFramebuffer framebuffer(step.width, step.height);
        list->begin();
        veskui::draw_ui(list.get(), &framebuffer);
        list->end();
        EXPECT_FLOAT_EQ(context->GetDensityIndependentPixelRatio(), step.ratio);
        EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(int(step.width), int(step.height)));
        EXPECT_EQ(resizes.count, step.resizes);
    }
    // The listener lives on the stack, so it is detached while the document still exists and
    // before it goes out of scope itself.
    veskui::get_launcher_context().get_document()->RemoveEventListener(Rml::EventId::Resize, &resizes);
    veskui::deinit_ui();
    started = false;
}

} // namespace
