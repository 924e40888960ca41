/*
 * Declares the objects that hold native compute, graphics and ray-tracing pipelines behind the
 * common pipeline interface. Each constructor passes its kind to the shared base, so code holding
 * only the base can tell which derived struct it has. Compute and graphics keep a pipeline state
 * object, while ray tracing keeps a state object with its properties interface and shader
 * identifiers.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_pipeline.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace drenn {

struct D3D12Device;
struct D3D12PipelineLayout;

struct D3D12Pipeline : RenderPipeline {
    enum class Type : uint32_t { COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };

    D3D12Device* device = nullptr;
    Type type;

    D3D12Pipeline(D3D12Device* device, Type type) : device(device), type(type) {}
};

struct D3D12ComputePipeline final : D3D12Pipeline {
    ID3D12PipelineState* pipelineState = nullptr;  // null when creation failed

    D3D12ComputePipeline(D3D12Device* device, const RenderComputePipelineDesc& desc);
    ~D3D12ComputePipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

struct D3D12GraphicsPipeline final : D3D12Pipeline {
    ID3D12PipelineState* pipelineState = nullptr;  // null when creation failed or the cull mode is unset
    std::vector<RenderInputSlot> inputSlots;
    // A native pipeline state fixes only the topology type; the exact topology and the stencil
    // reference are command-list state, so both are kept here beside it.
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint32_t stencilReference = 0;

    D3D12GraphicsPipeline(D3D12Device* device, const RenderGraphicsPipelineDesc& desc);
    ~D3D12GraphicsPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

struct D3D12RaytracingPipeline final : D3D12Pipeline {
    ID3D12StateObject* stateObject = nullptr;
    ID3D12StateObjectProperties* stateObjectProperties = nullptr;
    // The pointers dangle once the state object is released, so copy the bytes, not the pointer,
    // into anything that outlives it.
    std::vector<void*> programShaderIdentifiers;  // 32 bytes each, owned by the state object
    std::unordered_map<std::string, uint32_t> programIndices;
    const D3D12PipelineLayout* pipelineLayout = nullptr;

    D3D12RaytracingPipeline(D3D12Device* device, const RenderRaytracingPipelineDesc& desc,
                            const RenderPipeline* previousPipeline);
    ~D3D12RaytracingPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

} // namespace drenn
