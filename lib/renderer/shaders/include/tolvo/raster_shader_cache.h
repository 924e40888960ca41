#pragma once

// Raster shaders specialised per draw state. This form builds nothing: it keeps every
// description handed to it, in order, for the code that reads them.

#include "tolvo/shader_description.h"

#include <vector>

namespace Tolvo {

class RasterShaderCache {
public:
    void submit(const ShaderDescription &description) { submitted.push_back(description); }
    const std::vector<ShaderDescription> &submittedDescriptions() const { return submitted; }

private:
    std::vector<ShaderDescription> submitted;
};

} // namespace Tolvo
