/*
 * Turns the renderer's pipeline descriptions into Vulkan compute, graphics and ray tracing
 * pipelines. Small converters map the enums, and the constructors gather create-info records that
 * point into locals and per-thread lists, which must stay untouched until the create call returns.
 * A graphics pipeline also builds and owns a render pass, made from the same target formats as its
 * blend state. A ray tracing pipeline records which shader group each name got, for getProgram to
 * look up. When creation fails the error is printed and vk stays null.
 */
#include "vulkan/vulkan_pipeline.h"

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_format.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_shader.h"

namespace drenn {

namespace {

VkPipelineLayout nativeLayout(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const VulkanPipelineLayout*>(layout)->vk : VK_NULL_HANDLE;
}

// The cast is unchecked, so the shader must come from this back end. Null passes through as null,
// and callers that dereference the result need a shader.
const VulkanShader* vulkanShader(const RenderShader* shader) { return static_cast<const VulkanShader*>(shader); }

// Values without a Vulkan counterpart become MAX_ENUM, which isn't a valid topology. The other
// converters here mark unknown values in the same way, apart from the ray tracing stage, which
// gives 0.
VkPrimitiveTopology toVkTopology(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case RenderPrimitiveTopology::LINE_LIST: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case RenderPrimitiveTopology::LINE_STRIP: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case RenderPrimitiveTopology::TRIANGLE_LIST: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case RenderPrimitiveTopology::TRIANGLE_STRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case RenderPrimitiveTopology::TRIANGLE_FAN: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    default: return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    }
}

VkCullModeFlags toVkCullMode(RenderCullMode mode) {
    switch (mode) {
    case RenderCullMode::NONE: return VK_CULL_MODE_NONE;
    case RenderCullMode::FRONT: return VK_CULL_MODE_FRONT_BIT;
    case RenderCullMode::BACK: return VK_CULL_MODE_BACK_BIT;
    default: return VK_CULL_MODE_FLAG_BITS_MAX_ENUM;
    }
}

// The blend value is used directly as an index, so the table has to follow the order of
// RenderBlend. Slot 0 has no factor: value 1 gives ZERO, 5 gives SRC_ALPHA and 17, the last slot,
// gives ONE_MINUS_SRC1_ALPHA. From 18 on the bounds check returns MAX_ENUM.
VkBlendFactor toVkBlendFactor(RenderBlend blend) {
    static constexpr VkBlendFactor factors[] = {
        VK_BLEND_FACTOR_MAX_ENUM,
        VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE,
        VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
        VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
        VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
        VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    };
    const auto value = static_cast<uint32_t>(blend);
    return value < std::size(factors) ? factors[value] : VK_BLEND_FACTOR_MAX_ENUM;
}

VkBlendOp toVkBlendOp(RenderBlendOperation operation) {
    switch (operation) {
    case RenderBlendOperation::ADD: return VK_BLEND_OP_ADD;
    case RenderBlendOperation::SUBTRACT: return VK_BLEND_OP_SUBTRACT;
    case RenderBlendOperation::REV_SUBTRACT: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case RenderBlendOperation::MIN: return VK_BLEND_OP_MIN;
    case RenderBlendOperation::MAX: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_MAX_ENUM;
    }
}

// A table is needed because the order differs from Vulkan's own numbering, where AND comes right
// after CLEAR. Here value 1 gives CLEAR, 2 gives SET and 7 gives AND; a new operation must be
// added at the slot of its enum value.
VkLogicOp toVkLogicOp(RenderLogicOperation operation) {
    static constexpr VkLogicOp operations[] = {
        VK_LOGIC_OP_MAX_ENUM,
        VK_LOGIC_OP_CLEAR, VK_LOGIC_OP_SET, VK_LOGIC_OP_COPY, VK_LOGIC_OP_COPY_INVERTED,
        VK_LOGIC_OP_NO_OP, VK_LOGIC_OP_INVERT, VK_LOGIC_OP_AND, VK_LOGIC_OP_NAND,
        VK_LOGIC_OP_OR, VK_LOGIC_OP_NOR, VK_LOGIC_OP_XOR, VK_LOGIC_OP_EQUIVALENT,
        VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED,
    };
    const auto value = static_cast<uint32_t>(operation);
    return value < std::size(operations) ? operations[value] : VK_LOGIC_OP_MAX_ENUM;
}

// The values start at 1 where Vulkan starts at 0, so 1 becomes KEEP (0) and 8 becomes
// DECREMENT_AND_WRAP (7). Both 0 and 9 fall outside the range and give MAX_ENUM.
VkStencilOp toVkStencilOp(RenderStencilOp operation) {
    const auto value = static_cast<uint32_t>(operation);
    // KEEP..DECR are the Vulkan stencil ops of the same names, in the same order.
    return (value >= 1 && value <= 8) ? static_cast<VkStencilOp>(value - 1) : VK_STENCIL_OP_MAX_ENUM;
}

// Only the operations and the comparison differ per face. The masks and the reference value come
// from the pipeline description, so front and back share them.
VkStencilOpState toVkStencilState(const RenderStencilFaceDesc& face, const RenderGraphicsPipelineDesc& desc) {
    return {
        .failOp = toVkStencilOp(face.failOp),
        .passOp = toVkStencilOp(face.passOp),
        .depthFailOp = toVkStencilOp(face.depthFailOp),
        .compareOp = toVkCompareOp(face.compareFunction),
        .compareMask = desc.stencilReadMask,
        .writeMask = desc.stencilWriteMask,
        .reference = desc.stencilReference,
    };
}

VkShaderStageFlagBits toVkRaytracingStage(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN: return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::MISS: return VK_SHADER_STAGE_MISS_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT: return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT: return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION: return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE: return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default: return VkShaderStageFlagBits(0);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------------------------

const VkSpecializationInfo* VulkanSpecialization::build(const RenderSpecConstant* constants, uint32_t count) {
    // The result points into this object's own entries, data and info. It is valid until the next
    // build on the same object or until the object is destroyed or moved, so a caller needs one
    // object for each set of constants in use at the same time.
    entries.clear();
    data.clear();
    // A null result is what Vulkan takes as a stage without specialization constants.
    if (count == 0) return nullptr;
    for (uint32_t i = 0; i < count; i++) {
        // Values are packed as 4-byte words in input order, whatever their constant index. With
        // three constants the offsets are 0, 4 and 8, and dataSize below is 12.
        entries.push_back({.constantID = constants[i].index, .offset = 4 * i, .size = 4});
        data.push_back(constants[i].value);
    }
    // The data pointers are taken only after the loop, because push_back may move the storage
    // while the lists grow.
    info = {
        .mapEntryCount = count,
        .pMapEntries = entries.data(),
        .dataSize = data.size() * sizeof(uint32_t),
        .pData = data.data(),
    };
    return &info;
}

// Maps the 16 steps from -8 to 7 linearly onto the device's coordinate range, with both ends
// included. For a range of 0 to 0.9375, -8 gives 0, 0 gives 8 * 0.9375 / 15 = 0.5 and 7 gives
// 0.9375.
float vulkanSampleLocationCoordinate(int8_t location, float rangeMin, float rangeMax) {
    return (location + 8) * (rangeMax - rangeMin) / 15.0f + rangeMin;
}

// Makes the pass a graphics pipeline is compiled against. Vulkan lets the pipeline be used in
// another pass that is compatible, meaning that attachment formats and sample counts agree;
// layouts and load or store operations may differ. That is why depth can use the writable layout
// here even if a framebuffer's pass has it read-only.
VkRenderPass createVulkanRenderPass(VulkanDevice* device, const VkFormat* colorFormats, uint32_t colorFormatsCount,
                                    VkFormat depthFormat, VkSampleCountFlagBits sampleCount) {
    // The tags differ from those of the framebuffer and of the pipeline states, which keeps this
    // function from reusing a list its caller still needs.
    std::vector<VkAttachmentDescription>& attachments = threadScratch<VkAttachmentDescription, struct PassAttachmentsTag>();
    std::vector<VkAttachmentReference>& colorReferences = threadScratch<VkAttachmentReference, struct PassColorRefsTag>();
    for (uint32_t i = 0; i < colorFormatsCount; i++) {
        attachments.push_back(colorAttachmentDescription(colorFormats[i], sampleCount));
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // Depth takes the index after the last colour: 0 without colours, 3 with three. For an
    // UNDEFINED depth format the reference is still built but not passed on, as no attachment
    // stands at that index.
    const VkAttachmentReference depthReference = {colorFormatsCount, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const bool hasDepth = depthFormat != VK_FORMAT_UNDEFINED;
    if (hasDepth) {
        attachments.push_back({
            .format = depthFormat,
            .samples = sampleCount,
            .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
            .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
            .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
            .stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE,
            .initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
            .finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
        });
    }
    return createSingleSubpassRenderPass(device->nativeDevice, attachments, colorReferences,
                                         hasDepth ? &depthReference : nullptr);
}

// ---------------------------------------------------------------------------------------------
// VulkanPipeline
// ---------------------------------------------------------------------------------------------

VulkanPipeline::~VulkanPipeline() {
    // The handle is null when creation failed, or when a derived destructor has already destroyed
    // the pipeline and cleared it.
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->nativeDevice, vk, nullptr);
}

void VulkanPipeline::setName(const std::string&) const {}

// Programs are looked up by name only in ray tracing pipelines, which override this; other
// pipelines return a default value.
RenderPipelineProgram VulkanPipeline::getProgram(const std::string&) const { return {}; }

// ---------------------------------------------------------------------------------------------
// Compute
// ---------------------------------------------------------------------------------------------

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(device, Type::Compute) {
    // One object per thread reuses its storage from pipeline to pipeline and needs no lock. Its
    // pointers only have to last until the create call below returns.
    thread_local VulkanSpecialization specialization;
    const VulkanShader* shader = vulkanShader(desc.computeShader);
    const VkComputePipelineCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .stage = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .stage = VK_SHADER_STAGE_COMPUTE_BIT,
            .module = shader->vk,
            .pName = shader->entryPointName.c_str(),
            .pSpecializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount),
        },
        .layout = nativeLayout(desc.pipelineLayout),
    };
    // Nothing else is owned at this point, so clearing the handle is enough for the base
    // destructor to skip a failed pipeline.
    const VkResult res = vkCreateComputePipelines(device->nativeDevice, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateComputePipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

// ---------------------------------------------------------------------------------------------
// Graphics
// ---------------------------------------------------------------------------------------------

namespace {

// The graphics pipeline's states, one function each. The arrays they point to live in the calling
// thread's scratch lists until the next pipeline of that thread.

const std::vector<VkPipelineShaderStageCreateInfo>& shaderStages(const RenderGraphicsPipelineDesc& desc,
                                                                 const VkSpecializationInfo* specializationInfo) {
    std::vector<VkPipelineShaderStageCreateInfo>& stages =
        threadScratch<VkPipelineShaderStageCreateInfo, struct GraphicsStagesTag>();
    // Stages without a shader are left out, so a pipeline with no pixel shader simply has no
    // fragment stage. The stages all share one set of specialization constants, and the entry
    // point name is borrowed from the shader object.
    auto addStage = [&](const RenderShader* renderShader, VkShaderStageFlagBits stage) {
        if (renderShader == nullptr) return;
        const VulkanShader* shader = vulkanShader(renderShader);
        stages.push_back({
            .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .stage = stage,
            .module = shader->vk,
            .pName = shader->entryPointName.c_str(),
            .pSpecializationInfo = specializationInfo,
        });
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);
    return stages;
}

VkPipelineVertexInputStateCreateInfo vertexInputState(const RenderGraphicsPipelineDesc& desc) {
    std::vector<VkVertexInputBindingDescription>& bindings =
        threadScratch<VkVertexInputBindingDescription, struct GraphicsBindingsTag>();
    // The binding number is the slot's own index and not its position in the array, so slots may
    // come in any order and leave gaps. The attributes below refer to that number through
    // slotIndex.
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        bindings.push_back({
            .binding = slot.index,
            .stride = slot.stride,
            .inputRate = slot.classification == RenderInputSlotClassification::PER_INSTANCE_DATA
                             ? VK_VERTEX_INPUT_RATE_INSTANCE
                             : VK_VERTEX_INPUT_RATE_VERTEX,
        });
    }
    std::vector<VkVertexInputAttributeDescription>& attributes =
        threadScratch<VkVertexInputAttributeDescription, struct GraphicsAttributesTag>();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        attributes.push_back({
            .location = element.location,
            .binding = element.slotIndex,
            .format = toVkFormat(element.format),
            .offset = element.alignedByteOffset,
        });
    }
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size()),
        .pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data(),
        .vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size()),
        .pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data(),
    };
}

