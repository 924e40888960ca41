/*
 * Turns a portable pipeline layout description into the arrays behind a D3D12 root signature.
 * Push-constant ranges, descriptor sets and root descriptors are appended in that order to one
 * parameter list, and the position of a parameter in it is its root index. Ranges of all tables
 * share one array, so while it still grows the builder notes each table's first range as an index
 * and turns it into a pointer at the end. Immutable samplers leave the tables and become static
 * samplers. getDesc() then merely wraps the finished arrays without copying them.
 */
#include "d3d12/d3d12_root_signature_layout.h"

#include "d3d12/d3d12_resource_descs.h"
#include "d3d12/d3d12_sampler.h"

namespace drenn {

namespace {

// The default case makes an SRV of whatever is not listed above. Samplers do not reach this
// function: the caller picks their range type itself.
D3D12_DESCRIPTOR_RANGE_TYPE viewRangeType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    }
}

// A static sampler can't hold a free border color as a heap sampler does, just one of a few
// predefined ones, so the color comes from the sampler's own borderColor and not from the native
// description.
D3D12_STATIC_SAMPLER_DESC staticSampler(const D3D12Sampler& sampler, uint32_t shaderRegister, uint32_t space) {
    const D3D12_SAMPLER_DESC& desc = sampler.samplerDesc;
    return {
        .Filter = desc.Filter,
        .AddressU = desc.AddressU,
        .AddressV = desc.AddressV,
        .AddressW = desc.AddressW,
        .MipLODBias = desc.MipLODBias,
        .MaxAnisotropy = desc.MaxAnisotropy,
        .ComparisonFunc = desc.ComparisonFunc,
        .BorderColor = d3d12StaticBorderColor(sampler.borderColor),
        .MinLOD = desc.MinLOD,
        .MaxLOD = desc.MaxLOD,
        .ShaderRegister = shaderRegister,
        .RegisterSpace = space,
        .ShaderVisibility = d3d12ShaderVisibility(sampler.shaderVisibility),
    };
}

// The range pointer stays null here; buildD3D12RootSignatureLayout sets it once the range array
// has its final size.
D3D12_ROOT_PARAMETER tableParameter(uint32_t rangeCount) {
    D3D12_ROOT_PARAMETER parameter = {};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable.NumDescriptorRanges = rangeCount;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

} // namespace

D3D12_ROOT_SIGNATURE_DESC D3D12RootSignatureLayout::getDesc() const {
    return {
        .NumParameters = static_cast<UINT>(parameters.size()),
        .pParameters = parameters.empty() ? nullptr : parameters.data(),
        .NumStaticSamplers = static_cast<UINT>(staticSamplers.size()),
        .pStaticSamplers = staticSamplers.empty() ? nullptr : staticSamplers.data(),
        .Flags = flags,
    };
}

