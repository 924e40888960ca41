/*
 * Picks a Direct3D 12 adapter, opens a device on it and builds the memory allocator, descriptor
 * heaps and ray-tracing layouts that belong to the device. The create methods pass the device's
 * own pointer to the new objects, so those objects must be gone before the device is. The
 * ray-tracing methods work on the CPU and fill structures owned by the caller: geometry or
 * instance records with the buffer sizes they need, or a shader binding table made of shader
 * identifiers and descriptor table handles. Capabilities and description are settled in the
 * constructor and only reported afterwards.
 */
#include "d3d12/d3d12_device.h"

#include "d3d12/d3d12_acceleration_structure.h"
#include "d3d12/d3d12_adapter_choice.h"
#include "d3d12/d3d12_buffer.h"
#include "d3d12/d3d12_command_fence.h"
#include "d3d12/d3d12_command_queue.h"
#include "d3d12/d3d12_command_semaphore.h"
#include "d3d12/d3d12_descriptor_heap_allocator.h"
#include "d3d12/d3d12_descriptor_set.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_framebuffer.h"
#include "d3d12/d3d12_interface.h"
#include "d3d12/d3d12_memory_allocator.h"
#include "d3d12/d3d12_pipeline.h"
#include "d3d12/d3d12_pipeline_layout.h"
#include "d3d12/d3d12_pool.h"
#include "d3d12/d3d12_query_pool.h"
#include "d3d12/d3d12_sampler.h"
#include "d3d12/d3d12_shader.h"
#include "d3d12/d3d12_shader_binding_table.h"
#include "d3d12/d3d12_text.h"
#include "d3d12/d3d12_texture.h"
#include "render_backend_records.h"

#include <dxgi1_6.h>

#include <cstring>

