#pragma once
// Plain description records of the render interface. Every member defaults to 0 (pointers
// null, enumerations unset), so a caller fills only what it needs; the back ends read a record
// during the call and keep a copy only where an object reports it later. Value records compare
// member by member (pointers by address), so caches can key on them.
//
// Index: value records - resource descriptions - binding descriptions - pipeline descriptions
//        - framebuffers and swap chains - commands - acceleration structures and shader tables
//        - device reports
#include "drenn/render_enums.h"
#include "drenn/render_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drenn {

struct RenderBuffer;
struct RenderTexture;
struct RenderTextureView;
struct RenderSampler;
struct RenderShader;
struct RenderPipelineLayout;

// ---------------------------------------------------------------------------------------------
// Value records
// ---------------------------------------------------------------------------------------------

struct RenderColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    bool operator==(const RenderColor&) const = default;
};

// Optimized clear value of a texture (Direct3D 12 only).
struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderColor color;
    float depth = 0.0f;
    uint8_t stencil = 0;
};

struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const RenderRect&) const = default;
};

struct RenderBox {
    int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;

    bool operator==(const RenderBox&) const = default;
};

struct RenderViewport {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minDepth = 0.0f, maxDepth = 0.0f;

    bool operator==(const RenderViewport&) const = default;
};

struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;  // R32_UINT, R16_UINT or R8_UINT
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

// The window a swap chain presents to: the program's SDL window (an SDL_Window, for tools
// that attach to it) with its X11 display connection and window, which the surface is made for.
// Windows builds carry the window's HWND in window.
struct RenderWindow {
    void* sdlWindow = nullptr;
    void* display = nullptr;
    unsigned long window = 0;
};

// The native handle value of a Win32 window, which the window field keeps in 32 bits: Windows
// handles fit 32 bits and are sign-extended to pointer width.
inline intptr_t win32WindowHandleValue(const RenderWindow& window) { return intptr_t(int32_t(uint32_t(window.window))); }

// ---------------------------------------------------------------------------------------------
// Resource descriptions
// ---------------------------------------------------------------------------------------------

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t flags = 0;      // RenderBufferFlag
    bool committed = false;  // its own memory block rather than a suballocation

    bool operator==(const RenderBufferDesc&) const = default;
};

struct RenderSampleLocation {
    int8_t x = 0, y = 0;  // 1/16 pixel from the pixel centre, -8..7

    bool operator==(const RenderSampleLocation&) const = default;
};

struct RenderMultisampling {
    uint32_t sampleCount = 0;
    RenderSampleLocation sampleLocations[16] = {};  // the first sampleCount are used
    bool sampleLocationsEnabled = false;

    bool operator==(const RenderMultisampling&) const = default;
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    const RenderClearValue* optimizedClearValue = nullptr;
    uint32_t flags = 0;  // RenderTextureFlag
    bool committed = false;

    bool operator==(const RenderTextureDesc&) const = default;
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;

    bool operator==(const RenderComponentMapping&) const = default;
};

// Counts are clamped to what the texture has from the first mip or layer on, so 0xFFFFFFFF
// means all that remain.
struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;

    bool operator==(const RenderTextureViewDesc&) const = default;
};

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::UNKNOWN;
    RenderFilter magFilter = RenderFilter::UNKNOWN;
    RenderFilter mipmapMode = RenderFilter::UNKNOWN;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::UNKNOWN;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 0;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::UNKNOWN;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::UNKNOWN;
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
    uint32_t shaderVisibility = 0;  // stages that see an immutable sampler (Direct3D 12 only)

    bool operator==(const RenderSamplerDesc&) const = default;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;  // 0: no limit
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;  // Direct3D 12 only

    bool operator==(const RenderPoolDesc&) const = default;
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

// ---------------------------------------------------------------------------------------------
// Binding descriptions
// ---------------------------------------------------------------------------------------------

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;  // Vulkan binding number, Direct3D 12 shader register
    const RenderSampler* const* immutableSampler = nullptr;  // count samplers, SAMPLER ranges only

    bool operator==(const RenderDescriptorRange&) const = default;
};

// The descriptors of a set are numbered across its ranges in range order (the flat descriptor
// index): range 0 holds 0 to count0 - 1, range 1 follows, and so on.
struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;  // descriptors allocated for the boundless last range
};

struct RenderPushConstantRange {
    uint32_t binding = 0;  // binding and set place the range as root constants (Direct3D 12)
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t stageFlags = 0;  // RenderShaderStageFlag

    bool operator==(const RenderPushConstantRange&) const = default;
};

struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::UNKNOWN;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc* rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    bool isLocal = false;  // a local root signature for ray tracing
    bool allowInputLayout = false;
};

// ---------------------------------------------------------------------------------------------
// Pipeline descriptions
// ---------------------------------------------------------------------------------------------

struct RenderSpecConstant {
    uint32_t index = 0;
    uint32_t value = 0;