// Starts from an empty layout, so one object can be built repeatedly. A null array in the
// description counts as empty whatever its count says.
void buildD3D12RootSignatureLayout(const RenderPipelineLayoutDesc& desc, D3D12RootSignatureLayout& layout) {
    layout = {};
    const uint32_t pushCount = desc.pushConstantRanges != nullptr ? desc.pushConstantRangesCount : 0;
    for (uint32_t i = 0; i < pushCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        D3D12_ROOT_PARAMETER parameter = {};
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
        // Register, space and number of 32-bit values, with the byte size rounded up: 10 bytes
        // take 3 values. d3d12RootConstantWrite rounds the range the same way, so its clamp
        // matches the room declared here.
        parameter.Constants = {range.binding, range.set, (range.size + 3) / 4};
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        layout.parameters.push_back(parameter);
    }

    const uint32_t setCount = desc.descriptorSetDescs != nullptr ? desc.descriptorSetDescsCount : 0;
    // D3D12 forbids samplers in a table with other descriptors, so a set's sampler ranges wait
    // here until its view ranges are complete. This keeps the ranges of each table contiguous in
    // layout.ranges.
    std::vector<D3D12_DESCRIPTOR_RANGE> samplerRanges;
    std::vector<std::pair<size_t, uint32_t>> tables;  // {parameter, its first range}
    for (uint32_t s = 0; s < setCount; s++) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
        const uint32_t rangeCount = set.descriptorRanges != nullptr ? set.descriptorRangesCount : 0;
        const uint32_t firstViewRange = uint32_t(layout.ranges.size());
        samplerRanges.clear();
        uint32_t viewOffset = 0;
        uint32_t samplerOffset = 0;
        for (uint32_t r = 0; r < rangeCount; r++) {
            const RenderDescriptorRange& range = set.descriptorRanges[r];
            if (range.type == RenderDescriptorRangeType::SAMPLER && range.immutableSampler != nullptr) {
                // Immutable samplers take no descriptor and don't advance an offset. A null
                // element is skipped but keeps its register: with binding 4 and elements {a, null,
                // b}, the registers are 4 and 6.
                for (uint32_t i = 0; i < range.count; i++) {
                    const auto* sampler = static_cast<const D3D12Sampler*>(range.immutableSampler[i]);
                    if (sampler != nullptr) layout.staticSamplers.push_back(staticSampler(*sampler, range.binding + i, s));
                }
                continue;
            }
            // Just the last range of a set may be unbounded, since nothing can be placed behind it
            // in the table. UINT(-1) is D3D12's count for such a range.
            const bool boundless = set.lastRangeIsBoundless && r + 1 == rangeCount;
            const bool sampler = range.type == RenderDescriptorRangeType::SAMPLER;
            uint32_t& offset = sampler ? samplerOffset : viewOffset;
            const D3D12_DESCRIPTOR_RANGE nativeRange = {
                .RangeType = sampler ? D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER : viewRangeType(range.type),
                .NumDescriptors = boundless ? UINT(-1) : range.count,
                .BaseShaderRegister = range.binding,
                .RegisterSpace = s,
                .OffsetInDescriptorsFromTableStart = offset,
            };
            // View and sampler tables count their descriptors separately. Two constant buffers,
            // one sampler and four textures get the offsets 0, 0 and 2: the sampler starts its own
            // table and doesn't shift the textures.
            offset += range.count;
            (sampler ? samplerRanges : layout.ranges).push_back(nativeRange);
        }
        const uint32_t viewRanges = uint32_t(layout.ranges.size()) - firstViewRange;
        // Recorded even if the set has no views, so that the list stays indexed by set. The value
        // is then the index of whichever parameter is added next and names no view table; the
        // sampler index below works alike.
        layout.setViewRootIndices.push_back(uint32_t(layout.parameters.size()));
        if (viewRanges > 0) {
            tables.emplace_back(layout.parameters.size(), firstViewRange);
            layout.parameters.push_back(tableParameter(viewRanges));
        }
        layout.setSamplerRootIndices.push_back(uint32_t(layout.parameters.size()));
        if (!samplerRanges.empty()) {
            // The first range must be read before the insert below, while the array's size is
            // still the position where the sampler ranges will land.
            tables.emplace_back(layout.parameters.size(), uint32_t(layout.ranges.size()));
            layout.parameters.push_back(tableParameter(uint32_t(samplerRanges.size())));
            layout.ranges.insert(layout.ranges.end(), samplerRanges.begin(), samplerRanges.end());
        }
    }

    const uint32_t rootCount = desc.rootDescriptorDescs != nullptr ? desc.rootDescriptorDescsCount : 0;
    for (uint32_t i = 0; i < rootCount; i++) {
        const RenderRootDescriptorDesc& root = desc.rootDescriptorDescs[i];
        // The index is taken before the push, so it is the parameter's own. After two
        // push-constant ranges and one set with both tables, the first root descriptor gets index
        // 4.
        layout.rootDescriptorIndices.emplace_back(uint32_t(layout.parameters.size()), root.type);
        D3D12_ROOT_PARAMETER parameter = {};
        switch (root.type) {
        case RenderRootDescriptorType::CONSTANT_BUFFER: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV; break;
        case RenderRootDescriptorType::SHADER_RESOURCE: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV; break;
        default: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV; break;
        }
        parameter.Descriptor = {root.shaderRegister, root.registerSpace};
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        layout.parameters.push_back(parameter);
    }

    // The range array no longer grows: point each table at its first range.
    for (const auto& [parameter, firstRange] : tables) {
        layout.parameters[parameter].DescriptorTable.pDescriptorRanges = layout.ranges.data() + firstRange;
    }

    uint32_t flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    if (desc.isLocal) flags |= D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE;
    if (desc.allowInputLayout) flags |= D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    layout.flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(flags);
}

} // namespace drenn
