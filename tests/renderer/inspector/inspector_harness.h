#pragma once

// A headless inspector for window tests: a real Dear ImGui context without platform or renderer
// back end, the window code's owners as plain objects (a recording device, a texture cache on
// it), and scripted input. Each frame's text is read back from the glyphs of its draw data.

#include "tolvo/configuration.h"
#include "tolvo/debugger.h"
#include "tolvo/inspector.h"
#include "tolvo/inspector_window.h"
#include "tolvo/present_queue.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/workload_queue.h"

#include "../texture_cache/recording_cache.h"

#include <atomic>
#include <imgui.h>
#include <imgui_internal.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvo_test {

// Only its size matters to the window code.
struct SizedSwapChain final : drenn::RenderSwapChain {
    uint32_t width = 1200;
    uint32_t height = 900;
    bool present(uint32_t, drenn::RenderCommandSemaphore **, uint32_t) override { return true; }
    void wait() override {}
    bool resize() override { return true; }
    bool needsResize() const override { return false; }
    void setVsyncEnabled(bool) override {}
    bool isVsyncEnabled() const override { return true; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    drenn::RenderTexture *getTexture(uint32_t) override { return nullptr; }
    uint32_t getTextureCount() const override { return 0; }
    bool acquireTexture(drenn::RenderCommandSemaphore *, uint32_t *) override { return false; }
    drenn::RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return false; }
    uint32_t getRefreshRate() const override { return 144; }
};

// The text drawn in the frame, one line per text line, each draw list starting a new one;
// spaces come from the gaps between glyphs.
struct DrawnText {
    std::string text;
    // Where each character of text was drawn (its pen position).
    std::vector<ImVec2> positions;
};
DrawnText drawnText(const ImDrawData *data);

class InspectorHarness {
public:
    // The "Game editor" window is placed at the origin with this size; the display is larger.
    static constexpr float WindowWidth = 900.0f;
    static constexpr float WindowHeight = 2400.0f;

    explicit InspectorHarness(int32_t graphicsAPI = 1);
    // On a display of that size, the window placing itself as it does without a saved layout.
    explicit InspectorHarness(ImVec2 displaySize);
    ~InspectorHarness();

    // One inspector frame through the window code; the text it rendered.
    std::string frame();
    // The id of a control drawn directly in a tab, or of the tab itself.
    static ImGuiID tabId(const char *tab);
    static ImGuiID controlId(const char *tab, const char *label);
    // Runs the frames that bring the tab to the front.
    void selectTab(const char *tab);
    // Activates the control in the next frame, as a click or Enter would; the frame's text.
    std::string activate(ImGuiID id);
    // Opens the combo and clicks its listed item at position; the text of the frame that chose.
    std::string choose(const char *tab, const char *combo, int position);
    // Moves the mouse there and clicks the button in the next two frames.
    void click(ImVec2 position, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Clicks offset pixels right of where the last frame drew the text (a negative offset for
    // the frame of a control whose label is drawn after it); false when it was not drawn.
    bool clickBeside(const std::string &label, float offset);
    // Moves the mouse there (as clickBeside) and runs a frame; false when it was not drawn.
    bool hoverBeside(const std::string &label, float offset);
    size_t openPopups() const { return size_t(GImGui->OpenPopupStack.Size); }

    test_support::RecordingDevice &device() { return cache.device; }

    RecordingTextureCache cache;
    SizedSwapChain swapChain;
    Tolvo::PresentQueue presentQueue;
    Tolvo::WorkloadQueue workloadQueue;
    Tolvo::SharedRenderState sharedState;
    Tolvo::UserConfiguration userConfig;
    Tolvo::EmulatorConfiguration emulatorConfig;
    Tolvo::EnhancementConfiguration enhancementConfig;
    std::filesystem::path dumpFolder;
    std::set<uint64_t> dumpedHashes;
    std::atomic<bool> saveRequested = false;
    std::atomic<bool> inspectorOpened{false};
    Tolvo::Debugger debugger;
    Tolvo::VI vi;
    Tolvo::InspectorWindowContext context;

    const DrawnText &lastDrawn() const { return lastFrame; }

private:
    InspectorHarness(int32_t graphicsAPI, ImVec2 displaySize, bool placesWindow);

    bool placesWindow = true;
    DrawnText lastFrame;
    static void afterNewFrame(ImGuiContext *, ImGuiContextHook *hook);
};

} // namespace tolvo_test
