/*
 * Computes record size and region offsets of a shader binding table; it writes no table memory.
 */
#include "d3d12/d3d12_shader_binding_table.h"

#include "d3d12/d3d12_common.h"

namespace drenn {

// Five root parameters need 32 + 40 = 72 bytes, which round up to 128.
uint32_t d3d12ShaderRecordSize(uint32_t rootParameterCount) {
    return uint32_t(alignD3D12(D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES + 8ull * rootParameterCount,
                               D3D12_RAYTRACING_SHADER_TABLE_BYTE_ALIGNMENT));
}

uint64_t d3d12ShaderBindingTableLayout(const RenderShaderBindingGroups& groups, uint32_t recordSize,
                                       RenderShaderBindingGroupsInfo& regions) {
    const RenderShaderBindingGroup* inputs[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo* outputs[] = {&regions.rayGen, &regions.miss, &regions.hitGroup, &regions.callable};
    uint64_t total = 0;
    for (uint32_t r = 0; r < 4; r++) {
        const uint64_t size = uint64_t(recordSize) * inputs[r]->pipelineProgramsCount;
        *outputs[r] = size > 0 ? RenderShaderBindingGroupInfo{total, size, recordSize, 0} : RenderShaderBindingGroupInfo{};
        // With 64-byte records and counts 1, 2, 3 and 0, regions start at 0, 64 and 192; the 384
        // bytes round up to 512.
        total += size;
    }
    return alignD3D12(total, 256);
}

} // namespace drenn
