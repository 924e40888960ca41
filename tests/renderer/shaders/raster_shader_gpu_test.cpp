// Raster shaders built on lavapipe from templates in the raster templates' interface, specialised
// on the CPU, with the validation layer watching.

#include "tolvo/raster_shader.h"
#include "tolvo/shader_compiler.h"
#include "tolvo/spirv_specializer.h"
#include "tolvo_raster_shader_gpu_tests_shaders.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Tolvo::RasterShader;
using Tolvo::ShaderDescription;
using Tolvo::SpirvSpecializer;

class RasterShaderBuild : public drenn_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        layout = device->createPipelineLayout({.allowInputLayout = true});
        ASSERT_TRUE(templates[1].parse(tolvo_test_shaders::RasterTemplateVS, tolvo_test_shaders::RasterTemplateVSSize));
        ASSERT_TRUE(templates[8].parse(tolvo_test_shaders::RasterTemplatePS, tolvo_test_shaders::RasterTemplatePSSize));
    }

    void TearDown() override {
        layout.reset();
        VulkanDeviceTest::TearDown();
    }

    std::unique_ptr<drenn::RenderPipelineLayout> layout;
    SpirvSpecializer templates[RasterShader::TemplateSlotCount];
};

TEST_F(RasterShaderBuild, SpecialisedPipelinesForDrawStates) {
    const ShaderDescription descriptions[] = {
        {0, 0, 0, 0, 0},
        {1, 1, 0x30, 0, 0x4},            // depth test and update, culling
        {2, 0, 0x100 | 0xC10, 3u << 20, 0x10}, // fill, coverage wrap, decal
        {0, 0, 0x30, 2u << 20, 0x2},     // copy: depth ignored, depth clip off
    };
    for (const ShaderDescription &description : descriptions) {
        RasterShader shader(device.get(), description, layout.get(), drenn::RenderShaderFormat::SPIRV,
                            RasterShader::makeMultisampling(1, true), nullptr, templates);
        EXPECT_NE(shader.getPipeline(), nullptr);
        EXPECT_EQ(shader.getDescription(), description);
    }
}

TEST_F(RasterShaderBuild, FailedSpecialisationBuildsNothing) {
    // Flat colour taken from the smooth one: slots 0 and 2, which hold no template here.
    testing::internal::CaptureStderr();
    EXPECT_THROW(RasterShader(device.get(), {0, 0, 0, 0, 0x8}, layout.get(), drenn::RenderShaderFormat::SPIRV,
                              RasterShader::makeMultisampling(1, true), nullptr, templates),
                 std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SPIR-V specializer has no parsed module.\n");
}

TEST_F(RasterShaderBuild, DxilWithoutCompilerBuildsNothing) {
    testing::internal::CaptureStderr();
    Tolvo::ShaderCompiler compiler;
    EXPECT_THROW(RasterShader(device.get(), {}, layout.get(), drenn::RenderShaderFormat::DXIL,
                              RasterShader::makeMultisampling(1, true), &compiler, templates),
                 std::runtime_error);
    testing::internal::GetCapturedStderr();
}

} // namespace
