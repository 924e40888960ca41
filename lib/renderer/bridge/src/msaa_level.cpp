/*
 * Holds the MSAA level limit in one atomic, 0 until the renderer's setup stores it.
 */
#include "veskui/renderer/msaa_level.h"

#include <atomic>

namespace veskui::renderer {

namespace {

std::atomic<int> msaa_level{0};

} // namespace

int max_msaa_level() { return msaa_level.load(); }

void set_max_msaa_level(int level) { msaa_level.store(level); }

} // namespace veskui::renderer
