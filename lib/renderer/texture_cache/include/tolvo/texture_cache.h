#pragma once

// Turns texture-memory loads into GPU textures; this form holds only the replacement map keys.

#include <cstdint>
#include <unordered_set>

namespace Tolvo {

class TextureCache {
public:
    // Whether any loaded texture-pack layer maps the hash.
    bool hasReplacement(uint64_t hash) const;
    // Records that a loaded pack replaces the texture with this hash.
    void addReplacement(uint64_t hash);

private:
    std::unordered_set<uint64_t> replacementHashes;
};

} // namespace Tolvo
