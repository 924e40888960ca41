/*
 * Checks two pieces of pipeline setup that need no device: the packing of specialisation constants
 * and the conversion of sample positions.
 */
#include "vulkan/vulkan_pipeline.h"

#include <gtest/gtest.h>

namespace {

using namespace drenn;

TEST(VulkanPipelineLogic, SpecialisationConstantsArePackedInOrder) {
    VulkanSpecialization specialization;
    EXPECT_EQ(specialization.build(nullptr, 0), nullptr);
    const RenderSpecConstant constants[] = {{3, 10}, {7, 20}};
    const VkSpecializationInfo* info = specialization.build(constants, 2);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->mapEntryCount, 2u);
    EXPECT_EQ(info->pMapEntries[0].constantID, 3u);
    EXPECT_EQ(info->pMapEntries[0].offset, 0u);
    EXPECT_EQ(info->pMapEntries[1].constantID, 7u);
    EXPECT_EQ(info->pMapEntries[1].offset, 4u);
    EXPECT_EQ(info->pMapEntries[1].size, 4u);
    EXPECT_EQ(info->dataSize, 8u);
    EXPECT_EQ(static_cast<const uint32_t*>(info->pData)[1], 20u);
}

TEST(VulkanPipelineLogic, SampleLocationsMapOntoTheDeviceRange) {
    // Positions run from -8 to 7 in steps of a sixteenth: -8 gives 0, 0 gives 8 / 16 = 0.5, and 7
    // gives 15 / 16 = 0.9375, the upper end of the range.
    EXPECT_FLOAT_EQ(vulkanSampleLocationCoordinate(-8, 0.0f, 0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(vulkanSampleLocationCoordinate(7, 0.0f, 0.9375f), 0.9375f);
    EXPECT_FLOAT_EQ(vulkanSampleLocationCoordinate(0, 0.0f, 0.9375f), 0.5f);
}

} // namespace
