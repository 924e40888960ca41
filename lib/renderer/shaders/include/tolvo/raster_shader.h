#pragma once

// The fixed-function state and generated entry texts of the raster shaders: what a draw state
// (ShaderDescription) asks of the pipeline, shared by the specialised shaders and the uber shader.

#include "tolvo/shader_description.h"

#include "drenn/render_descs.h"
#include "drenn/render_pipeline.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace drenn {
class RenderDevice;
class RenderPipelineLayout;
class RenderShader;
} // namespace drenn

namespace Tolvo {

struct RasterPipelineCreation {
    drenn::RenderDevice *device = nullptr;
    const drenn::RenderPipelineLayout *pipelineLayout = nullptr;
    const drenn::RenderShader *vertexShader = nullptr;
    const drenn::RenderShader *pixelShader = nullptr;
    bool alphaBlend = false;
    bool culling = false;
    bool disableDepthClip = false;
    bool zCompare = false;
    bool zUpdate = false;
    bool coverageWrap = false;
    bool usesHDR = false;
    std::vector<drenn::RenderSpecConstant> specConstants;
    drenn::RenderMultisampling multisampling;
};

// Vertex input of every raster and uber pipeline: position, texture coordinate, colour.
extern const drenn::RenderInputSlot rasterInputSlots[3];
extern const drenn::RenderInputElement rasterInputElements[3];

class ShaderCompiler;
class SpirvSpecializer;

class RasterShader {
public:
    // Slots of the SPIR-V templates a description is specialised from.
    static constexpr uint32_t TemplateSlotCount = 10;

    // Builds both stages and the pipeline of one draw state, on the calling thread. The layout is
    // the uber shader's; templates are the TemplateSlotCount SPIR-V slots (read for SPIR-V only),
    // compiler the DXIL compiler (used for DXIL only). Raises std::runtime_error when a stage
    // cannot be made, building nothing.
    RasterShader(drenn::RenderDevice *device, const ShaderDescription &description,
                 const drenn::RenderPipelineLayout *pipelineLayout, drenn::RenderShaderFormat shaderFormat,
                 const drenn::RenderMultisampling &multisampling, ShaderCompiler *compiler,
                 const SpirvSpecializer *templates);
    ~RasterShader();
    RasterShader(const RasterShader &) = delete;
    RasterShader &operator=(const RasterShader &) = delete;

    const ShaderDescription &getDescription() const { return description; }
    drenn::RenderPipeline *getPipeline() const { return pipeline.get(); }

    // The pipeline state a description asks for; device, layout, shaders, constants and
    // multisampling are left to the caller.
    static void describePipeline(const ShaderDescription &description, RasterPipelineCreation &creation);

    static uint32_t vertexTemplateSlot(const ShaderDescription &description);
    static uint32_t pixelTemplateSlot(const ShaderDescription &description, uint32_t sampleCount);

    // The HLSL entry texts of the two stages (vertex, pixel) that hard-code a description.
    static std::pair<std::string, std::string> generateShaderText(const ShaderDescription &description);
    // The body of getRenderParams in those texts.
    static std::string specializationText(const ShaderDescription &description);

    // The pipeline description createPipeline hands to the device.
    static drenn::RenderGraphicsPipelineDesc graphicsPipelineDesc(const RasterPipelineCreation &creation,
                                                                  bool dualSourceBlending);
    static std::unique_ptr<drenn::RenderPipeline> createPipeline(const RasterPipelineCreation &creation);

    static drenn::RenderMultisampling makeMultisampling(uint32_t sampleCount, bool sampleLocationsSupported);

private:
    ShaderDescription description;
    drenn::RenderDevice *device = nullptr;
    std::unique_ptr<drenn::RenderPipeline> pipeline;
};

} // namespace Tolvo
