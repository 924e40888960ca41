/*
 * Turns a layout description into a native root signature: the description becomes a root
 * parameter layout, which is serialized to a blob from which the device creates the signature. The
 * index tables and counts are copied out before serialization, so they are filled even when that
 * fails and the signature stays null.
 */
#include "d3d12/d3d12_pipeline_layout.h"

#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_root_signature_layout.h"

namespace drenn {

D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device* device, const RenderPipelineLayoutDesc& desc) : device(device) {
    if (desc.pushConstantRanges != nullptr) {
        pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    }
    setCount = desc.descriptorSetDescs != nullptr ? desc.descriptorSetDescsCount : 0;
    // One scratch layout per thread is reused by later constructions, so whatever this object
    // keeps must be copied out of it.
    thread_local D3D12RootSignatureLayout layout;
    buildD3D12RootSignatureLayout(desc, layout);
    setViewRootIndices = layout.setViewRootIndices;
    setSamplerRootIndices = layout.setSamplerRootIndices;
    rootDescriptorIndices = layout.rootDescriptorIndices;
    rootCount = uint32_t(layout.parameters.size());

    const D3D12_ROOT_SIGNATURE_DESC rootDesc = layout.getDesc();
    ID3DBlob* signature = nullptr;
    ID3DBlob* error = nullptr;
    const HRESULT result = D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, &signature, &error);
    // The error blob, when there is one, is printed with its explicit length; otherwise the result
    // code is reported. Both blobs are released before leaving.
    if (FAILED(result)) {
        if (error != nullptr) {
            std::fprintf(stderr, "%.*s\n", int(error->GetBufferSize()), static_cast<const char*>(error->GetBufferPointer()));
        } else {
            printD3D12Failure("D3D12SerializeRootSignature", result);
        }
        releaseD3D12(error);
        releaseD3D12(signature);
        return;
    }
    releaseD3D12(error);
    rootSignature = createD3D12Object<ID3D12RootSignature>("CreateRootSignature", [&](ID3D12RootSignature** out) {
        return device->nativeDevice->CreateRootSignature(0, signature->GetBufferPointer(), signature->GetBufferSize(),
                                                         IID_PPV_ARGS(out));
    });
    // The blob supplies the bytes for CreateRootSignature, so it is released only after that call.
    releaseD3D12(signature);
}

D3D12PipelineLayout::~D3D12PipelineLayout() { releaseD3D12(rootSignature); }

} // namespace drenn
