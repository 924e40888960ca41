/*
 * Runs the GPU programs that convert between console-format words and float images, and compares
 * their output with expected values. The fixture's two helpers cover the framebuffer path:
 * changes() decodes memory words into colour, depth and changed-pixel images, and write() encodes
 * an image back into words, so the depth test can chain one into the other. Reinterpretation and
 * texture decoding are dispatched directly from their tests. The constant structs are passed as
 * they lie in memory, so their field order and size must agree with what the programs read.
 */
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace program_test;
using namespace Tolvo;

// Constants shared by the framebuffer-change and framebuffer-write programs. Designated
// initialisers set the fields a test needs and leave the others zero.
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
};
// Nine 32-bit values make 36 bytes. Padding or an added field would shift what the programs read,
// and this stops the build first.
static_assert(sizeof(FbCommonCB) == 36);

// Swaps the low two bytes and drops the upper half: 0x1234 becomes 0x3412. Applied twice it gives
// a 16-bit word back, so it serves for both input and output.
uint32_t swap16(uint32_t v) {
    return ((v >> 8) & 0xFF) | ((v & 0xFF) << 8);
}

// Reverses all four bytes: 0xFF804000 becomes 0x004080FF. It is its own inverse as well.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

class ConsoleFormatPrograms : public ProgramTest {
protected:
    // Runs a framebuffer-change program over a width x height image of RDRAM words (as read from
    // memory, so 16-bit words have their bytes swapped) and keeps the three outputs.
    struct Changes {
        // Pixels are in row order. Colour takes four floats per pixel, and depth and changed take
        // one value each.
        std::vector<float> color, depth;
        std::vector<uint32_t> changed;
        uint32_t count = 0;
    };
    Changes changes(const ShaderLibrary::Shader &shader, uint32_t width, uint32_t height, uint32_t fmt, uint32_t siz,
                    const std::vector<uint32_t> &newWords, const std::vector<uint32_t> &currentWords,
                    const std::vector<float> &initialColor, const std::vector<float> &initialDepth,
                    const std::vector<uint32_t> &initialChanged) {
        auto fresh = buffer(newWords, RenderBufferFlag::FORMATTED);
        // A test without older contents passes an empty list. The new words are then bound as the
        // current ones too, so both inputs hold data.
        auto current = buffer(currentWords.empty() ? newWords : currentWords, RenderBufferFlag::FORMATTED);
        auto count = buffer(std::vector<uint32_t>{0}, RenderBufferFlag::STORAGE);
        // The three images start with the caller's values, which lets a test tell a pixel the
        // program left alone from one it wrote.
        auto color = storageImage(width, height, RenderFormat::R32G32B32A32_FLOAT, initialColor.data());
        auto depth = storageImage(width, height, RenderFormat::R32_FLOAT, initialDepth.data());
        auto changed = storageImage(width, height, RenderFormat::R32_UINT, initialChanged.data());
        // The views read one 32-bit element per pixel, so 8-bit and 16-bit words take a whole
        // element here as well.
        const auto freshView = fresh->createBufferFormattedView(RenderFormat::R32_UINT);
        const auto currentView = current->createBufferFormattedView(RenderFormat::R32_UINT);
        FramebufferChangesDescriptorSet inputs(device.get());
        inputs.descriptorSet->setBuffer(inputs.gNewInput, fresh.get(), 0, nullptr, freshView.get());
        inputs.descriptorSet->setBuffer(inputs.gCurInput, current.get(), 0, nullptr, currentView.get());
        inputs.descriptorSet->setBuffer(inputs.gOutputCount, count.get());
        FramebufferChangesOutputDescriptorSet outputs(device.get());
        outputs.descriptorSet->setTexture(outputs.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
        outputs.descriptorSet->setTexture(outputs.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
        outputs.descriptorSet->setTexture(outputs.gOutputChangeBoolean, changed.get(), RenderTextureLayout::GENERAL);
        const FbCommonCB constants = {.offset = {0, 0}, .resolution = {width, height}, .fmt = fmt, .siz = siz};
        // The group counts round up, so a last partial block of eight is covered: a width of 4
        // gives (4 + 7) / 8 = 1 group and 128 gives 16.
        dispatch(shader, {&inputs, &outputs}, &constants, (width + 7) / 8, (height + 7) / 8);
        return {
            .color = readImage<float>(*color, width, height, RenderFormat::R32G32B32A32_FLOAT, 4),
            .depth = readImage<float>(*depth, width, height, RenderFormat::R32_FLOAT, 1),
            .changed = readImage<uint32_t>(*changed, width, height, RenderFormat::R32_UINT, 1),
            .count = read<uint32_t>(*count, 1)[0],
        };
    }

    // Writes an image back as RDRAM words through a framebuffer-write program.
    std::vector<uint32_t> write(const ShaderLibrary::Shader &shader, RenderTexture &input, uint32_t width,
                                uint32_t height, FbCommonCB constants) {
        // The fill value makes an element that the program did not write show up in the result.
        auto output = buffer(std::vector<uint32_t>(size_t(width) * height, 0xDEADBEEF),
                             RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED);
        const auto outputView = output->createBufferFormattedView(RenderFormat::R32_UINT);
        FramebufferWriteDescriptorSet outputs(device.get());
        outputs.descriptorSet->setBuffer(outputs.gOutput, output.get(), 0, nullptr, outputView.get());
        FramebufferReadDescriptorSet inputs(device.get());
        inputs.descriptorSet->setTexture(inputs.gInput, &input, RenderTextureLayout::SHADER_READ);
        // constants is a copy, so its resolution can be set here to match the image, and callers
        // may leave it out.
        constants.resolution[0] = width;
        constants.resolution[1] = height;
        // The output set comes first here, whereas changes() passes its input set first. The order
        // in the list decides which set is which, so it must not be swapped.
        dispatch(shader, {&outputs, &inputs}, &constants, (width + 7) / 8, (height + 7) / 8);
        return read<uint32_t>(*output, size_t(width) * height);
    }
};

// Every depth word with bits 0-1 clear survives a decode (framebuffer changes, format 5) and an
// encode (framebuffer write, depth).
TEST_F(ConsoleFormatPrograms, CompressedDepthWordsSurviveADecodeAndAnEncode) {
    // 128 * 128 = 16384 = 2^14, one pixel for each 16-bit word whose two low bits are clear.
    constexpr uint32_t side = 128;
    std::vector<uint32_t> words(side * side);
    for (uint32_t i = 0; i < words.size(); i++) {
        // Pixel i holds the word i << 2, so the last one, i = 0x3FFF, holds 0xFFFC.
        words[i] = swap16(i << 2);
    }
    const std::vector<float> zeros4(side * side * 4), zeros(side * side);
    const std::vector<uint32_t> none(side * side);
    const Changes decoded = changes(library->fbChangesNew, side, side, 5, 2, words, {}, zeros4, zeros, none);
    EXPECT_EQ(decoded.depth[0], 0.0f);
    EXPECT_EQ(decoded.depth[0x3FFF], 1.0f);  // exponent 7, full mantissa
    // Depth rises with the word.
    for (uint32_t i = 1; i < words.size(); i++) {
        // A strict rise also means that no two words share a depth. If two did, the encode could
        // not give both back.
        ASSERT_GT(decoded.depth[i], decoded.depth[i - 1]) << "word " << (i << 2);
    }

    auto depth = texture(side, side, RenderFormat::R32_FLOAT, decoded.depth.data());
    const std::vector<uint32_t> encoded = write(library->fbWriteDepth, *depth, side, side, {});
    uint32_t mismatches = 0;
    for (uint32_t i = 0; i < words.size(); i++) {
        if (swap16(encoded[i]) != (i << 2)) {
            // The first five mismatches are reported one by one and the rest just counted, so a
            // broken encode does not print thousands of lines.
            if (mismatches++ < 5) ADD_FAILURE() << "word " << (i << 2) << " came back as " << swap16(encoded[i]);
        }
    }
    EXPECT_EQ(mismatches, 0u);

    // Depth 1.0 encodes with exponent 7.
    const float one = 1.0f;
    auto full = texture(1, 1, RenderFormat::R32_FLOAT, &one);
    // The exponent is in the top three bits of the 16-bit word, hence the shift by 13.
    EXPECT_EQ(swap16(write(library->fbWriteDepth, *full, 1, 1, {})[0]) >> 13, 7u);
}

TEST_F(ConsoleFormatPrograms, ChangesTouchOnlyChangedPixelsAndTheirFormatsImage) {
    // Four 16-bit pixels: equal, changed to opaque red, equal, changed to transparent blue.
    const std::vector<uint32_t> current = {swap16(0x1234), swap16(0x0000), swap16(0xFFFF), swap16(0x0000)};
    // In 5-5-5-1 form, 0xF801 is red 31 with alpha 1, and 0x003E is blue 31 with alpha 0.
    const std::vector<uint32_t> fresh = {swap16(0x1234), swap16(0xF801), swap16(0xFFFF), swap16(0x003E)};
    const std::vector<float> color(16, 0.5f), depth(4, 0.25f);
    // The flags start at 1, so the zeros expected for equal pixels must be written by the program
    // and cannot be left over.
    const std::vector<uint32_t> changedBefore(4, 1);

    // 0.5 in colour and 0.25 in depth mark what was there before. The two equal pixels keep their
    // 0.5, and with a colour format the depth image keeps all of its values.
    const Changes colors = changes(library->fbChangesCompare, 4, 1, 0, 2, fresh, current, color, depth, changedBefore);
    EXPECT_EQ(colors.changed, (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(colors.count, 2u);
    const std::vector<float> expectedColor = {0.5f, 0.5f, 0.5f, 0.5f, 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 1, 0};
    EXPECT_EQ(colors.color, expectedColor);
    EXPECT_EQ(colors.depth, depth);

    // Format 5: only the depth image of the changed pixels.
    const Changes depths = changes(library->fbChangesCompare, 4, 1, 5, 2, fresh, current, color, depth, changedBefore);
    EXPECT_EQ(depths.changed, (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(depths.count, 2u);
    EXPECT_EQ(depths.color, color);
    EXPECT_EQ(depths.depth[0], 0.25f);
    // The same word 0xF801 is now decoded as a depth, so the old 0.25 has to be gone.
    EXPECT_NE(depths.depth[1], 0.25f);
    EXPECT_EQ(depths.depth[2], 0.25f);

    // The new-image program takes every pixel as changed and counts nothing.
    const Changes all = changes(library->fbChangesNew, 4, 1, 0, 2, fresh, current, color, depth, {0, 0, 0, 0});
    EXPECT_EQ(all.changed, (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(all.count, 0u);
}

TEST_F(ConsoleFormatPrograms, ChangedColoursDecodeBySizeAndFormat) {
    struct Case {
        const char *name;
        uint32_t fmt, siz, word;
        std::array<float, 4> color;
    };
    // 0x0843 holds 1 in each five-bit channel and 1 in alpha. A five-bit value v widens to (v <<
    // 3) | (v >> 2), so 1 becomes 8, hence 8/255. The 8-bit word 0x33 is 51, and 51/255 = 0.2 goes
    // to all four channels, alpha included.
    const Case cases[] = {
        {"32-bit RGBA", 0, 3, swap32(0xFF804000), {1.0f, 128 / 255.0f, 64 / 255.0f, 0}},
        {"16-bit RGBA", 0, 2, swap16(0x0843), {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 1}},
        {"8-bit any format", 4, 1, 0x33, {0.2f, 0.2f, 0.2f, 0.2f}},
        {"16-bit IA", 3, 2, swap16(0xFFFF), {0, 0, 0, 0}},
        {"unknown size", 0, 7, 0xFFFFFFFF, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The colour starts at 9, so the cases that expect zeros show that the program writes zero
        // for them and does not skip the pixel.
        const Changes result = changes(library->fbChangesNew, 1, 1, c.fmt, c.siz, {c.word}, {}, {9, 9, 9, 9}, {0}, {0});
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(result.color[i], c.color[i], 1e-6f) << c.name << " channel " << i;
        }
    }
}

TEST_F(ConsoleFormatPrograms, SixteenBitWritesStayInFiveBitsWhateverTheDither) {
    // Eight pixels a side repeat the 4 x 4 matrix twice in both directions.
    constexpr uint32_t side = 8;
    // White, a colour just below white and a dark grey that the dither lifts or not.
    const std::array<float, 4> inputs[] = {{1, 1, 1, 1}, {250 / 255.0f, 250 / 255.0f, 250 / 255.0f, 1},
                                           {6 / 255.0f, 6 / 255.0f, 6 / 255.0f, 0}};
    const uint32_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    for (const auto &input : inputs) {
        std::vector<float> texels;
        for (uint32_t i = 0; i < side * side; i++) texels.insert(texels.end(), input.begin(), input.end());
        auto image = texture(side, side, RenderFormat::R32G32B32A32_FLOAT, texels.data());
        for (uint32_t pattern : {0u, 1u, 2u, 3u}) {
            const auto words = write(library->fbWriteColor, *image, side, side,
                                     {.fmt = 0, .siz = 2, .ditherPattern = pattern, .ditherRandomSeed = 1234});
            for (uint32_t i = 0; i < side * side; i++) {
                const uint32_t word = swap16(words[i]);
                // A 16-bit result must leave the upper half of its element clear; the fill value
                // of write() would show here.
                ASSERT_EQ(words[i] >> 16, 0u);
                const uint32_t r = word >> 11, g = (word >> 6) & 31, b = (word >> 1) & 31;
                EXPECT_EQ(r, g);
                EXPECT_EQ(g, b);
                // Alpha is one bit and must not be changed by the dither.
                EXPECT_EQ(word & 1, input[3] == 1 ? 1u : 0u);
                if (input[0] > 0.9f) {
                    // 250 is step 31 with 2 left over, since 31 * 8 = 248. Adding dither could
                    // carry past the top step, and the result has to stay at 31 rather than spill
                    // into the next channel.
                    EXPECT_EQ(r, 31u) << "pattern " << pattern;
                }
                if (pattern == 1 && input[0] < 0.1f) {
                    // At x = 1, y = 2 the index is 2 * 4 + 1 = 9 and the matrix holds 7, so the
                    // pixel stays at 0. At x = 0, y = 0 it holds 0 and the pixel goes up to 1.
                    const uint32_t x = i % side, y = i / side;
                    // 6 is step 0 with 6 left over: one step up where the matrix holds less than 6.
                    EXPECT_EQ(r, bayer[(y & 3) * 4 + (x & 3)] < 6 ? 1u : 0u) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ConsoleFormatPrograms, ThirtyTwoBitAndEightBitWritesIgnoreTheDither) {
    const float texels[8] = {0.5f, 0.25f, 1.0f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
    auto image = texture(2, 1, RenderFormat::R32G32B32A32_FLOAT, texels);
    for (uint32_t pattern : {0u, 1u, 2u}) {
        const auto rgba = write(library->fbWriteColor, *image, 2, 1, {.fmt = 0, .siz = 3, .ditherPattern = pattern});
        // 0.5 * 255 = 127.5 goes up to 0x80 in this program, while float4ToRgba8 takes the same
        // half down to 0x7F. 0.25 gives 63.75 and so 0x40.
        EXPECT_EQ(swap32(rgba[0]), 0x8040FF00u) << pattern;
        // 8-bit intensity: red of even pixels, green of odd ones.
        const auto intensity = write(library->fbWriteColor, *image, 2, 1, {.fmt = 4, .siz = 1, .ditherPattern = pattern});
        // The first pixel gives its red, 0.5, as 128. The second gives its green, 0.2 * 255 = 51,
        // and not its red 0.1.
        EXPECT_EQ(intensity, (std::vector<uint32_t>{128, 51})) << pattern;
    }
    const auto other = write(library->fbWriteColor, *image, 2, 1, {.fmt = 3, .siz = 2});
    // Format 3 at this size writes zeros. The elements are written and not skipped, or the fill
    // value would still be there.
    EXPECT_EQ(other, (std::vector<uint32_t>{0, 0}));
}

// Constants of the reinterpret program. sampleScale is the one float among the integers, so moving
// it would make the program read bits of the wrong type.
struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat, ditherPattern, ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};
// Thirteen 32-bit values make 52 bytes.
static_assert(sizeof(FbReinterpretCB) == 52);

TEST_F(ConsoleFormatPrograms, ReinterpretTakesTheFirstRuleThatApplies) {
    // Two texels: opaque red (a 16-bit word 0xF801) and a grey with 0x5A in red and 0xA5 in green.
    const float texels[8] = {1, 0, 0, 1, 0x5A / 255.0f, 0xA5 / 255.0f, 0, 1};
    auto input = texture(2, 1, RenderFormat::R32G32B32A32_FLOAT, texels);
    // The palette sits in the upper half, from byte 2048, with entries eight bytes apart and the
    // high byte first. Index 0xF8 is therefore at 2048 + 0xF8 * 8 = 4032.
    std::vector<uint8_t> tlut(4096);
    tlut[2048 + 0xF8 * 8] = 0xF8;  // entry of index 0xF8: red 5-5-5-1
    tlut[2048 + 0xF8 * 8 + 1] = 0x01;
    tlut[2048 + 0x01 * 8] = 0x7F;  // entry of index 0x01: intensity 0x7F, alpha 0x40
    tlut[2048 + 0x01 * 8 + 1] = 0x40;
    auto palette = texture(4096, 1, RenderFormat::R8_UINT, tlut.data(), true);

    struct Case {
        const char *name;
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat;
        std::array<float, 4> first, second;
    };
    const float grey = 0x5A / 255.0f;
    // The first pixel is even and takes the high byte of 0xF801, so index 0xF8 finds entry 0xF801,
    // opaque red. The second finds 0x7F40 at index 0x01: red 15 widens to 123, green 29 to 239,
    // and blue and alpha are 0. With an IA palette the same entry is intensity 0x7F and alpha
    // 0x40. With no palette, 16-bit colour passes through as it is.
    const Case cases[] = {
        // Odd pixels take the low byte: the grey's word is 0x5D01, entry 0x7F40 read as 5-5-5-1.
        {"16-bit colour as 8-bit indices, RGBA palette", 2, 0, 1, 4, 32769,
         {1, 0, 0, 1}, {123 / 255.0f, 239 / 255.0f, 0, 0}},
        {"16-bit colour as 8-bit indices, IA palette", 2, 0, 1, 2, 49153,
         {0xF8 / 255.0f, 0xF8 / 255.0f, 0xF8 / 255.0f, 1 / 255.0f}, {0x7F / 255.0f, 0x7F / 255.0f, 0x7F / 255.0f, 0x40 / 255.0f}},
        {"16-bit colour as indices, unknown palette", 2, 0, 1, 2, 5, {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"8-bit as intensity", 1, 0, 1, 4, 32769, {1, 1, 1, 1}, {0xA5 / 255.0f, 0xA5 / 255.0f, 0xA5 / 255.0f, 0xA5 / 255.0f}},
        {"8-bit as IA", 1, 0, 1, 3, 0, {1, 1, 1, 1}, {0xAA / 255.0f, 0xAA / 255.0f, 0xAA / 255.0f, 0x55 / 255.0f}},
        // Ten bits per channel packed into one 32-bit word, read back as two halves.
        {"16-bit RGBA as IA", 2, 0, 2, 3, 0, {0xFFC0 / 65535.0f, 0xFFC0 / 65535.0f, 0xFFC0 / 65535.0f, 3 / 65535.0f},
         {0x5A69 / 65535.0f, 0x5A69 / 65535.0f, 0x5A69 / 65535.0f, 0x6003 / 65535.0f}},
        {"16-bit colour as 8-bit without a palette", 2, 0, 1, 4, 0, {1, 0, 0, 1}, {grey, 0xA5 / 255.0f, 0, 1}},
    };
    for (const Case &c : cases) {
        auto output = storageImage(2, 1, RenderFormat::R32G32B32A32_FLOAT);
        FramebufferReinterpretDescriptorSet set(device.get());
        set.descriptorSet->setTexture(set.gInputColor, input.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gInputTLUT, palette.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
        // The dither pattern is 3 in every case, and the expected values hold no dither. Fields
        // not named here are zero.
        const FbReinterpretCB constants = {.resolution = {2, 1}, .sampleScale = 1.0f, .srcSiz = c.srcSiz,
                                           .srcFmt = c.srcFmt, .dstSiz = c.dstSiz, .dstFmt = c.dstFmt,
                                           .tlutFormat = c.tlutFormat, .ditherPattern = 3};
        dispatch(library->fbReinterpret, {&set}, &constants, 1);
        const auto result = readImage<float>(*output, 2, 1, RenderFormat::R32G32B32A32_FLOAT, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(result[i], c.first[i], 1e-6f) << c.name << " first texel, channel " << i;
        }
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(result[4 + i], c.second[i], 1e-6f) << c.name << " second texel, channel " << i;
        }
    }
}

} // namespace

namespace {

// Constants of the texture decode program. address and stride count bytes of TMEM, as the address
// 2044 and the stride of 8 for four 16-bit texels show.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt, siz, address, stride, tlut, palette;
};
// Eight 32-bit values make 32 bytes.
static_assert(sizeof(TextureDecodeCB) == 32);

// TMEM bytes: the lower half holds the low byte of each address, the upper half its complement.
std::vector<uint8_t> tmemImage() {
    std::vector<uint8_t> tmem(4096);
    for (uint32_t i = 0; i < 2048; i++) {
        // The cast keeps the low eight bits, so the pattern repeats after 256 bytes. A decoded
        // value thus tells which address it came from, and its complement tells that it came from
        // the upper half.
        tmem[i] = uint8_t(i);
        tmem[2048 + i] = uint8_t(i) ^ 0xFF;
    }
    return tmem;
}

TEST_F(ConsoleFormatPrograms, TextureDecodeReadsEveryFormatFromTMEM) {
    auto tmem = tmemImage();
    auto tmemTexture = texture(4096, 1, RenderFormat::R8_UINT, tmem.data(), true);
    struct Case {
        const char *name;
        uint32_t fmt, siz, address, tlut, palette, x, y;
        std::array<uint32_t, 4> bytes;  // expected channels times 255
    };
    // RGBA16 at x = 1 reads bytes 2 and 3 as 0x0203: red 0, green 8 widened to 66, blue 1 widened
    // to 8, alpha 1. For CI4 with palette 2, the high nibble 9 of 0x9A makes index 0x29. Its entry
    // starts at 0x29 * 8 = 0x148 in the upper half, where the bytes are 0x48 and 0x49
    // complemented, 0xB7 and 0xB6.
    const Case cases[] = {
        {"RGBA16", 0, 2, 0, 0, 0, 1, 0, {0, 66, 8, 255}},
        // Odd rows swap the two words of every 64-bit pair: bytes 12 and 13, not 8 and 9.
        {"RGBA16 odd row", 0, 2, 0, 0, 0, 0, 1, {8, 132, 49, 255}},
        {"IA8", 3, 1, 0x35, 0, 0, 0, 0, {0x33, 0x33, 0x33, 0x55}},
        {"I8", 4, 1, 0, 0, 0, 3, 0, {3, 3, 3, 3}},
        {"I4 high nibble", 4, 0, 0x9A, 0, 0, 0, 0, {0x99, 0x99, 0x99, 0x99}},
        {"I4 low nibble", 4, 0, 0x9A, 0, 0, 1, 0, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"IA4", 3, 0, 0x9A, 0, 0, 0, 0, {146, 146, 146, 255}},
        {"CI4 without a palette", 2, 0, 0x9A, 0, 3, 0, 0, {0x39, 0x39, 0x39, 0x39}},
        {"RGBA32", 0, 3, 0, 0, 0, 1, 0, {2, 3, 0xFD, 0xFC}},
        {"RGBA32 at the end of the lower half", 0, 3, 2044, 0, 0, 1, 0, {0xFE, 0xFF, 0x01, 0x00}},
        {"RGBA32 wraps inside the lower half", 0, 3, 2044, 0, 0, 2, 0, {0x00, 0x01, 0xFF, 0xFE}},
        {"IA32 odd texel", 3, 3, 0, 0, 0, 1, 0, {4, 5, 4, 5}},
        {"IA32 even texel", 3, 3, 0, 0, 0, 0, 0, {2, 3, 2, 3}},
        {"IA16", 3, 2, 0, 0, 0, 1, 0, {2, 2, 2, 3}},
        {"I16", 4, 2, 0, 0, 0, 1, 0, {2, 3, 2, 3}},
        // U and V of the texel pair in the lower half (0, 1), Y in the upper (0xFE); the standard
        // K0-K3 175, -43, -89, 222 in 1/128, products rounded down: R = 254 - 174, G clamped,
        // B = 254 - 222.
        {"YUV", 1, 2, 0, 0, 0, 1, 0, {80, 255, 32, 254}},
        // Odd rows swap words in both halves: U, V = 12, 13 and Y = 0xF3 for the row's first texel.
        {"YUV odd row", 1, 2, 0, 0, 0, 0, 1, {85, 255, 41, 243}},
        {"CI16 with an RGBA palette", 0, 2, 2044, 32768, 0, 0, 0, {24, 231, 123, 0}},
        // A paletted texture wraps inside the lower half too: index 0, entry 0xFFFE.
        {"CI16 wrapping", 0, 2, 2044, 32768, 0, 2, 0, {255, 255, 255, 0}},
        {"CI4 with an IA palette", 2, 0, 0x9A, 49152, 2, 0, 0, {0xB7, 0xB7, 0xB7, 0xB6}},
        {"unknown palette format", 2, 0, 0x9A, 1234, 2, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        auto output = storageImage(4, 2, RenderFormat::R32G32B32A32_FLOAT);
        TextureDecodeDescriptorSet set(device.get());
        set.descriptorSet->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL);
        // With a stride of 8 the second row starts eight bytes after address, which is why the
        // odd-row cases expect bytes 12 and 13 after the swap.
        const TextureDecodeCB constants = {.Resolution = {4, 2}, .fmt = c.fmt, .siz = c.siz, .address = c.address,
                                           .stride = 8, .tlut = c.tlut, .palette = c.palette};
        dispatch(library->textureDecode, {&set}, &constants, 1);
        const auto texels = readImage<float>(*output, 4, 2, RenderFormat::R32G32B32A32_FLOAT, 4);
        for (int i = 0; i < 4; i++) {
            // Texels are four floats each in rows of four, so x = 1, y = 0 starts at float 4.
            // Scaling by 255 compares in byte steps, and the tolerance is a thousandth of one
            // step.
            EXPECT_NEAR(texels[(c.y * 4 + c.x) * 4 + i] * 255.0f, float(c.bytes[i]), 1e-3f) << c.name << " channel " << i;
        }
    }
}

} // namespace
