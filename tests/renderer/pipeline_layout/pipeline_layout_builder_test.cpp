/*
 * Checks the two collectors behind pipeline layouts. A DescriptorSetRecord gathers descriptor
 * ranges and sampler arrays between begin and end, and end publishes a description that points
 * into the record. PipelineLayoutBuilder takes such descriptions, copies their contents into its
 * own arrays and fills in the final pointers at end. The tests cover descriptor numbering,
 * pointers that must outlive their sources, and reuse after a reset or a second begin.
 */
#include "tolvo/pipeline_layout_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace Tolvo;
using Range = drenn::RenderDescriptorRangeType;

// Stand-in sampler objects: only their addresses matter here.
struct Sampler final : drenn::RenderSampler {};

TEST(DescriptorSetRecord, IndicesCountDescriptorsInRangeOrder) {
    Sampler sampler;
    const drenn::RenderSampler *samplers[] = {&sampler};
    DescriptorSetRecord record;
    record.begin();
    EXPECT_TRUE(record.building);
    // The arguments are type, count and binding. The result is the index of the range's first
    // descriptor and does not depend on the binding.
    EXPECT_EQ(record.addRange(Range::TEXTURE, 1, 1), 0u);
    EXPECT_EQ(record.addRange(Range::READ_WRITE_TEXTURE, 1, 2), 1u);
    EXPECT_EQ(record.addImmutableSampler(3, samplers, 1), 2u);
    EXPECT_EQ(record.addRange(Range::TEXTURE, 8, 0), 3u);
    // The range before it holds 8 descriptors starting at 3, so this one starts at 3 + 8 = 11 and
    // the total is 12.
    EXPECT_EQ(record.addRange(Range::SAMPLER, 1, 9), 11u);
    record.end(true, 64);
    EXPECT_FALSE(record.building);
    EXPECT_EQ(record.descriptorCount, 12u);
    ASSERT_EQ(record.desc.descriptorRangesCount, 5u);
    // The description borrows the record's storage, so it is valid only while the record lives
    // unchanged.
    EXPECT_EQ(record.desc.descriptorRanges, record.ranges.data());
    EXPECT_TRUE(record.desc.lastRangeIsBoundless);
    EXPECT_EQ(record.desc.boundlessRangeSize, 64u);
    // The sampler range points at the record's copy, not the caller's array.
    const drenn::RenderDescriptorRange &samplerRange = record.desc.descriptorRanges[2];
    EXPECT_EQ(samplerRange.type, Range::SAMPLER);
    ASSERT_NE(samplerRange.immutableSampler, nullptr);
    EXPECT_NE(samplerRange.immutableSampler, samplers);
    // Only the array of pointers is copied. The sampler objects stay with the caller.
    EXPECT_EQ(samplerRange.immutableSampler[0], &sampler);
    EXPECT_EQ(record.desc.descriptorRanges[4].immutableSampler, nullptr);
    EXPECT_EQ(record.descriptorSet, nullptr);

    // Beginning again discards everything.
    record.reset();
    record.end();
    // An empty record publishes null, not the address of an empty array.
    EXPECT_EQ(record.desc.descriptorRanges, nullptr);
    EXPECT_EQ(record.desc.descriptorRangesCount, 0u);
    EXPECT_FALSE(record.desc.lastRangeIsBoundless);
    EXPECT_TRUE(record.samplerArrays.empty());
}

