#pragma once

// The loaded texture packs as the texture cache looks them up: per pack (by its position in the
// list loaded, later packs taking precedence) the hash version its database declares and its
// table of replacement files by texture hash. Guarded by the cache's texture-map lock.

#include "tolvo/replacement_database.h"

#include <cstdint>
#include <vector>

namespace Tolvo {

struct ReplacementMap {
    // The distinct hash versions of the loaded packs, ascending.
    std::vector<uint32_t> hashVersions;
    // Per pack: its replacement files by the hash its database wrote.
    std::vector<ReplacementResolvedPathMap> resolvedPaths;
    // Per pack: its database's hash version, 0 when it has none.
    std::vector<uint32_t> packHashVersions;
};

} // namespace Tolvo
