/*
 * Checks how PNG and DDS files in memory become textures. Most tests load through a recording
 * device and compare the staging buffer, the recorded copies and the created textures with layouts
 * worked out by hand. Others feed the loader unsupported, oversized or damaged files, which must
 * be refused before a texture exists or load within their bounds. A table test covers the DXGI
 * format functions that the DDS path depends on. The last fixture runs the recorded commands on a
 * Vulkan device and reads the pixels back.
 */
#include "tolvo/dds_image.h"
#include "tolvo/texture.h"

#include "image_files.h"
#include "test_support/recording_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tolvo_test;
using drenn::RenderFormat;
using test_support::RecordedCommand;
using test_support::RecordingBuffer;
using test_support::RecordingCommandList;

class DecodingRecording : public testing::Test {
protected:
    // Clears the command list first, so copies() describes the latest load alone. The device's
    // texture list keeps growing across loads, and tests that count textures clear it themselves.
    std::unique_ptr<Tolvo::Texture> load(const Bytes &file) {
        list.commands.clear();
        return Tolvo::loadTextureFromBytes(&device, &list, file, staging);
    }
    // Needs a successful load before it, since it reads through the staging pointer that the load
    // fills in.
    const Bytes &staged() const { return static_cast<RecordingBuffer &>(*staging).bytes; }
    std::vector<RecordedCommand> copies() const { return list.named("copyTextureRegion"); }

    test_support::RecordingDevice device;
    RecordingCommandList list;
    std::unique_ptr<drenn::RenderBuffer> staging;
};

TEST_F(DecodingRecording, PNGRowsAreStagedAtPitchesOf256Bytes) {
    struct Case {
        uint32_t width, height, pitch;
    };
    // Rows of 4-byte texels round up to 256: 64 texels fill 256 bytes exactly, 100 texels need 400
    // and take 512, and 1 texel still takes 256.
    for (const Case &c : {Case{64, 64, 256}, Case{100, 10, 512}, Case{1, 3, 256}}) {
        const Bytes pixels = patternBytes(c.width * c.height * 4, c.width);
        // Colour type 6 is RGBA, so the file's rows equal the staged ones apart from padding.
        auto texture = load(makePNG(c.width, c.height, 6, pixels));
        ASSERT_NE(texture, nullptr) << c.width;
        EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->mipmaps, 1u);
        EXPECT_EQ(texture->memorySize, uint64_t(c.pitch) * c.height) << c.width;
        // Stops here on a mismatch, because the slices below index into the buffer by pitch.
        ASSERT_EQ(staged().size(), texture->memorySize);
        for (uint32_t y = 0; y < c.height; y++) {
            ASSERT_EQ(Bytes(staged().begin() + y * c.pitch, staged().begin() + y * c.pitch + c.width * 4),
                      Bytes(pixels.begin() + y * c.width * 4, pixels.begin() + (y + 1) * c.width * 4))
                << c.width << " row " << y;
        }
        const auto barriers = list.named("barriers");
        ASSERT_EQ(barriers.size(), 1u);
        EXPECT_EQ(barriers[0].stages, drenn::RenderBarrierStage::COPY);
        // The texture has to be in the copy layout before the copy is recorded.
        EXPECT_EQ(barriers[0].textureBarriers[0].layout, drenn::RenderTextureLayout::COPY_DEST);
        const auto copy = copies();
        ASSERT_EQ(copy.size(), 1u);
        const auto &footprint = copy[0].textureSource.placedFootprint;
        // The footprint gives its row width in texels: a pitch of 512 bytes is 128 texels,
        // although the image is 100 wide.
        EXPECT_EQ(footprint.rowWidth, c.pitch / 4) << c.width;
        EXPECT_EQ(footprint.width, c.width);
        EXPECT_EQ(footprint.height, c.height);
    }
}

