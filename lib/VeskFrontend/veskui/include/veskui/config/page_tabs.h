#pragma once
// The settings tabs that show pages of their own rather than a configuration's options.
#include <string>

namespace veskui::config {

void create_controls_tab(const std::string& name);
void create_mods_tab(const std::string& name);

} // namespace veskui::config
