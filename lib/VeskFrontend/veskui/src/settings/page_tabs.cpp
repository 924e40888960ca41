/*
 * Registers two tabs that have no configuration in the registry, each with its own page builder
 * and an empty can_close, where the controls tab writes the same controls.json that finalize
 * reads.
 */
#include "veskui/config/page_tabs.h"

#include "vesk/config_path.h"
#include "veskinput/controls_file.h"
#include "veskui/config/config_registry.h"
#include "veskui/config_page_controls.h"
#include "veskui/mod_menu.h"

namespace veskui::config {

void create_controls_tab(const std::string& name) {
    add_tab(
        name, "controls",
        [](ContextId context, Element* parent) { create_element<ConfigPageControls>(context, parent); }, {},
        // Written on every leave, changed or not; a failed write is not reported.
        [](TabCloseContext) { veskinput::save_controls_config(vesk::get_config_path() / "controls.json"); });
}

void create_mods_tab(const std::string& name) {
    add_tab(
        name, "mods", [](ContextId context, Element* parent) { create_element<ModMenu>(context, parent); }, {}, {});
    // Runs after the tab is registered, as part of creating it.
    refresh_mod_menu(false);
}

} // namespace veskui::config
