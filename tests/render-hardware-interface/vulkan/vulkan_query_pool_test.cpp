/*
 * Checks timestamp queries, from the conversion of ticks to nanoseconds up to values written by a
 * device. The device test brackets a copy with two timestamps, bounds their distance by the CPU
 * clock and then recomputes both from the raw ticks.
 */
#include "vulkan/vulkan_query_pool.h"

#include "vulkan/vulkan_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;

TEST(VulkanTimestamps, TicksBecomeNanosecondsThroughTheTimestampPeriod) {
    EXPECT_EQ(vulkanTicksToNanoseconds(123456789, 1.0f), 123456789u);
    EXPECT_EQ(vulkanTicksToNanoseconds(1000, 0.5f), 500u);
    // The period 83.333 becomes 5461311 / 65536, slightly below its real value, so the result is
    // 83332 rather than 83333.
    EXPECT_EQ(vulkanTicksToNanoseconds(1000, 83.333f), 83332u);  // 16.16 fixed point truncates
    // The product is taken on 128 bits: ticks near 2^63 with a period of 2 do not wrap.
    EXPECT_EQ(vulkanTicksToNanoseconds(uint64_t(1) << 62, 2.0f), uint64_t(1) << 63);
}

TEST_F(VulkanDeviceTest, TimestampsReadBackInNanoseconds) {
    auto pool = device->createQueryPool(2);
    ASSERT_EQ(pool->getCount(), 2u);
    std::vector<uint8_t> data(1 << 20, 0x5A);
    auto upload = makeUploadBuffer(data.data(), data.size());
    auto target = makeBuffer(data.size(), RenderHeapType::DEFAULT);

    const auto before = std::chrono::steady_clock::now();
    list->begin();
    // Vulkan requires a query to be reset before it is written, so this comes ahead of both
    // timestamps.
    list->resetQueryPool(pool.get(), 0, 2);
    list->writeTimestamp(pool.get(), 0);
    list->copyBuffer(target.get(), upload.get());
    list->writeTimestamp(pool.get(), 1);
    submitAndWait(*list);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();

    // The results are fetched only after the submission has completed, and getResults is read
    // after this call.
    pool->queryResults();
    const uint64_t* results = pool->getResults();
    EXPECT_GT(results[0], 0u);
    EXPECT_GE(results[1], results[0]);
    EXPECT_LE(results[1] - results[0], uint64_t(elapsed));

    // The values are the device's ticks scaled by its timestamp period.
    const auto& vulkanDevice = static_cast<const VulkanDevice&>(*device);
    uint64_t ticks[2] = {};
    // No wait flag is needed, since the submission is already done and both queries are available.
    ASSERT_EQ(vkGetQueryPoolResults(vulkanDevice.nativeDevice, static_cast<const VulkanQueryPool&>(*pool).vk, 0, 2,
                                    sizeof(ticks), ticks, sizeof(uint64_t), VK_QUERY_RESULT_64_BIT),
              VK_SUCCESS);
    const float period = vulkanDevice.physicalDeviceProperties.limits.timestampPeriod;
    EXPECT_EQ(results[0], vulkanTicksToNanoseconds(ticks[0], period));
    EXPECT_EQ(results[1], vulkanTicksToNanoseconds(ticks[1], period));
}

} // namespace