namespace drenn {

void setD3D12ObjectName(ID3D12Object* object, const std::string& name) {
    // SetName takes wchar_t text while the conversion yields char16_t. The cast below relies on
    // both being 16 bits wide, as they are on Windows.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::u16string wide = utf8ToWide(name.data(), name.size());
    object->SetName(reinterpret_cast<const wchar_t*>(wide.c_str()));
}

namespace {

// Description is a fixed-size, zero-terminated array, so the length is measured up to the
// terminator and the unused tail stays out of the name.
std::string adapterName(const DXGI_ADAPTER_DESC1& desc) {
    const auto* text = reinterpret_cast<const char16_t*>(desc.Description);
    return wideToUtf8(text, std::char_traits<char16_t>::length(text));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------------

D3D12Device::D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName)
    : renderInterface(renderInterface) {
    // The choice object lives across the whole enumeration because it is offered one adapter after
    // another and its answer may be to skip, to take and go on, or to take and stop.
    D3D12AdapterChoice choice(preferredDeviceName);
    IDXGIAdapter1* adapter = nullptr;
    // Enumeration ends with DXGI_ERROR_NOT_FOUND; no other failure leaves an adapter to read.
    for (UINT i = 0; SUCCEEDED(renderInterface->dxgiFactory->EnumAdapters1(i, &adapter)); i++) {
        // EnumAdapters1 returned a reference that this iteration owns. Each path that rejects the
        // adapter has to release it before continuing, and the path that accepts it moves the
        // reference into nativeAdapter.
        DXGI_ADAPTER_DESC1 desc = {};
        if (FAILED(adapter->GetDesc1(&desc)) || !d3d12AdapterUsable(desc.Flags)) {
            adapter->Release();
            continue;
        }
        ID3D12Device8* candidate = nullptr;
        // Feature level 11_0 is only the floor for creating the device. Asking for the
        // ID3D12Device8 interface also rejects adapters when the runtime does not offer that
        // interface.
        if (FAILED(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&candidate)))) {
            adapter->Release();
            continue;
        }
        // The field is both input and output: it names the highest model the caller knows, and the
        // query lowers it to what the device supports. The stored model therefore never exceeds
        // 6_0.
        D3D12_FEATURE_DATA_SHADER_MODEL model = {D3D_SHADER_MODEL_6_0};
        const HRESULT modelResult = candidate->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &model, sizeof(model));
        // E_INVALIDARG means that the runtime does not recognise the requested shader model, which
        // is an answer and not a broken device. Such a candidate stays in the running and gets
        // shaderModel 0 if taken.
        if (FAILED(modelResult) && modelResult != E_INVALIDARG) {
            candidate->Release();
            adapter->Release();
            continue;
        }
        D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
        // The success of the query is kept apart from its data, so a runtime that does not know
        // this options structure leaves the feature off without disqualifying the adapter. The
        // OPTIONS5 query below follows the same pattern.
        const bool options2Queried =
            SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
        D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
        const bool options5Queried =
            SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)));
        D3D12_FEATURE_DATA_ARCHITECTURE1 architecture = {};
        const bool uma = SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture,
                                                                  sizeof(architecture))) &&
                         architecture.UMA != FALSE;

        const std::string name = adapterName(desc);
        // The offer comes after device creation and the shader model check, so the choice only
        // weighs adapters that can really be used. A preferred name matching an unusable adapter
        // never reaches it.
        const auto decision = choice.offer(name, desc.DedicatedVideoMemory);
        if (decision == D3D12AdapterChoice::Decision::SKIP) {
            candidate->Release();
            adapter->Release();
            continue;
        }
        // A later adapter can replace an earlier one, so the references held for the previous pick
        // are dropped before the pointers are overwritten. From here on the members own candidate
        // and adapter, and neither local may be released again.
        releaseD3D12(nativeDevice);
        releaseD3D12(nativeAdapter);
        nativeDevice = candidate;
        nativeAdapter = adapter;
        shaderModel = SUCCEEDED(modelResult) ? uint32_t(model.HighestShaderModel) : 0;
        capabilities.sampleLocations = options2Queried && options2.ProgrammableSamplePositionsTier > 0;
        // Tier 1.0 is enough for ray tracing itself. Adding to an existing state object arrived
        // with tier 1.1, hence the strict comparison on the next line: a tier 1.0 device gets
        // raytracing true and raytracingStateUpdate false.
        capabilities.raytracing = options5Queried && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_0;
        capabilities.raytracingStateUpdate = options5Queried && options5.RaytracingTier > D3D12_RAYTRACING_TIER_1_0;
        isUma = uma;
        description.name = name;
        description.vendorId = desc.VendorId;
        description.dedicatedVideoMemory = desc.DedicatedVideoMemory;
        // Cleared first so that a failed version query does not leave the driver version of a
        // previously taken adapter beside the new name.
        description.driverVersion = 0;
        LARGE_INTEGER version = {};
        // Asking about IDXGIDevice is the customary way to read the user-mode driver version. The
        // four 16-bit parts stay packed in one 64-bit value.
        if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version))) {
            description.driverVersion = uint64_t(version.QuadPart);
        }
        if (decision == D3D12AdapterChoice::Decision::TAKE_AND_STOP) break;
    }
    // On this path the constructor still completes, with nativeDevice null and the allocator,
    // heaps and layouts unset. A null nativeDevice is how such a device can be told from a working
    // one, and it has to be tested before anything is created from it.
    if (nativeDevice == nullptr) {
        std::fputs("Unable to create a D3D12 device with the required features.\n", stderr);
        return;
    }

    memoryAllocator = std::make_unique<D3D12MemoryAllocator>(nativeDevice);

    // These layouts have no sets or other content and differ only in isLocal. They receive this
    // device while it is still being constructed, so they have to come after nativeDevice has been
    // assigned.
    if (capabilities.raytracing) {
        emptyGlobalRayLayout = std::make_unique<D3D12PipelineLayout>(this, RenderPipelineLayoutDesc{});
        RenderPipelineLayoutDesc local;
        local.isLocal = true;
        emptyLocalRayLayout = std::make_unique<D3D12PipelineLayout>(this, local);
    }

    capabilities.geometryShader = true;
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.bufferDeviceAddress = true;
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.dualSourceBlending = true;
    capabilities.presentWait = true;
    capabilities.displayTiming = false;
    capabilities.preferredSwapChainFormat = RenderFormat::B8G8R8A8_UNORM;
    capabilities.specializedShaders = true;
    capabilities.maxTextureSize = 16384;
    // The threshold is 512 MiB of dedicated memory and is exclusive: an adapter reporting exactly
    // 512 MiB does not prefer HDR.
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000ull;

    // Sizes are fixed for the life of the device. Descriptor sets draw on the first two heaps and
    // framebuffers on the last two, so a reservation can fail once many of them are alive
    // together.
    viewHeap = std::make_unique<D3D12DescriptorHeapAllocator>(this, 65536, D3D12HeapKind::VIEW);
    samplerHeap = std::make_unique<D3D12DescriptorHeapAllocator>(this, 1024, D3D12HeapKind::SAMPLER);
    renderTargetHeap = std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12HeapKind::RENDER_TARGET);
    depthTargetHeap = std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12HeapKind::DEPTH_TARGET);

    // Exists only on adapters with unified memory, where createBuffer places GPU_UPLOAD buffers in
    // it. Elsewhere the pointer stays null.
    if (isUma) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::GPU_UPLOAD;
        umaUploadPool = std::make_unique<D3D12Pool>(this, poolDesc, true);
    }

    // A temporary direct queue, needed because Direct3D 12 reports the timestamp frequency per
    // queue and not per device. It is destroyed when the constructor returns.
    D3D12CommandQueue queue(this, RenderCommandListType::DIRECT);
    if (queue.nativeQueue != nullptr) {
        UINT64 frequency = 0;
        const HRESULT result = queue.nativeQueue->GetTimestampFrequency(&frequency);
        // A failed query, a zero frequency or a missing queue each leave timestampFrequency at its
        // initial 1, so it can always be used as a divisor. Timestamps then come out in the wrong
        // scale, but the device remains usable.
        if (FAILED(result)) {
            std::fprintf(stderr, "GetTimestampFrequency failed with error code 0x%lX. Timestamps will be inaccurate.\n",
                         static_cast<unsigned long>(static_cast<uint32_t>(result)));
        } else if (frequency > 0) {
            timestampFrequency = frequency;
        }
    }
}

