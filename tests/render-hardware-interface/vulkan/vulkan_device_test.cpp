/*
 * Checks the decisions taken while a Vulkan device is set up, then the device that results. The
 * choice tests feed invented properties to functions that pick a physical device, a queue family
 * for each kind of queue and the layout of a shader binding table, so they need no GPU. The
 * fixture tests look at a created device and expect lavapipe, Mesa's software driver, so their
 * values for name, type and capabilities are tied to it.
 */
#include "vulkan/vulkan_device.h"

#include "vulkan/vulkan_buffer.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;

// The struct is zeroed first and the copy stops one byte short of the array, so the name stays
// terminated however long it is.
VkPhysicalDeviceProperties deviceProperties(const char* name, VkPhysicalDeviceType type) {
    VkPhysicalDeviceProperties properties = {};
    std::strncpy(properties.deviceName, name, sizeof(properties.deviceName) - 1);
    properties.deviceType = type;
    return properties;
}

TEST(VulkanDeviceChoice, BestTypeWinsUnlessADeviceIsNamed) {
    const std::vector<VkPhysicalDeviceProperties> devices = {
        deviceProperties("other", VK_PHYSICAL_DEVICE_TYPE_OTHER),
        deviceProperties("cpu", VK_PHYSICAL_DEVICE_TYPE_CPU),
        deviceProperties("virtual", VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU),
        deviceProperties("discrete A", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
        deviceProperties("integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU),
        deviceProperties("discrete B", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
    };
    struct Case {
        std::vector<int> present;  // indices into devices, in enumeration order
        std::string preferred;
        int expected;              // index into present, -1 for none
    };
    const Case cases[] = {
        {{1, 2, 4, 3}, "", 3},        // discrete over integrated over virtual over CPU
        {{1, 2, 4}, "", 2},
        {{1, 2}, "", 1},
        {{3, 5}, "", 0},              // equal scores: the first enumerated
        {{3, 4}, "integrated", 1},    // a name beats the score
        {{0, 1}, "", 1},              // type other only by name
        {{0}, "", -1},
        {{0, 1}, "other", 0},
        {{3, 1}, "no such device", 0},
    };
    // The present list selects and orders the devices the function sees, and expected counts
    // within that selection: {3, 4} passes discrete A and integrated, so 1 means integrated. An
    // unknown name falls back to the score rather than to -1.
    for (const Case& c : cases) {
        std::vector<VkPhysicalDeviceProperties> list;
        for (int index : c.present) list.push_back(devices[index]);
        EXPECT_EQ(chooseVulkanPhysicalDevice(list, c.preferred), c.expected) << "preferred '" << c.preferred << "'";
    }
}

TEST(VulkanDeviceChoice, QueueFamiliesPreferTheNarrowestFamilyForEachType) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                           S = VK_QUEUE_SPARSE_BINDING_BIT, P = VK_QUEUE_PROTECTED_BIT;
    // The expected families are listed for direct, compute and copy queues, in that order. In the
    // fifth case direct takes family 0, compute moves to the unused family 1, and copy, with both
    // now used, returns to 0.
    struct Case {
        std::vector<VkQueueFamilyProperties> families;
        std::array<uint32_t, 3> expected;
    };
    const Case cases[] = {
        {{{G | C | T, 1}}, {0, 0, 0}},                                   // one family serves all
        {{{G | C | T | S, 16}, {C | T, 2}, {T, 1}}, {0, 1, 2}},          // dedicated compute and copy
        {{{G | C | T, 4}, {C | T | S | P, 4}}, {0, 0, 0}},               // a compute family with more bits loses
        {{{G | C | T, 1}, {G | C | T, 2}}, {1, 1, 1}},                   // on a tie, more queues win
        {{{G | C | T, 2}, {G | C | T, 2}}, {0, 1, 0}},                   // then a family not used yet
        {{{T, 1}}, {0, 0, 0}},                                           // nothing qualifies for DIRECT: family 0
    };
    for (const Case& c : cases) EXPECT_EQ(chooseVulkanQueueFamilies(c.families), c.expected);
    // Sixteen available queues give only 4, while a family with a single queue gives 1.
    EXPECT_EQ(vulkanQueueCountForFamily(16), 4u);
    EXPECT_EQ(vulkanQueueCountForFamily(1), 1u);
}

TEST(VulkanDeviceChoice, ShaderBindingTableRegionsFollowEachOther) {
    RenderShaderBindingGroupsInfo groups;
    const uint32_t counts[4] = {1, 2, 3, 0};
    // Each record takes 64 bytes here, and the counts run in the order ray generation, miss, hit
    // group, callable: 64 bytes at 0, 2 x 64 = 128 at 64, 3 x 64 = 192 at 192. The expected return
    // of 512 is more than the 384 where the hit groups end, so it is not the plain sum of the
    // sizes.
    EXPECT_EQ(layoutVulkanShaderBindingTable(32, 32, 64, counts, groups), 512u);
    EXPECT_EQ(groups.rayGen.offset, 0u);
    EXPECT_EQ(groups.rayGen.size, 64u);
    EXPECT_EQ(groups.rayGen.stride, 64u);
    EXPECT_EQ(groups.miss.offset, 64u);
    EXPECT_EQ(groups.miss.size, 128u);
    EXPECT_EQ(groups.hitGroup.offset, 192u);
    EXPECT_EQ(groups.hitGroup.size, 192u);
    // A group without records is left all zero instead of pointing at the end of the table.
    EXPECT_EQ(groups.callable.offset, 0u);
    EXPECT_EQ(groups.callable.size, 0u);
    EXPECT_EQ(groups.callable.stride, 0u);
}

TEST_F(VulkanDeviceTest, LavapipeIsChosenAndDescribed) {
    ASSERT_FALSE(renderInterface->getDeviceNames().empty());
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    const RenderDeviceDescription& description = device->getDescription();
    EXPECT_NE(description.name.find("llvmpipe"), std::string::npos) << description.name;
    EXPECT_EQ(description.type, RenderDeviceType::CPU);
    EXPECT_GT(description.dedicatedVideoMemory, 0u);

    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    EXPECT_EQ(capabilities.preferredSwapChainFormat, RenderFormat::B8G8R8A8_UNORM);
    EXPECT_TRUE(capabilities.specializedShaders);
    EXPECT_TRUE(capabilities.dualSourceBlending);
    EXPECT_FALSE(capabilities.raytracing);
    EXPECT_FALSE(capabilities.descriptorIndexing);  // lavapipe has no runtime descriptor arrays
    EXPECT_GE(capabilities.maxTextureSize, 4096u);
    // The preference follows from the memory size and the bound is strict: exactly 512 MiB gives
    // false.
    EXPECT_EQ(capabilities.preferHDR, description.dedicatedVideoMemory > 512ull * 1024 * 1024);

    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), RenderSampleCounts(0x5));
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D32_FLOAT), RenderSampleCounts(0x5));

    // The null vertex buffer exists exactly when null descriptors are missing.
    const auto& vulkanDevice = static_cast<const VulkanDevice&>(*device);
    EXPECT_EQ(vulkanDevice.nullBuffer == nullptr, vulkanDevice.nullDescriptorSupported);
    if (vulkanDevice.nullBuffer != nullptr) {
        EXPECT_EQ(static_cast<const VulkanBuffer&>(*vulkanDevice.nullBuffer).desc.size, 16u);
    }
}

// A name that matches nothing must not make creation fail; the second device is the same one the
// fixture got.
TEST_F(VulkanDeviceTest, UnknownPreferredNameStillGivesTheBestDevice) {
    auto other = renderInterface->createDevice("no such device");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getDescription().name, device->getDescription().name);
}

} // namespace
