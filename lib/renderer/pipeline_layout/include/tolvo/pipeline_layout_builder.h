#pragma once

// Builders of the records the render interface takes for descriptor sets and pipeline layouts.
// Both copy what they are given into storage of their own and point the description into it at
// end, so a description stays valid until the next begin or the builder's destruction.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "drenn/drenn.h"

namespace Tolvo {

// The ranges of one descriptor set, each range's first descriptor index handed out as it is
// added; optionally the live set made from them.
struct DescriptorSetRecord {
    // Immutable-sampler ranges point into these arrays; list nodes never move.
    std::list<std::vector<const drenn::RenderSampler *>> samplerArrays;
    std::vector<drenn::RenderDescriptorRange> ranges;
    drenn::RenderDescriptorSetDesc desc;
    bool building = false;
    // Descriptors added so far: the index the next range starts at.
    uint32_t descriptorCount = 0;
    std::unique_ptr<drenn::RenderDescriptorSet> descriptorSet;

    DescriptorSetRecord() = default;
    DescriptorSetRecord(const DescriptorSetRecord &) = delete;
    DescriptorSetRecord &operator=(const DescriptorSetRecord &) = delete;
    virtual ~DescriptorSetRecord();

    // Empties the record and opens it; reset is the same operation.
    void begin();
    void reset() { begin(); }
    // Returns the index of the range's first descriptor.
    uint32_t addRange(drenn::RenderDescriptorRangeType type, uint32_t count, uint32_t binding);
    // A SAMPLER range of count fixed samplers, copied into the record.
    uint32_t addImmutableSampler(uint32_t binding, const drenn::RenderSampler *const *samplers, uint32_t count = 1);
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Replaces the live set with one made from desc; a null device leaves the record a description.
    void create(drenn::RenderDevice *device);
};

struct PipelineLayoutBuilder {
    std::vector<drenn::RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const drenn::RenderSampler *>> samplerArrays;
    // The ranges of every set, set after set.
    std::vector<drenn::RenderDescriptorRange> descriptorRanges;
    std::vector<drenn::RenderDescriptorSetDesc> setDescs;
    std::vector<uint32_t> firstRangePerSet;
    std::vector<drenn::RenderRootDescriptorDesc> rootDescriptors;
    drenn::RenderPipelineLayoutDesc desc;
    bool open = false;

    void begin(bool isLocal, bool allowInputLayout);
    void addPushConstant(uint32_t binding, uint32_t set, uint32_t offset, uint32_t size, uint32_t stageFlags);
    // Copies the set's ranges and immutable samplers; returns the set's index.
    uint32_t addDescriptorSet(const drenn::RenderDescriptorSetDesc &setDesc);
    // Points the description into the builder's storage.
    void end();
};

} // namespace Tolvo