D3D12Device::~D3D12Device() { release(); }

// Goes from dependents to what they depend on: heaps, layouts and the upload pool first, then the
// memory allocator, and the native device and adapter last. Resetting an empty pointer does
// nothing, so this also suits a device whose constructor returned early.
void D3D12Device::release() {
    viewHeap.reset();
    samplerHeap.reset();
    renderTargetHeap.reset();
    depthTargetHeap.reset();
    emptyGlobalRayLayout.reset();
    emptyLocalRayLayout.reset();
    umaUploadPool.reset();
    memoryAllocator.reset();
    releaseD3D12(nativeDevice);
    releaseD3D12(nativeAdapter);
}

// ---------------------------------------------------------------------------------------------
// Create operations
// ---------------------------------------------------------------------------------------------

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<D3D12DescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    return std::make_unique<D3D12Shader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<D3D12Sampler>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<D3D12ComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<D3D12GraphicsPipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                      const RenderPipeline* previousPipeline) {
    return std::make_unique<D3D12RaytracingPipeline>(this, desc, previousPipeline);
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<D3D12CommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& desc) {
    // On unified memory GPU_UPLOAD buffers go to the shared upload pool. Other heap types, and
    // GPU_UPLOAD without unified memory, pass a null pool, as createTexture does for its textures.
    D3D12Pool* pool = desc.heapType == RenderHeapType::GPU_UPLOAD && isUma ? umaUploadPool.get() : nullptr;
    return std::make_unique<D3D12Buffer>(this, pool, desc);
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<D3D12Texture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure> D3D12Device::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<D3D12AccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<D3D12Pool>(this, desc, isUma);
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<D3D12PipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    return std::make_unique<D3D12CommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return std::make_unique<D3D12CommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<D3D12Framebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    return std::make_unique<D3D12QueryPool>(this, queryCount);
}