    bool operator==(const RenderSpecConstant&) const = default;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::UNKNOWN;

    bool operator==(const RenderInputSlot&) const = default;
};

struct RenderInputElement {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::UNKNOWN;
    RenderBlend dstBlend = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOp = RenderBlendOperation::UNKNOWN;
    RenderBlend srcBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlend dstBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::UNKNOWN;
    uint8_t renderTargetWriteMask = 0;  // RenderColorWriteEnable

    bool operator==(const RenderBlendDesc&) const = default;
};

struct RenderStencilFaceDesc {
    RenderStencilOp passOp = RenderStencilOp::UNKNOWN;
    RenderStencilOp failOp = RenderStencilOp::UNKNOWN;
    RenderStencilOp depthFailOp = RenderStencilOp::UNKNOWN;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::UNKNOWN;

    bool operator==(const RenderStencilFaceDesc&) const = default;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;

    bool operator==(const RenderComputePipelineDesc&) const = default;
};

inline constexpr uint32_t RenderMaxRenderTargets = 8;

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    RenderComparisonFunction depthFunction = RenderComparisonFunction::UNKNOWN;
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0;
    uint32_t stencilWriteMask = 0;
    uint32_t stencilReference = 0;
    RenderStencilFaceDesc stencilFrontFace;
    RenderStencilFaceDesc stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::UNKNOWN;
    RenderCullMode cullMode = RenderCullMode::UNKNOWN;
    RenderFrontFace frontFace = RenderFrontFace::UNKNOWN;
    RenderFormat renderTargetFormat[RenderMaxRenderTargets] = {};
    RenderBlendDesc renderTargetBlend[RenderMaxRenderTargets] = {};
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    RenderLogicOperation logicOp = RenderLogicOperation::UNKNOWN;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;

    bool operator==(const RenderGraphicsPipelineDesc&) const = default;
};

struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;  // entry point in the shader
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr;  // the name the pipeline knows it by; null: importName
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    uint32_t maxAttributeSize = 0;
    uint32_t maxRecursionDepth = 0;
    bool stateUpdateEnabled = false;  // Direct3D 12: the state object may be extended later
};

// ---------------------------------------------------------------------------------------------
// Framebuffers and swap chains
// ---------------------------------------------------------------------------------------------

struct RenderFramebufferDesc {
    const RenderTexture* const* colorAttachments = nullptr;
    const RenderTextureView* const* colorAttachmentViews = nullptr;  // null, or null entries: default views
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

struct RenderSwapChainDesc {
    RenderWindow window;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;       // images asked for
    bool enablePresentWait = false;  // pace through wait()
    uint32_t maxFrameLatency = 0;    // presents that may be outstanding when wait() returns
};

// ---------------------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------------------

struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    uint32_t accessBits = 0;  // RenderBufferAccess
};

struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;  // the layout the texture moves into
};

struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    union {
        struct {
            uint32_t mipLevel;
            uint32_t arrayIndex;
        } subresource;
        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth;  // texels per row in the buffer
            uint64_t offset;    // bytes into the buffer
        } placedFootprint;
    };

    RenderTextureCopyLocation() : placedFootprint{} {}

    static RenderTextureCopyLocation Subresource(const RenderTexture* texture, uint32_t mipLevel = 0,
                                                 uint32_t arrayIndex = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource = {mipLevel, arrayIndex};
        return location;
    }

    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer* buffer, RenderFormat format, uint32_t width,
                                                     uint32_t height, uint32_t depth, uint32_t rowWidth,
                                                     uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint = {format, width, height, depth, rowWidth, offset};
        return location;
    }
};

// ---------------------------------------------------------------------------------------------
// Acceleration structures and shader tables
// ---------------------------------------------------------------------------------------------

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    bool isOpaque = false;
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    uint32_t instanceID = 0;    // 24 bits used
    uint32_t instanceMask = 0;  // 8 bits used
    uint32_t instanceContributionToHitGroupIndex = 0;  // 24 bits used
    uint32_t flags = 0;  // 8 bits used
    float transform[3][4] = {};
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData;          // the back end's native geometry records
    std::vector<uint32_t> primitiveCounts;   // one per mesh
};

struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> instancesBufferData;  // 64 bytes per instance, for the caller to upload
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    const uint32_t* pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;  // the table, for the caller to upload
    RenderShaderBindingGroupsInfo groups;
};

// ---------------------------------------------------------------------------------------------
// Device reports
// ---------------------------------------------------------------------------------------------

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool descriptorIndexing = false;           // sets with a boundless last range
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool dualSourceBlending = false;  // the SRC1 blend factors are usable
    bool presentWait = false;
    bool displayTiming = false;
    RenderFormat preferredSwapChainFormat = RenderFormat::UNKNOWN;
    bool specializedShaders = false;
    uint64_t maxTextureSize = 0;
    bool preferHDR = false;  // more than 512 MiB of dedicated video memory
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

} // namespace drenn
