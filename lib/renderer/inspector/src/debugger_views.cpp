/*
 * Holds the decisions behind the debugger's views, apart from any drawing: which highlight colour
 * a draw call gets, how far selections may go, and which draw call a warning refers to. The
 * functions read the workload without changing it and return packed colours or indices. The colour
 * path goes from the draw call to its tiles or its transform group and then to a fixed or a
 * derived colour.
 */
#include "tolvo/debugger_views.h"

#include "tolvo/color_conversion.h"
#include "tolvo/renderer_math.h"
#include "tolvo/workload.h"

namespace Tolvo {

const DebugColors &debugColors() {
    // Built once on first use. The order of the values has to follow the order of the DebugColors
    // fields.
    static const DebugColors colors = {
        float4ToRgba8({0.25f, 0.25f, 0.25f, 0.5f}), float4ToRgba8({0.75f, 0.25f, 0.25f, 0.5f}),
        float4ToRgba8({0.25f, 0.25f, 0.75f, 0.5f}), float4ToRgba8({0.25f, 0.75f, 0.25f, 0.5f}),
        float4ToRgba8({0.25f, 0.25f, 0.25f, 0.5f}), float4ToRgba8({1.0f, 0.0f, 1.0f, 0.5f}),
    };
    return colors;
}

uint32_t transformGroupColor(uint32_t groupId, uint32_t minWorldIndex) {
    constexpr uint32_t NoGroup = 0xFFFFFFFF;
    if (groupId == 0) {
        return debugColors().groupNone;
    }
    // The seed is the group id, or the world index when there is no id, so the same group keeps
    // its colour from frame to frame.
    uint32_t state = groupId == NoGroup ? minWorldIndex : groupId;
    const float r1 = Math::nextRandom(state);
    const float r2 = Math::nextRandom(state);
    // Calls without a group come out blue, from 0.25 to 1, and real groups red in the same range,
    // so the two cases can be told apart.
    if (groupId == NoGroup) {
        return float4ToRgba8({0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f});
    }
    return float4ToRgba8({0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f});
}

uint32_t nativeSamplerColor(uint32_t tileCount, uint32_t nativeCount) {
    const DebugColors &colors = debugColors();
    // Tested first, since zero native samplers out of zero tiles would otherwise count as all
    // native.
    if (tileCount == 0) {
        return colors.noTiles;
    }
    return nativeCount == tileCount ? colors.allNative : nativeCount > 0 ? colors.someNative : colors.noNative;
}

uint32_t drawCallModeColor(const Workload &workload, const Projection &projection, const DrawCall &d, bool viewNativeSamplers,
                           bool viewTransformGroups) {
    // Sampler view wins when both views are switched on.
    if (viewNativeSamplers) {
        uint32_t native = 0;
        for (uint32_t i = 0; i < d.rdpTileCount; i++) {
            const size_t index = size_t(d.rdpTileIndex) + i;
            // A tile index past the end counts as not native but stays in the total: two native
            // tiles and one out of range give the someNative colour.
            native += index < workload.rdpTiles.size() && workload.rdpTiles[index].nativeSampler != 0;
        }
        return nativeSamplerColor(d.rdpTileCount, native);
    }
    if (viewTransformGroups && (projection.type == 1 || projection.type == 2)) {
        // Stays at the no-group value if either lookup below is out of range, which selects the
        // blue colours.
        uint32_t groupId = 0xFFFFFFFF;
        if (d.minWorldTransform < workload.worldTransformGroups.size()) {
            const uint32_t group = workload.worldTransformGroups[d.minWorldTransform];
            if (group < workload.transformGroups.size()) {
                groupId = workload.transformGroups[group].id;
            }
        }
        return transformGroupColor(groupId, d.minWorldTransform);
    }
    return 0;
}

DebuggerViewBounds viewBounds(const Workload &workload) {
    // The first bound is the last valid pair index, so -1 with no pairs, while the second is the
    // number of draw calls.
    return {int32_t(workload.framebufferPairCount) - 1, int32_t(workload.drawCallCount)};
}

std::optional<DrawCallSelection> warningSelection(const Workload &workload, const WorkloadMessage &warning) {
    // Blender warnings carry their full position. Load and tile warnings hold a global index,
    // whose owner has to be searched for below.
    if (warning.kind == WorkloadMessage::Blender) {
        return DrawCallSelection{warning.index, warning.projectionIndex, warning.drawCallIndex, -1, -1};
    }
    if (warning.kind != WorkloadMessage::LoadOperation && warning.kind != WorkloadMessage::TextureTile) {
        return std::nullopt;
    }
    const bool load = warning.kind == WorkloadMessage::LoadOperation;
    std::optional<DrawCallSelection> selection;
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        const FramebufferPair &pair = workload.framebufferPairs[i];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                const DrawCall &d = projection.drawCalls[k];
                // 64 bits keep first + count from wrapping around in the range test.
                const uint64_t first = load ? d.loadOperationIndex : d.rdpTileIndex;
                const uint64_t count = load ? d.loadOperationCount : d.rdpTileCount;
                if (warning.index >= first && warning.index < first + count) {
                    // The search goes on after a match, so the last draw call covering the index
                    // wins: with tiles 4 to 6 in one call and 5 to 8 in a later one, index 5
                    // selects the later. With no match the result stays empty.
                    selection = DrawCallSelection{i, j, k, load ? int32_t(warning.index) : -1, load ? -1 : int32_t(warning.index)};
                }
            }
        }
    }
    return selection;
}

} // namespace Tolvo
