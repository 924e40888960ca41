#pragma once
#include <mutex>

namespace veskinput {

// Guards the profile store, the per-player profile table, the known controllers and the
// player lists. Recursive: profile and player operations call each other. Never taken while
// the input mutex or the motion mutex is held.
std::recursive_mutex& input_config_mutex();

} // namespace veskinput
