/*
 * Runs the inspector's window code without a screen and turns what it draws back into text. The
 * constructor builds the inspector, sets up its Dear ImGui context and points the window context
 * at the harness's own members; each frame then draws through these and keeps the text with its
 * positions. The input helpers reach a control by a hashed id or by its place in the kept text, so
 * a label must be in the last frame read before the mouse can be sent to it.
 */
#include "inspector_harness.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tolvo_test {

InspectorHarness::InspectorHarness(int32_t graphicsAPI) : InspectorHarness(graphicsAPI, ImVec2(1600, 2600), true) {}

InspectorHarness::InspectorHarness(ImVec2 displaySize) : InspectorHarness(1, displaySize, false) {}

InspectorHarness::InspectorHarness(int32_t graphicsAPI, ImVec2 displaySize, bool placesWindow) : placesWindow(placesWindow) {
    // Comes first, because the ImGui calls below need a current context.
    presentQueue.inspector = std::make_unique<Tolvo::Inspector>(nullptr, nullptr, graphicsAPI, nullptr);
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = displaySize;
    io.DeltaTime = 1.0f / 60.0f;

    // Dear ImGui copies the hook, so a local will do. It runs at the end of NewFrame, before the
    // window code begins its windows.
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = afterNewFrame;
    hook.UserData = this;
    ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);

    // A VI showing a 320-pixel-wide image, for picking.
    vi.status = 0x3202;
    vi.width = 320;
    // The span 748 - 108 = 640 times the scale 0x200 / 0x400, one half, gives the 320 of width.
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 517u;
    vi.x_scale = 0x200;
    vi.y_scale = 0x400;

    context.presentQueue = &presentQueue;
    context.userConfig = &userConfig;
    context.emulatorConfig = &emulatorConfig;
    context.enhancementConfig = &enhancementConfig;
    context.sharedState = &sharedState;
    context.device = &cache.device;
    context.swapChain = &swapChain;
    context.shaderLibrary = &cache.shaderLibrary;
    context.textureCache = &cache.cache;
    context.workloadQueue = &workloadQueue;
    context.textureDumpFolder = &dumpFolder;
    context.dumpedTextureHashes = &dumpedHashes;
    context.saveConfigurationRequested = &saveRequested;
    context.inspectorOpened = &inspectorOpened;
    context.debuggerCamera = &debugger.camera;
    context.vi = &vi;
    // The first frame lets the window come into being; the hook can place it from the next one on.
    frame();
}

InspectorHarness::~InspectorHarness() { presentQueue.inspector.reset(); }

void InspectorHarness::afterNewFrame(ImGuiContext *, ImGuiContextHook *hook) {
    // Placed once it exists, so that its own first-use placement does not override this one.
    if (!static_cast<InspectorHarness *>(hook->UserData)->placesWindow || ImGui::FindWindowByName("Game editor") == nullptr) return;
    ImGui::SetWindowPos("Game editor", ImVec2(0, 0));
    ImGui::SetWindowSize("Game editor", ImVec2(WindowWidth, WindowHeight));
}

// Finds glyph quads by their texture coordinates, which Dear ImGui copies unchanged from the font,
// so exact float comparison works. Null draw data gives empty text.
DrawnText drawnText(const ImDrawData *data) {
    const ImFont *font = ImGui::GetFont();
    std::map<std::pair<float, float>, const ImFontGlyph *> glyphs;
    for (const ImFontGlyph &glyph : font->Glyphs) {
        if (glyph.Visible) glyphs[{glyph.U0, glyph.V0}] = &glyph;
    }
    const float spaceAdvance = font->FindGlyph(' ')->AdvanceX;
    DrawnText drawn;
    std::string &text = drawn.text;
    // Text and positions grow together, so an index found in the text is also valid in positions.
    auto put = [&](char c, size_t count, ImVec2 position) {
        text.append(count, c);
        drawn.positions.insert(drawn.positions.end(), count, position);
    };
    for (int l = 0; data != nullptr && l < data->CmdListsCount; l++) {
        const ImVector<ImDrawVert> &vertices = data->CmdLists[l]->VtxBuffer;
        // No glyph is this high up, so the first one in a list also starts a line, after the
        // newline put below.
        float lineY = -1e9f, nextX = 0.0f;
        put('\n', 1, ImVec2());
        for (int i = 0; i + 3 < vertices.Size;) {
            const ImDrawVert &topLeft = vertices[i], &bottomRight = vertices[i + 2];
            auto found = glyphs.find({topLeft.uv.x, topLeft.uv.y});
            // Other shapes have varying vertex counts, so the search moves on by one vertex until
            // a whole glyph quad matches.
            if (found == glyphs.end() || bottomRight.uv.x != found->second->U1 || bottomRight.uv.y != found->second->V1) {
                i++;
                continue;
            }
            const ImFontGlyph &glyph = *found->second;
            const float penX = topLeft.pos.x - glyph.X0, penY = topLeft.pos.y - glyph.Y0;
            if (std::fabs(penY - lineY) > 0.5f || penX < nextX - 0.5f) {
                put('\n', 1, ImVec2());
            } else if (penX > nextX + 0.5f) {
                // With an advance of 7, a gap of 14 gives two spaces, and a gap of 2 rounds to
                // zero but still gives one.
                put(' ', size_t(std::max(1L, std::lround((penX - nextX) / spaceAdvance))), ImVec2(nextX, penY));
            }
            put(char(glyph.Codepoint), 1, ImVec2(penX, penY));
            lineY = penY;
            nextX = penX + glyph.AdvanceX;
            i += 4;
        }
    }
    return drawn;
}

