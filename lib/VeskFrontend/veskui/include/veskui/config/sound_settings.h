#pragma once
// The Sound tab: the main volume, read by the audio output from any thread.
#include <string>

namespace vesk::config {
class Config;
}

namespace veskui::config {

vesk::config::Config& create_sound_tab(const std::string& name);
// 0 to 100; throws std::runtime_error before create_sound_tab.
double get_main_volume();

} // namespace veskui::config
