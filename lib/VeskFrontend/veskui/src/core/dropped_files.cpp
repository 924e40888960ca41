#include "veskui/dropped_files.h"

#include <cstdio>

namespace veskui {

// Mod installation is not available yet: the drop is reported and left alone.
void drop_files(const std::vector<std::filesystem::path>& paths) {
    std::printf("[WARN] %zu dropped file(s) not installed: mod installation is not available\n", paths.size());
}

} // namespace veskui
