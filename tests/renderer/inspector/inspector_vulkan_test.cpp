// The overlay through its Vulkan back end on lavapipe with the validation layer, drawn as the
// present thread draws it and checked in a screenshot of a private X screen.
#include "tolvo/inspector.h"
#include "tolvo/render_hooks.h"

#include "test_support/present_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <volk.h>

namespace {

// The draw hook is a plain function without a user pointer, so it finds the inspector through this
// global. Null means draw nothing. It has to be cleared before the inspector is destroyed, since a
// later present still runs the hook.
Tolvo::Inspector *shown = nullptr;

void drawInspector(drenn::RenderCommandList *list, drenn::RenderFramebuffer *) {
    if (shown != nullptr) shown->draw(list);
}

class InspectorVulkan : public ::testing::Test {
protected:
    void SetUp() override { Tolvo::set_render_hooks(nullptr, drawInspector, nullptr); }
    void TearDown() override {
        // The order matters, and it also serves a test that an ASSERT ended early: first the hook
        // loses its pointer, then the inspector goes while the device and swap chain it was built
        // on still exist, and then the harness closes.
        shown = nullptr;
        inspector.reset();
        harness.close();
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
    }

    // One inspector frame with an opaque window at (40, 40), 200 x 120.
    void windowFrame() {
        // ImGui calls are valid only between newFrame and endFrame. After endFrame there is a
        // finished frame for the hook to draw at the next present.
        inspector->newFrame();
        ImGui::SetNextWindowPos(ImVec2(40, 40));
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        ImGui::Begin("Game editor", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::Text("overlay");
        ImGui::End();
        inspector->endFrame();
    }

    test_support::PresentHarness harness;
    std::unique_ptr<Tolvo::Inspector> inspector;
};

TEST_F(InspectorVulkan, TheOverlayDrawsOverTheFrameAndLeavesWithItsInspector) {
    std::string error;
    ASSERT_TRUE(harness.open(900, 120, 480, 320, error)) << error;
    inspector = std::make_unique<Tolvo::Inspector>(harness.device.get(), harness.swap_chain.get(), 1, harness.window);
    ASSERT_EQ(inspector->rendererBackend(), 1);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(inspector->vulkanObjects, nullptr);
    EXPECT_NE(inspector->vulkanObjects->renderPass, VK_NULL_HANDLE);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0.8f, 0.4f, 0.1f, 1.0f);
    shown = inspector.get();

    const drenn::RenderColor clear = {0.1f, 0.2f, 0.3f, 1.0f};
    // Eight-bit forms of the float colours, rounded to nearest: 0.1 * 255 = 25.5 gives 26, 0.2
    // gives 51 and 0.3 * 255 = 76.5 gives 77. The window's alpha is 1, so its colour reaches the
    // screen unblended.
    const test_support::Rgb background = {26, 51, 77};
    const test_support::Rgb window = {204, 102, 26};
    std::string mismatch;
    // No frame has finished: draw records nothing.
    ASSERT_TRUE(harness.present_frame(clear));
    // This point lies inside the area the window will cover, so background here means that no
    // overlay was drawn.
    EXPECT_TRUE(harness.wait_for_screen({{150, 120, background}}, mismatch)) << mismatch;

    for (int frame = 0; frame < 3; frame++) {
        windowFrame();
        ASSERT_TRUE(harness.present_frame(clear));
    }
    // The window spans x 40 to 240 and y 40 to 160. The first two points fall inside it, the
    // second close to its left edge, and the last two fall outside.
    EXPECT_TRUE(harness.wait_for_screen({{150, 140, window}, {45, 150, window}, {30, 30, background}, {300, 250, background}},
                                        mismatch))
        << mismatch;

