/*
 * Translates the renderer's graphics pipeline description into the native one that D3D12 creates a
 * pipeline state from. Small helpers map each enumeration, replacing values outside their range
 * with a fixed default, while an unknown cull mode rejects the whole description. The builder then
 * fills the fixed-function state, the render targets and the input layout in turn. The result
 * still points at the caller's shader bytecode and semantic names and into its own element vector,
 * so all of these must live until the pipeline state has been created.
 */
#include "d3d12/d3d12_graphics_pipeline_desc.h"

#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_shader.h"

#include <algorithm>

namespace drenn {

namespace {

// A null shader gives empty bytecode, which D3D12 reads as a stage that is not used. That is how a
// pipeline goes without a geometry or pixel shader.
D3D12_SHADER_BYTECODE bytecodeOf(const RenderShader* shader) {
    return shader != nullptr ? static_cast<const D3D12Shader*>(shader)->getBytecode() : D3D12_SHADER_BYTECODE{};
}

// The cast relies on both enumerations sharing the numbers 2 to 8: 4, for example, is
// D3D12_COMPARISON_FUNC_LESS_EQUAL. Anything else, 0 included, becomes NEVER, as 0 is no valid
// native comparison.
D3D12_COMPARISON_FUNC comparison(RenderComparisonFunction function) {
    const auto value = static_cast<uint32_t>(function);
    return value >= 2 && value <= 8 ? static_cast<D3D12_COMPARISON_FUNC>(value) : D3D12_COMPARISON_FUNC_NEVER;
}

// Shares the native numbers 1 to 8, so renumbering RenderStencilOp would silently change the
// operations. A zero or unknown value keeps the stencil content.
D3D12_STENCIL_OP stencilOp(RenderStencilOp op) {
    const auto value = static_cast<uint32_t>(op);
    return value >= 1 && value <= 8 ? static_cast<D3D12_STENCIL_OP>(value) : D3D12_STENCIL_OP_KEEP;
}

D3D12_DEPTH_STENCILOP_DESC stencilFace(const RenderStencilFaceDesc& face) {
    return {
        .StencilFailOp = stencilOp(face.failOp),
        .StencilDepthFailOp = stencilOp(face.depthFailOp),
        .StencilPassOp = stencilOp(face.passOp),
        .StencilFunc = comparison(face.compareFunction),
    };
}

// A table rather than a cast, because the native numbers have a gap after SRC_ALPHA_SAT (11).
// Value 12 reads Factors[11], BLEND_FACTOR, whose native number is 14. The order of the table must
// therefore follow RenderBlend, which starts at 1 here.
D3D12_BLEND blendFactor(RenderBlend blend) {
    static constexpr D3D12_BLEND Factors[] = {
        D3D12_BLEND_ZERO, D3D12_BLEND_ONE, D3D12_BLEND_SRC_COLOR, D3D12_BLEND_INV_SRC_COLOR,
        D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_DEST_ALPHA, D3D12_BLEND_INV_DEST_ALPHA,
        D3D12_BLEND_DEST_COLOR, D3D12_BLEND_INV_DEST_COLOR, D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_BLEND_FACTOR,
        D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_SRC1_COLOR, D3D12_BLEND_INV_SRC1_COLOR, D3D12_BLEND_SRC1_ALPHA,
        D3D12_BLEND_INV_SRC1_ALPHA,
    };
    const auto value = static_cast<uint32_t>(blend);
    return value >= 1 && value <= 17 ? Factors[value - 1] : D3D12_BLEND_ZERO;
}

// Native numbers 1 (ADD) to 5 (MAX) are taken over as they are; other values blend by adding.
D3D12_BLEND_OP blendOp(RenderBlendOperation op) {
    const auto value = static_cast<uint32_t>(op);
    return value >= 1 && value <= 5 ? static_cast<D3D12_BLEND_OP>(value) : D3D12_BLEND_OP_ADD;
}

// The pipeline state holds just the class of primitive, so lists and strips fall together here.
// The exact topology is set on the command list and comes from d3d12PrimitiveTopology.
D3D12_PRIMITIVE_TOPOLOGY_TYPE topologyType(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    case RenderPrimitiveTopology::LINE_LIST:
    case RenderPrimitiveTopology::LINE_STRIP: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
    case RenderPrimitiveTopology::TRIANGLE_FAN: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    default: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
    }
}

} // namespace

D3D_PRIMITIVE_TOPOLOGY d3d12PrimitiveTopology(RenderPrimitiveTopology topology) {
    const auto value = static_cast<uint32_t>(topology);
    return value >= 1 && value <= 5 ? static_cast<D3D_PRIMITIVE_TOPOLOGY>(value) : D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
}

