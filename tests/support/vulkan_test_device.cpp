/*
 * A test fixture that runs rendering work on a Vulkan device with the validation layer requested,
 * with helpers to make resources and read results back. SetUp creates the interface, device,
 * queue, list and fence, each from an earlier one, and notes the validation count; TearDown
 * releases them and expects the count unchanged. The helpers share that one queue, list and fence,
 * so work is submitted and waited for one batch at a time.
 */
#include "test_support/vulkan_test_device.h"

#include "test_support/vulkan_harness.h"

namespace drenn_test {

using namespace drenn;

// Compressed formats are sized in blocks four texels wide, rounded up: a width of 5 gives (5 + 3)
// / 4 = 2 blocks.
uint32_t rowBytes(RenderFormat format, uint32_t width) {
    return RenderFormatIsBlockCompressed(format) ? (width + 3) / 4 * RenderFormatBytes(format)
                                                 : width * RenderFormatBytes(format);
}

uint32_t rowCount(RenderFormat format, uint32_t height) {
    return RenderFormatIsBlockCompressed(format) ? (height + 3) / 4 : height;
}

void VulkanDeviceTest::SetUp() {
    // Has to precede the interface, because the driver is chosen when the instance is created.
    test_support::use_lavapipe_with_validation();
    const VkDebugUtilsMessengerCreateInfoEXT messengerInfo = test_support::validation_messenger_info();
    renderInterface = CreateVulkanInterface({.validationLayer = true, .vulkanDebugMessengerCreateInfo = &messengerInfo});
    ASSERT_NE(renderInterface, nullptr);
    device = renderInterface->createDevice();
    ASSERT_NE(device, nullptr);
    queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    list = queue->createCommandList();
    fence = device->createCommandFence();
    // The log lasts for the whole process, so messages from earlier tests or from the setup above
    // must not count against this test.
    validationBaseline = test_support::validation_log().count.load();
}

void VulkanDeviceTest::TearDown() {
    // Objects go before the device they came from, and the device before the interface. The count
    // is compared last so that messages raised during destruction fail the test too.
    list.reset();
    fence.reset();
    queue.reset();
    device.reset();
    renderInterface.reset();
    EXPECT_EQ(test_support::validation_log().count.load(), validationBaseline) << "validation messages were raised";
}

std::unique_ptr<RenderBuffer> VulkanDeviceTest::makeBuffer(uint64_t size, RenderHeapType heapType, uint32_t flags) {
    return device->createBuffer({.size = size, .heapType = heapType, .flags = flags});
}

std::unique_ptr<RenderBuffer> VulkanDeviceTest::makeUploadBuffer(const void* data, uint64_t size, uint32_t flags) {
    auto buffer = makeBuffer(size, RenderHeapType::UPLOAD, flags);
    void* mapped = buffer->map();
    EXPECT_NE(mapped, nullptr);
    // EXPECT does not stop the test, so a failed map has to skip the copy itself.
    if (mapped != nullptr) std::memcpy(mapped, data, size);
    buffer->unmap();
    return buffer;
}

std::unique_ptr<RenderTexture> VulkanDeviceTest::makeTexture2D(uint32_t width, uint32_t height, RenderFormat format,
                                                               uint32_t flags, uint32_t sampleCount) {
    return device->createTexture({
        .dimension = RenderTextureDimension::TEXTURE_2D,
        .width = width,
        .height = height,
        .depth = 1,
        .mipLevels = 1,
        .arraySize = 1,
        .multisampling = {.sampleCount = sampleCount},
        .format = format,
        .flags = flags,
    });
}

std::unique_ptr<RenderShader> VulkanDeviceTest::makeShader(const uint32_t* code, size_t size, const char* entryPoint) {
    return device->createShader(code, size, entryPoint, RenderShaderFormat::SPIRV);
}

// The list must have been begun and not yet ended, since it is ended here. On return the GPU has
// finished with it, so its results can be read.
void VulkanDeviceTest::submitAndWait(RenderCommandList& commandList) {
    commandList.end();
    const RenderCommandList* lists[] = {&commandList};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

std::vector<uint8_t> VulkanDeviceTest::readTexture(RenderTexture& texture, uint32_t width, uint32_t height,
                                                   RenderFormat format) {
    // Assumes rows without padding. Widening before the multiplication keeps large textures from
    // overflowing 32 bits.
    const uint64_t size = uint64_t(rowBytes(format, width)) * rowCount(format, height);
    auto readback = makeBuffer(size, RenderHeapType::READBACK);
    list->begin();
    // The texture stays in COPY_SOURCE afterwards, so a caller that uses it differently needs
    // another barrier.
    const RenderTextureBarrier toCopy = {&texture, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
                            RenderTextureCopyLocation::Subresource(&texture));
    submitAndWait(*list);
    return readBuffer(*readback, size);
}

// Copies what the buffer holds now, so GPU writes to it must have completed, as submitAndWait
// ensures for readTexture.
std::vector<uint8_t> VulkanDeviceTest::readBuffer(RenderBuffer& buffer, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    const void* mapped = buffer.map();
    EXPECT_NE(mapped, nullptr);
    if (mapped != nullptr) std::memcpy(bytes.data(), mapped, size);
    buffer.unmap();
    return bytes;
}

} // namespace drenn_test
