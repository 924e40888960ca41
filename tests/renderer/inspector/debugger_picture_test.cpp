// The debugger over the test cartridge's running picture: pausing and resuming it, cutting the frame
// short, and the calls under the pointer listed and tinted, read back from screenshots of the
// renderer's window. Input reaches Dear ImGui as SDL events through the application's filter.

#include "tolvo/debugger.h"
#include "tolvo/texture_cache.h"
#include "tolvo/vi_renderer.h"

#include "inspector_application_fixture.h"

#include "test_support/screenshot.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace layout = test_cartridge::layout;
using test_support::Rgb;
using tolvo_test::InspectorHarness;

// The screen's 8-bit value of a 5-bit channel (the cartridge's VI has no gamma, the swap chain is
// linear).
int eightBitsOf(uint32_t fiveBits) { return int((fiveBits << 3) | (fiveBits >> 2)); }
Rgb screenColour(uint16_t rgba5551) {
    return {eightBitsOf(rgba5551 >> 11), eightBitsOf((rgba5551 >> 6) & 31), eightBitsOf((rgba5551 >> 1) & 31)};
}
const Rgb Fill = screenColour(layout::gfx_fill_color);
// The debugger's highlight, (1, 0, 1).
constexpr Rgb Highlight{255, 0, 255};

// The cartridge's shaded fan in game frame n, in its 320 x 240 pixels: the model stands
// x_base + x_step * n to the right and 200 ahead under a 60 degree projection of aspect 4/3; its
// corners are 50 x 40 model units from its centre, which is on row 120.
constexpr float PixelsPerUnitX = 160.0f * 1.7320508f * 0.75f / 200.0f;
constexpr float PixelsPerUnitY = 120.0f * 1.7320508f / 200.0f;
float fanCentre(int frame) { return 160.0f + PixelsPerUnitX * float(layout::gfx_model_x_base + layout::gfx_model_x_step * frame); }
float fanRightEdge(int frame) { return fanCentre(frame) + PixelsPerUnitX * 50.0f; }
// Points well inside its upper, right and lower triangles.
std::vector<std::pair<float, float>> fanPoints(int frame) {
    const float x = fanCentre(frame);
    return {{x, 120.0f - PixelsPerUnitY * 30.0f}, {x + PixelsPerUnitX * 35.0f, 120.0f}, {x, 120.0f + PixelsPerUnitY * 30.0f}};
}

// A screenshot with the place of the game's picture on it.
struct Picture {
    test_support::Screenshot shot;
    float left = 0.0f, top = 0.0f;  // game pixel (0, 0) on the screen
    float scale = 1.0f;             // screen pixels a game pixel