// ---------------------------------------------------------------------------------------------
// Ray-tracing sizing
// ---------------------------------------------------------------------------------------------

void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                            const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                            bool preferFastBuild, bool preferFastTrace) {
    // The geometry descriptions are written straight into the byte vector of buildInfo, so they
    // outlive this call. Resizing buildData again would invalidate the geometries pointer used
    // below.
    buildInfo.buildData.resize(sizeof(D3D12_RAYTRACING_GEOMETRY_DESC) * meshCount);
    auto* geometries = reinterpret_cast<D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        // Set for each mesh, so an any-hit shader runs at most once per triangle and ray. Opaque
        // meshes add the flag that skips any-hit shaders.
        uint32_t flags = D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION;
        if (mesh.isOpaque) flags |= D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
        D3D12_RAYTRACING_GEOMETRY_DESC geometry = {};
        geometry.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
        geometry.Flags = D3D12_RAYTRACING_GEOMETRY_FLAGS(flags);
        // A zero transform address means that vertices are used as they are. Buffer addresses are
        // captured here, so replacing a vertex or index buffer afterwards requires calling this
        // method again.
        geometry.Triangles = {
            .Transform3x4 = 0,
            .IndexFormat = toDXGIFormat(mesh.indexFormat),
            .VertexFormat = toDXGIFormat(mesh.vertexFormat),
            .IndexCount = mesh.indexCount,
            .VertexCount = mesh.vertexCount,
            .IndexBuffer = renderReferenceAddress(mesh.indexBuffer),
            .VertexBuffer = {renderReferenceAddress(mesh.vertexBuffer), mesh.vertexStride},
        };
        geometries[i] = geometry;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = d3d12BuildInputs(
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL, meshCount, preferFastBuild, preferFastTrace);
    // The size query reads formats and counts from these descriptions, so they must be complete
    // before it is made.
    inputs.pGeometryDescs = geometries;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuild = {};
    nativeDevice->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &prebuild);
    buildInfo.meshCount = meshCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Acceleration structures have to start at multiples of 256 bytes, and rounding the sizes up
    // lets several be laid end to end in one buffer. A prebuild size of 1000 becomes 1024.
    buildInfo.scratchSize = alignD3D12(prebuild.ScratchDataSizeInBytes, 256);
    buildInfo.accelerationStructureSize = alignD3D12(prebuild.ResultDataMaxSizeInBytes, 256);
}

void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                         const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                         bool preferFastBuild, bool preferFastTrace) {
    // The records are written as RenderInstanceRecord and read by the GPU as the native type. The
    // assertion compares sizes only, so a change in field order would pass it unnoticed.
    static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == sizeof(RenderInstanceRecord));
    // Rounded up to 256 bytes with the tail zeroed. At 64 bytes a record, five instances take 320
    // bytes and the buffer gets 512.
    buildInfo.instancesBufferData.assign(alignD3D12(uint64_t(instanceCount) * sizeof(RenderInstanceRecord), 256), 0);
    auto* records = reinterpret_cast<RenderInstanceRecord*>(buildInfo.instancesBufferData.data());
    for (uint32_t i = 0; i < instanceCount; i++) records[i] = packInstanceRecord(instances[i]);
    // Only the instance count goes into the inputs. No instance address is set, because the
    // records are still in CPU memory and the size query does not need them.
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = d3d12BuildInputs(
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL, instanceCount, preferFastBuild, preferFastTrace);
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuild = {};
    nativeDevice->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &prebuild);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = alignD3D12(prebuild.ScratchDataSizeInBytes, 256);
    buildInfo.accelerationStructureSize = alignD3D12(prebuild.ResultDataMaxSizeInBytes, 256);
}

