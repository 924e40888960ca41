#pragma once
// A drenn Vulkan device on lavapipe with the validation layer on, and small helpers for
// uploading, reading back and submitting. Every test using it fails on a validation message.
#include "drenn/drenn.h"
#include "drenn/render_interface_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace drenn_test {

class VulkanDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<drenn::RenderBuffer> makeBuffer(uint64_t size, drenn::RenderHeapType heapType, uint32_t flags = 0);
    std::unique_ptr<drenn::RenderBuffer> makeUploadBuffer(const void* data, uint64_t size, uint32_t flags = 0);
    std::unique_ptr<drenn::RenderTexture> makeTexture2D(uint32_t width, uint32_t height, drenn::RenderFormat format,
                                                        uint32_t flags = 0, uint32_t sampleCount = 1);
    std::unique_ptr<drenn::RenderShader> makeShader(const uint32_t* code, size_t size, const char* entryPoint);
    // Closes the list, submits it on the queue and waits for it.
    void submitAndWait(drenn::RenderCommandList& list);
    // Copies mip 0 of a texture into host memory, rows packed without padding.
    std::vector<uint8_t> readTexture(drenn::RenderTexture& texture, uint32_t width, uint32_t height,
                                     drenn::RenderFormat format);
    std::vector<uint8_t> readBuffer(drenn::RenderBuffer& buffer, uint64_t size);

    std::unique_ptr<drenn::RenderInterface> renderInterface;
    std::unique_ptr<drenn::RenderDevice> device;
    std::unique_ptr<drenn::RenderCommandQueue> queue;
    std::unique_ptr<drenn::RenderCommandList> list;
    std::unique_ptr<drenn::RenderCommandFence> fence;
    int validationBaseline = 0;
};

// Bytes of one row of texels (of 4x4 blocks for BC formats) and the number of such rows.
uint32_t rowBytes(drenn::RenderFormat format, uint32_t width);
uint32_t rowCount(drenn::RenderFormat format, uint32_t height);

} // namespace drenn_test