    // Switched off, the next frames show the game alone.
    shown = nullptr;
    inspector.reset();
    ASSERT_TRUE(harness.present_frame(clear));
    EXPECT_TRUE(harness.wait_for_screen({{150, 140, background}}, mismatch)) << mismatch;
    harness.close();
    // Read after close, so that messages raised during teardown count as well.
    EXPECT_EQ(harness.validation_messages(), 0);
}

TEST_F(InspectorVulkan, ANewInspectorAfterTheFirstDrawsAgain) {
    std::string error;
    ASSERT_TRUE(harness.open(900, 120, 480, 320, error)) << error;
    for (int round = 0; round < 2; round++) {
        inspector = std::make_unique<Tolvo::Inspector>(harness.device.get(), harness.swap_chain.get(), 1, harness.window);
        ImGui::GetIO().IniFilename = nullptr;
        // Red in the first round and green in the second: an image left over from the first
        // inspector cannot satisfy the second check.
        ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = round == 0 ? ImVec4(1, 0, 0, 1) : ImVec4(0, 1, 0, 1);
        shown = inspector.get();
        windowFrame();
        ASSERT_TRUE(harness.present_frame({0, 0, 0, 1}));
        std::string mismatch;
        const test_support::Rgb expected = round == 0 ? test_support::Rgb{255, 0, 0} : test_support::Rgb{0, 255, 0};
        EXPECT_TRUE(harness.wait_for_screen({{150, 140, expected}}, mismatch)) << "round " << round << ": " << mismatch;
        shown = nullptr;
        inspector.reset();
    }
    harness.close();
    EXPECT_EQ(harness.validation_messages(), 0);
}

// Stands in for the device function, so its signature has to match PFN_vkCreateRenderPass. The
// error is -2, which prints as 0xFFFFFFFE in the expected message.
VKAPI_ATTR VkResult VKAPI_CALL refuseRenderPass(VkDevice, const VkRenderPassCreateInfo *, const VkAllocationCallbacks *,
                                                VkRenderPass *) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}
VKAPI_ATTR VkResult VKAPI_CALL refuseDescriptorPool(VkDevice, const VkDescriptorPoolCreateInfo *, const VkAllocationCallbacks *,
                                                    VkDescriptorPool *) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A render pass or a descriptor pool that the device refuses leaves the overlay without its
// renderer back end: its frames still run, draw records nothing, and the object that was made
// goes with the inspector.
TEST_F(InspectorVulkan, ARefusedRenderPassOrDescriptorPoolStartsNoRendererBackend) {
    std::string error;
    ASSERT_TRUE(harness.open(900, 120, 480, 320, error)) << error;
    // Each row replaces one function and keeps the other. The table reads volk's global pointers,
    // so it must be built after harness.open has loaded them.
    struct Case {
        const char *failure;
        PFN_vkCreateRenderPass renderPass;
        PFN_vkCreateDescriptorPool descriptorPool;
    } cases[] = {
        {"vkCreateRenderPass failed with error code 0xFFFFFFFE.\n", refuseRenderPass, vkCreateDescriptorPool},
        {"vkCreateDescriptorPool failed with error code 0xFFFFFFFE.\n", vkCreateRenderPass, refuseDescriptorPool},
    };
    const PFN_vkCreateRenderPass realRenderPass = vkCreateRenderPass;
    const PFN_vkCreateDescriptorPool realDescriptorPool = vkCreateDescriptorPool;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        vkCreateRenderPass = c.renderPass;
        vkCreateDescriptorPool = c.descriptorPool;
        testing::internal::CaptureStderr();
        inspector = std::make_unique<Tolvo::Inspector>(harness.device.get(), harness.swap_chain.get(), 1, harness.window);
        const std::string printed = testing::internal::GetCapturedStderr();
        // Restored right after the constructor and before any check, so a failing check cannot
        // leave the process-wide pointers replaced for later tests.
        vkCreateRenderPass = realRenderPass;
        vkCreateDescriptorPool = realDescriptorPool;
        EXPECT_NE(printed.find(c.failure), std::string::npos) << printed;
        EXPECT_EQ(inspector->rendererBackend(), Tolvo::Inspector::NoRenderer);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(1, 0, 0, 1);
        shown = inspector.get();
        windowFrame();
        ASSERT_TRUE(harness.present_frame({0, 0, 0, 1}));
        std::string mismatch;
        // The red window would cover this point; black is the clear colour.
        EXPECT_TRUE(harness.wait_for_screen({{150, 140, {0, 0, 0}}}, mismatch)) << mismatch;
        shown = nullptr;
        inspector.reset();
    }
    harness.close();
    // A render pass or descriptor pool still alive when the device is destroyed would be reported
    // by the validation layer and counted here.
    EXPECT_EQ(harness.validation_messages(), 0);
}

} // namespace
