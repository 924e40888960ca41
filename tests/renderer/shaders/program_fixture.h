/*
 * Sets up the device and the shader library for a test and supplies the steps that the tests
 * share: filling buffers and textures, changing layouts, running compute programs and reading
 * results back. Textures start out readable by shaders, and storageImage moves them on to the
 * layout for writing. Helpers that record commands begin the shared list and submit it themselves,
 * so they must not be called while another recording is open.
 */
#pragma once
// Runs the shader library's programs on lavapipe with the validation layer: buffers live in
// host-visible device memory, textures are uploaded through a copy, and every pass is recorded,
// submitted and waited for at once.
#include "tolvo/descriptor_sets.h"
#include "tolvo/shader_library.h"

#include "test_support/vulkan_test_device.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace program_test {

using namespace drenn;

class ProgramTest : public drenn_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the device is used.
        if (HasFatalFailure()) return;
        library = std::make_unique<Tolvo::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        // Fixes the multisampled programs at four samples; targets drawn with them need the same
        // count.
        library->setupMultisampledShaders(renderInterface.get(), device.get(), {.sampleCount = 4});
    }

    void TearDown() override {
        // The library's pipelines and samplers were created from the device, so they must go
        // before the base class tears it down.
        library.reset();
        VulkanDeviceTest::TearDown();
    }

    // A buffer shaders read or write, holding the given bytes (zeros when empty) and at least size bytes.
    template <typename T>
    std::unique_ptr<RenderBuffer> buffer(const std::vector<T> &values, uint32_t flags, uint64_t size = 0) {
        const uint64_t bytes = std::max<uint64_t>(size, values.size() * sizeof(T));
        // A buffer cannot have size zero, so an empty vector still gets 16 bytes.
        auto result = makeBuffer(std::max<uint64_t>(bytes, 16), RenderHeapType::GPU_UPLOAD, flags);
        void *mapped = result->map();
        // Clearing first leaves zeros behind the values when size is larger: three uint32_t with
        // size 64 give 12 bytes of data and 52 of zeros.
        std::memset(mapped, 0, bytes);
        if (!values.empty()) std::memcpy(mapped, values.data(), values.size() * sizeof(T));
        result->unmap();
        return result;
    }


    // Copies count elements out of a mappable buffer, such as one made by buffer(). The count must
    // not exceed what the buffer holds, and the pass writing it must have been waited for.
    template <typename T>
    std::vector<T> read(RenderBuffer &buffer, size_t count) {
        std::vector<T> values(count);
        const void *mapped = buffer.map();
        std::memcpy(values.data(), mapped, count * sizeof(T));
        buffer.unmap();
        return values;
    }

    // A 1D or 2D texture holding rows of texels packed without padding, ready for shaders to read.
    std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format, const void *texels,
                                           bool oneDimensional = false, uint32_t flags = 0) {
        auto result = device->createTexture({
            .dimension = oneDimensional ? RenderTextureDimension::TEXTURE_1D : RenderTextureDimension::TEXTURE_2D,
            .width = width,
            .height = height,
            .depth = 1,
            .mipLevels = 1,
            .arraySize = 1,
            .multisampling = {.sampleCount = 1},
            .format = format,
            .flags = flags,
        });
        const uint64_t size = uint64_t(width) * height * RenderFormatBytes(format);
        // The upload buffer has to outlive the copy, which holds because submitAndWait returns
        // before it is destroyed.
        auto upload = makeUploadBuffer(texels, size);
        list->begin();
        const RenderTextureBarrier toDest = {result.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
        // The last argument is the row length in texels; passing width means that rows follow each
        // other without padding.
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(result.get()),
                                RenderTextureCopyLocation::PlacedFootprint(upload.get(), format, width, height, 1, width));
        const RenderTextureBarrier toRead = {result.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::COMPUTE | RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        submitAndWait(*list);
        return result;
    }

    // Starts from zeros, so texels a program does not write read back as 0.
    std::unique_ptr<RenderTexture> storageImage(uint32_t width, uint32_t height, RenderFormat format) {
        std::vector<uint8_t> zeros(size_t(width) * height * RenderFormatBytes(format));
        return storageImage(width, height, format, zeros.data());
    }

    // Submits on its own, so the new layout is in effect when it returns.
    void transition(RenderTexture &image, RenderTextureLayout layout) {
        list->begin();
        const RenderTextureBarrier barrier = {&image, layout};
        list->barriers(RenderBarrierStage::COMPUTE | RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        submitAndWait(*list);
    }

    // A storage image with the given texels, in the layout compute shaders write.
    std::unique_ptr<RenderTexture> storageImage(uint32_t width, uint32_t height, RenderFormat format,
                                                const void *texels) {
        auto image = texture(width, height, format, texels, false, RenderTextureFlag::STORAGE);
        // texture() leaves the image in SHADER_READ, while storage writes need GENERAL.
        transition(*image, RenderTextureLayout::GENERAL);
        return image;
    }

    // T and components must match the format, because the copy length comes from them: 2x2 texels
    // of four floats are 64 bytes.
    template <typename T>
    std::vector<T> readImage(RenderTexture &image, uint32_t width, uint32_t height, RenderFormat format,
                             uint32_t components) {
        const std::vector<uint8_t> bytes = readTexture(image, width, height, format);
        std::vector<T> values(size_t(width) * height * components);
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // Binds the sets in order and dispatches the given groups, then waits.
    void dispatch(const Tolvo::ShaderLibrary::Shader &shader, std::initializer_list<Tolvo::DescriptorSetRecord *> sets,
                  const void *constants, uint32_t x, uint32_t y = 1, uint32_t z = 1) {
        // No barriers are recorded here: textures must already be in the layouts their sets
        // declare.
        list->begin();
        list->setPipeline(shader.pipeline.get());
        list->setComputePipelineLayout(shader.pipelineLayout.get());
        if (constants != nullptr) list->setComputePushConstants(0, constants);
        uint32_t index = 0;
        for (Tolvo::DescriptorSetRecord *set : sets) {
            list->setComputeDescriptorSet(set->descriptorSet.get(), index++);
        }
        list->dispatch(x, y, z);
        // Once this returns, the caller may read the results and destroy the sets.
        submitAndWait(*list);
    }

    // Tests borrow pipelines and samplers from it as raw pointers, valid until TearDown.
    std::unique_ptr<Tolvo::ShaderLibrary> library;
};

} // namespace program_test
