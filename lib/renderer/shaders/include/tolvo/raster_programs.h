#pragma once

// The embedded raster programs: the templates the raster shader cache parses into its slots and
// the programs of the uber shader, in both forms (with and without descriptor indexing).

#include "tolvo/raster_shader_cache.h"

namespace Tolvo {

const RasterPrograms &embeddedRasterPrograms();

} // namespace Tolvo