    Rgb at(float x, float y) const { return shot.at(int(left + (x + 0.5f) * scale), int(top + (y + 0.5f) * scale)); }
    bool fillAt(float x, float y) const { return test_support::near(at(x, y), Fill, 12); }
    // The last column of the row (scanned leftwards from column 300) that is not the fill colour, in
    // game pixels; 0 when the row is all fill.
    float rightEdge(float y) const {
        const int row = int(top + (y + 0.5f) * scale);
        for (int x = int(left + 300.0f * scale); x > int(left); x--) {
            if (!test_support::near(shot.at(x, row), Fill, 24)) return (float(x) + 1.0f - left) / scale;
        }
        return 0.0f;
    }
    // Of a grid of points inside the texture rectangle, how many are not the fill colour.
    int texturePoints() const {
        const auto [l, t, r, b] = layout::gfx_texture_rect;
        int shown = 0;
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                shown += fillAt(float(l) + 3.0f + float(i * (r - l - 6)) / 3.0f, float(t) + 3.0f + float(j * (b - t - 6)) / 3.0f) ? 0 : 1;
            }
        }
        return shown;
    }
    // The rows the picture's non-fill pixels span in column x, in game pixels.
    float extentAt(float x) const {
        int first = -1, last = -1;
        for (int y = 0; y < 240; y++) {
            if (fillAt(x, float(y))) continue;
            if (first < 0) first = y;
            last = y;
        }
        return first < 0 ? 0.0f : float(last - first + 1);
    }
    bool fanShown(int frame) const {
        for (const auto &[x, y] : fanPoints(frame)) {
            if (test_support::near(at(x, y), Fill, 24) || test_support::near(at(x, y), Highlight, 24)) return false;
        }
        return true;
    }
    bool fanIs(int frame, Rgb colour) const {
        for (const auto &[x, y] : fanPoints(frame)) {
            if (!test_support::near(at(x, y), colour, 12)) return false;
        }
        return true;
    }
    bool fillEverywhere() const {
        for (const auto &[x, y] : {std::pair{4.0f, 4.0f}, {315.0f, 4.0f}, {4.0f, 235.0f}, {315.0f, 235.0f}, {40.0f, 120.0f}}) {
            if (!fillAt(x, y)) return false;
        }
        return true;
    }
    std::string describe(int frame) const {
        std::string out = "fan right edge " + std::to_string(rightEdge(118.0f)) + " (frame " + std::to_string(frame) + ": " +
                          std::to_string(fanRightEdge(frame)) + "), texture points " + std::to_string(texturePoints()) + "/16, colours";
        std::vector<std::pair<float, float>> points = fanPoints(frame);
        points.insert(points.end(), {{4.0f, 4.0f}, {80.0f, 80.0f}});
        for (const auto &[x, y] : points) {
            const Rgb c = at(x, y);
            out += " (" + std::to_string(int(x)) + ", " + std::to_string(int(y)) + ") " + std::to_string(c.r) + " " + std::to_string(c.g) +
                   " " + std::to_string(c.b);
        }
        return out;
    }
};

// The renderer in a 1600 x 480 window: the game's picture, scaled twice, in its middle 640
// columns, the inspector's "Game editor" window to its right.
class DebuggerPicture : public InspectorInApplication {
protected:
    static constexpr int WindowWidth = 1600;
    static constexpr int WindowHeight = 480;

    DebuggerPicture() {
        hostWindowWidth = WindowWidth;
        hostWindowHeight = WindowHeight;
    }
    void SetUp() override {
        InspectorInApplication::SetUp();
        if (HasFatalFailure()) return;
        frames(1);
        settle();
        ASSERT_EQ(app->swapChain->getWidth(), uint32_t(WindowWidth));
        const drenn::RenderViewport viewport = Tolvo::placeVIImage(320.0f, 240.0f, WindowWidth, WindowHeight).viewport;
        gameLeft = viewport.x;
        gameTop = viewport.y;
        gameScale = viewport.width / 320.0f;
        ASSERT_FLOAT_EQ(gameScale, 2.0f);
        withInspector([&] {
            ImGui::SetWindowPos("Game editor", ImVec2(gameLeft + 320.0f * gameScale, 0.0f));
            ImGui::SetWindowSize("Game editor", ImVec2(float(WindowWidth) - (gameLeft + 320.0f * gameScale), float(WindowHeight)));
        });
        frames(1);
    }

    Tolvo::Debugger &debugger() { return app->state->debugger; }
    bool replacementsEnabled() { return app->textureCache->textureMap.replacementsEnabled.load(); }

    // One frame of the inspector: the full sync of a game frame while the game runs, else a VI tick
    // (while paused only the VI ticks draw the inspector).
    void inspectorFrame() {
        if (debugger().paused) {
            app->updateScreen();
        } else {
            frames(1);
        }
    }

