#pragma once
// Choosing an adapter and reading sample-count support, over the answers of the native queries.
#include "drenn/render_enums.h"

#include <cstdint>
#include <functional>
#include <string>

namespace drenn {

// Remote and software adapters are neither listed nor chosen.
inline bool d3d12AdapterUsable(uint32_t descFlags) { return (descFlags & 3) == 0; }

// Walks the usable candidates in enumeration order: one with more dedicated memory than the one
// taken so far replaces it (the first among equals stays), and one whose name is the preferred
// name is taken and ends the walk.
class D3D12AdapterChoice {
public:
    enum class Decision { SKIP, TAKE, TAKE_AND_STOP };

    explicit D3D12AdapterChoice(std::string preferredName) : preferredName(std::move(preferredName)) {}
    Decision offer(const std::string& name, uint64_t dedicatedVideoMemory);
    bool hasTaken() const { return taken; }

private:
    std::string preferredName;
    bool taken = false;
    uint64_t takenMemory = 0;
};

// query(sampleCount, qualityLevels) answers whether the native query succeeded; a count's bit is
// set when it did and reported at least one quality level.
RenderSampleCounts d3d12SampleCounts(const std::function<bool(uint32_t, uint32_t&)>& query);

} // namespace drenn
