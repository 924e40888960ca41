#pragma once
// The test stand-ins for the raster templates and the uber shader's programs, in the interfaces
// of the real ones.

#include "tolvo/raster_shader_cache.h"
#include "tolvo_raster_shader_cache_tests_shaders.h"

namespace tolvo_test {

inline Tolvo::ShaderProgram spirvProgram(const uint32_t *words, size_t size) {
    return {.spirv = words, .spirvSize = size};
}

// One program per kind serves both forms, every sample count and the three post-blend passes.
inline Tolvo::UberShaderPrograms testUberPrograms() {
    using namespace tolvo_test_shaders;
    const Tolvo::ShaderProgram vs = spirvProgram(UberTestVS, UberTestVSSize);
    const Tolvo::ShaderProgram ps = spirvProgram(UberTestPS, UberTestPSSize);
    const Tolvo::ShaderProgram postBlend = spirvProgram(PostBlendTestPS, PostBlendTestPSSize);
    return {.vertex = {vs, vs},
            .pixel = {ps, ps},
            .pixelMultisampled = {ps, ps},
            .postBlendAdd = postBlend,
            .postBlendSub = postBlend,
            .postBlendSubNegative = postBlend};
}

// The test templates in vertex slot 1 and pixel slots 8 and 9 (flat colour), and with everySlot
// also in slots 0, 2 and 3.
inline Tolvo::RasterPrograms testRasterPrograms(bool everySlot) {
    using namespace tolvo_test_shaders;
    Tolvo::RasterPrograms programs;
    programs.uber = testUberPrograms();
    const Tolvo::ShaderProgram vertexTemplate = spirvProgram(RasterTemplateVS, RasterTemplateVSSize);
    const Tolvo::ShaderProgram pixelTemplate = spirvProgram(RasterTemplatePS, RasterTemplatePSSize);
    for (int form : {0, 1}) {
        programs.templates[1][form] = vertexTemplate;
        programs.templates[8][form] = pixelTemplate;
        programs.templates[9][form] = pixelTemplate;
        if (everySlot) {
            programs.templates[0][form] = vertexTemplate;
            programs.templates[2][form] = pixelTemplate;
            programs.templates[3][form] = pixelTemplate;
        }
    }
    return programs;
}

} // namespace tolvo_test
