// Raster shaders built on lavapipe from the embedded templates, specialised on the CPU, with the
// validation layer watching.

#include "raster_fixture.h"

#include "tolvo/shader_compiler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace raster_test;
using Tolvo::SpirvSpecializer;

using RasterShaderBuild = RasterTest;

TEST_F(RasterShaderBuild, SpecialisedPipelinesForDrawStates) {
    const ShaderDescription descriptions[] = {
        {0, 0, 0, 0, 0},
        {1, 1, 0x30, 0, 0x4},                  // depth test and update, culling
        {2, 0, 0x100 | 0xC10, 3u << 20, 0x10}, // fill, coverage wrap, decal
        {0, 0, 0x30, 2u << 20, 0x2},           // copy: depth ignored, depth clip off
        {0, 0, 0, 0, 0x8},                     // the smooth colour stands for the flat one
    };
    for (uint32_t samples : {1, 4}) {
        for (const ShaderDescription &description : descriptions) {
            RasterShader shader(device.get(), description, layout, RenderShaderFormat::SPIRV,
                                RasterShader::makeMultisampling(samples, true), nullptr, templates);
            EXPECT_NE(shader.getPipeline(), nullptr);
            EXPECT_EQ(shader.getDescription(), description);
        }
    }
}

TEST_F(RasterShaderBuild, FailedSpecialisationBuildsNothing) {
    // Only the slots of the flat-colour templates are filled.
    SpirvSpecializer partial[RasterShader::TemplateSlotCount];
    for (uint32_t slot : {1, 8}) {
        const Tolvo::ShaderProgram &program = Tolvo::embeddedRasterPrograms().templates[slot][0];
        ASSERT_TRUE(partial[slot].parse(program.spirv, program.spirvSize));
    }
    testing::internal::CaptureStderr();
    EXPECT_THROW(RasterShader(device.get(), {0, 0, 0, 0, 0x8}, layout, RenderShaderFormat::SPIRV,
                              RasterShader::makeMultisampling(1, true), nullptr, partial),
                 std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SPIR-V specializer has no parsed module.\n");
}

TEST_F(RasterShaderBuild, DxilWithoutCompilerBuildsNothing) {
    testing::internal::CaptureStderr();
    Tolvo::ShaderCompiler compiler;
    EXPECT_THROW(RasterShader(device.get(), {}, layout, RenderShaderFormat::DXIL,
                              RasterShader::makeMultisampling(1, true), &compiler, templates),
                 std::runtime_error);
    testing::internal::GetCapturedStderr();
}

} // namespace