    // ---- Input as SDL events through the application's filter
    ImVec2 windowPoint(float x, float y) const { return {gameLeft + (x + 0.5f) * gameScale, gameTop + (y + 0.5f) * gameScale}; }
    void moveMouse(ImVec2 to) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(hostWindow->sdlWindow);
        event.motion.x = int(to.x);
        event.motion.y = int(to.y);
        app->sdlEventFilter(&event);
        mouse = to;
    }
    void mouseButton(uint8_t button, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = SDL_GetWindowID(hostWindow->sdlWindow);
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = int(mouse.x);
        event.button.y = int(mouse.y);
        app->sdlEventFilter(&event);
    }
    void key(SDL_Keycode code, SDL_Scancode scancode, uint16_t modifiers, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(hostWindow->sdlWindow);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = code;
        event.key.keysym.mod = modifiers;
        app->sdlEventFilter(&event);
    }
    // A middle-button drag over the picture from one game pixel to another, one inspector frame
    // for each change, with the left Ctrl key held when asked.
    void middleDrag(ImVec2 from, ImVec2 to, bool ctrl) {
        if (ctrl) key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
        inspectorFrame();
        moveMouse(windowPoint(from.x, from.y));
        inspectorFrame();
        mouseButton(SDL_BUTTON_MIDDLE, true);
        inspectorFrame();
        moveMouse(windowPoint(to.x, to.y));
        inspectorFrame();
        mouseButton(SDL_BUTTON_MIDDLE, false);
        inspectorFrame();
        if (ctrl) key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_NONE, false);
        inspectorFrame();
    }
    // The pointer moved there, the button pressed and released, each in an inspector frame of its
    // own (Dear ImGui takes one change of the pointer a frame).
    void click(ImVec2 at, uint8_t button = SDL_BUTTON_LEFT) {
        moveMouse(at);
        inspectorFrame();
        mouseButton(button, true);
        inspectorFrame();
        mouseButton(button, false);
        inspectorFrame();
    }
    // F4 pressed for one inspector frame while Dear ImGui wants the keyboard (as while one of its
    // text fields has the focus); the filter hands it to the inspector alone.
    void tapF4WhileTheInspectorWantsTheKeyboard() {
        for (bool down : {true, false}) {
            withInspector([] { ImGui::GetIO().WantCaptureKeyboard = true; });
            SDL_Event event{};
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.scancode = SDL_SCANCODE_F4;
            event.key.keysym.sym = SDLK_F4;
            EXPECT_TRUE(app->sdlEventFilter(&event));
            inspectorFrame();
        }
    }
    // Where the last inspector frame drew the text's first character; false when it did not.
    bool textAt(const std::string &text, ImVec2 &position) {
        const tolvo_test::DrawnText drawn = lastDrawn();
        const size_t at = drawn.text.find(text);
        if (at == std::string::npos) return false;
        position = drawn.positions[at];
        return true;
    }
    bool clickText(const std::string &text) {
        ImVec2 position;
        if (!textAt(text, position)) return false;
        click({position.x + 2.0f, position.y + lineMiddle()});
        return true;
    }
    // From the top of a line of text to its middle.
    float lineMiddle() {
        float middle = 0.0f;
        withInspector([&] { middle = ImGui::GetFontSize() / 2.0f; });
        return middle;
    }
    // Clicks the debugger's integer slider where it shows value (a click sets it to the value under
    // the pointer): its frame ends just before its label and is as wide as the debugger's items.
    void slide(const char *label, int value, int minimum, int maximum) {
        ImVec2 labelAt;
        ASSERT_TRUE(textAt(label, labelAt)) << lastText();
        float x = 0.0f, y = 0.0f;
        withInspector([&] {
            const ImGuiWindow *child = nullptr;
            for (const ImGuiWindow *window : GImGui->Windows) {
                if (std::strstr(window->Name, "/##debugger_") != nullptr) child = window;
            }
            ASSERT_NE(child, nullptr);
            const ImGuiStyle &style = ImGui::GetStyle();
            const float right = labelAt.x - style.ItemInnerSpacing.x;
            const float left = right - child->ItemWidthDefault;
            const float track = right - left - 4.0f;
            const float grab = std::max(track / float(maximum - minimum + 1), style.GrabMinSize);
            x = left + 2.0f + grab / 2.0f + (track - grab) * float(value - minimum) / float(maximum - minimum);
            y = labelAt.y + ImGui::GetFontSize() / 2.0f;
        });
        click({x, y});
    }
    // The labels of the pick popup's entries, in the order listed.
    std::vector<std::string> popupEntries() {
        std::vector<std::string> entries;
        const std::string text = lastText();
        for (size_t at = text.find("Framebuffers #"); at != std::string::npos; at = text.find("Framebuffers #", at + 1)) {
            entries.push_back(text.substr(at, text.find('\n', at) - at));
        }
        return entries;
    }

    // ---- Screenshots
    Picture picture() {
        Picture p;
        int x = 0, y = 0;
        SDL_GetWindowPosition(hostWindow->sdlWindow, &x, &y);
        p.left = float(x) + gameLeft;
        p.top = float(y) + gameTop;
        p.scale = gameScale;
        EXPECT_TRUE(screen.screenshot(p.shot));
        return p;
    }
    // A VI tick presents the newest frame; then screenshots until one passes the check (the present
    // reaches the X server a little after the present thread is idle); false with the last one taken
    // when none does within a few seconds.
    bool shows(const std::function<bool(const Picture &)> &check, Picture &last) {
        app->updateScreen();
        settle();
        for (int attempt = 0; attempt < 30; attempt++) {
            last = picture();
            if (check(last)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // After a VI tick, every screenshot over half a second passes the check.
    bool keepsShowing(const std::function<bool(const Picture &)> &check, Picture &last) {
        app->updateScreen();
        settle();
        for (int attempt = 0; attempt < 5; attempt++) {
            last = picture();
            if (!check(last)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    bool fanEdgeAt(const Picture &p, int frame) { return std::fabs(p.rightEdge(118.0f) - fanRightEdge(frame)) <= 1.0f; }

    float gameLeft = 0.0f, gameTop = 0.0f, gameScale = 1.0f;
    ImVec2 mouse;
};

// ---- Pause and resume

enum class PauseInput { F4WhileTheInspectorWantsTheKeyboard, Buttons };

class DebuggerPause : public DebuggerPicture, public testing::WithParamInterface<PauseInput> {
protected:
    void toggle(const char *button) {
        if (GetParam() == PauseInput::Buttons) {
            ASSERT_TRUE(clickText(button)) << button << " in\n" << lastText();
        } else {
            tapF4WhileTheInspectorWantsTheKeyboard();
        }
    }
};

// A paused picture stays the frame it was paused on while the game writes new model positions; on
// resuming, the next game frame is drawn where its model now stands. The alternate textures, which
// F4 flips when Dear ImGui does not want the keyboard, are left alone.
TEST_P(DebuggerPause, APausedPictureStaysWhileTheModelMovesAndResumingShowsTheNewFrame) {
    withInspector([] { ImGui::ActivateItemByID(InspectorHarness::tabId("Debugger")); });
    frames(2);
    Picture p;
    ASSERT_TRUE(shows([&](const Picture &s) { return fanEdgeAt(s, frameNumber); }, p)) << p.describe(frameNumber);
    ASSERT_TRUE(p.fanShown(frameNumber)) << p.describe(frameNumber);

    toggle("Pause (F4)");
    ASSERT_TRUE(debugger().paused);
    EXPECT_TRUE(replacementsEnabled()) << "the alternate textures are untouched";
    // The frame whose inspector frame paused was still handed over.
    const int pausedFrame = frameNumber;
    frames(5);
    EXPECT_TRUE(keepsShowing([&](const Picture &s) { return fanEdgeAt(s, pausedFrame) && s.fanShown(pausedFrame); }, p))
        << p.describe(pausedFrame);
    EXPECT_GE(fanRightEdge(frameNumber) - fanRightEdge(pausedFrame), 10.0f) << "the model moved meanwhile";

    toggle("Resume (F4)");
    ASSERT_FALSE(debugger().paused);
    frames(1);
    EXPECT_TRUE(shows([&](const Picture &s) { return fanEdgeAt(s, frameNumber) && s.fanShown(frameNumber); }, p)) << p.describe(frameNumber);
    EXPECT_TRUE(replacementsEnabled()) << "the alternate textures are untouched";
}

INSTANTIATE_TEST_SUITE_P(Inputs, DebuggerPause, testing::Values(PauseInput::F4WhileTheInspectorWantsTheKeyboard, PauseInput::Buttons),
                         [](const testing::TestParamInfo<PauseInput> &info) {
                             return info.param == PauseInput::Buttons ? std::string("PauseAndResumeButtons") : std::string("F4");
                         });

// ---- Cutting the frame

// Paused, "View Framebuffer" shows the one pair's colour image whole, and "View Draw Call" draws
// the frame only up to that call: the fill, then the texture rectangle, then the fan.
TEST_F(DebuggerPicture, ViewFramebufferAndViewDrawCallCutThePicture) {
    withInspector([] { ImGui::ActivateItemByID(InspectorHarness::tabId("Debugger")); });
    frames(2);
    tapF4WhileTheInspectorWantsTheKeyboard();
    ASSERT_TRUE(debugger().paused);
    const int shown = frameNumber;
    settle();
    const Tolvo::Workload &newest = app->workloadQueue->workloads[app->workloadQueue->newestSlot()];
    ASSERT_EQ(newest.framebufferPairCount, 1u);
    const int drawCalls = int(newest.drawCallCount);
    ASSERT_GE(drawCalls, 3);

    slide("View Framebuffer", 0, -1, 0);
    ASSERT_EQ(debugger().viewFramebuffer, 0);
    EXPECT_EQ(debugger().viewedImageAddress, layout::gfx_color_image);
    Picture p;
    EXPECT_TRUE(shows([&](const Picture &s) { return s.fillEverywhere() && s.texturePoints() >= 12 && s.fanShown(shown); }, p))
        << p.describe(shown);

    struct Case {
        int lastCall;
        bool texture, fan;
    };
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{drawCalls - 1, true, true}, Case{0, false, false},
                         Case{-1, true, true}}) {
        slide("View Draw Call", c.lastCall, -1, drawCalls);
        ASSERT_EQ(debugger().viewDrawCall, c.lastCall);
        const auto cut = [&](const Picture &s) {
            return s.fillEverywhere() && (c.texture ? s.texturePoints() >= 12 : s.texturePoints() == 0) &&
                   (c.fan ? s.fanShown(shown) : s.fanIs(shown, Fill));
        };
        EXPECT_TRUE(shows(cut, p)) << "up to call " << c.lastCall << ": " << p.describe(shown);
    }
}

// ---- Free camera

// Paused, with the free camera on, a Ctrl+middle drag moves the camera along its view axis, which
// changes the fan's size, and the drag back gives the picture it had; a plain middle drag pans it.
TEST_F(DebuggerPicture, MiddleDragsMoveTheFreeCameraOverAPausedPicture) {
    withInspector([] { ImGui::ActivateItemByID(InspectorHarness::tabId("Debugger")); });
    frames(2);
    tapF4WhileTheInspectorWantsTheKeyboard();
    ASSERT_TRUE(debugger().paused);
    const int shown = frameNumber;
    ASSERT_TRUE(clickText("Free Camera Enabled")) << lastText();
    ASSERT_TRUE(debugger().camera.enabled);
    // A column through the fan's upper, right and lower triangles, right of its centre.
    const float column = fanCentre(shown) + PixelsPerUnitX * 25.0f;
    const float height = 80.0f * PixelsPerUnitY;
    Picture p;
    ASSERT_TRUE(shows([&](const Picture &s) { return s.fanShown(shown) && std::fabs(s.extentAt(column) - height) <= 1.5f; }, p))
        << p.extentAt(column) << " rows, " << p.describe(shown);

    middleDrag({20.0f, 200.0f}, {300.0f, 200.0f}, true);
    EXPECT_TRUE(shows([&](const Picture &s) { return std::fabs(s.extentAt(column) - height) >= 6.0f; }, p))
        << "the fan's size changes: " << p.extentAt(column) << " rows of " << height;
    middleDrag({300.0f, 200.0f}, {20.0f, 200.0f}, true);
    EXPECT_TRUE(shows([&](const Picture &s) { return std::fabs(s.extentAt(column) - height) <= 1.5f && fanEdgeAt(s, shown); }, p))
        << "back where it was: " << p.extentAt(column) << " rows, " << p.describe(shown);

    middleDrag({20.0f, 200.0f}, {220.0f, 200.0f}, false);
    EXPECT_TRUE(shows([&](const Picture &s) { return s.rightEdge(118.0f) >= fanRightEdge(shown) + 8.0f; }, p))
        << "panned to the right: " << p.describe(shown);
    EXPECT_TRUE(debugger().paused);
}

// ---- Picking

// A right click on the picture lists the calls under the pointer, the one drawn over the other
// first; hovering an entry tints its call in the picture, and choosing one opens it in the
// "Debugger" tab.
TEST_F(DebuggerPicture, ARightClickListsTheCallsUnderThePointerNearestFirst) {
    frames(1);
    ASSERT_EQ(lastText().find("Pause (F4)"), std::string::npos) << "the first tab is shown";

    // Inside the texture rectangle: the rectangle over the fill.
    const auto [l, t, r, b] = layout::gfx_texture_rect;
    click(windowPoint(float(l + r) / 2.0f, float(t + b) / 2.0f), SDL_BUTTON_RIGHT);
    // The fill (call 0 of the rectangles) lies under the texture rectangle (call 1), the fan
    // (the perspective projection's only call) over the fill.
    const std::string fill = "Framebuffers #0 - Rectangle #0 - Call #0";
    EXPECT_EQ(popupEntries(), (std::vector<std::string>{"Framebuffers #0 - Rectangle #0 - Call #1", fill})) << lastText();
    // Clicking beside the popup closes it.
    click(windowPoint(20.0f, 220.0f));
    EXPECT_TRUE(popupEntries().empty()) << lastText();

    // Inside the fan's lower triangle, left of and below the points checked (the popup opens there,
    // to the pointer's lower right): the fan, then the fill.
    click(windowPoint(fanCentre(frameNumber + 1) - 25.0f, 152.0f), SDL_BUTTON_RIGHT);
    const std::vector<std::string> entries = popupEntries();
    ASSERT_EQ(entries, (std::vector<std::string>{"Framebuffers #0 - Perspective #1 - Call #0", fill})) << lastText();
    Picture p;
    EXPECT_TRUE(shows([&](const Picture &s) { return s.fanShown(frameNumber) && s.fillEverywhere(); }, p))
        << "nothing is tinted before an entry is hovered: " << p.describe(frameNumber);

    // Hovering an entry tints its call in that frame's picture.
    ImVec2 fanEntry, fillEntry;
    ASSERT_TRUE(textAt(entries[0], fanEntry));
    ASSERT_TRUE(textAt(entries[1], fillEntry));
    const float half = lineMiddle();
    moveMouse({fanEntry.x + 4.0f, fanEntry.y + half});
    frames(1);
    EXPECT_TRUE(shows([&](const Picture &s) { return s.fanIs(frameNumber, Highlight) && s.fillEverywhere() && s.texturePoints() >= 12; }, p))
        << "the fan tinted: " << p.describe(frameNumber);
    moveMouse({fillEntry.x + 4.0f, fillEntry.y + half});
    frames(1);
    EXPECT_TRUE(shows([&](const Picture &s) { return s.fanShown(frameNumber) && test_support::near(s.at(4.0f, 4.0f), Highlight, 12); }, p))
        << "the fill tinted: " << p.describe(frameNumber);

    // Choosing the fan's entry brings the "Debugger" tab up with that call open.
    ASSERT_TRUE(textAt(entries[0], fanEntry));
    click({fanEntry.x + 4.0f, fanEntry.y + half});
    // The tab comes up in the next frame, scrolled to the call in the one after.
    frames(2);
    const std::string text = lastText();
    EXPECT_TRUE(popupEntries().empty()) << text;
    withInspector([] {
        const ImGuiTabBar *tabs = GImGui->TabBars.GetByKey(ImHashStr("##tabs", 0, ImHashStr("Game editor")));
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->SelectedTabId, InspectorHarness::tabId("Debugger"));
    });
    const std::string call = entries[0].substr(entries[0].rfind("Call #"));
    const size_t header = text.find("\n" + call + "\n");
    ASSERT_NE(header, std::string::npos) << text;
    EXPECT_NE(text.find("Triangle count: 3\n", header), std::string::npos) << "the fan's panel is open:\n" << text;
    EXPECT_TRUE(shows([&](const Picture &s) { return s.fanShown(frameNumber) && s.fillEverywhere(); }, p))
        << "no tint once the popup is closed: " << p.describe(frameNumber);
}

} // namespace
