/*
 * Draws the inspector tab that edits the user, emulator and enhancement settings in place and
 * reports edits through flags in the shared changes object. Each section binds a reference to its
 * flag and ORs the result of every reporting control into it, so a flag stays set once one control
 * has changed. Settings that affect the output size raise a second flag as well. The flags are set
 * here but not cleared, so the caller has to reset them between uses.
 */
#include "inspector_tabs.h"

#include "tolvo/configuration.h"
#include "tolvo/inspector.h"
#include "tolvo/render_target.h"
#include "tolvo/shader_library.h"

#include <imgui.h>

namespace Tolvo {

namespace {

using Config = UserConfiguration;

constexpr const char *RestartNote = "You must restart the application for this change to be applied.";
constexpr const char *AntialiasingNames[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};

// The user configuration's colour format the first time the tab was drawn in this process; 3
// until then.
int32_t firstColorFormat = 3;

// The enum's numeric values must equal the positions in the item list, because the index is cast
// both ways. The value is written back after a selection and otherwise left untouched. The item
// count comes from the braced list at the call.
template <typename Enum, size_t N> bool enumCombo(const char *label, Enum &value, const char *const (&items)[N]) {
    int index = int(value);
    if (!ImGui::Combo(label, &index, items, int(N))) return false;
    value = Enum(index);
    return true;
}

void sectionHeader(const char *text) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::TextUnformatted(text);
    ImGui::Separator();
}

// A heading with its controls indented under it.
template <typename Controls> void group(const char *heading, Controls &&controls) {
    ImGui::TextUnformatted(heading);
    ImGui::Indent();
    controls();
    ImGui::Unindent();
}

// A step of zero makes ImGui leave out the plus and minus buttons, so the number can just be
// typed.
bool doubleInput(const char *label, double &value) { return ImGui::InputDouble(label, &value, 0.0, 0.0, "%.6f"); }
// The buttons step by 1, or by 100 while Ctrl is held.
bool intInput(const char *label, int32_t &value) { return ImGui::InputInt(label, &value, 1, 100); }

// Built by hand instead of through enumCombo because modes the device cannot render are left out,
// so a row's position in the list may differ from its enum value.
void antialiasingCombo(InspectorWindowContext &context, Config &config, InspectorChanges &changes) {
    const drenn::RenderDevice &device = *context.device;
    ImGui::BeginDisabled(!device.getCapabilities().sampleLocations);
    const int current = int(config.antialiasing);
    // A stored value outside the four names shows an empty preview instead of reading past the
    // array.
    const char *preview = current >= 0 && current < 4 ? AntialiasingNames[current] : "";
    if (ImGui::BeginCombo("Antialiasing", preview)) {
        // The colour buffer format depends on HDR use, so the supported sample counts do too.
        // Without a shader library the non-HDR format is assumed.
        const bool usesHDR = context.shaderLibrary != nullptr && context.shaderLibrary->usesHDR;
        // A mode needs its sample count in both the colour and the depth format, hence the
        // intersection. If colour supports 2, 4 and 8 samples but depth just 2 and 4, MSAA 8X is
        // not listed.
        const drenn::RenderSampleCounts supported = device.getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR)) &
                                                    device.getSampleCountsSupported(RenderTarget::depthBufferFormat());
        for (int i = 0; i < 4; i++) {
            if ((supported & Config::sampleCountForAntialiasing(Config::Antialiasing(i))) == 0) continue;
            const bool selected = i == current;
            if (ImGui::Selectable(AntialiasingNames[i], selected)) {
                config.antialiasing = Config::Antialiasing(i);
                changes.userChanged = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    // Sits outside the combo's if block because it has to match BeginDisabled whether or not the
    // list is open.
    ImGui::EndDisabled();
}

void userSection(InspectorWindowContext &context, const Inspector &inspector, InspectorChanges &changes) {
    Config &config = *context.userConfig;
    bool &user = changes.userChanged;
    bool &resolution = changes.resolutionChanged;
    sectionHeader("User Configuration (persistent)");

    // The compound OR evaluates its right side even when the flag is already true, so the control
    // is still drawn. Writing this as a short-circuiting || would make later controls vanish in
    // the frame of an edit.
    user |= enumCombo("Graphics API", config.graphicsAPI, {"D3D12", "Vulkan", "Metal", "Automatic"});
    // Support is tested first, so the API is resolved and compared with the running one just for a
    // supported choice. Comparing the resolved API means that picking Automatic shows no restart
    // note when it resolves to what is already running.
    if (!Config::isGraphicsAPISupported(config.graphicsAPI)) {
        ImGui::TextUnformatted("This API is not available on this platform!");
    } else if (int32_t(resolveGraphicsAPI(config.graphicsAPI)) != inspector.graphicsAPI) {
        ImGui::TextUnformatted(RestartNote);
    }

    if (enumCombo("Resolution Mode", config.resolution, {"Original", "Window Integer Scale", "Manual"})) {
        user = resolution = true;
    }
    // Here the short circuit is wanted: the multiplier field is drawn in Manual mode and skipped
    // in the others.
    if (config.resolution == Config::Resolution::Manual && doubleInput("Resolution Multiplier", config.resolutionMultiplier)) {
        user = resolution = true;
    }
    user |= intInput("Downsample Multiplier", config.downsampleMultiplier);
    antialiasingCombo(context, config, changes);
    user |= enumCombo("Filtering", config.filtering, {"Nearest", "Linear", "Pixel Scaling"});
    if (enumCombo("Aspect Ratio Mode", config.aspectRatio, {"Original", "Expand", "Manual"})) {
        user = resolution = true;
    }
    if (config.aspectRatio == Config::AspectRatio::Manual && doubleInput("Aspect Ratio", config.aspectTarget)) {
        user = resolution = true;
    }
    // The extended aspect ratio raises the user flag alone, unlike the main aspect ratio above,
    // which also reports a resolution change.
    user |= enumCombo(WidestControlLabel, config.extAspectRatio, {"Original", "Expand", "Manual"});
    if (config.extAspectRatio == Config::AspectRatio::Manual) {
        user |= doubleInput("Extended GBI Aspect Ratio", config.extAspectTarget);
    }
    user |= enumCombo("Upscale 2D Mode", config.upscale2D, {"Original", "Scaled Only", "All"});
    user |= enumCombo("Refresh Rate Mode", config.refreshRate, {"Original", "Display", "Manual"});
    if (config.refreshRate == Config::RefreshRate::Manual) {
        user |= intInput("Refresh Rate Target", config.refreshRateTarget);
    }

    // Captured before the combo is drawn, so that an edit made in the very first frame is still
    // compared with the earlier format. The value 3 can mark "not captured" because the three
    // listed formats use 0 to 2. Choosing the first format again removes the note.
    if (firstColorFormat == 3) firstColorFormat = int32_t(config.internalColorFormat);
    user |= enumCombo("Color Format", config.internalColorFormat, {"Standard", "High", "Automatic"});
    if (int32_t(config.internalColorFormat) != firstColorFormat) {
        ImGui::TextUnformatted(RestartNote);
    }
    // Besides raising the flag, an edit goes straight to the shader library when there is one.
    // Automatic counts as in use here, since everything except Disabled turns it on.
    if (enumCombo("Hardware Resolve", config.hardwareResolve, {"Disabled", "Enabled", "Automatic"})) {
        user = true;
        if (context.shaderLibrary != nullptr) {
            context.shaderLibrary->usesHardwareResolve = config.hardwareResolve != Config::HardwareResolve::Disabled;
        }
    }
    user |= ImGui::Checkbox("Three-Point Filtering", &config.threePointFiltering);
    user |= ImGui::Checkbox("High Performance State", &config.idleWorkActive);
}

void emulatorSection(EmulatorConfiguration &config, InspectorChanges &changes) {
    // The lambdas below capture this reference, and group runs them before it returns, so no
    // capture outlives the call.
    bool &changed = changes.emulatorChanged;
    sectionHeader("Emulator Configuration (not persistent)");
    group("Dither", [&] {
        changed |= ImGui::Checkbox("Post Blend Noise", &config.dither.postBlendNoise);
        changed |= ImGui::Checkbox("Post Blend Noise Negative", &config.dither.postBlendNoiseNegative);
    });
    group("Framebuffer", [&] {
        changed |= ImGui::Checkbox("Render to RAM", &config.framebuffer.renderToRAM);
        changed |= ImGui::Checkbox("Copy with GPU", &config.framebuffer.copyWithGPU);
    });
}

// Four of the switches are read in place by the graphics thread and raise no flag.
void enhancementSection(EnhancementConfiguration &config, InspectorChanges &changes) {
    bool &changed = changes.enhancementChanged;
    sectionHeader("Enhancement Configuration (not persistent)");
    group("Framebuffer", [&] { ImGui::Checkbox("Reinterpretation Fix ULS", &config.reinterpretationFixULS); });
    group("Presentation", [&] {
        // ImGui hides the part of a label after the double hash but uses it for the control's
        // identity, which keeps this "Mode" distinct from others in the window.
        changed |= enumCombo("Mode##Presentation", config.presentation.mode, {"Console", "Skip Buffering", "Present Early"});
        changed |= ImGui::Checkbox("Remove Black Borders", &config.removeBlackBorders);
    });
    group("Rect", [&] { changed |= ImGui::Checkbox("Fix LR with Scissor", &config.rect.fixLRWithScissor); });
    group("F3DEX", [&] { ImGui::Checkbox("Force Branch", &config.forceBranch); });
    group("S2DEX", [&] {
        ImGui::Checkbox("Fix Bilerp Mismatch", &config.fixBilerpMismatch);
        ImGui::Checkbox("Framebuffer Fast Path", &config.framebufferFastPath);
    });
    group("Textures", [&] { changed |= ImGui::Checkbox("Scale LOD", &config.scaleLOD); });
}

} // namespace

// The three configuration pointers in the context are dereferenced unchecked and must be set. The
// shader library may be null, and the device must be present.
void drawConfigurationTab(InspectorWindowContext &context, const Inspector &inspector, InspectorChanges &changes) {
    userSection(context, inspector, changes);
    emulatorSection(*context.emulatorConfig, changes);
    enhancementSection(*context.enhancementConfig, changes);
}

} // namespace Tolvo
