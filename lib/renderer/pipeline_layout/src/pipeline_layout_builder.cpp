/*
 * Collects descriptor ranges, push constants and set descriptions in vectors and hands them to the
 * renderer as plain descriptions of pointers and counts. Both classes work in the order begin, add
 * calls, end. Counts grow with each add, but the pointers to the collected vectors are taken only
 * in end, because a growing vector may move its elements. The finished description points into the
 * object's own storage, so it holds only while those vectors stay unchanged.
 */
#include "tolvo/pipeline_layout_builder.h"

namespace Tolvo {

DescriptorSetRecord::~DescriptorSetRecord() {
    descriptorSet.reset();
    ranges.clear();
    samplerArrays.clear();
}

void DescriptorSetRecord::begin() {
    desc = {};
    samplerArrays.clear();
    ranges.clear();
    building = true;
    descriptorCount = 0;
}

// Returns the index of the range's first descriptor within the set, which is the sum of the counts
// before it: ranges of 2, 3 and 1 descriptors return 0, 2 and 5.
uint32_t DescriptorSetRecord::addRange(drenn::RenderDescriptorRangeType type, uint32_t count, uint32_t binding) {
    ranges.push_back({.type = type, .count = count, .binding = binding, .immutableSampler = nullptr});
    desc.descriptorRangesCount++;
    const uint32_t first = descriptorCount;
    descriptorCount += count;
    return first;
}

uint32_t DescriptorSetRecord::addImmutableSampler(uint32_t binding, const drenn::RenderSampler *const *samplers,
                                                  uint32_t count) {
    // Copies the pointer list, so the caller's array may go away after the call; the samplers
    // themselves are not copied. The range points at the inner vector's heap buffer, which stays
    // in place even when samplerArrays grows.
    const std::vector<const drenn::RenderSampler *> &stored = samplerArrays.emplace_back(samplers, samplers + count);
    const uint32_t first = addRange(drenn::RenderDescriptorRangeType::SAMPLER, count, binding);
    ranges.back().immutableSampler = stored.data();
    return first;
}

void DescriptorSetRecord::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    desc.descriptorRanges = ranges.empty() ? nullptr : ranges.data();
    desc.lastRangeIsBoundless = lastRangeIsBoundless;
    desc.boundlessRangeSize = boundlessRangeSize;
    building = false;
}

// Needs end to have run, since desc has no range pointer before that. A null device leaves
// descriptorSet as it was.
void DescriptorSetRecord::create(drenn::RenderDevice *device) {
    if (device != nullptr) {
        descriptorSet = device->createDescriptorSet(desc);
    }
}

void PipelineLayoutBuilder::begin(bool isLocal, bool allowInputLayout) {
    pushConstantRanges.clear();
    samplerArrays.clear();
    descriptorRanges.clear();
    setDescs.clear();
    firstRangePerSet.clear();
    rootDescriptors.clear();
    // Members not named here return to their defaults, which drops the counts and pointers of an
    // earlier build.
    desc = {.isLocal = isLocal, .allowInputLayout = allowInputLayout};
    open = true;
}

void PipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t offset, uint32_t size,
                                            uint32_t stageFlags) {
    pushConstantRanges.push_back(
        {.binding = binding, .set = set, .offset = offset, .size = size, .stageFlags = stageFlags});
    desc.pushConstantRangesCount++;
}

uint32_t PipelineLayoutBuilder::addDescriptorSet(const drenn::RenderDescriptorSetDesc &setDesc) {
    const uint32_t setIndex = desc.descriptorSetDescsCount;
    // The ranges of all sets share one vector, so each set's start is remembered as an index,
    // which survives reallocation. Until end runs, the stored copy of setDesc still holds the
    // caller's range pointer.
    firstRangePerSet.push_back(uint32_t(descriptorRanges.size()));
    setDescs.push_back(setDesc);
    for (uint32_t i = 0; i < setDesc.descriptorRangesCount; i++) {
        drenn::RenderDescriptorRange range = setDesc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            const auto &stored =
                samplerArrays.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = stored.data();
        }
        descriptorRanges.push_back(range);
    }
    desc.descriptorSetDescsCount++;
    return setIndex;
}

void PipelineLayoutBuilder::end() {
    if (!pushConstantRanges.empty()) {
        desc.pushConstantRanges = pushConstantRanges.data();
    }
    if (!setDescs.empty()) {
        // No more ranges are added now, so the start indices can become pointers: with sets of 2
        // and 3 ranges, the second set gets the address of descriptorRanges[2].
        for (size_t i = 0; i < setDescs.size(); i++) {
            // A set without ranges points at nothing.
            setDescs[i].descriptorRanges =
                setDescs[i].descriptorRangesCount > 0 ? &descriptorRanges[firstRangePerSet[i]] : nullptr;
        }
        desc.descriptorSetDescs = setDescs.data();
    }
    if (!rootDescriptors.empty()) {
        desc.rootDescriptorDescs = rootDescriptors.data();
    }
    open = false;
}

} // namespace Tolvo
