// The UI drawn as the renderer presents it: the hooks run by the present path under Xvfb, and the
// frame checked in a screenshot of the X screen.
#include "test_support/present_harness.h"
#include "tolvo/render_hooks.h"
#include "veskui/rml_render_interface.h"

#include <RmlUi/Core.h>

#include <gtest/gtest.h>

namespace {

constexpr char fixture_document[] = R"(<rml>
<head><style>
body { margin: 0px; width: 100%; height: 100%; }
#panel { position: absolute; left: 20px; top: 30px; width: 200px; height: 120px; background-color: #e0c020; }
#badge { position: absolute; left: 40px; top: 50px; width: 60px; height: 40px; background-color: #2040e0;
         border-radius: 8px; }
#veil { position: absolute; left: 260px; top: 30px; width: 100px; height: 100px; background-color: #ff000080; }
img { position: absolute; left: 300px; top: 200px; width: 64px; height: 32px; }
</style></head>
<body><div id="panel"><div id="badge"/></div><div id="veil"/><img src="?/fixture/picture"/></body>
</rml>)";

// What the hooks share; the test's own stand-in for the UI state.
struct UiFixture {
    veskui::RmlRenderInterface_Tolvo render_interface;
    Rml::Context* context = nullptr;
    bool initialised = false;
    int frames = 0;
};
UiFixture* ui = nullptr;

void init_hook(drenn::RenderInterface* render_interface, drenn::RenderDevice* device) {
    ui->render_interface.init(render_interface, device);
    Rml::SetRenderInterface(ui->render_interface.get_rml_interface());
    if (!Rml::Initialise()) return;
    ui->context = Rml::CreateContext("present", {480, 320});
    if (ui->context == nullptr) return;
    Rml::ElementDocument* document = ui->context->LoadDocumentFromMemory(fixture_document);
    if (document == nullptr) return;
    document->Show();
    ui->initialised = true;
}

void draw_hook(drenn::RenderCommandList* list, drenn::RenderFramebuffer* framebuffer) {
    if (!ui->initialised) return;
    ui->context->SetDimensions({int(framebuffer->getWidth()), int(framebuffer->getHeight())});
    ui->context->Update();
    ui->render_interface.start(list, framebuffer->getWidth(), framebuffer->getHeight());
    ui->context->Render();
    ui->render_interface.end(list, framebuffer);
    ui->frames++;
}

void deinit_hook() {
    Rml::Shutdown();
    ui->render_interface.reset();
}

class UiPresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = &fixture;
        Tolvo::set_render_hooks(init_hook, draw_hook, deinit_hook);
    }
    void TearDown() override {
        harness.close();
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
        ui = nullptr;
    }

    UiFixture fixture;
    test_support::PresentHarness harness;
};

TEST_F(UiPresentTest, ADocumentDrawnByTheDrawHookShowsOverTheClearedFrame) {
    std::string error;
    ASSERT_TRUE(harness.open(900, 120, 480, 320, error)) << error;
    ASSERT_TRUE(fixture.initialised);
    // A picture handed over before the toolkit asks for it: left half white, right half green.
    std::vector<uint8_t> picture;
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++) {
            picture.insert(picture.end(), x < 2 ? std::initializer_list<uint8_t>{255, 255, 255, 255}
                                                : std::initializer_list<uint8_t>{0, 200, 0, 255});
        }
    }
    fixture.render_interface.queue_image_from_bytes_rgba32("?/fixture/picture", picture, 4, 2);

    const drenn::RenderColor clear = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int frame = 0; frame < 3; frame++) ASSERT_TRUE(harness.present_frame(clear));
    EXPECT_EQ(fixture.frames, 3);

    const test_support::Rgb background = {26, 51, 77};
    std::string mismatch;
    EXPECT_TRUE(harness.wait_for_screen(
        {
            {10, 10, background},
            {30, 40, {224, 192, 32}},           // the panel
            {90, 100, {32, 64, 224}},           // the badge, placed inside the panel
            {61, 81, {224, 192, 32}},           // its rounded corner shows the panel
            {200, 140, {224, 192, 32}},
            {230, 100, background},
            {310, 80, {141, 25, 38}},           // half-transparent red over the clear colour
            {310, 216, {255, 255, 255}},        // the picture's left half
            {350, 216, {0, 200, 0}},            // and its right half
            {470, 310, background},
        },
        mismatch))
        << mismatch;
    harness.close();
    EXPECT_EQ(harness.validation_messages(), 0);
}

} // namespace
