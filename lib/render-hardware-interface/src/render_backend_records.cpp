/*
 * Computes addresses, clamped write ranges and packed records from portable descriptions, without
 * any native call.
 */
#include "render_backend_records.h"

#include "drenn/render_buffer.h"

#include <algorithm>
#include <cstring>

namespace drenn {

// A null buffer gives 0 and its offset is ignored.
uint64_t renderReferenceAddress(const RenderBufferReference& reference) {
    return reference.ref == nullptr ? 0 : reference.ref->getDeviceAddress() + reference.offset;
}

// Keeps whole 32-bit values inside the range. For range 16, offset 2 and size 10 it writes 8 bytes
// at 4, skipping 2 source bytes. The end is summed in 64 bits so a huge size can't wrap.
RenderPushConstantWrite clampPushConstantWrite(uint32_t rangeSize, uint32_t offset, uint32_t size) {
    const uint32_t rangeEnd = rangeSize & ~3u;
    if (offset >= rangeEnd) return {};
    const uint64_t end = size == 0 ? rangeEnd : std::min<uint64_t>(uint64_t(offset) + size, rangeEnd);
    const uint32_t first = (offset + 3) & ~3u;
    const uint32_t last = uint32_t(end) & ~3u;
    if (last <= first) return {};
    return {first, last - first, first - offset};
}

RenderTraceRaysRegion traceRaysRegion(uint64_t tableAddress, const RenderShaderBindingGroupInfo& group, bool rayGen) {
    if (group.size == 0) return {};
    // Ray generation runs a single record, so startIndex selects it and the size is one stride.
    return {
        .address = tableAddress + group.offset + uint64_t(group.stride) * group.startIndex,
        .stride = group.stride,
        .size = rayGen ? group.stride : group.size,
    };
}

RenderInstanceRecord packInstanceRecord(const RenderTopLevelASInstance& instance) {
    RenderInstanceRecord record = {};
    std::memcpy(record.transform, instance.transform, sizeof(record.transform));
    // The ID keeps its low 24 bits, and the mask fills the top 8.
    record.idAndMask = (instance.instanceID & 0xFFFFFF) | (instance.instanceMask & 0xFF) << 24;
    record.hitGroupAndFlags = (instance.instanceContributionToHitGroupIndex & 0xFFFFFF) | (instance.flags & 0xFF) << 24;
    record.accelerationStructure = renderReferenceAddress(instance.bottomLevelAS);
    return record;
}

} // namespace drenn
