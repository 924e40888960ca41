/*
 * Pins the mapping from format numbers to Vulkan formats, first by sampled entries and then by a
 * sweep that looks for gaps.
 */
#include "vulkan/vulkan_format.h"

#include <gtest/gtest.h>

namespace {

using drenn::RenderFormat;
using drenn::toVkFormat;

TEST(VulkanFormat, FormatsMapToTheirVulkanSiblings) {
    struct Case {
        // A plain number rather than a RenderFormat, so the table can also hold a value that is no
        // known format, such as 75, which must give VK_FORMAT_UNDEFINED.
        uint32_t format;
        VkFormat vk;
    };
    const Case cases[] = {
        {0, VK_FORMAT_UNDEFINED},
        {1, VK_FORMAT_R32G32B32A32_SFLOAT},  // typeless takes the float sibling
        {3, VK_FORMAT_R32G32B32A32_UINT},
        {9, VK_FORMAT_R16G16B16A16_SFLOAT},
        {17, VK_FORMAT_R32G32_UINT},
        {18, VK_FORMAT_R32G32_SINT},
        {19, VK_FORMAT_R8G8B8A8_UNORM},  // typeless without a float sibling takes UNORM
        {20, VK_FORMAT_R8G8B8A8_UNORM},
        {24, VK_FORMAT_B8G8R8A8_UNORM},
        {31, VK_FORMAT_R32_SFLOAT},
        {32, VK_FORMAT_D32_SFLOAT},
        {33, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {35, VK_FORMAT_R32_UINT},
        {42, VK_FORMAT_R16_SFLOAT},
        {44, VK_FORMAT_D16_UNORM},
        {49, VK_FORMAT_R8_UNORM},
        {54, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {56, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {63, VK_FORMAT_BC4_UNORM_BLOCK},
        {68, VK_FORMAT_BC5_SNORM_BLOCK},
        {69, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {70, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {71, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {74, VK_FORMAT_BC7_SRGB_BLOCK},
        {75, VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toVkFormat(static_cast<RenderFormat>(c.format)), c.vk) << "format " << c.format;
    }
}

TEST(VulkanFormat, EveryKnownFormatButUnknownHasAVulkanFormat) {
    // Starts at 1 because format 0 maps to VK_FORMAT_UNDEFINED. A format added without a mapping
    // fails here, provided RenderFormatCount grows with it.
    for (uint32_t value = 1; value < drenn::RenderFormatCount; value++) {
        EXPECT_NE(toVkFormat(static_cast<RenderFormat>(value)), VK_FORMAT_UNDEFINED) << "format " << value;
    }
}

} // namespace
