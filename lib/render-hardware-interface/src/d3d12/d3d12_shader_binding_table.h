#pragma once
// The layout of a shader binding table: records of a 32-byte shader identifier and one 8-byte
// root argument per root parameter, 64-byte aligned so that every region starts where a table
// may; the four regions follow one another.
#include "drenn/render_descs.h"

#include <cstdint>

namespace drenn {

uint32_t d3d12ShaderRecordSize(uint32_t rootParameterCount);

// Fills the ray-generation, miss, hit-group and callable regions (empty ones all zero) and
// answers the table's size, rounded up to 256 bytes.
uint64_t d3d12ShaderBindingTableLayout(const RenderShaderBindingGroups& groups, uint32_t recordSize,
                                       RenderShaderBindingGroupsInfo& regions);

} // namespace drenn