// Primitive restart is on for strips, where a special index value ends one strip and begins the
// next. List topologies don't need it, and Vulkan allows it for them only with an extra feature.
VkPipelineInputAssemblyStateCreateInfo inputAssemblyState(const RenderGraphicsPipelineDesc& desc) {
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = toVkTopology(desc.primitiveTopology),
        .primitiveRestartEnable = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                                  desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP,
    };
}

// One viewport per render target, or one for a depth target alone; both are dynamic.
VkPipelineViewportStateCreateInfo viewportState(const RenderGraphicsPipelineDesc& desc) {
    // The viewport and scissor counts must be equal in Vulkan. Three render targets give three of
    // each, and a depth target alone gives one. The rectangles are left out because dynamicState
    // declares both as set at draw time.
    const uint32_t viewportCount =
        desc.renderTargetCount > 0 ? desc.renderTargetCount : (desc.depthTargetFormat != RenderFormat::UNKNOWN ? 1 : 0);
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = viewportCount,
        .scissorCount = viewportCount,
    };
}

VkPipelineRasterizationStateCreateInfo rasterizationState(const RenderGraphicsPipelineDesc& desc) {
    // One non-zero bias value is enough to switch the static bias on. A depthBias of 2 with the
    // other two at zero enables it with a constant factor of 2.0.
    const bool staticDepthBias =
        desc.depthBias != 0 || desc.depthBiasClamp != 0.0f || desc.slopeScaledDepthBias != 0.0f;
    // Clamping is the opposite of clipping, hence the negation. With a dynamic bias the test is
    // enabled regardless of the static values, and the factors are zeroed because Vulkan ignores
    // them in favour of those set in the command buffer.
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .depthClampEnable = !desc.depthClipEnabled,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = toVkCullMode(desc.cullMode),
        .frontFace = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                          : VK_FRONT_FACE_CLOCKWISE,
        .depthBiasEnable = desc.dynamicDepthBiasEnabled || staticDepthBias,
        .depthBiasConstantFactor = desc.dynamicDepthBiasEnabled ? 0.0f : float(desc.depthBias),
        .depthBiasClamp = desc.dynamicDepthBiasEnabled ? 0.0f : desc.depthBiasClamp,
        .depthBiasSlopeFactor = desc.dynamicDepthBiasEnabled ? 0.0f : desc.slopeScaledDepthBias,
        .lineWidth = 1.0f,
    };
}

