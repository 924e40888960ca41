#pragma once

// Every fixed pipeline of the renderer (the compute and full-screen pipelines not generated per
// draw state), their layouts and the sampler sets.

#include <memory>

#include "drenn/drenn.h"
#include "tolvo/sampler_set.h"

namespace Tolvo {

struct ShaderLibrary {
    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;

    // Fills the set with the nine wrap/mirror/clamp combinations (U outer) and borderBorder.
    static void createSamplers(drenn::RenderDevice *device, SamplerSet &set, drenn::RenderFilter filter,
                               bool anisotropy);
};

} // namespace Tolvo
