#pragma once
// The settings window: one tabbed modal in a context of its own, built at UI start-up from the
// registered tabs, with a quit icon and a close icon in its header. Its functions run on the
// UI's frame thread; each throws std::runtime_error when called out of order.
#include "veskui/ui_context.h"

#include <string>

namespace veskui {
class TabbedModal;
}

namespace veskui::config {

// After finalize, once.
void init_modal();
void open();
// Selects the tab with that id (an unknown id changes nothing); does not open the window.
void open_tab(const std::string& id);
TabbedModal& get_modal();
ContextId get_modal_context();
// False before init_modal.
bool is_modal_initialized();
// Before the program quits: while the window is shown, its tab is written as leaving it would
// write it (a tab that asks for confirmation keeps its unapplied changes unwritten). Any thread.
void save_shown_tab();
// Forgets the window once its context is destroyed; init_modal may then build it again.
void forget_modal();

} // namespace veskui::config