void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                            const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                            RenderDescriptorSet** descriptorSets) {
    const auto* raytracing = static_cast<const D3D12RaytracingPipeline*>(pipeline);
    const D3D12PipelineLayout* layout = raytracing->pipelineLayout;
    // Without a pipeline layout there are no root arguments, so a record only has to hold its
    // shader identifier.
    const uint32_t rootCount = layout != nullptr ? layout->rootCount : 0;
    const uint32_t recordSize = d3d12ShaderRecordSize(rootCount);
    // The layout helper fills tableInfo.groups and returns the table size. The bytes start at
    // zero, so whatever is not written below stays zero.
    tableInfo.tableBufferData.assign(d3d12ShaderBindingTableLayout(groups, recordSize, tableInfo.groups), 0);

    // The record pointer runs through the four groups in this order without a gap between them,
    // one recordSize per program. Order and stride must agree with the offsets placed in
    // tableInfo.groups.
    const RenderShaderBindingGroup* inputs[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    uint8_t* record = tableInfo.tableBufferData.data();
    for (uint32_t r = 0; r < 4; r++) {
        for (uint32_t i = 0; i < inputs[r]->pipelineProgramsCount; i++, record += recordSize) {
            const uint32_t program = inputs[r]->pipelinePrograms[i];
            // A program index beyond the known identifiers leaves the identifier zero, which DXR
            // treats as a null shader. Root arguments are still written for such a record.
            if (program < raytracing->programShaderIdentifiers.size()) {
                std::memcpy(record, raytracing->programShaderIdentifiers[program], D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES);
            }
            if (layout == nullptr || descriptorSets == nullptr) continue;
            // descriptorSets needs one element for each set of the layout. A null element is
            // allowed and leaves that set's handles at zero.
            for (uint32_t s = 0; s < layout->setCount; s++) {
                const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSets[s]);
                if (set == nullptr) continue;
                // Root arguments follow the 32-byte identifier at 8 bytes each, so root index 2
                // lands at byte 48 of the record. The bound on rootIndex keeps a write from
                // spilling into the next record.
                auto write = [&](uint32_t rootIndex, uint64_t handle) {
                    if (rootIndex < rootCount) {
                        std::memcpy(record + D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES + 8 * rootIndex, &handle, 8);
                    }
                };
                // A count of zero means that the set holds no range in this heap, so there is no
                // handle to write. The handle is a snapshot: a set that moves to another range
                // needs the table filled again.
                if (set->viewAllocation.count > 0) {
                    write(layout->setViewRootIndices[s], viewHeap->getGPUHandleAt(set->viewAllocation.offset).ptr);
                }
                if (set->samplerAllocation.count > 0) {
                    write(layout->setSamplerRootIndices[s], samplerHeap->getGPUHandleAt(set->samplerAllocation.offset).ptr);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------------------

const RenderDeviceCapabilities& D3D12Device::getCapabilities() const { return capabilities; }

const RenderDeviceDescription& D3D12Device::getDescription() const { return description; }

RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    const DXGI_FORMAT native = toDXGIFormat(format);
    // The helper chooses which counts to probe, and this callback answers for one count at a time.
    // It passes back the quality levels together with the query's success, since a query can
    // succeed and still report zero levels for an unsupported count.
    return d3d12SampleCounts([&](uint32_t count, uint32_t& levels) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS query = {native, count, D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE, 0};
        const HRESULT result = nativeDevice->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &query,
                                                                 sizeof(query));
        levels = query.NumQualityLevels;
        return SUCCEEDED(result);
    });
}

} // namespace drenn