TEST_F(DecodingRecording, GreyAndPalettePNGsDecodeToRGBA) {
    // Colour type 0 has one grey sample a pixel, which is repeated in red, green and blue with
    // alpha 255.
    auto grey = load(makePNG(2, 1, 0, {0x10, 0xF0}));
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(Bytes(staged().begin(), staged().begin() + 8), (Bytes{0x10, 0x10, 0x10, 0xFF, 0xF0, 0xF0, 0xF0, 0xFF}));
    // Colour type 3 stores indices into RGB triples. The indices 2, 0, 1 pick the third, first and
    // second triple, and alpha is 255 as the file gives none.
    auto palette = load(makePNG(3, 1, 3, {2, 0, 1}, {10, 20, 30, 40, 50, 60, 70, 80, 90}));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(Bytes(staged().begin(), staged().begin() + 12),
              (Bytes{70, 80, 90, 255, 10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST_F(DecodingRecording, DXT1MipsAreStagedBlockRowByBlockRow) {
    // 6x6 texels: mips of 2x2, 1x1 and 1x1 blocks, 8 bytes each.
    const Bytes mip0 = patternBytes(32, 1), mip1 = patternBytes(8, 2), mip2 = patternBytes(8, 3);
    auto texture = load(makeDDS(dxt1(6, 6, 3), mip0 + mip1 + mip2));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, RenderFormat::BC1_UNORM);
    // Block formats need whole 4x4 blocks, so 6 texels round up to 8.
    EXPECT_EQ(texture->width, 8u);
    EXPECT_EQ(texture->height, 8u);
    EXPECT_EQ(texture->mipmaps, 3u);
    // Mip 0 has two block rows of 256 bytes and ends at 512. Mip 1 takes 256 and is padded to
    // 1024, where mip 2 adds its own 256, making 1280.
    EXPECT_EQ(texture->memorySize, 1280u);
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_EQ(device.textures[0].mipLevels, 3u);
    EXPECT_EQ(device.textures[0].width, 8u);

    const auto copy = copies();
    ASSERT_EQ(copy.size(), 3u);
    // Each mip starts at a multiple of 512, even though mip 1 fills just 256 bytes of its share.
    const uint64_t offsets[] = {0, 512, 1024};
    // Mip sizes halve from the rounded 8, not from the file's 6, which would give 3 and 1.
    const uint32_t sizes[] = {8, 4, 2};
    for (uint32_t i = 0; i < 3; i++) {
        const auto &footprint = copy[i].textureSource.placedFootprint;
        EXPECT_EQ(copy[i].textureDestination.subresource.mipLevel, i);
        EXPECT_EQ(footprint.offset, offsets[i]) << i;
        EXPECT_EQ(footprint.width, sizes[i]) << i;
        EXPECT_EQ(footprint.height, sizes[i]) << i;
        // A row of 256 bytes holds 32 blocks of 8 bytes, and 32 blocks of 4 texels make 128.
        EXPECT_EQ(footprint.rowWidth, 128u) << i;
        EXPECT_EQ(footprint.format, RenderFormat::BC1_UNORM);
    }
    // A block row of mip 0 is two blocks, 16 bytes. The second one follows directly in the file
    // but starts at 256 in the buffer.
    EXPECT_EQ(Bytes(staged().begin(), staged().begin() + 16), Bytes(mip0.begin(), mip0.begin() + 16));
    EXPECT_EQ(Bytes(staged().begin() + 256, staged().begin() + 272), Bytes(mip0.begin() + 16, mip0.end()));
    EXPECT_EQ(Bytes(staged().begin() + 16, staged().begin() + 256), Bytes(240, 0)) << "row padding is 0";
    EXPECT_EQ(Bytes(staged().begin() + 512, staged().begin() + 520), mip1);
    EXPECT_EQ(Bytes(staged().begin() + 1024, staged().begin() + 1032), mip2);
}

TEST_F(DecodingRecording, SizesOf0ReadAs1) {
    // Width, height and mip count are left unset on purpose; the loader must still produce a 1x1
    // texture with one mip.
    DDSHeader h;
    h.pixelFlags = 0x40;
    h.bitCount = 32;
    // Red sits in the lowest byte and alpha in the highest, which is the byte order of R8G8B8A8,
    // so the pixel arrives unchanged.
    h.masks[0] = 0xFF, h.masks[1] = 0xFF00, h.masks[2] = 0xFF0000, h.masks[3] = 0xFF000000;
    auto texture = load(makeDDS(h, {1, 2, 3, 4}));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(texture->mipmaps, 1u);
    EXPECT_EQ(texture->width, 1u);
    EXPECT_EQ(texture->height, 1u);
    EXPECT_EQ(Bytes(staged().begin(), staged().begin() + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(DecodingRecording, ArraysLoadTheirFirstSliceAndVolumesTheFirstSliceOfEachMip) {
    DDSHeader array;
    array.extended = true;
    array.dxgiFormat = 28;  // R8G8B8A8_UNORM
    array.width = 2, array.height = 2, array.mipCount = 2, array.arraySize = 2;
    // A slice holds its whole mip chain: 2x2 texels are 16 bytes and the 1x1 mip is 4, so the
    // second slice starts at byte 20.
    const Bytes slice0 = patternBytes(16 + 4, 5), slice1 = patternBytes(20, 9);
    ASSERT_NE(load(makeDDS(array, slice0 + slice1)), nullptr);
    EXPECT_EQ(Bytes(staged().begin(), staged().begin() + 8), Bytes(slice0.begin(), slice0.begin() + 8));
    // The second row of mip 0, 8 bytes long, moves from byte 8 of the file to the next 256-byte
    // pitch.
    EXPECT_EQ(Bytes(staged().begin() + 256, staged().begin() + 264), Bytes(slice0.begin() + 8, slice0.begin() + 16));
    EXPECT_EQ(Bytes(staged().begin() + 512, staged().begin() + 516), Bytes(slice0.begin() + 16, slice0.end()));

    // A volume of depth 2: mip 1 follows both slices of mip 0.
    DDSHeader volume = array;
    volume.resourceDimension = 4;
    volume.depth = 2;
    // Mip 0 has two slices of 16 bytes. Mip 1 halves the depth to 1 and needs 4 bytes.
    const Bytes mip0 = patternBytes(32, 11), mip1 = patternBytes(4, 12);
    auto texture = load(makeDDS(volume, mip0 + mip1));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(device.textures.back().dimension, drenn::RenderTextureDimension::TEXTURE_3D);
    // The texture gets a single slice, the first, whatever depth the file declares.
    EXPECT_EQ(device.textures.back().depth, 1u);
    // The two patterns differ, so a loader that skipped one slice of 16 bytes instead of both
    // would stage the wrong bytes here.
    EXPECT_EQ(Bytes(staged().begin() + 512, staged().begin() + 516), mip1);
}

TEST_F(DecodingRecording, RefusedFilesCreateNothing) {
    DDSHeader srgb;
    srgb.extended = true;
    srgb.dxgiFormat = 29;
    srgb.width = srgb.height = 4;
    // Depth formats: their textures take no colour copy and no colour view.
    DDSHeader d32 = srgb;
    d32.dxgiFormat = 40;
    DDSHeader d16 = srgb;
    d16.dxgiFormat = 55;
    // A 16-bit layout with 5, 6 and 5 bits, described by masks and not by a format number.
    DDSHeader b5g6r5;
    b5g6r5.width = b5g6r5.height = 4;
    b5g6r5.pixelFlags = 0x40;
    b5g6r5.bitCount = 16;
    b5g6r5.masks[0] = 0xF800, b5g6r5.masks[1] = 0x7E0, b5g6r5.masks[2] = 0x1F;
    DDSHeader unknownFourCC = dxt1(4, 4, 1);
    unknownFourCC.fourCC = fourCC("ABCD");
    DDSHeader extendedCube = srgb;
    // 71 is BC1_UNORM, which loads as a plain texture, so the cube flag alone is the reason for
    // the refusal.
    extendedCube.dxgiFormat = 71;
    extendedCube.miscFlags = 0x4;
    DDSHeader legacyCube = dxt1(4, 4, 1);
    // 0x200 marks a cube map and the six bits of 0xFC00 its faces. 0x7C00 below has five of them.
    legacyCube.caps2 = 0x200 | 0xFC00;
    DDSHeader cubeMissingFace = dxt1(4, 4, 1);
    cubeMissingFace.caps2 = 0x200 | 0x7C00;
    // 16388 is the first multiple of the block size above 16384.
    DDSHeader tooWide = dxt1(16388, 4, 1);
    // A 64x64 image has seven mips: 64, 32, 16, 8, 4, 2 and 1. An eighth has no size left.
    DDSHeader tooManyMips = dxt1(64, 64, 8);
    DDSHeader wideVolume = dxt1(4, 4, 1);
    wideVolume.extended = true, wideVolume.dxgiFormat = 71, wideVolume.resourceDimension = 4;
    wideVolume.depth = 1 << 20;

    // 288 bytes are more than the 4x4 block-compressed headers need, so those files are not
    // refused for being short.
    const Bytes blocks = patternBytes(6 * 6 * 8, 1);
    // The three mips need 32 + 8 + 8 = 48 bytes, and one is taken away.
    Bytes cut = makeDDS(dxt1(6, 6, 3), patternBytes(48, 1));
    cut.pop_back();
    struct Case {
        const char *name;
        Bytes file;
    };
    // The plain DDS header ends at byte 128 with its signature and the extended one at 148, so
    // cuts at 100 and 140 fall inside them.
    const Case cases[] = {
        {"3 bytes", {'D', 'D', 'S'}},
        {"other signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"header cut short", truncated(makeDDS(dxt1(4, 4, 1), {}), 100)},
        {"extended header cut short", truncated(makeDDS(srgb, {}), 140)},
        {"DXGI 29", makeDDS(srgb, blocks)},
        {"D32_FLOAT", makeDDS(d32, blocks)},
        {"D16_UNORM", makeDDS(d16, blocks)},
        {"B5G6R5", makeDDS(b5g6r5, blocks)},
        {"unknown FourCC", makeDDS(unknownFourCC, blocks)},
        {"cube map in the extended header", makeDDS(extendedCube, blocks)},
        {"legacy cube map", makeDDS(legacyCube, blocks)},
        {"legacy cube map missing a face", makeDDS(cubeMissingFace, blocks)},
        {"cut inside the last mip", cut},
        {"wider than 16384", makeDDS(tooWide, blocks)},
        {"more mips than the size allows", makeDDS(tooManyMips, Bytes(4096, 0))},
        {"volume deeper than 16384", makeDDS(wideVolume, blocks)},
        {"PNG wider than 16384", makePNG(16385, 1, 0, Bytes(16385, 7))},
        {"PNG that does not decode", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.file), nullptr) << c.name;
    }
    // Checked once after all the cases: a refusal must come before any texture or staging buffer
    // is created.
    EXPECT_TRUE(device.textures.empty());
    EXPECT_TRUE(device.buffers.empty());

    Tolvo::DDSDescriptor descriptor;
    // The header decoder itself rejects a cube map with a face missing but accepts a complete one.
    // The loader is what turns the complete one down.
    EXPECT_FALSE(Tolvo::decodeDDSHeader(makeDDS(cubeMissingFace, blocks), descriptor));
    ASSERT_TRUE(Tolvo::decodeDDSHeader(makeDDS(legacyCube, blocks), descriptor));
    EXPECT_EQ(descriptor.dimension, Tolvo::DDSDimension::Cubemap);
    // Decoding the header does not need pixel data, and seven mips is the most that 64x64 allows.
    // The DXT1 code is reported as DXGI format 71.
    ASSERT_TRUE(Tolvo::decodeDDSHeader(makeDDS(dxt1(64, 64, 7), {}), descriptor));
    EXPECT_EQ(descriptor.mipCount, 7u);
    EXPECT_EQ(descriptor.format, 71u);
}

// The device's largest texture and the decoded-size limit are checked from the header, before
// anything is decoded or created.
TEST_F(DecodingRecording, ImagesPastTheDeviceOrTheSizeLimitAreRefused) {
    // A small limit keeps the test files small.
    device.capabilities.maxTextureSize = 64;
    struct Case {
        const char *name;
        Bytes file;
        bool loads;
    };
    // Each limit is tried at its exact value and one step past it. For DDS the step is a block,
    // from 64 to 68 texels, with 16 and 17 blocks of 8 bytes as data.
    const Case cases[] = {
        {"PNG as wide as the device allows", makePNG(64, 1, 0, Bytes(64, 7)), true},
        {"PNG one texel wider", makePNG(65, 1, 0, Bytes(65, 7)), false},
        {"PNG one texel taller", makePNG(1, 65, 0, Bytes(65, 7)), false},
        {"DDS as wide as the device allows", makeDDS(dxt1(64, 4, 1), patternBytes(16 * 8, 1)), true},
        {"DDS one block wider", makeDDS(dxt1(68, 4, 1), patternBytes(17 * 8, 1)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Textures from the previous case would otherwise be counted again.
        device.textures.clear();
        EXPECT_EQ(load(c.file) != nullptr, c.loads);
        EXPECT_EQ(device.textures.size(), c.loads ? 1u : 0u);
    }
    Tolvo::Texture texture;
    std::unique_ptr<drenn::RenderBuffer> upload;
    const Bytes row(65 * 4, 1);
    device.textures.clear();
    // Raw pixels passed in directly meet the same device limit as files do, and the upload buffer
    // stays null on refusal.
    EXPECT_FALSE(Tolvo::Texture::setRGBA32(&texture, &device, &list, row.data(), row.size(), 65, 1, 65 * 4, upload));
    EXPECT_TRUE(device.textures.empty());
    EXPECT_EQ(upload, nullptr);

    // A grey 4097 x 4097 PNG of 16 KB decodes to 64 MiB and more of RGBA8.
    device.capabilities.maxTextureSize = 16384;
    const Bytes huge = makePNG(4097, 4097, 0, Bytes(4097 * 4097, 9));
    // Equal pixels compress so well that the file stays under 1 MiB; the file's own length says
    // little about the memory it would take.
    ASSERT_LT(huge.size(), 1u << 20);
    EXPECT_EQ(load(huge), nullptr);
    EXPECT_TRUE(device.textures.empty());
    // 4096 * 4096 * 4 is exactly 64 MiB and still loads. At 4097 the product is 67141636, past
    // 67108864.
    EXPECT_NE(load(makePNG(4096, 4096, 0, Bytes(4096 * 4096, 9))), nullptr) << "4096 x 4096 is within the limit";
}

// Damaged copies of good files: every cut and random bytes in the headers either load or are
// refused; the address-sanitizer build catches any read outside the file.
TEST_F(DecodingRecording, DamagedFilesNeverReadOutsideThemselves) {
    DDSHeader extended;
    extended.extended = true;
    extended.dxgiFormat = 2;  // 16-byte texels
    // The mips are 5x3, 2x1 and 1x1 texels of 16 bytes, 288 bytes in all, which is the sum passed
    // to patternBytes below.
    extended.width = 5, extended.height = 3, extended.mipCount = 3;
    const std::vector<Bytes> files = {
        makeDDS(dxt1(6, 6, 3), patternBytes(48, 1)),
        makeDDS(extended, patternBytes(5 * 3 * 16 + 2 * 1 * 16 + 16, 2)),
        makePNG(5, 3, 6, patternBytes(60, 3)),
    };
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 random(17);
    for (const Bytes &file : files) {
        // Tries each shorter length from the empty file up to one byte missing.
        for (size_t size = 0; size < file.size(); size++) {
            load(truncated(file, size));
        }
        for (int round = 0; round < 3000; round++) {
            Bytes damaged = file;
            // Overwrites one to four bytes, depending on the round.
            for (int flips = 1 + round % 4; flips > 0; flips--) {
                // Offsets start at 4 so the leading signature bytes survive and the parser goes on
                // to the damaged fields. The window ends at byte 151 or at the end of the file,
                // which covers a DDS header with its extension.
                damaged[4 + random() % std::min<size_t>(damaged.size() - 4, 148)] = uint8_t(random());
            }
            if (auto texture = load(damaged)) {
                // A damaged file may still load with other sizes, but the texture must not claim
                // more memory than was staged.
                ASSERT_LE(texture->memorySize, staged().size());
            }
        }
    }
}

TEST(DXGIFormats, TableAndSizes) {
    struct Case {
        uint32_t dxgi;
        RenderFormat format;
        uint32_t bits, block;
    };
    // Bits count a texel where the block is 1 and a whole 4x4 block where it is 4: BC1 has 64
    // bits, so 8 bytes a block. Unsupported numbers give UNKNOWN and 0 bits but keep a block size
    // of 1, so dividing by it remains valid.
    const Case cases[] = {
        {1, RenderFormat::R32G32B32A32_TYPELESS, 128, 1}, {6, RenderFormat::R32G32B32_FLOAT, 96, 1},
        {18, RenderFormat::R32G32_SINT, 64, 1},           {27, RenderFormat::R8G8B8A8_TYPELESS, 32, 1},
        {28, RenderFormat::R8G8B8A8_UNORM, 32, 1},        {29, RenderFormat::UNKNOWN, 0, 1},
        {30, RenderFormat::R8G8B8A8_UINT, 32, 1},         {32, RenderFormat::R8G8B8A8_SINT, 32, 1},
        {33, RenderFormat::R16G16_TYPELESS, 32, 1},       {39, RenderFormat::R32_TYPELESS, 32, 1},
        {40, RenderFormat::UNKNOWN, 0, 1},                {41, RenderFormat::R32_FLOAT, 32, 1},
        {43, RenderFormat::R32_SINT, 32, 1},              {44, RenderFormat::UNKNOWN, 0, 1},
        {54, RenderFormat::R16_FLOAT, 16, 1},             {55, RenderFormat::UNKNOWN, 0, 1},
        {56, RenderFormat::R16_UNORM, 16, 1},
        {64, RenderFormat::R8_SINT, 8, 1},                {65, RenderFormat::UNKNOWN, 0, 1},
        {71, RenderFormat::BC1_UNORM, 64, 4},             {74, RenderFormat::BC2_UNORM, 128, 4},
        {77, RenderFormat::BC3_UNORM, 128, 4},            {81, RenderFormat::BC4_SNORM, 64, 4},
        {84, RenderFormat::BC5_SNORM, 128, 4},            {85, RenderFormat::UNKNOWN, 0, 1},
        {87, RenderFormat::B8G8R8A8_UNORM, 32, 1},        {95, RenderFormat::BC6H_UF16, 128, 4},
        {99, RenderFormat::BC7_UNORM_SRGB, 128, 4},       {100, RenderFormat::UNKNOWN, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tolvo::dxgiToRenderFormat(c.dxgi), c.format) << c.dxgi;
        EXPECT_EQ(Tolvo::dxgiBitsPerPixelOrBlock(c.dxgi), c.bits) << c.dxgi;
        EXPECT_EQ(Tolvo::dxgiBlockSize(c.dxgi).width, c.block) << c.dxgi;
        EXPECT_EQ(Tolvo::dxgiBlockSize(c.dxgi).height, c.block) << c.dxgi;
    }
}

// On lavapipe: the staged upload gives the file's pixels.
class DecodingVulkan : public drenn_test::VulkanDeviceTest {
protected:
    // The staging buffer is local and the recorded copy reads from it, so the function waits for
    // the device to finish before it returns and frees the buffer.
    std::unique_ptr<Tolvo::Texture> loadAndRun(const Bytes &file) {
        std::unique_ptr<drenn::RenderBuffer> staging;
        list->begin();
        auto texture = Tolvo::loadTextureFromBytes(device.get(), list.get(), file, staging);
        submitAndWait(*list);
        return texture;
    }
};

TEST_F(DecodingVulkan, PNGAndDDSPixelsReachTheTexture) {
    // 100 texels make rows of 400 bytes inside a 512-byte pitch, so padding copied as pixels would
    // shift the rows after the first.
    const Bytes rgba = patternBytes(100 * 10 * 4, 3);
    auto png = loadAndRun(makePNG(100, 10, 6, rgba));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(readTexture(*png->texture, 100, 10, RenderFormat::R8G8B8A8_UNORM), rgba);

    // Palette entry 0 is red and entry 1 is blue, which puts red on one diagonal and blue on the
    // other.
    auto palette = loadAndRun(makePNG(2, 2, 3, {0, 1, 1, 0}, {255, 0, 0, 0, 0, 255}));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(readTexture(*palette->texture, 2, 2, RenderFormat::R8G8B8A8_UNORM),
              (Bytes{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}));

    // The second part holds the two smaller mips of one 8-byte block each. The file is refused
    // without them, though the readback looks at mip 0.
    const Bytes mip0 = patternBytes(32, 1), rest = patternBytes(16, 2);
    auto dds = loadAndRun(makeDDS(dxt1(6, 6, 3), mip0 + rest));
    ASSERT_NE(dds, nullptr);
    // Reads the rounded 8x8 size: four blocks of 8 bytes, the same 32 bytes as in the file.
    EXPECT_EQ(readTexture(*dds->texture, 8, 8, RenderFormat::BC1_UNORM), mip0);
}

} // namespace