TEST(PipelineLayoutBuilder, SetsPointIntoTheBuildersOwnStorage) {
    Sampler a, b;
    PipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.addPushConstant(0, 0, 0, 36, drenn::RenderShaderStageFlag::COMPUTE);
    {
        // The records live in this scope only, so everything checked after it must come from the
        // builder's own copies.
        DescriptorSetRecord first;
        first.begin();
        first.addRange(Range::CONSTANT_BUFFER, 1, 0);
        first.end();
        EXPECT_EQ(builder.addDescriptorSet(first.desc), 0u);

        DescriptorSetRecord second;
        const drenn::RenderSampler *samplers[] = {&a, &b};
        second.begin();
        second.addRange(Range::TEXTURE, 1, 1);
        second.addImmutableSampler(2, samplers, 2);
        second.addRange(Range::READ_WRITE_TEXTURE, 1, 3);
        second.end();
        EXPECT_EQ(builder.addDescriptorSet(second.desc), 1u);
        // Many more sets, so the range array has to move several times before end.
        for (int i = 0; i < 40; i++) {
            builder.addDescriptorSet(second.desc);
        }
        // Overwriting the array makes a pointer kept to it show up as null samplers below, even if
        // the stack memory is still readable.
        samplers[0] = samplers[1] = nullptr;
    }  // the records and the caller's sampler array are gone
    // Growing arrays move, so the addresses are settled only here, once nothing more is added.
    builder.end();
    EXPECT_FALSE(builder.open);
    const drenn::RenderPipelineLayoutDesc &desc = builder.desc;
    EXPECT_FALSE(desc.isLocal);
    EXPECT_TRUE(desc.allowInputLayout);
    ASSERT_EQ(desc.pushConstantRangesCount, 1u);
    EXPECT_EQ(desc.pushConstantRanges[0].size, 36u);
    // Two sets added singly and 40 in the loop.
    ASSERT_EQ(desc.descriptorSetDescsCount, 42u);
    EXPECT_EQ(desc.descriptorSetDescs[0].descriptorRanges, &builder.descriptorRanges[0]);
    EXPECT_EQ(desc.descriptorSetDescs[1].descriptorRanges, &builder.descriptorRanges[1]);
    for (uint32_t set = 1; set < desc.descriptorSetDescsCount; set++) {
        const drenn::RenderDescriptorSetDesc &s = desc.descriptorSetDescs[set];
        ASSERT_EQ(s.descriptorRangesCount, 3u);
        // The ranges of all sets lie in one array. Set 0 has one range and the others three each,
        // so set 1 starts at 1, set 2 at 4 and set 41 at 121.
        EXPECT_EQ(s.descriptorRanges, &builder.descriptorRanges[1 + (set - 1) * 3]) << set;
        EXPECT_EQ(s.descriptorRanges[0].binding, 1u);
        EXPECT_EQ(s.descriptorRanges[1].count, 2u);
        ASSERT_NE(s.descriptorRanges[1].immutableSampler, nullptr);
        EXPECT_EQ(s.descriptorRanges[1].immutableSampler[0], &a) << set;
        EXPECT_EQ(s.descriptorRanges[1].immutableSampler[1], &b) << set;
        EXPECT_EQ(s.descriptorRanges[2].type, Range::READ_WRITE_TEXTURE);
    }
    EXPECT_EQ(desc.rootDescriptorDescs, nullptr);
    EXPECT_EQ(desc.rootDescriptorDescsCount, 0u);
}

TEST(PipelineLayoutBuilder, AnEmptyLayoutHasNullPointersAndNoCounts) {
    PipelineLayoutBuilder builder;
    builder.begin(false, false);
    // Leaves something behind for the second begin to discard; without it the empty result would
    // prove less.
    builder.addPushConstant(0, 0, 0, 4, drenn::RenderShaderStageFlag::PIXEL);
    builder.end();
    // Beginning again discards the earlier layout.
    builder.begin(false, false);
    builder.end();
    // Empty lists give null pointers along with zero counts.
    EXPECT_EQ(builder.desc.pushConstantRanges, nullptr);
    EXPECT_EQ(builder.desc.pushConstantRangesCount, 0u);
    EXPECT_EQ(builder.desc.descriptorSetDescs, nullptr);
    EXPECT_EQ(builder.desc.descriptorSetDescsCount, 0u);
    EXPECT_FALSE(builder.desc.allowInputLayout);
}

} // namespace
