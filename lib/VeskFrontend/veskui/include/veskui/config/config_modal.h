#pragma once
// The settings window: a context of its own, built at UI start-up and shown over the current
// screen by open. Its panel's element id is "window", which carries "mouse-active" in mouse mode.
#include "veskui/ui_context.h"

namespace veskui::config {

void init_modal();
// Shows the settings window unless it is shown.
void open();
// Null before init_modal.
ContextId get_modal_context();

} // namespace veskui::config