std::string InspectorHarness::frame() {
    Tolvo::renderInspectorFrame(context);
    // Without an inspector there is no draw data to read, and lastFrame keeps the earlier frame.
    if (presentQueue.inspector == nullptr) return {};
    lastFrame = drawnText(ImGui::GetDrawData());
    return lastFrame.text;
}

// Dear ImGui seeds each id with its parent's, so the names here must match those the window code
// uses.
ImGuiID InspectorHarness::tabId(const char *tab) {
    const ImGuiID window = ImHashStr("Game editor");
    const ImGuiID tabBar = ImHashStr("##tabs", 0, window);
    return ImHashStr(tab, 0, tabBar);
}

ImGuiID InspectorHarness::controlId(const char *tab, const char *label) { return ImHashStr(label, 0, tabId(tab)); }

void InspectorHarness::selectTab(const char *tab) {
    activate(tabId(tab));
    frame();
    frame();
}

std::string InspectorHarness::activate(ImGuiID id) {
    ImGui::ActivateItemByID(id);
    return frame();
}

// Returns an empty string when the combo's list did not open.
std::string InspectorHarness::choose(const char *tab, const char *combo, int position) {
    activate(controlId(tab, combo));
    frame();
    ImGuiWindow *popup = ImGui::FindWindowByName("##Combo_00");
    if (popup == nullptr || !popup->Active) return "";
    const ImGuiStyle &style = ImGui::GetStyle();
    const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
    // Aims at the middle of the item's line: with a 13-pixel font and 4 pixels of spacing,
    // position 2 lies 2 * 17 + 6.5 = 40.5 below the list's start.
    const ImVec2 item(popup->DC.CursorStartPos.x + 10.0f,
                      popup->DC.CursorStartPos.y + float(position) * line + ImGui::GetFontSize() / 2.0f);
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(item.x, item.y);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    std::string text = frame();
    // Right of the window, so that later frames have nothing hovered.
    io.AddMousePosEvent(WindowWidth + 100.0f, 10.0f);
    frame();
    return text;
}

bool InspectorHarness::clickBeside(const std::string &label, float offset) {
    const size_t found = lastFrame.text.find(label);
    if (found == std::string::npos) return false;
    const ImVec2 position = lastFrame.positions[found];
    click(ImVec2(position.x + offset, position.y + ImGui::GetFontSize() / 2.0f));
    return true;
}

bool InspectorHarness::hoverBeside(const std::string &label, float offset) {
    const size_t found = lastFrame.text.find(label);
    if (found == std::string::npos) return false;
    const ImVec2 position = lastFrame.positions[found];
    ImGui::GetIO().AddMousePosEvent(position.x + offset, position.y + ImGui::GetFontSize() / 2.0f);
    frame();
    return true;
}

// Move, press and release each get a frame, so the item is hovered before it is pressed and held
// before it is let go.
void InspectorHarness::click(ImVec2 position, ImGuiMouseButton button) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(position.x, position.y);
    frame();
    io.AddMouseButtonEvent(button, true);
    frame();
    io.AddMouseButtonEvent(button, false);
    frame();
}

} // namespace tolvo_test
