/*
 * Builds the native objects of compute, graphics and ray tracing pipelines in their constructors
 * and releases them in their destructors. Compute and graphics each fill one description and
 * create a pipeline state from it. Ray tracing assembles a list of subobjects that point at local
 * arrays and at one another, so those arrays must not move before the state object is created.
 * Afterwards it records a shader identifier for each program, and getProgram turns a program's
 * name into its index among them.
 */
#include "d3d12/d3d12_pipeline.h"

#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_graphics_pipeline_desc.h"
#include "d3d12/d3d12_pipeline_layout.h"
#include "d3d12/d3d12_shader.h"
#include "d3d12/d3d12_text.h"

#include <set>

namespace drenn {

namespace {

// A null layout gives a null root signature, so descriptions without a layout can be passed
// through.
ID3D12RootSignature* rootSignatureOf(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const D3D12PipelineLayout*>(layout)->rootSignature : nullptr;
}

std::wstring wide(const char* text) {
    if (text == nullptr) return {};
    const std::u16string converted = utf8ToWide(text, std::char_traits<char>::length(text));
    // Copied unit by unit, which is right because wchar_t holds UTF-16 units on Windows.
    return {converted.begin(), converted.end()};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Compute
// ---------------------------------------------------------------------------------------------

D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device* device, const RenderComputePipelineDesc& desc)
    : D3D12Pipeline(device, Type::COMPUTE) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC state = {};
    state.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    if (desc.computeShader != nullptr) state.CS = static_cast<const D3D12Shader*>(desc.computeShader)->getBytecode();
    pipelineState = createD3D12Object<ID3D12PipelineState>("CreateComputePipelineState", [&](ID3D12PipelineState** out) {
        return device->nativeDevice->CreateComputePipelineState(&state, IID_PPV_ARGS(out));
    });
}

D3D12ComputePipeline::~D3D12ComputePipeline() { releaseD3D12(pipelineState); }

void D3D12ComputePipeline::setName(const std::string& name) const {
    if (pipelineState != nullptr) setD3D12ObjectName(pipelineState, name);
}

// Programs are looked up by name in ray tracing pipelines; here the name is ignored and a default
// value returned.
RenderPipelineProgram D3D12ComputePipeline::getProgram(const std::string&) const { return {}; }

// ---------------------------------------------------------------------------------------------
// Graphics
// ---------------------------------------------------------------------------------------------

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device* device, const RenderGraphicsPipelineDesc& desc)
    : D3D12Pipeline(device, Type::GRAPHICS), topology(d3d12PrimitiveTopology(desc.primitiveTopology)),
      stencilReference(desc.stencilReference) {
    // Copied, so the pipeline does not depend on the caller's array after construction.
    if (desc.inputSlots != nullptr) inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    // One per thread, so pipelines can be built in parallel without sharing it. The builder resets
    // it, and the pointers it holds are of use just for the creation call below.
    thread_local D3D12GraphicsPipelineStateDesc state;
    // A rejected cull mode ends construction before any pipeline state is requested.
    if (!buildD3D12GraphicsPipelineStateDesc(desc, rootSignatureOf(desc.pipelineLayout), state)) return;
    pipelineState = createD3D12Object<ID3D12PipelineState>("CreateGraphicsPipelineState", [&](ID3D12PipelineState** out) {
        return device->nativeDevice->CreateGraphicsPipelineState(&state.desc, IID_PPV_ARGS(out));
    });
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() { releaseD3D12(pipelineState); }

void D3D12GraphicsPipeline::setName(const std::string& name) const {
    if (pipelineState != nullptr) setD3D12ObjectName(pipelineState, name);
}

RenderPipelineProgram D3D12GraphicsPipeline::getProgram(const std::string&) const { return {}; }

// ---------------------------------------------------------------------------------------------
// Ray tracing
// ---------------------------------------------------------------------------------------------

D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device* device, const RenderRaytracingPipelineDesc& desc,
                                                 const RenderPipeline* previousPipeline)
    : D3D12Pipeline(device, Type::RAYTRACING), pipelineLayout(static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout)) {
    // Every array is sized before the subobjects point into it.
    uint32_t symbolCount = 0;
    for (uint32_t i = 0; i < desc.librariesCount; i++) symbolCount += desc.libraries[i].symbolsCount;
    std::vector<std::wstring> names;
    // Room for the most that can be added: two names per symbol and four per hit group, so 3
    // symbols and 2 groups reserve 14. The native structures keep c_str() pointers, and a
    // reallocation could move short strings and leave those pointers dangling.
    names.reserve(symbolCount * 2 + desc.hitGroupsCount * 4);
    std::vector<D3D12_EXPORT_DESC> exports(symbolCount);
    std::vector<D3D12_DXIL_LIBRARY_DESC> libraries(desc.librariesCount);
    std::vector<D3D12_HIT_GROUP_DESC> hitGroups(desc.hitGroupsCount);
    std::vector<D3D12_STATE_SUBOBJECT> subobjects;
    // The 8 covers the subobjects added after the hit groups, the optional state configuration
    // included. Associations hold the address of an element of this vector, so it must not
    // reallocate; anyone adding a subobject must raise the number.
    subobjects.reserve(desc.librariesCount + desc.hitGroupsCount + 8);
    // Two sets of names are kept. programNames ends up with what can be called by identifier,
    // sorted and without duplicates; exportNames keeps each exported symbol, the shaders inside
    // hit groups included.
    std::set<std::wstring> programNames;
    std::vector<std::wstring> exportNames;

    uint32_t exportIndex = 0;
    for (uint32_t i = 0; i < desc.librariesCount; i++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[i];
        // The libraries share one export array. If the first has 2 symbols, the second starts at
        // exports[2].
        const uint32_t first = exportIndex;
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            const wchar_t* importName = names.emplace_back(wide(symbol.importName)).c_str();
            // Without an export name the symbol keeps its import name, and both fields share one
            // string.
            const wchar_t* exportName =
                symbol.exportName != nullptr ? names.emplace_back(wide(symbol.exportName)).c_str() : importName;
            exports[exportIndex++] = {exportName, importName, D3D12_EXPORT_FLAG_NONE};
            programNames.insert(exportName);
            exportNames.push_back(exportName);
        }
        libraries[i].DXILLibrary = static_cast<const D3D12Shader*>(library.shader)->getBytecode();
        libraries[i].NumExports = library.symbolsCount;
        // With no symbols listed, D3D12 exports everything in the library. Those names do not
        // reach programNames or exportNames.
        libraries[i].pExports = library.symbolsCount > 0 ? &exports[first] : nullptr;
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &libraries[i]});
    }
    for (uint32_t i = 0; i < desc.hitGroupsCount; i++) {
        const RenderRaytracingPipelineHitGroup& group = desc.hitGroups[i];
        auto optional = [&](const char* name) -> const wchar_t* {
            if (name == nullptr) return nullptr;
            const wchar_t* converted = names.emplace_back(wide(name)).c_str();
            // A shader inside a hit group is reached through the group, so it is no program of its
            // own. The libraries must have been handled first, or there would be nothing to erase
            // yet.
            programNames.erase(converted);
            return converted;
        };
        const wchar_t* groupName = names.emplace_back(wide(group.hitGroupName)).c_str();
        hitGroups[i] = {groupName, D3D12_HIT_GROUP_TYPE_TRIANGLES, optional(group.anyHitName),
                        optional(group.closestHitName), optional(group.intersectionName)};
        // Exports rayGen, miss and closestHit with a group named hit that uses closestHit leave
        // hit, miss and rayGen, in that order.
        programNames.insert(groupName);
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &hitGroups[i]});
    }

    // Collected after the last change to the names, since these pointers refer to the strings
    // inside the two containers.
    std::vector<const wchar_t*> programPointers;
    for (const std::wstring& name : programNames) programPointers.push_back(name.c_str());
    std::vector<const wchar_t*> exportPointers;
    for (const std::wstring& name : exportNames) exportPointers.push_back(name.c_str());

    const D3D12_RAYTRACING_SHADER_CONFIG shaderConfig = {desc.maxPayloadSize, desc.maxAttributeSize};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig});
    // back() is the shader configuration just added, so nothing may be pushed between the two.
    const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION shaderConfigAssociation = {
        &subobjects.back(), UINT(programPointers.size()), programPointers.empty() ? nullptr : programPointers.data()};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &shaderConfigAssociation});

    // The pipeline layout serves as a local root signature, whose arguments come from the shader
    // records. It is associated with all listed exports, shaders inside hit groups included.
    const D3D12_LOCAL_ROOT_SIGNATURE localSignature = {rootSignatureOf(desc.pipelineLayout)};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localSignature});
    const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION localAssociation = {
        &subobjects.back(), UINT(exportPointers.size()), exportPointers.empty() ? nullptr : exportPointers.data()};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &localAssociation});

    // Every ray tracing pipeline here uses the device's one global layout instead of its own.
    const D3D12_GLOBAL_ROOT_SIGNATURE globalSignature = {rootSignatureOf(device->emptyGlobalRayLayout.get())};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &globalSignature});
    // Unassociated: the default for exports no other local signature names.
    const D3D12_LOCAL_ROOT_SIGNATURE emptyLocalSignature = {rootSignatureOf(device->emptyLocalRayLayout.get())};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &emptyLocalSignature});

    const D3D12_STATE_OBJECT_CONFIG stateConfig = {D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS};
    // D3D12 needs this flag on the existing state object as well as on the addition, so a pipeline
    // meant to be extended later must already be created with updates enabled.
    if (desc.stateUpdateEnabled) subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &stateConfig});
    const D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig = {desc.maxRecursionDepth};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig});

    const D3D12_STATE_OBJECT_DESC stateDesc = {D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE, UINT(subobjects.size()),
                                               subobjects.data()};
    const auto* previous = static_cast<const D3D12RaytracingPipeline*>(previousPipeline);
    // Extends the previous state object with the subobjects above. Without updates enabled the
    // previous pipeline is ignored and a new object is built from the description alone.
    if (previous != nullptr && desc.stateUpdateEnabled) {
        stateObject = createD3D12Object<ID3D12StateObject>("AddToStateObject", [&](ID3D12StateObject** out) {
            return device->nativeDevice->AddToStateObject(&stateDesc, previous->stateObject, IID_PPV_ARGS(out));
        });
    } else {
        stateObject = createD3D12Object<ID3D12StateObject>("CreateStateObject", [&](ID3D12StateObject** out) {
            return device->nativeDevice->CreateStateObject(&stateDesc, IID_PPV_ARGS(out));
        });
    }
    // Without a state object or its properties there are no identifiers to read, so the program
    // tables stay empty.
    if (stateObject == nullptr) return;
    stateObjectProperties = createD3D12Object<ID3D12StateObjectProperties>(
        "QueryInterface", [&](ID3D12StateObjectProperties** out) { return stateObject->QueryInterface(IID_PPV_ARGS(out)); });
    if (stateObjectProperties == nullptr) return;
    for (const std::wstring& name : programNames) {
        // The index is the position the identifier is about to take, so the size must be read
        // before the push below. In the example with hit, miss and rayGen they get 0, 1 and 2,
        // following the sorted order and not that of the description.
        programIndices[wideToUtf8(reinterpret_cast<const char16_t*>(name.c_str()), name.size())] =
            uint32_t(programShaderIdentifiers.size());
        programShaderIdentifiers.push_back(stateObjectProperties->GetShaderIdentifier(name.c_str()));
    }
}

D3D12RaytracingPipeline::~D3D12RaytracingPipeline() {
    releaseD3D12(stateObjectProperties);
    releaseD3D12(stateObject);
}

void D3D12RaytracingPipeline::setName(const std::string& name) const {
    if (stateObject != nullptr) setD3D12ObjectName(stateObject, name);
}

// Takes the UTF-8 name of a hit group or of an export that belongs to none. The index returned is
// a position in programShaderIdentifiers.
RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string& name) const {
    const auto found = programIndices.find(name);
    return {found != programIndices.end() ? found->second : 0};
}

} // namespace drenn