bool buildD3D12GraphicsPipelineStateDesc(const RenderGraphicsPipelineDesc& desc, ID3D12RootSignature* rootSignature,
                                         D3D12GraphicsPipelineStateDesc& out) {
    D3D12_CULL_MODE cullMode;
    // Checked before out is touched, so a rejected description leaves the previous contents of out
    // in place.
    switch (desc.cullMode) {
    case RenderCullMode::NONE: cullMode = D3D12_CULL_MODE_NONE; break;
    case RenderCullMode::FRONT: cullMode = D3D12_CULL_MODE_FRONT; break;
    case RenderCullMode::BACK: cullMode = D3D12_CULL_MODE_BACK; break;
    default: return false;
    }
    // The caller may pass the same object again, as D3D12GraphicsPipeline does. Without this reset
    // the input elements of the last pipeline would stay in the vector and the new ones be
    // appended to them.
    out = {};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC& state = out.desc;
    state.pRootSignature = rootSignature;
    state.VS = bytecodeOf(desc.vertexShader);
    state.GS = bytecodeOf(desc.geometryShader);
    state.PS = bytecodeOf(desc.pixelShader);
    // All bits set, so the mask discards no sample.
    state.SampleMask = 0xFFFFFFFFu;
    // D3D12 needs a sample count of at least 1, so a count of 0 is read as no multisampling.
    state.SampleDesc = {std::max(desc.multisampling.sampleCount, 1u), 0};

    state.RasterizerState = {
        .FillMode = D3D12_FILL_MODE_SOLID,
        .CullMode = cullMode,
        .FrontCounterClockwise = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE,
        .DepthBias = desc.depthBias,
        .DepthBiasClamp = desc.depthBiasClamp,
        .SlopeScaledDepthBias = desc.slopeScaledDepthBias,
        .DepthClipEnable = desc.depthClipEnabled,
    };

    // The native stencil masks are 8 bits wide, so the casts keep the low byte of each mask.
    state.DepthStencilState = {
        .DepthEnable = desc.depthEnabled,
        .DepthWriteMask = desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO,
        .DepthFunc = comparison(desc.depthFunction),
        .StencilEnable = desc.stencilEnabled,
        .StencilReadMask = static_cast<UINT8>(desc.stencilReadMask),
        .StencilWriteMask = static_cast<UINT8>(desc.stencilWriteMask),
        .FrontFace = stencilFace(desc.stencilFrontFace),
        .BackFace = stencilFace(desc.stencilBackFace),
    };

    state.BlendState.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    state.BlendState.IndependentBlendEnable = FALSE;
    // The loop below indexes fixed arrays by k, so a larger count is cut to the maximum and the
    // surplus targets are ignored.
    const uint32_t targetCount = std::min(desc.renderTargetCount, RenderMaxRenderTargets);
    const auto logicValue = static_cast<uint32_t>(desc.logicOp);
    // The renderer's numbers are one above the native ones: 2 becomes 1 (SET) and 16 becomes 15
    // (OR_INVERTED). Values 0, 1 and those above 16 give CLEAR, the native 0.
    const auto logicOp = logicValue >= 2 && logicValue <= 16 ? static_cast<D3D12_LOGIC_OP>(logicValue - 1)
                                                             : D3D12_LOGIC_OP_CLEAR;
    for (uint32_t k = 0; k < targetCount; k++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[k];
        state.RTVFormats[k] = toDXGIFormat(desc.renderTargetFormat[k]);
        state.BlendState.RenderTarget[k] = {
            .BlendEnable = blend.blendEnabled,
            .LogicOpEnable = desc.logicOpEnabled,
            .SrcBlend = blendFactor(blend.srcBlend),
            .DestBlend = blendFactor(blend.dstBlend),
            .BlendOp = blendOp(blend.blendOp),
            .SrcBlendAlpha = blendFactor(blend.srcBlendAlpha),
            .DestBlendAlpha = blendFactor(blend.dstBlendAlpha),
            .BlendOpAlpha = blendOp(blend.blendOpAlpha),
            .LogicOp = logicOp,
            .RenderTargetWriteMask = blend.renderTargetWriteMask,
        };
    }
    state.NumRenderTargets = targetCount;
    state.DSVFormat = toDXGIDepthFormat(toDXGIFormat(desc.depthTargetFormat));

    state.PrimitiveTopologyType = topologyType(desc.primitiveTopology);
    const bool strip = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                       desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;
    // In a strip the index 0xFFFF ends the current strip and starts another. Lists have no strip
    // to cut, so the feature is off for them.
    state.IBStripCutValue = strip ? D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF : D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;

    // A null array counts as empty whatever its count says, which keeps the loop and the slot
    // search from reading through null.
    const uint32_t elementCount = desc.inputElements != nullptr ? desc.inputElementsCount : 0;
    const uint32_t slotCount = desc.inputSlots != nullptr ? desc.inputSlotsCount : 0;
    for (uint32_t i = 0; i < elementCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        // Slots are found by their index field, not by position: with slots numbered 0 and 3, an
        // element of slot 3 matches the second entry. An element whose slot is not described gets
        // the end pointer, which must not be read, and is treated as per-vertex data.
        const RenderInputSlot* slot = std::find_if(desc.inputSlots, desc.inputSlots + slotCount,
                                                   [&](const RenderInputSlot& s) { return s.index == element.slotIndex; });
        const bool perInstance = slot != desc.inputSlots + slotCount &&
                                 slot->classification == RenderInputSlotClassification::PER_INSTANCE_DATA;
        // D3D12 requires a step rate of 0 for per-vertex data. A rate of 1 moves on to the next
        // entry with each instance.
        out.inputElements.push_back({
            .SemanticName = element.semanticName,
            .SemanticIndex = element.semanticIndex,
            .Format = toDXGIFormat(element.format),
            .InputSlot = element.slotIndex,
            .AlignedByteOffset = element.alignedByteOffset,
            .InputSlotClass = perInstance ? D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA
                                          : D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
            .InstanceDataStepRate = perInstance ? 1u : 0u,
        });
    }
    // Taken after the loop because push_back may move the elements. For the same reason the vector
    // must not grow afterwards, and a copy of out would still point into the original's vector.
    state.InputLayout = {out.inputElements.empty() ? nullptr : out.inputElements.data(), elementCount};
    return true;
}

} // namespace drenn
