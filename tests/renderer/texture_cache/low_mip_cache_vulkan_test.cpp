/*
 * Loads a handwritten cache file through a real Vulkan device and reads the texture back, so the
 * recorded copies are actually executed. The load only records commands; the list must be
 * submitted and waited for before the readback.
 */
#include "tolvo/low_mip_cache.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void put32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

using LowMipCacheVulkan = drenn_test::VulkanDeviceTest;

// On lavapipe with the validation layer: an 8x8 RGBA8 record with two mips at pitches of 256
// bytes puts the file's rows into mip 0.
TEST_F(LowMipCacheVulkan, RowsAtTheirPitchReachTheTexture) {
    std::vector<uint8_t> file;
    put32(file, 0x434D4F4C);
    put32(file, 3);
    put32(file, 8);
    put32(file, 8);
    put32(file, 28);
    put32(file, 2);
    put32(file, 5);
    put32(file, 2048);
    put32(file, 1024);
    put32(file, 256);
    put32(file, 256);
    file.insert(file.end(), {'a', '\\', 'b', '.', 'd'});
    std::vector<uint8_t> expected;
    // The header, arrays and path take 28 + 16 + 5 = 49 bytes, and mip data starts at the next
    // multiple of 512.
    file.resize(512);
    for (uint32_t row = 0; row < 8; row++) {
        for (uint32_t x = 0; x < 256; x++) {
            file.push_back(uint8_t(row * 37 + x));
            // Only 8 texels * 4 bytes of each 256-byte row are image. The padding continues the
            // pattern, so a copy ignoring the pitch would put 32 where row 1 should start with 37.
            if (x < 32) {
                expected.push_back(uint8_t(row * 37 + x));
            }
        }
    }
    file.resize(file.size() + 1024, 0x11);

    Tolvo::LowMipTextureMap textures;
    uint64_t bytes = 0;
    // Outlives submitAndWait, as the submitted copies read from this buffer.
    std::unique_ptr<drenn::RenderBuffer> staging;
    list->begin();
    ASSERT_TRUE(Tolvo::LowMipCache::load(device.get(), list.get(), file.data(), file.size(), staging, textures, bytes));
    submitAndWait(*list);
    ASSERT_EQ(textures.count("a/b.d"), 1u);
    EXPECT_EQ(bytes, 3072u);
    EXPECT_EQ(readTexture(*textures["a/b.d"].texture->texture, 8, 8, drenn::RenderFormat::R8G8B8A8_UNORM), expected);
}

} // namespace