// With custom sample locations, the state points at sampleLocationsState, which the caller keeps.
VkPipelineMultisampleStateCreateInfo multisampleState(const RenderGraphicsPipelineDesc& desc, const VulkanDevice* device,
                                                      VkPipelineSampleLocationsStateCreateInfoEXT& sampleLocationsState) {
    std::vector<VkSampleLocationEXT>& sampleLocations =
        threadScratch<VkSampleLocationEXT, struct GraphicsSampleLocationsTag>();
    // The record is reset first, so the caller's uninitialized variable holds defined values even
    // when custom locations are off and nothing points to it.
    sampleLocationsState = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    const uint32_t sampleCount = desc.multisampling.sampleCount;
    if (desc.multisampling.sampleLocationsEnabled) {
        const VkPhysicalDeviceSampleLocationsPropertiesEXT& range = device->sampleLocationProperties;
        // At most 16 locations are read, whatever the sample count says. With four samples, four
        // are converted, each from a pair of small integers to coordinates within the pixel.
        for (uint32_t i = 0; i < sampleCount && i < 16; i++) {
            const RenderSampleLocation& location = desc.multisampling.sampleLocations[i];
            sampleLocations.push_back({
                vulkanSampleLocationCoordinate(location.x, range.sampleLocationCoordinateRange[0],
                                               range.sampleLocationCoordinateRange[1]),
                vulkanSampleLocationCoordinate(location.y, range.sampleLocationCoordinateRange[0],
                                               range.sampleLocationCoordinateRange[1]),
            });
        }
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        // A grid of 1 by 1 means every pixel uses the same pattern, so one location per sample is
        // enough.
        sampleLocationsState.sampleLocationsInfo = {
            .sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT,
            .sampleLocationsPerPixel = static_cast<VkSampleCountFlagBits>(sampleCount),
            .sampleLocationGridSize = {1, 1},
            .sampleLocationsCount = static_cast<uint32_t>(sampleLocations.size()),
            .pSampleLocations = sampleLocations.data(),
        };
    }
    // pNext stores the address of the caller's record. A local of this function would be gone by
    // the time the pipeline is created.
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .pNext = desc.multisampling.sampleLocationsEnabled ? &sampleLocationsState : nullptr,
        .rasterizationSamples = static_cast<VkSampleCountFlagBits>(sampleCount),
        .alphaToCoverageEnable = desc.alphaToCoverageEnabled,
    };
}

