/*
 * Hashes the object's raw bytes, so any padding has to be set consistently too.
 */
#include "tolvo/shader_description.h"

#include <xxhash.h>

namespace Tolvo {

uint64_t ShaderDescription::hash() const { return XXH3_64bits_withSeed(this, sizeof(ShaderDescription), 0); }

} // namespace Tolvo
