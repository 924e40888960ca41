#pragma once

// Every fixed pipeline of the renderer (the compute and full-screen pipelines not generated per
// draw state), their layouts and the sampler sets. Built once after the device exists; the
// multisampled half is built again for each new multisampling, while no thread records work.

#include <memory>

#include "drenn/drenn.h"
#include "tolvo/sampler_set.h"

namespace Tolvo {

struct ShaderLibrary {
    struct Shader {
        std::unique_ptr<drenn::RenderPipeline> pipeline;
        // The layout the pipeline was made with; bound together with it.
        std::unique_ptr<drenn::RenderPipelineLayout> pipelineLayout;
    };

    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;
    bool usesHDR = false;
    // Read by the render targets: resolve with the device's operation rather than a shader pass.
    bool usesHardwareResolve = false;

    Shader bicubicScaling;
    Shader boxFilter;
    Shader compose;
    // Its layout is the raster layout.
    Shader visualization;
    Shader outputCountClear;
    Shader fbChangesDrawColor;
    Shader fbChangesDrawDepth;
    Shader fbChangesCompare;
    Shader fbChangesNew;
    Shader fbReinterpret;
    Shader fbWriteColor;
    Shader fbWriteDepth;
    Shader fbWriteDepthMS;
    Shader textureFilter;
    Shader histogramAverage;
    Shader histogramClear;
    Shader histogramSet;
    Shader idle;
    Shader luminanceHistogram;
    Shader postProcess;
    Shader rspModify;
    Shader rspProcess;
    Shader rspSmoothNormal;
    Shader rspVertexTestZ;
    Shader rspVertexTestZMS;
    Shader rspWorld;
    Shader rtCopyColorToDepth;
    Shader rtCopyDepthToColor;
    Shader rtCopyColorToDepthMS;
    Shader rtCopyDepthToColorMS;
    Shader textureDecode;
    // The console's tile copies.
    Shader textureCopy;
    Shader textureCopyMS;
    Shader videoInterfaceLinear;
    Shader videoInterfaceNearest;
    Shader videoInterfacePixelScaling;
    // The same three for a VI without gamma correction.
    Shader videoInterfaceLinearNoGamma;
    Shader videoInterfaceNearestNoGamma;
    Shader videoInterfacePixelScalingNoGamma;

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    ShaderLibrary(const ShaderLibrary &) = delete;
    ShaderLibrary &operator=(const ShaderLibrary &) = delete;

    // The samplers and every entry that does not depend on multisampling.
    void setupCommonShaders(drenn::RenderInterface *renderInterface, drenn::RenderDevice *device);
    // The entries that render into or read multisampled targets. With a sample count other than 2,
    // 4 or 8 the three multisampled-input entries keep what they held.
    void setupMultisampledShaders(drenn::RenderInterface *renderInterface, drenn::RenderDevice *device,
                                  const drenn::RenderMultisampling &multisampling);
    // Fills the set with the nine wrap/mirror/clamp combinations (U outer) and borderBorder (never
    // anisotropic).
    static void createSamplers(drenn::RenderDevice *device, SamplerSet &set, drenn::RenderFilter filter,
                               bool anisotropy);

    // Set 0 the raster main set, sets 1 and 2 the raster texture sets, set 3 the raster parameters.
    const drenn::RenderPipelineLayout *rasterLayout() const { return visualization.pipelineLayout.get(); }
};

} // namespace Tolvo
