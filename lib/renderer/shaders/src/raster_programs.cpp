/*
 * Collects the embedded shader binaries into one table, which is built on the first call and then
 * shared by reference. Entries hold only pointers and sizes, so no shader data is copied. The
 * first template index must match the slots RasterShader computes, and the second is the form: 0
 * for tile textures, 1 for descriptor indexing.
 */
#include "tolvo/raster_programs.h"

#include "tolvo_shaders_shaders.h"

namespace Tolvo {

namespace {

#define PROGRAM(name) ShaderProgram{Programs::name, Programs::name##Size, Programs::name##DXIL, Programs::name##DXILSize}

RasterPrograms build() {
    RasterPrograms programs;
    // The vertex templates and the post-blend passes read no texture set: one form serves both.
    for (int form : {0, 1}) {
        programs.templates[0][form] = PROGRAM(rasterSmoothVS);
        programs.templates[1][form] = PROGRAM(rasterFlatVS);
        programs.uber.vertex[form] = PROGRAM(uberVS);
    }
    // Slots 4 to 7 stay unfilled; pixelTemplateSlot yields only 2, 3, 8 and 9.
    programs.templates[2][0] = PROGRAM(rasterSmoothPS);
    programs.templates[2][1] = PROGRAM(rasterSmoothIndexingPS);
    programs.templates[3][0] = PROGRAM(rasterSmoothMSPS);
    programs.templates[3][1] = PROGRAM(rasterSmoothIndexingMSPS);
    programs.templates[8][0] = PROGRAM(rasterFlatPS);
    programs.templates[8][1] = PROGRAM(rasterFlatIndexingPS);
    programs.templates[9][0] = PROGRAM(rasterFlatMSPS);
    programs.templates[9][1] = PROGRAM(rasterFlatIndexingMSPS);
    programs.uber.pixel[0] = PROGRAM(uberPS);
    programs.uber.pixel[1] = PROGRAM(uberIndexingPS);
    programs.uber.pixelMultisampled[0] = PROGRAM(uberMSPS);
    programs.uber.pixelMultisampled[1] = PROGRAM(uberIndexingMSPS);
    programs.uber.postBlendAdd = PROGRAM(postBlendAddPS);
    programs.uber.postBlendSub = PROGRAM(postBlendSubPS);
    programs.uber.postBlendSubNegative = PROGRAM(postBlendSubNegativePS);
    return programs;
}

#undef PROGRAM

} // namespace

const RasterPrograms &embeddedRasterPrograms() {
    // A local static is initialised once, even when several threads arrive first together.
    static const RasterPrograms programs = build();
    return programs;
}

} // namespace Tolvo
