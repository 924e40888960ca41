#include "tolvo/texture_cache.h"

namespace Tolvo {

bool TextureCache::hasReplacement(uint64_t hash) const {
    return replacementHashes.count(hash) != 0;
}

void TextureCache::addReplacement(uint64_t hash) {
    replacementHashes.insert(hash);
}

} // namespace Tolvo
