#include "veskui/config/page_tabs.h"

#include "veskui/config/config_registry.h"

namespace veskui::config {

// The Controls tab does not show the controls page yet and the mod menu is not built: both tabs
// have no contents.
void create_controls_tab(const std::string& name) { add_tab(name, "controls", {}, {}, {}); }

void create_mods_tab(const std::string& name) { add_tab(name, "mods", {}, {}, {}); }

} // namespace veskui::config