// The depth bounds test is off, so the 0 to 1 bounds have no effect.
VkPipelineDepthStencilStateCreateInfo depthStencilState(const RenderGraphicsPipelineDesc& desc) {
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .depthTestEnable = desc.depthEnabled,
        .depthWriteEnable = desc.depthWriteEnabled,
        .depthCompareOp = toVkCompareOp(desc.depthFunction),
        .depthBoundsTestEnable = VK_FALSE,
        .stencilTestEnable = desc.stencilEnabled,
        .front = toVkStencilState(desc.stencilFrontFace, desc),
        .back = toVkStencilState(desc.stencilBackFace, desc),
        .minDepthBounds = 0.0f,
        .maxDepthBounds = 1.0f,
    };
}

// The blend state of each render target; colorFormats receives the targets' formats for the
// render pass.
VkPipelineColorBlendStateCreateInfo colorBlendState(const RenderGraphicsPipelineDesc& desc,
                                                    const std::vector<VkFormat>*& colorFormats) {
    std::vector<VkPipelineColorBlendAttachmentState>& blendAttachments =
        threadScratch<VkPipelineColorBlendAttachmentState, struct GraphicsBlendTag>();
    std::vector<VkFormat>& formats = threadScratch<VkFormat, struct GraphicsFormatsTag>();
    // The cap keeps the loop within RenderMaxRenderTargets entries, and the attachment count below
    // comes from the capped list.
    const uint32_t targetCount = std::min(desc.renderTargetCount, RenderMaxRenderTargets);
    // Each pass adds one blend state and one format. That keeps the blend attachment count equal
    // to the number of colour attachments in the render pass, which Vulkan requires.
    for (uint32_t i = 0; i < targetCount; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        blendAttachments.push_back({
            .blendEnable = blend.blendEnabled,
            .srcColorBlendFactor = toVkBlendFactor(blend.srcBlend),
            .dstColorBlendFactor = toVkBlendFactor(blend.dstBlend),
            .colorBlendOp = toVkBlendOp(blend.blendOp),
            .srcAlphaBlendFactor = toVkBlendFactor(blend.srcBlendAlpha),
            .dstAlphaBlendFactor = toVkBlendFactor(blend.dstBlendAlpha),
            .alphaBlendOp = toVkBlendOp(blend.blendOpAlpha),
            .colorWriteMask = blend.renderTargetWriteMask,
        });
        formats.push_back(toVkFormat(desc.renderTargetFormat[i]));
    }
    // Hands out a pointer to the thread's list, not a copy, so the formats must be read before
    // this function runs again on the thread.
    colorFormats = &formats;
    // When logic operations are off Vulkan ignores logicOp, so a fixed valid value avoids
    // converting a field that may not be set.
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .logicOpEnable = desc.logicOpEnabled,
        .logicOp = desc.logicOpEnabled ? toVkLogicOp(desc.logicOp) : VK_LOGIC_OP_CLEAR,
        .attachmentCount = static_cast<uint32_t>(blendAttachments.size()),
        .pAttachments = blendAttachments.empty() ? nullptr : blendAttachments.data(),
    };
}

