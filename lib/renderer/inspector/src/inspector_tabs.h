#pragma once

// The "Game editor" window's tabs, drawn inside the inspector frame.

#include "tolvo/inspector_window.h"

namespace Tolvo {

class Inspector;

// Raised by the controls of one frame; they decide what is published after it.
struct InspectorChanges {
    bool userChanged = false;
    bool resolutionChanged = false;
    bool emulatorChanged = false;
    bool enhancementChanged = false;
};

// The longest label beside a control in the tabs; the window keeps room for it.
inline constexpr const char *WidestControlLabel = "Extended GBI Aspect Ratio Mode";

void drawConfigurationTab(InspectorWindowContext &context, const Inspector &inspector, InspectorChanges &changes);
void drawTexturesTab(InspectorWindowContext &context);
void drawRenderTab(InspectorWindowContext &context, const Inspector &inspector);

} // namespace Tolvo
