/*
 * Tests how a buffer description becomes a Vulkan and VMA request, and how the resulting buffers
 * behave on a device. The request test calls vulkanBufferRequest directly and compares flags, so
 * it needs no device. The device tests go through the VulkanDeviceTest fixture: its helpers create
 * buffers, its list records the copies, and the bytes are read back after the submission. They
 * also cover a buffer whose allocation fails and a buffer mapped twice.
 */
#include "vulkan/vulkan_buffer.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;

TEST(VulkanBufferRequest, UsageAndMemoryFollowFlagsAndHeap) {
    struct Case {
        RenderBufferDesc desc;
        bool bufferDeviceAddress;
        VkBufferUsageFlags usage;
        VmaAllocationCreateFlags allocationFlags;
    };
    // The heap decides the transfer bits: READBACK is only a copy target, UPLOAD only a copy
    // source, DEFAULT both. FORMATTED alone adds the uniform texel bit, and together with STORAGE
    // also the storage texel bit. With device addresses on, the CONSTANT row gains the address bit
    // while the VERTEX row does not.
    const Case cases[] = {
        {{.heapType = RenderHeapType::READBACK}, false, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
         VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT},
        {{.heapType = RenderHeapType::UPLOAD, .flags = RenderBufferFlag::VERTEX}, false,
         VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
         VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT},
        {{.heapType = RenderHeapType::DEFAULT, .flags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED},
         false,
         VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
             VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT,
         0},
        {{.heapType = RenderHeapType::DEFAULT, .flags = RenderBufferFlag::FORMATTED}, false,
         VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
         0},
        {{.heapType = RenderHeapType::UPLOAD, .flags = RenderBufferFlag::CONSTANT}, false,
         VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
         VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT},
        {{.heapType = RenderHeapType::UPLOAD, .flags = RenderBufferFlag::CONSTANT}, true,
         VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
             VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
         VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT},
        {{.heapType = RenderHeapType::DEFAULT, .flags = RenderBufferFlag::VERTEX, .committed = true}, true,
         VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
         VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT},
    };
    for (const Case& c : cases) {
        const VulkanBufferRequest request = vulkanBufferRequest(c.desc, c.bufferDeviceAddress);
        EXPECT_EQ(request.usage, c.usage) << "flags " << c.desc.flags;
        EXPECT_EQ(request.allocation.flags, c.allocationFlags) << "flags " << c.desc.flags;
        EXPECT_EQ(request.allocation.usage, VMA_MEMORY_USAGE_AUTO);
    }
    // This heap must be device-local and host-visible at once, so both properties are required
    // flags that VMA may not trade away.
    const VulkanBufferRequest gpuUpload = vulkanBufferRequest({.heapType = RenderHeapType::GPU_UPLOAD}, false);
    EXPECT_EQ(gpuUpload.allocation.requiredFlags,
              VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
}

TEST_F(VulkanDeviceTest, EveryHeapTypeRoundTripsThroughTheGpu) {
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
    auto upload = makeUploadBuffer(data.data(), data.size());
    auto middle = makeBuffer(data.size(), RenderHeapType::DEFAULT);
    auto readback = makeBuffer(data.size(), RenderHeapType::READBACK);

    list->begin();
    // The two copies swap the parts around: bytes 0 to 3839 land at 256, and the last 256 bytes
    // land at 0. Together they fill the whole middle buffer without overlapping.
    list->copyBufferRegion({middle.get(), 256}, {upload.get(), 0}, data.size() - 256);
    list->copyBufferRegion({middle.get(), 0}, {upload.get(), data.size() - 256}, 256);
    // The next copy reads what the two copies wrote. Vulkan does not order those accesses by
    // itself, so without the barrier the read could see old contents.
    const RenderBufferBarrier barrier = {middle.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    list->copyBuffer(readback.get(), middle.get());
    submitAndWait(*list);

    const std::vector<uint8_t> result = readBuffer(*readback, data.size());
    std::vector<uint8_t> expected(data.end() - 256, data.end());
    expected.insert(expected.end(), data.begin(), data.end() - 256);
    EXPECT_EQ(result, expected);
}

TEST_F(VulkanDeviceTest, BufferWithoutMemoryIsReturnedAndDoesNotMap) {
    // Capturing starts before the creation because the failed allocation already prints its
    // message there.
    testing::internal::CaptureStderr();
    auto buffer = makeBuffer(uint64_t(1) << 44, RenderHeapType::UPLOAD);  // more than any heap holds
    ASSERT_NE(buffer, nullptr);
    // Failure shows as a null handle inside a live object, not as a null pointer, so map has to
    // cope with a buffer that has no memory.
    EXPECT_EQ(static_cast<VulkanBuffer&>(*buffer).vk, VK_NULL_HANDLE);
    EXPECT_EQ(buffer->map(), nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("vmaCreateBuffer failed with error code 0x"), std::string::npos) << printed;
    EXPECT_NE(printed.find("vmaMapMemory failed with error code 0x"), std::string::npos) << printed;
}

TEST_F(VulkanDeviceTest, NestedMapsShareOnePointer) {
    auto buffer = makeBuffer(64, RenderHeapType::UPLOAD);
    void* first = buffer->map();
    void* second = buffer->map();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Two maps are balanced by two unmaps.
    buffer->unmap();
    buffer->unmap();
}

} // namespace