// Viewport and scissor always, the depth bias when the pipeline asks for it.
VkPipelineDynamicStateCreateInfo dynamicState(const RenderGraphicsPipelineDesc& desc) {
    std::vector<VkDynamicState>& dynamicStates = threadScratch<VkDynamicState, struct GraphicsDynamicTag>();
    dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    // This has to follow the same flag as rasterizationState. A state listed here must be set in
    // the command buffer before drawing, and its value in the pipeline is ignored.
    if (desc.dynamicDepthBiasEnabled) dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<uint32_t>(dynamicStates.size()),
        .pDynamicStates = dynamicStates.data(),
    };
}

} // namespace

// Collects every state first, then makes the render pass and last the pipeline. The returned
// records hold pointers to the per-thread lists, so none of the state functions may run a second
// time before the create call.
VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(device, Type::Graphics) {
    thread_local VulkanSpecialization specialization;
    const VkSpecializationInfo* specializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount);
    const std::vector<VkPipelineShaderStageCreateInfo>& stages = shaderStages(desc, specializationInfo);
    const VkPipelineVertexInputStateCreateInfo vertexInput = vertexInputState(desc);
    const VkPipelineInputAssemblyStateCreateInfo inputAssembly = inputAssemblyState(desc);
    const VkPipelineViewportStateCreateInfo viewport = viewportState(desc);
    const VkPipelineRasterizationStateCreateInfo rasterization = rasterizationState(desc);
    // Lives in the constructor because the multisample record may point to it until the pipeline
    // has been created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState;
    const VkPipelineMultisampleStateCreateInfo multisample = multisampleState(desc, device, sampleLocationsState);
    const VkPipelineDepthStencilStateCreateInfo depthStencil = depthStencilState(desc);
    const std::vector<VkFormat>* colorFormats = nullptr;
    const VkPipelineColorBlendStateCreateInfo colorBlend = colorBlendState(desc, colorFormats);
    const VkPipelineDynamicStateCreateInfo dynamic = dynamicState(desc);

    // The formats come from colorBlendState, so that call has to be made first; until then
    // colorFormats is null.
    renderPass = createVulkanRenderPass(device, colorFormats->data(), static_cast<uint32_t>(colorFormats->size()),
                                        toVkFormat(desc.depthTargetFormat),
                                        static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount));
    // The pipeline can't be created without a pass, so vk keeps its null value.
    if (renderPass == VK_NULL_HANDLE) return;

    const VkGraphicsPipelineCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .stageCount = static_cast<uint32_t>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &vertexInput,
        .pInputAssemblyState = &inputAssembly,
        .pViewportState = &viewport,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &multisample,
        .pDepthStencilState = &depthStencil,
        .pColorBlendState = &colorBlend,
        .pDynamicState = &dynamic,
        .layout = nativeLayout(desc.pipelineLayout),
        .renderPass = renderPass,
        .subpass = 0,
    };
    const VkResult res = vkCreateGraphicsPipelines(device->nativeDevice, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateGraphicsPipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->nativeDevice, vk, nullptr);
    // Clearing the handle stops the base destructor, which runs next, from destroying the pipeline
    // a second time.
    vk = VK_NULL_HANDLE;
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->nativeDevice, renderPass, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Ray tracing
// ---------------------------------------------------------------------------------------------

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(device, Type::Raytracing) {
    // Works in two rounds: each library symbol becomes a shader stage, then hit groups combine
    // stages by name. With a ray generation, a miss and a closest-hit symbol, the stages are 0, 1
    // and 2; the first two get groups 0 and 1, and a hit group using the third becomes group 2
    // with closestHitShader 2.
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::vector<VulkanSpecialization> specializations;
    std::unordered_map<std::string, uint32_t> stageIndices;
    uint32_t symbolCount = 0;
    // The symbols are counted up front so the vector gets its final size once. Each stage record
    // keeps a pointer into its element, which growing the vector later would invalidate.
    for (uint32_t i = 0; i < desc.librariesCount; i++) symbolCount += desc.libraries[i].symbolsCount;
    specializations.resize(symbolCount);  // stable addresses for the stage records

    auto generalGroup = [](uint32_t stage) {
        return VkRayTracingShaderGroupCreateInfoKHR{
            .sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR,
            .type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR,
            .generalShader = stage,
            .closestHitShader = VK_SHADER_UNUSED_KHR,
            .anyHitShader = VK_SHADER_UNUSED_KHR,
            .intersectionShader = VK_SHADER_UNUSED_KHR,
        };
    };
    for (uint32_t i = 0; i < desc.librariesCount; i++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[i];
        const VulkanShader* shader = vulkanShader(library.shader);
        for (uint32_t j = 0; j < library.symbolsCount; j++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[j];
            // Taken before the push, so it is the position the new stage will have. The same index
            // picks the stage's own specialization object.
            const auto stageIndex = static_cast<uint32_t>(stages.size());
            stages.push_back({
                .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                .stage = toVkRaytracingStage(symbol.type),
                .module = shader->vk,
                .pName = symbol.importName,
                .pSpecializationInfo =
                    specializations[stageIndex].build(symbol.specConstants, symbol.specConstantsCount),
            });
            // The export name, when given, is what hit groups and getProgram use; the shader
            // module itself is still entered by importName. If two symbols share a name, the later
            // one replaces the earlier in the map.
            const std::string name = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            stageIndices[name] = stageIndex;
            // Ray generation and miss shaders each stand alone in a general group, so they can be
            // entered here. Hit shaders only register their stage, since the groups they belong to
            // are formed below.
            if (symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS) {
                nameProgramMap[name] = static_cast<uint32_t>(groups.size());
                groups.push_back(generalGroup(stageIndex));
            }
        }
    }
    // A name that is null or wasn't registered gives the unused marker, so a misspelt shader name
    // leaves its place in the hit group empty without a message.
    auto stageOf = [&](const char* name) {
        if (name == nullptr) return VK_SHADER_UNUSED_KHR;
        const auto found = stageIndices.find(name);
        return found != stageIndices.end() ? found->second : VK_SHADER_UNUSED_KHR;
    };
    // Hit groups are numbered after all the general groups, since the index is the current length
    // of the same list.
    for (uint32_t i = 0; i < desc.hitGroupsCount; i++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[i];
        nameProgramMap[hitGroup.hitGroupName != nullptr ? hitGroup.hitGroupName : ""] =
            static_cast<uint32_t>(groups.size());
        groups.push_back({
            .sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR,
            .type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR,
            .generalShader = VK_SHADER_UNUSED_KHR,
            .closestHitShader = stageOf(hitGroup.closestHitName),
            .anyHitShader = stageOf(hitGroup.anyHitName),
            .intersectionShader = stageOf(hitGroup.intersectionName),
        });
    }

    const VkRayTracingPipelineCreateInfoKHR info = {
        .sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR,
        .stageCount = static_cast<uint32_t>(stages.size()),
        .pStages = stages.data(),
        .groupCount = static_cast<uint32_t>(groups.size()),
        .pGroups = groups.data(),
        .maxPipelineRayRecursionDepth = desc.maxRecursionDepth,
        .layout = nativeLayout(desc.pipelineLayout),
    };
    groupCount = static_cast<uint32_t>(groups.size());
    // The number of set layouts in the pipeline layout, or 0 when there is none.
    descriptorSetCount =
        desc.pipelineLayout != nullptr
            ? static_cast<uint32_t>(
                  static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->descriptorSetLayouts.size())
            : 0;
    // The two null handles mean no deferred operation and no pipeline cache, so the pipeline is
    // complete, or has failed, when the call returns.
    const VkResult res = vkCreateRayTracingPipelinesKHR(device->nativeDevice, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &info,
                                                        nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateRayTracingPipelinesKHR", res);
        vk = VK_NULL_HANDLE;
    }
}

// Returns the index of the shader group recorded under this name. An unknown name gives 0, which
// is also the index of the first group, so the result alone doesn't tell the two apart.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    const auto found = nameProgramMap.find(name);
    return {found != nameProgramMap.end() ? found->second : 0};
}

} // namespace drenn
