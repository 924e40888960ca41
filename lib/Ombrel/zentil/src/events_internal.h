#pragma once
#include <mutex>

namespace zentil {

// Guards the event registry and the video-interface contexts.
std::mutex& events_mutex();

} // namespace zentil
