#pragma once
// Internal to the back ends: records that every back end derives from commands the same way.
#include "drenn/render_descs.h"

#include <cstdint>

namespace drenn {

// The device address of a buffer reference; 0 without a buffer.
uint64_t renderReferenceAddress(const RenderBufferReference& reference);

// The bytes a push of (offset, size) writes into a range of rangeSize bytes: size 0 means the
// rest of the range from offset, and nothing reaches past the range's end. The APIs take whole
// 32-bit values only, so the write keeps the whole values inside the bytes given.
struct RenderPushConstantWrite {
    uint32_t offset = 0;      // from the range's start, a multiple of 4
    uint32_t size = 0;        // a multiple of 4; 0: nothing to write
    uint32_t dataOffset = 0;  // bytes of the caller's data before the first value written
};
RenderPushConstantWrite clampPushConstantWrite(uint32_t rangeSize, uint32_t offset, uint32_t size);

// The shader-binding-table region of one group set for a trace: empty groups give an empty
// region; ray generation covers the one record at the group's start index.
struct RenderTraceRaysRegion {
    uint64_t address = 0;
    uint64_t stride = 0;
    uint64_t size = 0;
};
RenderTraceRaysRegion traceRaysRegion(uint64_t tableAddress, const RenderShaderBindingGroupInfo& group, bool rayGen);

// The 64-byte top-level instance record both APIs read: the 3x4 transform, the instance id in
// the low 24 bits under the 8-bit mask, the hit-group offset in the low 24 bits under the 8-bit
// flags, and the bottom-level structure's address.
struct RenderInstanceRecord {
    float transform[3][4];
    uint32_t idAndMask;
    uint32_t hitGroupAndFlags;
    uint64_t accelerationStructure;
};
static_assert(sizeof(RenderInstanceRecord) == 64);
RenderInstanceRecord packInstanceRecord(const RenderTopLevelASInstance& instance);

} // namespace drenn
