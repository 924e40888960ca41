#pragma once
// Internal to the back ends: per-thread scratch arrays for native call arguments.
#include <vector>

namespace drenn {

// A per-thread scratch vector that keeps its capacity between calls; Tag keeps uses apart.
template <typename T, typename Tag>
std::vector<T>& threadScratch() {
    thread_local std::vector<T> scratch;
    scratch.clear();
    return scratch;
}

} // namespace drenn
