/*
 * Runs the "Game editor" window through whole frames with simulated input and checks both the text
 * it draws and the state it changes. An edit goes first into the harness's own configuration
 * structs; the window then publishes it to sharedState, guarded by its mutex, and raises flags
 * there, while saveRequested tells that the persistent configuration should be stored. Tests
 * therefore preset the flags to the opposite of the expected result, act on a control, and read
 * the shared copy under the lock. One harness may exist at a time, which is why some tests end the
 * first in a block before making a second. The last test needs no window and checks the mapping
 * from mouse position to image position.
 */
#include "inspector_harness.h"

#include "tolvo/framebuffer_manager.h"
#include "tolvo/plot.h"
#include "tolvo/presets.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/workload.h"

#include <gtest/gtest.h>

namespace {

using tolvo_test::InspectorHarness;
using Config = Tolvo::UserConfiguration;

bool shows(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Both the graphics API and the color format raise this same text, so finding it does not tell
// which setting is meant. A test of one has to keep the other quiet.
constexpr const char *RestartNote = "You must restart the application for this change to be applied.";
constexpr const char *MetalNote = "This API is not available on this platform!";

TEST(InspectorWindow, NothingRunsWithoutAnInspector) {
    InspectorHarness harness;
    harness.presentQueue.inspector.reset();
    // With an inspector, a frame would turn Metal back to Automatic and clear inspectorOpened.
    // Both staying as set shows that neither step ran.
    harness.userConfig.graphicsAPI = Config::GraphicsAPI::Metal;
    harness.inspectorOpened = true;
    harness.frame();
    EXPECT_TRUE(harness.inspectorOpened);
    EXPECT_FALSE(harness.saveRequested);
    EXPECT_EQ(harness.userConfig.graphicsAPI, Config::GraphicsAPI::Metal);
}

TEST(InspectorWindow, TheGameEditorHasItsFourTabsAndTheFirstFrameAfterF1TurnsTheFreeCameraOff) {
    InspectorHarness harness;
    harness.debugger.camera.enabled = true;
    // A one-shot request: the next frame switches the free camera off and clears the flag, so
    // later frames leave the camera alone.
    harness.inspectorOpened = true;
    const std::string text = harness.frame();
    for (const char *tab : {"Configuration", "Textures", "Debugger", "Render"}) EXPECT_TRUE(shows(text, tab)) << tab;
    EXPECT_TRUE(shows(text, "User Configuration (persistent)"));
    EXPECT_FALSE(harness.debugger.camera.enabled);
    EXPECT_FALSE(harness.inspectorOpened);
    // Only that first frame: a camera switched on later stays on.
    harness.debugger.camera.enabled = true;
    harness.frame();
    EXPECT_TRUE(harness.debugger.camera.enabled);
    // Nothing was edited: nothing is published or saved.
    EXPECT_FALSE(harness.saveRequested);
    EXPECT_TRUE(harness.sharedState.userConfigChanged);  // the state's initial request, untouched
}

TEST(InspectorWindow, MetalIsRefusedForTheFrameAndValidatedToAutomatic) {
    InspectorHarness harness;
    // The shared state starts with a change pending, so the flag is lowered first; otherwise
    // finding it raised below would prove nothing. userConfigApplied is set for the same reason,
    // as publication must clear it.
    harness.sharedState.userConfigChanged = false;
    harness.sharedState.userConfigApplied = true;
    // The third entry is Metal. The returned text belongs to the frame that still sees that choice
    // and draws the note, yet by the end of it the value is Automatic again, and that is what gets
    // published.
    const std::string chosen = harness.choose("Configuration", "Graphics API", 2);
    EXPECT_TRUE(shows(chosen, MetalNote)) << chosen;
    EXPECT_FALSE(shows(chosen, RestartNote));
    EXPECT_EQ(harness.userConfig.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_TRUE(harness.saveRequested);
    {
        // The block releases the mutex before the next frame, so the window is free to take it.
        std::lock_guard lock(harness.sharedState.mutex);
        EXPECT_EQ(harness.sharedState.userConfig.graphicsAPI, Config::GraphicsAPI::Automatic);
        EXPECT_TRUE(harness.sharedState.userConfigChanged);
        EXPECT_FALSE(harness.sharedState.resolutionChanged);
        EXPECT_FALSE(harness.sharedState.userConfigApplied);
    }
    // Automatic is Vulkan here, which the inspector runs on: no note afterwards.
    const std::string after = harness.frame();
    EXPECT_FALSE(shows(after, MetalNote));
    EXPECT_FALSE(shows(after, RestartNote));
}

TEST(InspectorWindow, TheRestartNoteFollowsTheGraphicsAPIOfTheRunningInspector) {
    // The API number is 0 for D3D12 and 1 for Vulkan. Automatic resolves to Vulkan here, so it
    // needs no note on inspector 1 but does on inspector 0, where a restart would change the API.
    struct Case {
        int32_t inspectorAPI;
        Config::GraphicsAPI configured;
        bool note;
    };
    const Case cases[] = {
        {1, Config::GraphicsAPI::Vulkan, false},
        {1, Config::GraphicsAPI::Automatic, false},
        {1, Config::GraphicsAPI::D3D12, true},
        {0, Config::GraphicsAPI::Automatic, true},
        {0, Config::GraphicsAPI::D3D12, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "inspector " << c.inspectorAPI << " configured " << int(c.configured));
        InspectorHarness harness(c.inspectorAPI);
        harness.userConfig.graphicsAPI = c.configured;
        // The colour format note is the same text; keep it out of the way.
        const std::string text = harness.frame();
        EXPECT_EQ(shows(text, RestartNote), c.note);
    }
}

TEST(InspectorWindow, TheColorFormatNoteComparesWithTheFirstValueSeenInTheProcess) {
    {
        InspectorHarness harness;
        harness.userConfig.internalColorFormat = Config::InternalColorFormat::Automatic;
        // The first frame in the process fixes the value that later ones are compared with. When
        // other tests ran earlier in the same process they have fixed it already, so they too must
        // have started from Automatic.
        harness.frame();
        const std::string high = harness.choose("Configuration", "Color Format", 1);
        EXPECT_EQ(harness.userConfig.internalColorFormat, Config::InternalColorFormat::High);
        EXPECT_TRUE(shows(high, RestartNote)) << high;
        EXPECT_TRUE(harness.saveRequested);
    }
    // A new inspector in the same process still compares with Automatic.
    InspectorHarness harness;
    // Assigned directly instead of chosen in the combo: the note depends on the current value
    // against the remembered one, not on an edit having taken place.
    harness.userConfig.internalColorFormat = Config::InternalColorFormat::High;
    EXPECT_TRUE(shows(harness.frame(), RestartNote));
    harness.userConfig.internalColorFormat = Config::InternalColorFormat::Automatic;
    EXPECT_FALSE(shows(harness.frame(), RestartNote));
}

TEST(InspectorWindow, AntialiasingOffersTheSampleCountsOfBothFormatsAndReappliesMultisamplingFirst) {
    InspectorHarness harness;
    harness.device().capabilities.sampleLocations = true;
    harness.device().sampleCounts = drenn::RenderSampleCount::COUNT_1 | drenn::RenderSampleCount::COUNT_2 |
                                    drenn::RenderSampleCount::COUNT_4;
    harness.userConfig.antialiasing = Config::Antialiasing::MSAA2X;
    std::vector<Config::Antialiasing> publishedAtUpdate;
    // Records what is published at the moment of the call. It locks the mutex itself, so the
    // window must call it without holding that lock.
    harness.context.updateMultisampling = [&] {
        std::lock_guard lock(harness.sharedState.mutex);
        publishedAtUpdate.push_back(harness.sharedState.userConfig.antialiasing);
    };
    {
        std::lock_guard lock(harness.sharedState.mutex);
        // Seeds the shared copy with the old value, so the callback can tell whether it ran before
        // or after publication.
        harness.sharedState.userConfig.antialiasing = Config::Antialiasing::MSAA2X;
    }

    // Listed: None, MSAA 2X, MSAA 4X; the third is 4X.
    harness.choose("Configuration", "Antialiasing", 2);
    EXPECT_EQ(harness.userConfig.antialiasing, Config::Antialiasing::MSAA4X);
    ASSERT_EQ(publishedAtUpdate.size(), 1u);
    // Still 2X in the shared copy while the local one is already 4X: the multisampling update
    // comes before the publication.
    EXPECT_EQ(publishedAtUpdate[0], Config::Antialiasing::MSAA2X);
    {
        std::lock_guard lock(harness.sharedState.mutex);
        EXPECT_EQ(harness.sharedState.userConfig.antialiasing, Config::Antialiasing::MSAA4X);
        harness.sharedState.userConfigChanged = false;
    }

    // The current value again: no multisampling change, but a publication all the same.
    harness.saveRequested = false;
    harness.choose("Configuration", "Antialiasing", 2);
    EXPECT_EQ(publishedAtUpdate.size(), 1u);
    EXPECT_TRUE(harness.saveRequested);
    std::lock_guard lock(harness.sharedState.mutex);
    EXPECT_TRUE(harness.sharedState.userConfigChanged);
}

TEST(InspectorWindow, AntialiasingListsOnlySupportedCountsAndStaysClosedWithoutSampleLocations) {
    {
        InspectorHarness harness;
        harness.device().capabilities.sampleLocations = true;
        harness.device().sampleCounts = drenn::RenderSampleCount::COUNT_1 | drenn::RenderSampleCount::COUNT_8;
        // Activating the combo opens its popup; the entries are read from the text of the
        // following frame.
        harness.activate(InspectorHarness::controlId("Configuration", "Antialiasing"));
        const std::string open = harness.frame();
        EXPECT_EQ(harness.openPopups(), 1u);
        EXPECT_TRUE(shows(open, "MSAA 8X"));
        EXPECT_FALSE(shows(open, "MSAA 2X"));
        EXPECT_FALSE(shows(open, "MSAA 4X"));
    }
    // One inspector at a time: the contexts are process-wide.
    InspectorHarness locked;
    locked.device().capabilities.sampleLocations = false;
    locked.frame();
    // The label stands to the right of its control, so 30 pixels to the left of it lands on the
    // combo. The ASSERT makes sure the label was found, and the second half shows that the same
    // offset does hit the combo, so zero popups here means a refusal and not a miss.
    ASSERT_TRUE(locked.clickBeside("Antialiasing", -30.0f));
    EXPECT_EQ(locked.openPopups(), 0u);
    // The same click opens it once sample locations are there.
    locked.device().capabilities.sampleLocations = true;
    locked.frame();
    ASSERT_TRUE(locked.clickBeside("Antialiasing", -30.0f));
    EXPECT_EQ(locked.openPopups(), 1u);
}

TEST(InspectorWindow, EachSwitchPublishesItsOwnConfiguration) {
    // In each row exactly one of the two member pointers is set, and it selects the struct that
    // holds the switch. The two flags say which shared copy must follow the edit; the first two
    // switches change the local value alone.
    struct Case {
        const char *label;
        bool Tolvo::EnhancementConfiguration::*enhancement;
        bool Tolvo::EmulatorConfiguration::Dither::*dither;
        bool publishesEnhancement;
        bool publishesEmulator;
    };
    const Case cases[] = {
        {"Force Branch", &Tolvo::EnhancementConfiguration::forceBranch, nullptr, false, false},
        {"Fix Bilerp Mismatch", &Tolvo::EnhancementConfiguration::fixBilerpMismatch, nullptr, false, false},
        {"Scale LOD", &Tolvo::EnhancementConfiguration::scaleLOD, nullptr, true, false},
        {"Remove Black Borders", &Tolvo::EnhancementConfiguration::removeBlackBorders, nullptr, true, false},
        {"Post Blend Noise Negative", nullptr, &Tolvo::EmulatorConfiguration::Dither::postBlendNoiseNegative, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        InspectorHarness harness;
        // An edit made in place earlier, not yet published.
        harness.enhancementConfig.reinterpretationFixULS = false;
        const bool before = c.enhancement ? harness.enhancementConfig.*c.enhancement
                                          : harness.emulatorConfig.dither.*c.dither;
        harness.activate(InspectorHarness::controlId("Configuration", c.label));
        const bool after = c.enhancement ? harness.enhancementConfig.*c.enhancement : harness.emulatorConfig.dither.*c.dither;
        EXPECT_NE(after, before);
        std::lock_guard lock(harness.sharedState.mutex);
        const Tolvo::EnhancementConfiguration &published = harness.sharedState.enhancementConfig;
        if (c.publishesEnhancement) {
            // All eight values travel, the in-place edit included.
            EXPECT_EQ(published.*c.enhancement, after);
            EXPECT_FALSE(published.reinterpretationFixULS);
        } else {
            // Nothing was published for these rows, so the marker keeps its old value and an
            // enhancement switch its previous one.
            EXPECT_TRUE(published.reinterpretationFixULS);
            if (c.enhancement) {
                EXPECT_EQ(published.*c.enhancement, before);
            }
        }
        EXPECT_EQ(harness.sharedState.emulatorConfig.dither.postBlendNoiseNegative,
                  c.publishesEmulator ? after : false);
        // None of them is the persistent configuration.
        EXPECT_FALSE(harness.saveRequested);
    }
}

TEST(InspectorWindow, ResolutionControlsRaiseTheResolutionFlagAndValuesAreClampedAtTheEndOfTheFrame) {
    InspectorHarness harness;
    harness.choose("Configuration", "Resolution Mode", 2);
    EXPECT_EQ(harness.userConfig.resolution, Config::Resolution::Manual);
    {
        std::lock_guard lock(harness.sharedState.mutex);
        EXPECT_TRUE(harness.sharedState.resolutionChanged);
        // Lowered again so that the next control can show that it leaves this flag alone.
        harness.sharedState.resolutionChanged = false;
    }
    // "Downsample Multiplier" steps down from 1 to 0, which validate brings back to 1; it is no
    // resolution control.
    const ImGuiID downsample = InspectorHarness::controlId("Configuration", "Downsample Multiplier");
    // ImGui derives the id of a stepper's minus button from the text "-" seeded with the id of the
    // field, so the button is addressed by that hash.
    harness.activate(ImHashStr("-", 0, downsample));
    EXPECT_EQ(harness.userConfig.downsampleMultiplier, 1);
    std::lock_guard lock(harness.sharedState.mutex);
    EXPECT_TRUE(harness.sharedState.userConfigChanged);
    EXPECT_FALSE(harness.sharedState.resolutionChanged);
}

TEST(InspectorWindow, HardwareResolveSetsTheShaderLibraryFlagAtOnce) {
    InspectorHarness harness;
    // Starts as true so that choosing Disabled has to flip it. The flag is read straight after
    // each choice, without another frame in between.
    harness.cache.shaderLibrary.usesHardwareResolve = true;
    harness.choose("Configuration", "Hardware Resolve", 0);
    EXPECT_EQ(harness.userConfig.hardwareResolve, Config::HardwareResolve::Disabled);
    EXPECT_FALSE(harness.cache.shaderLibrary.usesHardwareResolve);
    harness.choose("Configuration", "Hardware Resolve", 2);
    EXPECT_TRUE(harness.cache.shaderLibrary.usesHardwareResolve);
}

TEST(InspectorWindow, ARightClickPicksOnlyOutsideTheInspectorsWindows) {
    InspectorHarness harness;
    std::vector<std::pair<float, float>> picks;
    harness.context.pickDrawCalls = [&](float x, float y) { picks.emplace_back(x, y); };
    // This point is over the inspector's window, so the click belongs to the window and no pick
    // may follow.
    harness.click(ImVec2(100, 100), ImGuiMouseButton_Right);
    EXPECT_TRUE(picks.empty());
    // Outside the window: the point is in the VI image.
    harness.click(ImVec2(InspectorHarness::WindowWidth + 50, 450), ImGuiMouseButton_Right);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_GT(picks[0].first, 0.0f);
    EXPECT_LT(picks[0].first, 320.0f);
    // A left click does not pick.
    harness.click(ImVec2(InspectorHarness::WindowWidth + 50, 450), ImGuiMouseButton_Left);
    EXPECT_EQ(picks.size(), 1u);
}

// Without a saved layout the window opens inside the display, on a laptop's and on a desktop's,
// with the longest labels of every tab whole beside their controls and the last buttons of the
// "Textures" tab within reach.
TEST(InspectorWindow, OpensInsideTheDisplayWithItsLabelsWhole) {
    for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(1600, 1200)}) {
        SCOPED_TRACE(std::to_string(int(display.x)) + "x" + std::to_string(int(display.y)));
        InspectorHarness harness(display);
        // The callback captures these by reference, so it may run only within this round of the
        // loop. It gives the "Debugger" tab its real content, whose labels are measured below.
        Tolvo::Workload workload;
        Tolvo::FramebufferManager framebuffers;
        Tolvo::DrawCallKey key;
        bool createMod = false;
        harness.context.debuggerWindow = [&] {
            harness.debugger.renderWindow(harness.vi, workload, framebuffers, harness.cache.cache, key, createMod);
        };
        // No frame is requested before this lookup: ImGui knows a window only after it was first
        // submitted, so the harness must have drawn one while being built.
        const ImGuiWindow *window = ImGui::FindWindowByName("Game editor");
        ASSERT_NE(window, nullptr);
        EXPECT_GE(window->Pos.x, 0.0f);
        EXPECT_GE(window->Pos.y, 0.0f);
        EXPECT_LE(window->Pos.x + window->Size.x, display.x);
        EXPECT_LE(window->Pos.y + window->Size.y, display.y);

        const struct {
            const char *tab;
            std::vector<std::string> labels;
        } tabs[] = {
            {"Configuration", {"Resolution Mode", "Downsample Multiplier", "Extended GBI Aspect Ratio Mode", "High Performance State"}},
            {"Textures", {"Load pack", "Start dumping textures", "Load packs", "Load directories"}},
            {"Debugger", {"View Framebuffer", "View Draw Call", "Interpolation Weight", "Free Camera Enabled"}},
            {"Render", {"Average Update Screen (VI Changed)"}},
        };
        const ImFont *font = ImGui::GetFont();
        for (const auto &tab : tabs) {
            harness.selectTab(tab.tab);
            const tolvo_test::DrawnText &drawn = harness.lastDrawn();
            // Read after the tab was selected, so it describes the same frame as the drawn text.
            const ImRect inside = window->InnerClipRect;
            for (const std::string &label : tab.labels) {
                const size_t at = drawn.text.find(label);
                ASSERT_NE(at, std::string::npos) << tab.tab << ": " << label << " in\n" << drawn.text;
                // Positions run parallel to the bytes of the text. For "Load pack", nine
                // characters long, the last glyph is at index at + 8; adding its advance gives the
                // label's right edge, and adding the font size gives its bottom.
                const ImVec2 last = drawn.positions[at + label.size() - 1];
                EXPECT_LE(last.x + font->FindGlyph(label.back())->AdvanceX, inside.Max.x) << label;
                EXPECT_LE(last.y + font->FontSize, inside.Max.y) << label;
            }
        }
    }
}

TEST(PickPoint, WindowPositionsMapIntoTheVIImage) {
    // The offset from the viewport's centre is taken as a share of the viewport and applied to the
    // image. For mouse x 500 in a 400 wide viewport: (500 - 200) / 400 * 320 + 160 = 400, which is
    // not clamped to 320. Horizontally the offset is also multiplied by scaleX / scaleY: 2 / 1
    // turns 80 into 160, and 1 / 2 turns -160 into -80, hence x = 80 in the last row.
    struct Case {
        drenn::RenderViewport viewport;
        float scaleX, scaleY;
        uint32_t width, height;
        float mouseX, mouseY;
        float x, y;
    };
    const Case cases[] = {
        // The viewport's centre is the image's centre, its corners the image's corners.
        {{100, 50, 640, 480, 0, 1}, 1, 1, 320, 240, 420, 290, 160, 120},
        {{100, 50, 640, 480, 0, 1}, 1, 1, 320, 240, 100, 50, 0, 0},
        {{100, 50, 640, 480, 0, 1}, 1, 1, 320, 240, 740, 530, 320, 240},
        // Outside the viewport the point leaves the image.
        {{0, 0, 400, 300, 0, 1}, 1, 1, 320, 240, 500, -150, 400, -120},
        // A wider horizontal scale stretches the offset from the centre.
        {{0, 0, 400, 300, 0, 1}, 2, 1, 320, 240, 300, 150, 320, 120},
        {{0, 0, 400, 300, 0, 1}, 1, 2, 320, 240, 0, 150, 80, 120},
    };
    for (const Case &c : cases) {
        const Tolvo::PickPoint point =
            Tolvo::pickPointInVIImage(c.viewport, c.scaleX, c.scaleY, c.width, c.height, c.mouseX, c.mouseY);
        EXPECT_FLOAT_EQ(point.x, c.x) << c.mouseX << "," << c.mouseY;
        EXPECT_FLOAT_EQ(point.y, c.y) << c.mouseX << "," << c.mouseY;
    }
}

} // namespace
