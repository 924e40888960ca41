// The raster templates' bodies on lavapipe with the validation layer: for each draw state the
// template specialised on the CPU, the same template specialised by the driver and the uber
// shader (the body reading the draw state per draw) draw the same pixels, and fill, copy, the
// combiner and the blender draw what a plain CPU model of the console's equations gives.

#include "raster_fixture.h"

#include "combiner_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace raster_test;
using Tolvo::CombinerCycle;
using Tolvo::combinerWords;
using Color = std::array<float, 4>;

// Combiner selectors.
constexpr uint32_t Combined = 0, Texel0 = 1, Texel1 = 2, Prim = 3, Shade = 4, Env = 5, One = 6, Zero = 7;
// ZeroA and ZeroC fall outside the selectors the model names, so colorInput gives 0 for them.
// Values repeat because a selector's meaning depends on the input it goes to: 7 is Noise in A, K4
// in B, CombinedAlpha in C and Zero in D, so a constant must be used in the slot it was defined
// for.
constexpr uint32_t ZeroA = 15, ZeroC = 31, Noise = 7, KeyCenter = 6, K4 = 7, CombinedAlpha = 7, Texel0Alpha = 8,
                   ShadeAlpha = 11, EnvAlpha = 12, PrimLod = 14, K5 = 15;
// The alpha C input reads 0 and 6 differently from alpha A, B and D: there 0 is the combined alpha
// and 6 is one, here they are the LOD fraction and the primitive LOD.
constexpr uint32_t AlphaLod = 0, AlphaPrimLod = 6;

// Other-mode fields.
constexpr uint32_t OneCycle = 0, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
constexpr uint32_t Bilinear = 2u << 12, TlutRGBA16 = 0x8000;
// AlphaDither (0x3) contains AlphaThreshold's bit (0x1): the two are values of one two-bit field,
// not independent flags, so a draw uses one or the other.
constexpr uint32_t AlphaThreshold = 0x1, AlphaDither = 0x3, PrimDepth = 0x4, ZCompare = 0x10, ZUpdate = 0x20,
                   Decal = 0xC00, ForceBlend = 0x4000;
// Flags.
constexpr uint32_t Smooth = 0x8, Linear = 0x10, ReadsTexel0 = 1u << 17, ReadsTexel1 = 1u << 18;

// Packs one cycle's blender selectors into other-mode L. The two cycles interleave: cycle 0 sits
// at bits 30, 26, 22 and 18, cycle 1 two bits below each of them, so both can be joined with OR as
// long as the selectors stay in 0 to 3. For example, blender(0, 0, 0, 1, 0) is 1 << 22 and
// blender(1, 0, 0, 1, 0) is 1 << 20.
constexpr uint32_t blender(uint32_t cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    const uint32_t shift = cycle == 0 ? 0 : 2;
    return p << (30 - shift) | a << (26 - shift) | m << (22 - shift) | b << (18 - shift);
}

// Address modes of a tile in the flags, slot 0 or 1.
constexpr uint32_t tileModes(uint32_t slot, uint32_t cms, uint32_t cmt) {
    // Bit 0 of a mode mirrors and bit 1 clamps; zero wraps. Slot 0 takes bits 9 to 12 and slot 1
    // bits 13 to 16, just under ReadsTexel0 at bit 17. Mirrored in s and clamped in t for slot 0,
    // tileModes(0, 1, 2), is 0x200 | 0x1000 = 0x1200.
    return cms << (9 + 4 * slot) | cmt << (11 + 4 * slot);
}

// One-cycle draws pass the same cycle twice, because one-cycle mode runs the second cycle's fields
// and the first cycle's must not change the result.
ShaderDescription describe(const CombinerCycle &c0, const CombinerCycle &c1, uint32_t otherModeL, uint32_t otherModeH,
                           uint32_t flags) {
    const auto words = combinerWords(c0, c1);
    // The initialiser is positional, so it depends on the member order of ShaderDescription: two
    // combiner words, two other-mode words, then the flags.
    return {words[0], words[1], otherModeL, otherModeH, flags};
}

// ---------------------------------------------------------------------------------------------
// Hand-built TMEM: two 4x4 RGBA16 textures and an 8-bit palette texture
// ---------------------------------------------------------------------------------------------

constexpr uint32_t TexWidth = 4;

// Computes a texel from its position, so that the TMEM contents and the CPU model share one
// source. Texel (1, 2) of texture 0 has r = 9 + 4 = 13, g = 16 + 1 = 17, b = 31 - 5 - 6 = 20 and
// alpha 0 because s + t is odd, which packs to 0x6C68. The alternating alpha bit gives the alpha
// compare and blender tests both opaque and transparent texels.
uint16_t texel16(uint32_t texture, uint32_t s, uint32_t t) {
    // Red and green can pass 31 and wrap through the mask, for example red 27 + 6 + 7 = 40 becomes
    // 8. Blue stays positive for s and t up to 3 and textures 0 to 2: its smallest value is 31 -
    // 15 - 9 - 2 = 5.
    const uint32_t r = (s * 9 + t * 2 + texture * 7) & 31, g = (t * 8 + s + texture * 3) & 31, b = (31 - s * 5 - t * 3 - texture) & 31;
    return uint16_t(r << 11 | g << 6 | b << 1 | ((s + t + texture) & 1 ? 0 : 1));
}

// Widens 5 bits to 8 by repeating the top three bits below the value, so 31 reaches exactly 255
// and 0 stays 0; 13 becomes 104 | 3 = 107. The alpha bit becomes exactly 0.0 or 1.0, which lets
// the copy test compare it with 0.0f directly.
Color decode16(uint16_t word) {
    auto expand = [](uint32_t c) { return float((c << 3) | (c >> 2)) / 255.0f; };
    return {expand((word >> 11) & 31), expand((word >> 6) & 31), expand((word >> 1) & 31), float(word & 1)};
}

// Bytes at a tile's texel offset; odd rows swap the 32-bit halves of each 64-bit word.
void putTMEM(std::vector<uint8_t> &tmem, uint32_t address, uint32_t stride, uint32_t t, uint32_t o, uint8_t byte) {
    uint32_t at = t * stride + o;
    // The swap acts on the offset inside the tile, so it matches 64-bit words only while the
    // stride is a multiple of 8, as it is for the textures built here. In row 1 with stride 8, the
    // byte at o = 2 has offset 10 and lands at 14, and the one at o = 6 lands at 10.
    if ((t & 1) != 0) at ^= 4;
    tmem[(address + at) & 4095] = byte;
}

// Each of the two RGBA16 textures takes 4 rows of 8 bytes, 32 bytes in all, so the spacing of 256
// keeps them apart, and the three textures stay below the palette at 2048. tileTexel tells texture
// 0 from texture 1 by these addresses, so they must remain distinct.
constexpr uint32_t Texture0Address = 0, Texture1Address = 256, PaletteTextureAddress = 512;

// Fills the 4096 bytes the templates sample from. The lower half holds the texel data, written
// through putTMEM with its odd-row swap; the upper half holds the palette, which is addressed by
// entry and is written without the swap.
std::vector<uint8_t> buildTMEM() {
    std::vector<uint8_t> tmem(4096);
    for (uint32_t texture = 0; texture < 2; texture++) {
        const uint32_t address = texture == 0 ? Texture0Address : Texture1Address;
        for (uint32_t t = 0; t < TexWidth; t++) {
            for (uint32_t s = 0; s < TexWidth; s++) {
                const uint16_t w = texel16(texture, s, t);
                // TMEM is big-endian: the high byte of the texel goes to the lower address.
                putTMEM(tmem, address, 8, t, s * 2, uint8_t(w >> 8));
                putTMEM(tmem, address, 8, t, s * 2 + 1, uint8_t(w & 0xFF));
            }
        }
    }
    // 8-bit indices into a palette of RGBA16 entries in the upper half, one entry per 8 bytes.
    for (uint32_t t = 0; t < TexWidth; t++) {
        for (uint32_t s = 0; s < TexWidth; s++) {
            // Indices run from 16 to 31. Palette entries repeat every 16, so the offset does not
            // change the colours.
            putTMEM(tmem, PaletteTextureAddress, 8, t, s, uint8_t(t * 4 + s + 16));
        }
    }
    // 256 entries of 8 bytes fill exactly the 2048 bytes of the upper half. The first two bytes of
    // an entry hold the colour, high byte first, and the other six stay zero.
    for (uint32_t i = 0; i < 256; i++) {
        const uint16_t entry = texel16(2, i & 3, (i >> 2) & 3);
        tmem[2048 + i * 8] = uint8_t(entry >> 8);
        tmem[2048 + i * 8 + 1] = uint8_t(entry & 0xFF);
    }
    return tmem;
}

// Follows the same index and palette formulas as buildTMEM, so a change to one must be made in the
// other. For s = 2, t = 1 the index is 22; 22 & 3 is 2 and (22 >> 2) & 3 is 1, so the result is
// texel (2, 1) of texture 2.
Color paletteTexel(uint32_t s, uint32_t t) {
    const uint32_t i = t * 4 + s + 16;
    return decode16(texel16(2, i & 3, (i >> 2) & 3));
}

// A 4x4 tile at a TMEM address (stride one 64-bit word), period 4 unless maskless.
RDPTile tmemTile(uint32_t address, uint32_t cms, uint32_t cmt, bool masked = true, uint32_t siz = 2) {
    RDPTile tile;
    // 16-bit texels are direct RGBA (format 0) and the 8-bit ones are colour indices (format 2),
    // so siz alone selects between the two kinds of texture built in TMEM.
    tile.fmt = siz == 2 ? 0 : 2;
    tile.siz = siz;
    tile.stride = 8;
    tile.address = address;
    // The mask is stored as a period in texels, not as an exponent; 0 turns wrapping off. A
    // maskless tile then gets the clamp bit below, since without either a coordinate would run
    // past the four texels.
    tile.masks = masked ? 4 : 0;
    tile.maskt = masked ? 4 : 0;
    tile.shifts = 1.0f;
    tile.shiftt = 1.0f;
    // Tile bounds are in quarter texels: 12 / 4 makes texel 3 the last one of the tile.
    tile.lrs = 12.0f;
    tile.lrt = 12.0f;
    tile.cms = masked ? cms : cms | 2;
    tile.cmt = masked ? cmt : cmt | 2;
    return tile;
}

// The GPU-side record of a 4x4 tile with unit scales and a mask of -1, which leaves texel
// coordinates unchanged. Flag 0x8 makes the draw read TMEM; tests clear it or set 0x2 to switch to
// a decoded image or a replacement.
GPUTile fromTMEM() {
    GPUTile tile;
    tile.tcScale[0] = tile.tcScale[1] = 1.0f;
    tile.ulScale[0] = tile.ulScale[1] = 1.0f;
    tile.texelMask[0] = tile.texelMask[1] = -1;
    tile.textureDimensions[0] = tile.textureDimensions[1] = 4.0f;
    tile.textureDimensions[2] = 1.0f;
    tile.flags = 0x8;
    return tile;
}

// ---------------------------------------------------------------------------------------------
// CPU model
// ---------------------------------------------------------------------------------------------

int addressAxis(int c, uint32_t mode, uint32_t period, float ul, float lr) {
    // Clamping comes before the mask, so a clamped coordinate can still wrap if the tile is larger
    // than its period. With bounds 0 and 12 the limit is 3 and coordinate 9 becomes 3. The inner
    // max keeps the upper limit from going below 0, for which std::clamp is undefined.
    if ((mode & 2) != 0) c = std::clamp(c, 0, std::max(int(std::floor((lr - ul) / 4.0f)), 0));
    // The period must be a power of two, since it is used as a bit mask. With period 4, coordinate
    // 5 has m = 1: it wraps to 1, or, because the period bit is set, mirrors to 4 - 1 - 1 = 2.
    // Negative values work through two's complement: -1 wraps to 3 and mirrors to 0.
    if (period != 0) {
        const int m = c & int(period - 1);
        c = ((mode & 1) != 0 && (c & int(period)) != 0) ? int(period) - 1 - m : m;
    }
    return c;
}

// The point-sampled texel of a tile under pixel (x, y) with texelsPerPixel texels a pixel.
Color tileTexel(const RDPTile &tile, uint32_t x, uint32_t y, float texelsPerPixel = 1.0f) {
    // Samples at the pixel's centre, then subtracts the tile origin, which is in quarter texels:
    // uls = 4 moves the texture by one texel. The tile's shift is not applied, so the model holds
    // for tiles with a shift of 1, as tmemTile makes them.
    const float s0 = (float(x) + 0.5f) * texelsPerPixel - tile.uls / 4.0f;
    const float t0 = (float(y) + 0.5f) * texelsPerPixel - tile.ult / 4.0f;
    // Floor, not a plain cast, so that coordinates left of or above the tile origin round down to
    // -1 instead of to texel 0 before they are wrapped or mirrored.
    const int s = addressAxis(int(std::floor(s0)), tile.cms, tile.masks, tile.uls, tile.lrs);
    const int t = addressAxis(int(std::floor(t0)), tile.cmt, tile.maskt, tile.ult, tile.lrt);
    if (tile.siz == 1) return paletteTexel(uint32_t(s), uint32_t(t));
    // An address other than Texture0Address counts as texture 1, so a further 16-bit texture would
    // need its own case here.
    return decode16(texel16(tile.address == Texture0Address ? 0 : 1, uint32_t(s), uint32_t(t)));
}

// The values the combiner can select for one pixel. All start at zero: combined is filled by
// combine() between the cycles, and lodFraction stays 0 unless a test sets it.
struct ModelInputs {
    Color combined{}, texel0{}, texel1{}, prim{}, shade{}, env{};
    Color keyCenter{}, keyScale{};
    float lodFraction = 0, primLod = 0, k4 = 0, k5 = 0;
};

// Resolves one colour selector for the input named by its letter. Selectors 0 to 5 mean the same
// for A, B, C and D and are handled first; from 6 on the meaning depends on the letter. Selectors
// without a source give 0, which is how ZeroA, ZeroC and Zero work.
float colorInput(char input, uint32_t s, const ModelInputs &c, int channel) {
    auto shared = [&](uint32_t source) -> const Color & {
        // Static because the lambda returns a reference, which must outlive the call.
        static const Color none{};
        switch (source) {
        case 0: return c.combined;
        case 1: return c.texel0;
        case 2: return c.texel1;
        case 3: return c.prim;
        case 4: return c.shade;
        case 5: return c.env;
        default: return none;
        }
    };
    if (s < 6) return shared(s)[channel];
    switch (input) {
    case 'A': return s == 6 ? 1.0f : 0.0f; // noise is not modelled
    case 'B': return s == 6 ? c.keyCenter[channel] : s == 7 ? c.k4 : 0.0f;
    case 'C':
        switch (s) {
        case 6: return c.keyScale[channel];
        case 7: return c.combined[3];
        case 8: return c.texel0[3];
        case 9: return c.texel1[3];
        case 10: return c.prim[3];
        case 11: return c.shade[3];
        case 12: return c.env[3];
        case 13: return c.lodFraction;
        case 14: return c.primLod;
        case 15: return c.k5;
        default: return 0.0f;
        }
    default: return s == 6 ? 1.0f : 0.0f;
    }
}

// The two special cases of input C come first, since 0 and 6 would otherwise read as the combined
// alpha and as one.
float alphaInput(bool isC, uint32_t s, const ModelInputs &c) {
    if (isC && s == 0) return c.lodFraction;
    if (isC && s == 6) return c.primLod;
    if (s == 6) return 1.0f;
    if (s == 7) return 0.0f;
    // The array order is the selector order. By this line s must be at most 5, which holds for
    // selectors in 0 to 7 because 6 and 7 have returned above.
    const Color *shared[] = {&c.combined, &c.texel0, &c.texel1, &c.prim, &c.shade, &c.env};
    return (*shared[s])[3];
}

Color combineCycle(const CombinerCycle &k, const ModelInputs &c) {
    Color out;
    for (int i = 0; i < 3; i++) {
        const float v = (colorInput('A', k.a, c, i) - colorInput('B', k.b, c, i)) * colorInput('C', k.c, c, i) +
                        colorInput('D', k.d, c, i);
        out[i] = std::clamp(v, 0.0f, 1.0f);
    }
    out[3] = std::clamp((alphaInput(false, k.alphaA, c) - alphaInput(false, k.alphaB, c)) * alphaInput(true, k.alphaC, c) +
                            alphaInput(false, k.alphaD, c),
                        0.0f, 1.0f);
    return out;
}

// One cycle runs the second cycle's fields with texel 1 reading texel 0; two cycles run both,
// the second with texel 0 and texel 1 exchanged.
Color combine(bool twoCycle, const CombinerCycle &c0, const CombinerCycle &c1, ModelInputs c) {
    if (!twoCycle) {
        // The inputs are a by-value copy, so this replacement and the swap further down do not
        // reach the caller's inputs. Combined stays at its initial zero in one cycle.
        c.texel1 = c.texel0;
        return combineCycle(c1, c);
    }
    // The first cycle must finish before the swap, as it reads the texels in their tile order. A
    // second cycle that selects Texel0 therefore gets tile 1, which one of the combiner cases
    // checks on its own.
    c.combined = combineCycle(c0, c);
    std::swap(c.texel0, c.texel1);
    return combineCycle(c1, c);
}

// 1-cycle and 2-cycle draws store the pixel's coverage as its alpha: full, 7 of 7 steps.
constexpr float FullCoverage = 224.0f / 255.0f;

// Replaces the combined alpha with the stored coverage. Tests using this see the shader's own
// alpha just through its effects, such as the alpha compare or a blend weight.
Color covered(Color c) {
    c[3] = FullCoverage;
    return c;
}

// The selectors of one blender cycle in the order blender() packs them. For p and m: 0 is the
// cycle's input, 1 memory, 2 the blend colour, 3 fog. For a: 0 is pixel alpha, 1 fog alpha, 2
// shade alpha, 3 zero. For b: 0 is one minus a, 1 and 2 are one, 3 is zero.
struct BlendCycle {
    uint32_t p, a, m, b;
};

// Blends a pixel over the memory colour: without FORCE_BL the last cycle passes P.
Color blend(bool twoCycle, bool forceBlend, const BlendCycle &b0, const BlendCycle &b1, const Color &pixel,
            const Color &shade, const RDPParams &params, const Color &memory) {
    auto cycle = [&](const BlendCycle &k, const Color &input, bool equation) {
        auto colorOf = [&](uint32_t s) -> Color {
            switch (s) {
            case 0: return input;
            case 1: return memory;
            case 2: return {params.blendColor[0], params.blendColor[1], params.blendColor[2], 0};
            default: return {params.fogColor[0], params.fogColor[1], params.fogColor[2], 0};
            }
        };
        // Without the equation the weights and M play no part: P goes straight through, even when
        // P is the memory colour.
        if (!equation) return colorOf(k.p);
        // The weight uses the combiner's pixel alpha in both cycles, not an alpha from the
        // previous blend, since the blender computes colour only.
        const float a = k.a == 0 ? pixel[3] : k.a == 1 ? params.fogColor[3] : k.a == 2 ? shade[3] : 0.0f;
        const float b = k.b == 0 ? 1.0f - a : k.b == 3 ? 0.0f : 1.0f;
        const Color p = colorOf(k.p), m = colorOf(k.m);
        Color out;
        // The sum is not clamped here: with b selecting one, as in the additive cases, it can
        // exceed 1. expectModel clamps it when it converts to 8 bits.
        for (int i = 0; i < 3; i++) out[i] = p[i] * a + m[i] * b;
        return out;
    };
    // FORCE_BL governs just the last cycle. In two cycles the first one blends regardless, and its
    // colour becomes input 0 of the second; with force blend off the second then returns its P.
    return covered(twoCycle ? cycle(b1, cycle(b0, pixel, true), forceBlend) : cycle(b0, pixel, forceBlend));
}

// The render target holds 8-bit channels, so the model has to blend with the memory colour as
// stored, not as specified: 0.5 becomes 128 / 255.
Color quantised(const RenderColor &c) {
    auto q = [](float v) { return std::round(v * 255.0f) / 255.0f; };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

// ---------------------------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------------------------

RDPParams defaultParams() {
    // The sources differ from one another and across their colour channels, so reading the wrong
    // source or channel changes the drawn colour.
    RDPParams p;
    const float prim[4] = {0.5f, 0.25f, 1.0f, 0.5f}, env[4] = {0.1f, 0.9f, 0.3f, 0.6f};
    const float fog[4] = {0.9f, 0.8f, 0.1f, 0.3f}, blendColor[4] = {0.3f, 0.7f, 0.2f, 0.6f};
    std::copy(prim, prim + 4, p.primColor);
    std::copy(env, env + 4, p.envColor);
    std::copy(fog, fog + 4, p.fogColor);
    std::copy(blendColor, blendColor + 4, p.blendColor);
    // Element 0 is the primitive LOD fraction that the combiner can select; element 1 is the
    // minimum level, which the texture LOD test sets.
    p.primLOD[0] = 0.25f;
    p.primDepth[0] = 0.125f;
    p.keyCenter[0] = 0.25f; p.keyCenter[1] = 0.5f; p.keyCenter[2] = 0.75f;
    p.keyScale[0] = 0.5f; p.keyScale[1] = 1.0f; p.keyScale[2] = 0.25f;
    // These two reach the combiner as K4 and K5 divided by 255: 64 is about 0.251 and 192 about
    // 0.753.
    p.convertK[4] = 64;
    p.convertK[5] = 192;
    return p;
}

constexpr Color ShadeColor = {0.8f, 0.6f, 0.4f, 0.7f};

// Inputs with a constant shade colour and the two TMEM textures as tiles 0 and 1.
DrawInputs defaultInputs(uint32_t cms = 0, uint32_t cmt = 0) {
    DrawInputs in;
    in.params = defaultParams();
    // Four equal corner colours make the interpolated shade constant, which modelInputs relies on
    // when it takes the first corner as the shade of every pixel.
    in.colors = {ShadeColor, ShadeColor, ShadeColor, ShadeColor};
    in.tmem = buildTMEM();
    // Address modes live in two places: these tiles, which the CPU model reads, and the flags
    // built with tileModes. A test against the model has to give both the same modes.
    in.tiles = {tmemTile(Texture0Address, cms, cmt), tmemTile(Texture1Address, cms, cmt)};
    in.gpuTiles = {fromTMEM(), fromTMEM()};
    return in;
}

// Builds the model's inputs for one target pixel. It assumes one texel a pixel and a constant
// shade; a test with another texel step must replace texel0 and texel1 itself, as the LOD test
// does.
ModelInputs modelInputs(const DrawInputs &in, uint32_t x, uint32_t y) {
    ModelInputs m;
    const RDPParams &p = in.params;
    m.texel0 = tileTexel(in.tiles[0], x, y);
    // With a single tile, texel 1 falls back to tile 0.
    m.texel1 = tileTexel(in.tiles[in.tiles.size() > 1 ? 1 : 0], x, y);
    m.prim = {p.primColor[0], p.primColor[1], p.primColor[2], p.primColor[3]};
    m.env = {p.envColor[0], p.envColor[1], p.envColor[2], p.envColor[3]};
    m.shade = in.colors[0];
    m.keyCenter = {p.keyCenter[0], p.keyCenter[1], p.keyCenter[2], 0};
    m.keyScale = {p.keyScale[0], p.keyScale[1], p.keyScale[2], 0};
    m.primLod = p.primLOD[0];
    m.k4 = float(p.convertK[4]) / 255.0f;
    m.k5 = float(p.convertK[5]) / 255.0f;
    return m;
}

// Offers three ways to draw the same description and inputs, each returning the target's pixels,
// and the check of such pixels against a CPU model. The drawing itself, the device, the pipeline
// layout and the shared uber shader come from the base fixture.
class RasterTemplates : public RasterTest {
protected:
    std::unique_ptr<RenderShader> shader(const Tolvo::ShaderProgram &program, const char *entry) {
        return device->createShader(program.spirv, program.spirvSize, entry, RenderShaderFormat::SPIRV);
    }

    std::vector<uint8_t> drawSpecialised(const ShaderDescription &d, const DrawInputs &in, uint32_t samples = 1) {
        // The draw state is baked into the shader before the driver sees it. The object owns the
        // pipeline, so it has to stay alive until draw returns.
        RasterShader raster(device.get(), d, layout, RenderShaderFormat::SPIRV, multisampling(samples), nullptr,
                            templates);
        return draw(raster.getPipeline(), d, in, samples);
    }

    // The unspecialised templates, with the draw state handed to the driver as constants.
    std::vector<uint8_t> drawDriverSpecialised(const ShaderDescription &d, const DrawInputs &in, uint32_t samples = 1) {
        const Tolvo::RasterPrograms &programs = Tolvo::embeddedRasterPrograms();
        auto vs = shader(programs.templates[RasterShader::vertexTemplateSlot(d)][0], "VSMain");
        // The pixel template depends on the sample count as well as on the draw state, so the same
        // count must go to the slot, the pipeline and the draw.
        auto ps = shader(programs.templates[RasterShader::pixelTemplateSlot(d, samples)][0], "PSMain");
        Tolvo::RasterPipelineCreation c = creation(d, vs.get(), ps.get(), samples);
        // The constant ids follow their own order, the other-mode words first and the combiner
        // words after them, unlike the order describe() uses. The ids must match the ones declared
        // in the templates, or the driver would specialise on the wrong word.
        c.specConstants = {{0, d.otherModeL}, {1, d.otherModeH}, {2, d.colorCombinerL}, {3, d.colorCombinerH}, {4, d.flags}};
        auto pipeline = RasterShader::createPipeline(c);
        return draw(pipeline.get(), d, in, samples);
    }

    // The uber shader's pipeline for the draw's depth and coverage state.
    std::vector<uint8_t> drawUber(const Tolvo::UberShader &uberShader, const ShaderDescription &d, const DrawInputs &in,
                                  uint32_t samples = 1) {
        // This record serves just to carry the three values describePipeline derives from the draw
        // state; they select one of the uber shader's ready pipelines. The rest of the state is
        // read by the shader per draw, from the description handed to draw().
        Tolvo::RasterPipelineCreation c;
        RasterShader::describePipeline(d, c);
        return draw(uberShader.getPipeline(c.zCompare, c.zUpdate, c.coverageWrap), d, in, samples);
    }

    // Every pixel within one step of 255 of the model's colour (nullopt: the memory colour stays).
    void expectModel(const std::string &what, const std::vector<uint8_t> &pixels,
                     const std::function<std::optional<Color>(uint32_t, uint32_t)> &model) {
        // Pixels the model leaves out are compared with the memory colour, alpha included, so a
        // draw outside its expected area is reported too.
        const Color memory = quantised(MemoryColor);
        int reported = 0;
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                const Color expected = model(x, y).value_or(memory);
                for (int i = 0; i < 4; i++) {
                    const int want = int(std::lround(std::clamp(expected[i], 0.0f, 1.0f) * 255.0f));
                    const int got = pixels[(y * Size + x) * 4 + i];
                    // The counter advances only on a mismatch, because the tolerance is tested
                    // first. At most four mismatches are reported per call, so a wholly wrong
                    // target does not flood the log.
                    if (std::abs(want - got) > 1 && reported++ < 4) {
                        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") channel " << i << " is " << got
                                      << ", the model gives " << want;
                    }
                }
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Differential: CPU specialisation, driver specialisation, uber shader
// ---------------------------------------------------------------------------------------------

struct DifferentialCase {
    // One draw state for the comparison of the three drawing paths. The adjust function changes a
    // fresh set of default inputs, so cases do not influence one another.
    const char *what;
    ShaderDescription description;
    std::function<void(DrawInputs &)> adjust;
};

// Fields are A, B, C, D for colour and then for alpha. Here (0 - 0) * 0 + shade passes the shade
// through.
constexpr CombinerCycle shadeOnly{ZeroA, ZeroA, ZeroC, Shade, Zero, Zero, Zero, Shade};
constexpr CombinerCycle modulate{Texel0, ZeroA, Shade, Zero, Texel0, Zero, Shade, Zero};
constexpr CombinerCycle primShade{Prim, ZeroA, Shade, Zero, Prim, Zero, Shade, Zero};
constexpr CombinerCycle decalEnv{Texel0, Env, Prim, Env, Texel0, Zero, Prim, Zero};
// A lerp written in the combiner's form: (texel 1 - texel 0) * prim LOD + texel 0. With the
// default prim LOD of 0.25 it goes a quarter of the way from tile 0 to tile 1.
constexpr CombinerCycle lerpTiles{Texel1, Texel0, PrimLod, Texel0, Texel1, Texel0, AlphaPrimLod, Texel0};
constexpr CombinerCycle combinedShade{Combined, ZeroA, Shade, Zero, Combined, Zero, Shade, Zero};
constexpr CombinerCycle texelAlphaBlend{Env, Prim, Texel0Alpha, Prim, Texel0, Zero, Env, Zero};
// The red channel is (1 - 0.25) * 192 / 255, about 0.565, with the default key centre and K5.
constexpr CombinerCycle keyed{One, KeyCenter, K5, Zero, One, Zero, AlphaLod, Zero};
constexpr CombinerCycle noisy{Noise, K4, ShadeAlpha, Zero, Shade, Zero, Prim, Zero};
constexpr CombinerCycle passCombined{ZeroA, ZeroA, ZeroC, Combined, Zero, Zero, Zero, Combined};
// Lerps from shade towards the first cycle's colour by the environment alpha, so it depends on
// both cycles having run in order.
constexpr CombinerCycle twoCycleSecond{Combined, Shade, EnvAlpha, Shade, Combined, Zero, Shade, Zero};

// Four different corners make interpolation visible. The model cannot predict this, since
// modelInputs takes the first corner as the shade, so it suits just the comparisons between
// shaders.
void gradient(DrawInputs &in) {
    in.colors = {{{1.0f, 0.0f, 0.2f, 1.0f}, {0.0f, 1.0f, 0.4f, 0.2f}, {0.3f, 0.3f, 1.0f, 0.6f}, {0.9f, 0.5f, 0.0f, 0.0f}}};
}

void fractionalTexels(DrawInputs &in) {
    // A step that does not divide a texel evenly puts pixels at many different positions between
    // texels, giving the filters varied weights.
    in.texelsPerPixel = 0.37f;
}

void slopedDepth(DrawInputs &in) {
    in.depthLeft = 0.0f;
    in.depthRight = 1.0f;
}

// Lists draw states that reach different branches of the shader bodies. A case's flags, other
// modes and inputs have to fit together: a case that samples a tile sets the matching read flag,
// and one that changes a tile's address mode usually repeats it in tileModes.
std::vector<DifferentialCase> differentialCases() {
    const auto none = [](DrawInputs &) {};
    std::vector<DifferentialCase> cases = {
        {"shade, smooth gradient", describe(shadeOnly, shadeOnly, 0, OneCycle, Smooth), gradient},
        {"shade, flat gradient", describe(shadeOnly, shadeOnly, 0, OneCycle, 0), gradient},
        {"prim times shade", describe(primShade, primShade, 0, OneCycle, Smooth), gradient},
        {"texel point wrap", describe(modulate, modulate, 0, OneCycle, ReadsTexel0 | Smooth), none},
        {"texel three-point", describe(modulate, modulate, 0, OneCycle | Bilinear, ReadsTexel0 | Smooth | tileModes(0, 1, 1)),
         [](DrawInputs &in) { in.tiles[0].cms = in.tiles[0].cmt = 1; fractionalTexels(in); }},
        {"texel linear", describe(modulate, modulate, 0, OneCycle | Bilinear, ReadsTexel0 | Smooth | Linear), fractionalTexels},
        {"texel clamped", describe(decalEnv, decalEnv, 0, OneCycle, ReadsTexel0 | Smooth | tileModes(0, 2, 2)),
         [](DrawInputs &in) { in.tiles[0] = tmemTile(Texture0Address, 0, 0, false); }},
        {"palette texture", describe(modulate, modulate, 0, OneCycle | TlutRGBA16, ReadsTexel0 | Smooth),
         [](DrawInputs &in) { in.tiles[0] = tmemTile(PaletteTextureAddress, 0, 0, true, 1); }},
        {"texel alpha lerp", describe(texelAlphaBlend, texelAlphaBlend, 0, OneCycle, ReadsTexel0 | Smooth), gradient},
        {"two tiles by prim LOD", describe(lerpTiles, combinedShade, 0, TwoCycle, ReadsTexel0 | ReadsTexel1 | Smooth), none},
        {"texture LOD over three levels",
         describe({Texel1, Texel0, 13, Texel0, Texel1, Texel0, AlphaLod, Texel0}, passCombined, 0, TwoCycle | (1u << 16),
                  ReadsTexel0 | ReadsTexel1 | Smooth | (1u << 28)),
         [](DrawInputs &in) {
             // Adds a third level. The tile list and the GPU tile list are parallel, so both grow
             // together.
             in.tiles.push_back(tmemTile(Texture0Address, 1, 1));
             in.gpuTiles.push_back(fromTMEM());
             // At 3 texels a pixel the level lies between 1 and 2, halfway (3 / 2 - 1 = 0.5), so
             // the added third tile is used.
             in.texelsPerPixel = 3.0f;
         }},
        {"detail texture LOD",
         describe({Texel1, Texel0, 13, Texel0, Texel1, Texel0, AlphaLod, Texel0}, passCombined, 0,
                  TwoCycle | (1u << 16) | (2u << 17), ReadsTexel0 | ReadsTexel1 | Smooth | (1u << 28)),
         [](DrawInputs &in) {
             in.tiles.push_back(tmemTile(Texture0Address, 1, 1));
             in.gpuTiles.push_back(fromTMEM());
             // Half a texel a pixel is magnified, which in detail mode blends level 0 with the
             // detail texture.
             in.texelsPerPixel = 0.5f;
         }},
        {"two cycle combined", describe(modulate, twoCycleSecond, 0, TwoCycle, ReadsTexel0 | ReadsTexel1 | Smooth), gradient},
        {"key and convert", describe(keyed, keyed, 0, OneCycle, Smooth), none},
        {"noise", describe(noisy, noisy, 0, OneCycle, Smooth), gradient},
        {"translucent", describe(modulate, modulate, blender(0, 0, 0, 1, 0) | ForceBlend, OneCycle, ReadsTexel0 | Smooth),
         gradient},
        {"memory without FORCE_BL", describe(shadeOnly, shadeOnly, blender(0, 1, 0, 0, 0), OneCycle, Smooth), gradient},
        {"fog then translucent",
         describe(modulate, combinedShade, blender(0, 3, 2, 0, 0) | blender(1, 0, 0, 1, 0) | ForceBlend, TwoCycle,
                  ReadsTexel0 | Smooth),
         gradient},
        {"memory in both cycles", describe(shadeOnly, shadeOnly, blender(0, 0, 0, 1, 0) | blender(1, 0, 0, 1, 0) | ForceBlend,
                                           TwoCycle, Smooth | 0x20),
         gradient},
        {"additive", describe(shadeOnly, shadeOnly, blender(0, 0, 1, 1, 2) | blender(1, 0, 1, 1, 2) | ForceBlend, OneCycle, Smooth),
         gradient},
        {"fog then additive",
         describe(modulate, combinedShade, blender(0, 3, 2, 0, 0) | blender(1, 0, 1, 1, 2) | ForceBlend, TwoCycle,
                  ReadsTexel0 | Smooth),
         gradient},
        {"back faces of a culled draw", describe(shadeOnly, shadeOnly, 0, OneCycle, Smooth | 0x6),
         [](DrawInputs &in) {
             gradient(in);
             // Flags 0x6 cull front faces, so the winding must be reversed; otherwise nothing
             // would be drawn and the check for drawn pixels would fail.
             in.counterClockwise = true;
         }},
        {"threshold alpha compare", describe(shadeOnly, shadeOnly, AlphaThreshold, OneCycle, Smooth), gradient},
        {"dithered alpha compare", describe(shadeOnly, shadeOnly, AlphaDither, OneCycle | (2u << 4), Smooth), gradient},
        {"coverage alpha", describe(shadeOnly, shadeOnly, 0x2000 | 0x100, OneCycle, Smooth), gradient},
        {"depth compare", describe(shadeOnly, shadeOnly, ZCompare, OneCycle, Smooth), slopedDepth},
        {"depth compare and update", describe(shadeOnly, shadeOnly, ZCompare | ZUpdate, OneCycle, Smooth), slopedDepth},
        {"primitive depth", describe(shadeOnly, shadeOnly, ZCompare | PrimDepth, OneCycle, Smooth), slopedDepth},
        {"decal", describe(shadeOnly, shadeOnly, ZCompare | Decal, OneCycle, Smooth),
         [](DrawInputs &in) {
             in.depthLeft = in.depthRight = 0.3f;
             in.backgroundDepth.resize(Size * Size);
             // The first six columns lie at the decal's own depth and the others well behind it,
             // so the target has both accepted and rejected pixels.
             for (uint32_t i = 0; i < Size * Size; i++) in.backgroundDepth[i] = (i % Size) < 6 ? 0.3f : 0.9f;
         }},
        {"fill", describe(shadeOnly, shadeOnly, 0, Fill, Smooth | RectangleFlag), gradient},
        {"copy", describe(shadeOnly, shadeOnly, AlphaThreshold, Copy, ReadsTexel0 | Smooth | RectangleFlag), none},
        {"rectangle placed by its transform", describe(modulate, modulate, 0, OneCycle, ReadsTexel0 | Smooth | RectangleFlag),
         [](DrawInputs &in) { placeRectangle(in, 3, 5, 13, 9); }},
        {"squeezed and moved", describe(shadeOnly, shadeOnly, 0, OneCycle, Smooth),
         [](DrawInputs &in) {
             // Combines an uneven colour with the transform, so an error in where the shade is
             // interpolated shows as well as one in position.
             gradient(in);
             in.screenScale = {0.75f, 1.0f};
             in.screenOffset = {-0.25f, 0.125f};
         }},
    };
    // The chroma key's alpha picks memory or pixel (memory times alpha plus pixel times one minus
    // alpha); a YUV texture converts with the draw's coefficients, read from TMEM whatever its
    // tile record says.
    constexpr uint32_t KeyScale = 6, KeyEnable = 1u << 8;
    // Colour is (texel 0 - key centre) * key scale, and alpha passes the texel's own alpha.
    constexpr CombinerCycle keyStep{Texel0, KeyCenter, KeyScale, Zero, Zero, Zero, Zero, Texel0};
    cases.push_back({"chroma key",
                     describe(keyStep, keyStep, blender(0, 1, 0, 0, 0) | ForceBlend, OneCycle | KeyEnable, ReadsTexel0 | Smooth),
                     [](DrawInputs &in) {
                         const float width[3] = {1.0f, 0.75f, 1.25f};
                         std::copy(width, width + 3, in.params.keyWidth);
                     }});
    cases.push_back({"YUV texture", describe(modulate, modulate, 0, OneCycle, ReadsTexel0 | Smooth), [](DrawInputs &in) {
                         const int32_t k[6] = {175, -43, -89, 222, 114, 42};
                         // Replaces all six coefficients, including elements 4 and 5, which the
                         // combiner otherwise reads as K4 and K5; modulate selects neither.
                         std::copy(k, k + 6, in.params.convertK);
                         in.tiles[0].fmt = 1;
                         // Clears the TMEM flag that fromTMEM sets, so the case shows that a YUV
                         // tile is read from TMEM even without it.
                         in.gpuTiles[0].flags = 0;
                     }});
    return cases;
}

// Names the first pixel where two targets differ.
void expectSamePixels(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &actual, const char *leg) {
    // The size check ends this helper on failure, which keeps the index below valid for both
    // targets. The caller goes on with its next step.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i] != actual[i]) {
            // Four bytes make a pixel: byte 70 is channel 2 of pixel 17, which is (1, 1) in a
            // target 16 pixels wide.
            const size_t p = i / 4;
            ADD_FAILURE() << leg << ": pixel (" << p % Size << ", " << p / Size << ") channel " << i % 4 << " is "
                          << int(actual[i]) << ", the CPU-specialised shader drew " << int(expected[i]);
            // One difference is enough; a wrong shader would otherwise report nearly the whole
            // target.
            return;
        }
    }
}

// The CPU-specialised result is the reference for the other two, and the match is exact, byte for
// byte, unlike the one-step tolerance used against the model.
TEST_F(RasterTemplates, CpuSpecialisedDriverSpecialisedAndUberShaderDrawTheSamePixels) {
    for (const DifferentialCase &c : differentialCases()) {
        SCOPED_TRACE(c.what);
        DrawInputs in = defaultInputs();
        c.adjust(in);
        const std::vector<uint8_t> cpu = drawSpecialised(c.description, in);
        const std::vector<uint8_t> driver = drawDriverSpecialised(c.description, in);
        expectSamePixels(cpu, driver, "driver-specialised");
        expectSamePixels(cpu, drawUber(*uber, c.description, in), "uber shader");
        // Something was drawn: not the memory colour everywhere.
        const Color memory = quantised(MemoryColor);
        // Three targets that were all left untouched would also be equal, so equality alone would
        // pass a case that draws nothing. One channel more than a step away from the memory colour
        // is taken as proof of drawing.
        bool drawn = false;
        for (size_t i = 0; i < cpu.size(); i++) {
            drawn = drawn || std::abs(int(cpu[i]) - int(std::lround(memory[i % 4] * 255.0f))) > 1;
        }
        EXPECT_TRUE(drawn);
    }
}

TEST_F(RasterTemplates, MultisampledTemplatesAndUberShaderDrawTheSamePixels) {
    constexpr uint32_t samples = 4;
    // The fixture's uber shader is not used here: a pipeline is tied to its sample count, so this
    // test creates an uber shader for four samples.
    Tolvo::UberShader multisampledUber(device.get(), RenderShaderFormat::SPIRV, multisampling(samples), *library, 2,
                                       Tolvo::embeddedRasterPrograms().uber);
    // The pipelines must be finished before the first drawUber call asks for one.
    multisampledUber.waitForPipelines();
    for (const DifferentialCase &c : differentialCases()) {
        SCOPED_TRACE(c.what);
        DrawInputs in = defaultInputs();
        c.adjust(in);
        const std::vector<uint8_t> cpu = drawSpecialised(c.description, in, samples);
        expectSamePixels(cpu, drawDriverSpecialised(c.description, in, samples), "driver-specialised");
        expectSamePixels(cpu, drawUber(multisampledUber, c.description, in, samples), "uber shader");
    }
}

// ---------------------------------------------------------------------------------------------
// Against the CPU model
// ---------------------------------------------------------------------------------------------

struct CombinerCase {
    // In one-cycle cases c0 and c1 are equal. The modes cms and cmt apply to both tiles.
    const char *what;
    bool twoCycle;
    CombinerCycle c0, c1;
    uint32_t flags;
    uint32_t cms, cmt;
};

TEST_F(RasterTemplates, CombinerMatchesTheModel) {
    const CombinerCycle shadeTimesTexel1{Texel1, ZeroA, Shade, Zero, Texel1, Zero, Shade, Zero};
    const CombinerCycle envMinusPrim{Env, Prim, Texel0Alpha, Prim, Env, Prim, Texel0, Prim};
    // The second cycle's Texel0 is tile 1 after the exchange, so its case sets ReadsTexel1 and not
    // ReadsTexel0.
    const CombinerCycle secondReadsTexel0{Texel0, ZeroA, Combined, Zero, Texel0, Zero, Combined, Zero};
    const CombinerCycle constants{One, KeyCenter, K5, Zero, One, Zero, AlphaPrimLod, Zero};
    const CombinerCase cases[] = {
        {"shade", false, shadeOnly, shadeOnly, 0, 0, 0},
        {"prim times shade", false, primShade, primShade, 0, 0, 0},
        {"texel 0 times shade, wrapped", false, modulate, modulate, ReadsTexel0, 0, 0},
        {"texel 0 times shade, mirrored", false, modulate, modulate, ReadsTexel0, 1, 1},
        {"texel 0 times shade, mirrored in s, clamped in t", false, modulate, modulate, ReadsTexel0, 1, 2},
        {"texel 1 in one cycle reads texel 0", false, shadeTimesTexel1, shadeTimesTexel1, ReadsTexel0, 0, 0},
        {"(texel 0 - env) x prim + env", false, decalEnv, decalEnv, ReadsTexel0, 0, 0},
        {"(env - prim) x texel 0 alpha + prim", false, envMinusPrim, envMinusPrim, ReadsTexel0, 0, 0},
        {"key centre, convert and prim LOD", false, constants, constants, 0, 0, 0},
        {"two cycles: tiles by prim LOD, then shade", true, lerpTiles, combinedShade, ReadsTexel0 | ReadsTexel1, 0, 0},
        {"two cycles: texel 0 of the second cycle is tile 1", true, shadeOnly, secondReadsTexel0, ReadsTexel1, 1, 0},
        {"two cycles: combined minus shade", true, modulate, twoCycleSecond, ReadsTexel0, 0, 0},
    };
    for (const CombinerCase &c : cases) {
        SCOPED_TRACE(c.what);
        DrawInputs in = defaultInputs(c.cms, c.cmt);
        in.tiles[0].cms = in.tiles[1].cms = c.cms;
        in.tiles[0].cmt = in.tiles[1].cmt = c.cmt;
        // The modes go into both slots because modelInputs samples both tiles, and the tiles above
        // received the same modes.
        const uint32_t flags = c.flags | Smooth | tileModes(0, c.cms, c.cmt) | tileModes(1, c.cms, c.cmt);
        const ShaderDescription d = describe(c.c0, c.c1, 0, c.twoCycle ? TwoCycle : OneCycle, flags);
        expectModel(c.what, drawSpecialised(d, in), [&](uint32_t x, uint32_t y) -> std::optional<Color> {
            return covered(combine(c.twoCycle, c.c0, c.c1, modelInputs(in, x, y)));
        });
    }
}

// In one-cycle cases the model uses b0 alone; b1 is still packed into the draw state, where it
// must have no effect on the result.
struct BlenderCase {
    const char *what;
    bool twoCycle;
    bool forceBlend;
    BlendCycle b0, b1;
};

// The pixel is texel 0 times shade, so its alpha alternates between 0 and 0.7. Blends weighted by
// pixel alpha are thereby checked both where the weight vanishes and where it is partial.
TEST_F(RasterTemplates, BlenderMatchesTheModel) {
    const BlenderCase cases[] = {
        {"pixel passes without FORCE_BL", false, false, {0, 0, 1, 0}, {0, 0, 0, 0}},
        {"memory passes without FORCE_BL", false, false, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {"pixel over memory by pixel alpha", false, true, {0, 0, 1, 0}, {0, 0, 0, 0}},
        {"blend colour over memory by shade alpha", false, true, {2, 2, 1, 0}, {0, 0, 0, 0}},
        {"fog over pixel by fog alpha", false, true, {3, 1, 0, 0}, {0, 0, 0, 0}},
        {"memory over pixel", false, true, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {"zero weight on the pixel, memory by one", false, true, {0, 3, 1, 2}, {0, 0, 0, 0}},
        {"fog, then pixel over memory", true, true, {3, 2, 0, 0}, {0, 0, 1, 0}},
        {"fog, then the second cycle passes P", true, false, {3, 2, 0, 0}, {0, 0, 1, 0}},
        {"memory in both cycles", true, true, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"blend colour, then memory by fog alpha", true, true, {2, 2, 1, 0}, {0, 1, 1, 0}},
        {"pixel by fog alpha plus memory", false, true, {0, 1, 1, 2}, {0, 1, 1, 2}},
        {"pixel by shade alpha plus memory", false, true, {0, 2, 1, 2}, {0, 2, 1, 2}},
        {"fog, then pixel by fog alpha plus memory", true, true, {3, 2, 0, 0}, {0, 1, 1, 2}},
        {"memory twice is memory once", false, true, {1, 3, 1, 2}, {0, 0, 0, 0}},
    };
    for (const BlenderCase &c : cases) {
        SCOPED_TRACE(c.what);
        DrawInputs in = defaultInputs();
        const uint32_t omL = blender(0, c.b0.p, c.b0.a, c.b0.m, c.b0.b) | blender(1, c.b1.p, c.b1.a, c.b1.m, c.b1.b) |
                             (c.forceBlend ? ForceBlend : 0);
        // Two cycles: the second cycle of the combiner passes the first one's result on.
        const ShaderDescription d = describe(modulate, c.twoCycle ? passCombined : modulate, omL,
                                             c.twoCycle ? TwoCycle : OneCycle, ReadsTexel0 | Smooth);
        const Color memory = quantised(MemoryColor);
        expectModel(c.what, drawSpecialised(d, in), [&](uint32_t x, uint32_t y) -> std::optional<Color> {
            const ModelInputs m = modelInputs(in, x, y);
            // The one-cycle model is right for two-cycle cases too, because their second combiner
            // cycle passes the first result through unchanged.
            const Color pixel = combine(false, modulate, modulate, m);
            return blend(c.twoCycle, c.forceBlend, c.b0, c.b1, pixel, m.shade, in.params, memory);
        });
    }
}

TEST_F(RasterTemplates, TextureLodPicksTheLevelsAndTheirFraction) {
    // Three tiles (the last one texture 0 again, a texel further on); two cycles lerp texel 0 and
    // texel 1 by the fraction. The tiles share their address modes. The detail mode: clamp,
    // sharpen (magnified: a negative fraction) or detail (tile 0 is the detail texture, the levels
    // start at tile 1; magnified: level 0 towards the detail texture). The primitive's minimum
    // level holds the step up when magnified; past one texel a pixel it has no effect. The
    // specialised template, the driver-specialised one and the uber shader draw the same pixels.
    constexpr uint32_t TextureLodFlag = 1u << 28;
    constexpr uint32_t Clamp = 0, Sharpen = 1u << 17, Detail = 2u << 17;
    // Selector 13 of colour C and AlphaLod of alpha C both read the LOD fraction, so colour and
    // alpha are lerped alike: (texel 1 - texel 0) * fraction + texel 0.
    constexpr CombinerCycle byLod{Texel1, Texel0, 13, Texel0, Texel1, Texel0, AlphaLod, Texel0};
    // The tiles and the fraction are the expected outcome of the level choice, not inputs to the
    // shader; the remaining fields set up the draw.
    struct LodCase {
        uint32_t mode;
        float texelsPerPixel;
        uint32_t texel0Tile, texel1Tile;
        float fraction;
        float minLevel = 0.0f;
        // Target pixels a console pixel, and whether the steps count per console pixel.
        float scale = 1.0f;
        bool scaleLOD = false;
    };
    // The fraction is the step divided by its level's power of two, minus one: 3 texels give level
    // 1 and 3 / 2 - 1 = 0.5. Sharpen keeps the negative result when magnified, 0.25 - 1 = -0.75,
    // and a minimum of 0.5 raises that to -0.5. Detail uses 1 - 0.25 = 0.75 towards tile 0. In
    // detail mode at 3 texels the next level would be tile 3, so both texels stay on tile 2.
    const LodCase cases[] = {
        {Clamp, 0.5f, 0, 1, 0.0f},  // magnified: level 0
        {Clamp, 1.5f, 0, 1, 0.5f},
        {Clamp, 3.0f, 1, 2, 0.5f},
        {Clamp, 8.0f, 2, 2, 1.0f},  // past the last level
        {Sharpen, 0.5f, 0, 1, -0.5f},
        {Sharpen, 0.25f, 0, 1, -0.75f},
        {Sharpen, 3.0f, 1, 2, 0.5f},
        {Detail, 0.5f, 1, 0, 0.5f},
        {Detail, 0.25f, 1, 0, 0.75f},
        {Detail, 1.5f, 1, 2, 0.5f},
        {Detail, 3.0f, 2, 2, 0.5f},
        {Clamp, 0.25f, 0, 1, 0.0f, 0.5f},
        {Sharpen, 0.25f, 0, 1, -0.5f, 0.5f},
        {Sharpen, 0.5f, 0, 1, -0.5f, 0.25f},  // minimum below the step
        {Detail, 0.25f, 1, 0, 0.5f, 0.5f},
        {Detail, 0.25f, 1, 0, 0.25f, 0.75f},
        {Detail, 3.0f, 2, 2, 0.5f, 31.0f / 32},
        // 1.5 texels a target pixel at two target pixels a console pixel: 3 a console pixel.
        {Clamp, 1.5f, 1, 2, 0.5f, 0.0f, 2.0f, true},
        {Clamp, 1.5f, 0, 1, 0.5f, 0.0f, 2.0f, false},
    };
    for (const LodCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (c.mode >> 17) << ", " << c.texelsPerPixel
                                        << " texels a pixel, minimum level " << c.minLevel << ", scale " << c.scale
                                        << (c.scaleLOD ? ", scaled LOD" : ""));
        const ShaderDescription d = describe(byLod, passCombined, 0, TwoCycle | (1u << 16) | c.mode,
                                             ReadsTexel0 | ReadsTexel1 | Smooth | TextureLodFlag | tileModes(0, 1, 0) |
                                                 tileModes(1, 1, 0));
        DrawInputs in = defaultInputs(1, 0);
        in.tiles.push_back(tmemTile(Texture0Address, 1, 0));
        // In quarter texels: the origin moves by one texel, and the lower right bound moves with
        // it so that the tile still spans four texels. The shift makes this level distinguishable
        // from tile 0, which holds the same texture.
        in.tiles.back().uls = 4.0f;
        in.tiles.back().lrs = 16.0f;
        in.gpuTiles.push_back(fromTMEM());
        in.texelsPerPixel = c.texelsPerPixel;
        in.params.primLOD[1] = c.minLevel;
        in.resolutionScale = c.scale;
        in.scaleLOD = c.scaleLOD;
        const std::vector<uint8_t> specialised = drawSpecialised(d, in);
        expectSamePixels(specialised, drawDriverSpecialised(d, in), "driver-specialised");
        expectSamePixels(specialised, drawUber(*uber, d, in), "uber shader");
        expectModel("LOD", specialised, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
            ModelInputs m = modelInputs(in, x, y);
            // modelInputs sampled tiles 0 and 1 at one texel a pixel, so both texels are replaced
            // with those of the expected tiles at this case's step.
            m.texel0 = tileTexel(in.tiles[c.texel0Tile], x, y, c.texelsPerPixel);
            m.texel1 = tileTexel(in.tiles[c.texel1Tile], x, y, c.texelsPerPixel);
            m.lodFraction = c.fraction;
            // combine() exchanges the texels for the second cycle, which passes the first on.
            return covered(combine(true, byLod, passCombined, m));
        });
    }
}

TEST_F(RasterTemplates, AlphaCompareDropsPixelsAtOrBelowTheBlendAlpha) {
    DrawInputs in = defaultInputs();
    // Texel alpha alternates with s + t; the threshold is the blend colour's alpha.
    const ShaderDescription d = describe(modulate, modulate, AlphaThreshold, OneCycle, ReadsTexel0 | Smooth);
    expectModel("threshold", drawSpecialised(d, in), [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        const Color pixel = combine(false, modulate, modulate, modelInputs(in, x, y));
        // A pixel alpha equal to the threshold is dropped as well. The alpha is 0 or 0.7 and the
        // threshold 0.6, so the pixels of opaque texels remain.
        if (pixel[3] <= in.params.blendColor[3]) return std::nullopt;
        return covered(pixel);
    });
}

TEST_F(RasterTemplates, AlphaDitherTakesOneValuePerConsolePixel) {
    // The magic-square pattern against the shade alpha 0.7: values 6 and 7 drop the pixel. A
    // rectangle over the whole target, at one and at two target pixels a console pixel, the
    // grid starting one pixel left of the target's edge.
    constexpr uint32_t MagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    const ShaderDescription d = describe(shadeOnly, shadeOnly, AlphaDither, OneCycle, Smooth | RectangleFlag);
    for (const auto &[scale, misalignment] : {std::pair{1.0f, 0.0f}, {2.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale << ", misalignment " << misalignment);
        DrawInputs in = defaultInputs();
        in.resolutionScale = scale;
        in.horizontalMisalignment = misalignment;
        // The model does integer arithmetic on these, so the scale and misalignment in the list
        // above must be whole numbers.
        const uint32_t size = uint32_t(scale), shift = uint32_t(misalignment);
        const auto model = [&](uint32_t x, uint32_t y) -> std::optional<Color> {
            // Maps a target pixel to its console pixel. At scale 2 with a shift of 1, x = 0
            // belongs to console column 0, while x = 1 and x = 2 share column 1, so the first
            // column is half cut off. The misalignment is horizontal, so y has no shift.
            const uint32_t cx = (x + shift) / size, cy = y / size;
            // Pattern values are in eighths: 5 / 8 = 0.625 lies below the alpha of 0.7 and draws,
            // 6 / 8 = 0.75 lies above it and drops the pixel.
            if (ShadeColor[3] <= float(MagicSquare[(cy & 3) * 4 + (cx & 3)]) / 8.0f) return std::nullopt;
            return covered(ShadeColor);
        };
        expectModel("specialised", drawSpecialised(d, in), model);
        expectModel("uber shader", drawUber(*uber, d, in), model);
    }
}

TEST_F(RasterTemplates, FillDrawsTheShadeAndCopyTheTexels) {
    DrawInputs in = defaultInputs(1, 0);
    // Fill stores the shade's own alpha of 0.7, so the expected colour is not passed through
    // covered() as in the 1-cycle and 2-cycle tests.
    expectModel("fill", drawSpecialised(describe(shadeOnly, shadeOnly, 0, Fill, Smooth | RectangleFlag), in),
                [&](uint32_t, uint32_t) -> std::optional<Color> { return ShadeColor; });
    // Copy ignores the combiner and the blender; the alpha compare drops texels without alpha.
    const ShaderDescription copy = describe(primShade, primShade, AlphaThreshold | blender(0, 1, 0, 1, 0) | ForceBlend, Copy,
                                            ReadsTexel0 | Smooth | RectangleFlag | tileModes(0, 1, 0));
    expectModel("copy", drawSpecialised(copy, in), [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        const Color texel = tileTexel(in.tiles[0], x, y);
        // Without alpha the memory colour stays. Texels that are drawn keep their own alpha of 1,
        // again without the coverage value.
        if (texel[3] == 0.0f) return std::nullopt;
        return texel;
    });
}

TEST_F(RasterTemplates, RectanglesGiveEachTexelWholeConsolePixelsWhenScaled) {
    // One texel a console pixel at two target pixels a console pixel, with and without a
    // misaligned grid: every texel covers whole 2 x 2 blocks of its console pixel, across the
    // rectangle's diagonal too.
    const ShaderDescription copy = describe(shadeOnly, shadeOnly, 0, Copy, ReadsTexel0 | Smooth | RectangleFlag | tileModes(0, 0, 0));
    for (const float misalignment : {0.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "misalignment " << misalignment);
        DrawInputs in = defaultInputs();
        in.resolutionScale = 2.0f;
        in.horizontalMisalignment = misalignment;
        // Half a texel a target pixel is one texel a console pixel at scale 2.
        in.texelsPerPixel = 0.5f;
        const uint32_t shift = uint32_t(misalignment);
        const auto model = [&](uint32_t x, uint32_t y) -> std::optional<Color> {
            // The console pixel's upper-left corner, in target pixels, gives the coordinate: the
            // target pixel there interpolates half a texel a pixel from its centre.
            const float corner = float(((x + shift) / 2) * 2) - misalignment;
            // Without misalignment, x = 4 and x = 5 share corner 4, and floor(4.5 * 0.5) gives
            // texel 2 for both. With a misalignment of 1, x = 0 has corner -1, and floor(-0.25)
            // gives -1, which the mask below turns into texel 3; truncation would give texel 0
            // instead.
            const int32_t s = int32_t(std::floor((corner + 0.5f) * 0.5f)), t = int32_t(y / 2);
            return decode16(texel16(0, uint32_t(s & 3), uint32_t(t & 3)));
        };
        expectModel("specialised", drawSpecialised(copy, in), model);
        expectModel("uber shader", drawUber(*uber, copy, in), model);
    }
}

TEST_F(RasterTemplates, ScreenTransformsPlaceTheDrawInDeviceUnits) {
    // A shaded quad, its pixels [x0, x1) x [y0, y1) after the transform. Rectangles send the unit
    // square; other draws send target pixels, squeezed and moved about the target's centre.
    struct TransformCase {
        // The bounds are half open: x1 and y1 are the first column and row outside the draw.
        const char *what;
        bool rectangle;
        std::array<float, 2> scale, offset;
        uint32_t x0, y0, x1, y1;
    };
    // Device units run from -1 to 1 with y upwards, so one unit is 8 of the 16 pixels. For the
    // first case x covers -0.5 to 0.5, which is pixels 4 to 12, and y covers 0.25 to 0.75, which
    // counted from the top is (1 - 0.75) * 8 = 2 to (1 - 0.25) * 8 = 6. An offset of 0.25 moves a
    // draw by 2 pixels.
    const TransformCase cases[] = {
        {"rectangle near the top", true, {0.5f, 0.25f}, {0.0f, 0.5f}, 4, 2, 12, 6},
        {"rectangle in the lower right", true, {6.0f / 16, 4.0f / 16}, {5.0f / 8, -6.0f / 8}, 10, 12, 16, 16},
        {"whole rectangle", true, {1.0f, 1.0f}, {0.0f, 0.0f}, 0, 0, 16, 16},
        {"pixels squeezed to the middle half", false, {0.5f, 1.0f}, {0.0f, 0.0f}, 4, 0, 12, 16},
        {"pixels moved right and up", false, {1.0f, 1.0f}, {0.25f, 0.25f}, 2, 0, 16, 14},
        {"pixels squeezed and moved left", false, {0.75f, 1.0f}, {-0.25f, 0.0f}, 0, 0, 12, 16},
    };
    for (const TransformCase &c : cases) {
        SCOPED_TRACE(c.what);
        DrawInputs in = defaultInputs();
        in.screenScale = c.scale;
        in.screenOffset = c.offset;
        const ShaderDescription d = describe(shadeOnly, shadeOnly, 0, OneCycle, Smooth | (c.rectangle ? RectangleFlag : 0));
        const auto model = [&](uint32_t x, uint32_t y) -> std::optional<Color> {
            if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) return std::nullopt;
            return covered(ShadeColor);
        };
        expectModel("specialised", drawSpecialised(d, in), model);
        expectModel("uber shader", drawUber(*uber, d, in), model);
    }
}

TEST_F(RasterTemplates, FiltersWeightTheTexelUnderTheCoordinateAndItsNeighbours) {
    // A quarter texel a pixel, taken at the pixel's centre, with no half-texel shift. Texture 0
    // wraps every 4 texels.
    const CombinerCycle texelOnly{ZeroA, ZeroA, ZeroC, Texel0, Zero, Zero, Zero, Texel0};
    for (const bool linear : {true, false}) {
        SCOPED_TRACE(linear ? "linear" : "three-point");
        DrawInputs in = defaultInputs();
        in.texelsPerPixel = 0.25f;
        const ShaderDescription d = describe(texelOnly, texelOnly, 0, OneCycle | Bilinear, ReadsTexel0 | Smooth | (linear ? Linear : 0));
        expectModel("filtered", drawSpecialised(d, in), [&](uint32_t x, uint32_t y) -> std::optional<Color> {
            // For x = 4 the coordinate is 4.5 * 0.25 = 1.125: texel 1 with a weight of 0.125
            // towards texel 2. Coordinates are positive here, so the casts below round down.
            const float s = (float(x) + 0.5f) * 0.25f, t = (float(y) + 0.5f) * 0.25f;
            const uint32_t s0 = uint32_t(s), t0 = uint32_t(t);
            const float fs = s - float(s0), ft = t - float(t0);
            // The mask wraps the neighbours too: right of texel 3 comes texel 0.
            auto texel = [](uint32_t a, uint32_t b) { return decode16(texel16(0, a & 3, b & 3)); };
            const Color t00 = texel(s0, t0), t10 = texel(s0 + 1, t0), t01 = texel(s0, t0 + 1), t11 = texel(s0 + 1, t0 + 1);
            Color out;
            for (int i = 0; i < 4; i++) {
                // Linear filtering weights all four texels. Three-point filtering splits the
                // square along its diagonal and leaves out the texel opposite the sample's
                // triangle. On the diagonal itself, where fs + ft is 1, both three-point formulas
                // reduce to fs * t10 + ft * t01, so it does not matter which branch takes it.
                if (linear) {
                    out[i] = (t00[i] * (1 - fs) + t10[i] * fs) * (1 - ft) + (t01[i] * (1 - fs) + t11[i] * fs) * ft;
                } else if (fs + ft <= 1.0f) {
                    out[i] = t00[i] + fs * (t10[i] - t00[i]) + ft * (t01[i] - t00[i]);
                } else {
                    out[i] = t11[i] + (1 - fs) * (t01[i] - t11[i]) + (1 - ft) * (t10[i] - t11[i]);
                }
            }
            return covered(out);
        });
    }
}

TEST_F(RasterTemplates, CulledDrawsLoseTheirFrontFacesInTheUberShaderToo) {
    const ShaderDescription culled = describe(shadeOnly, shadeOnly, 0, OneCycle, Smooth | 0x6);
    DrawInputs in = defaultInputs();
    const auto memoryStays = [](uint32_t, uint32_t) -> std::optional<Color> { return std::nullopt; };
    const auto drawn = [](uint32_t, uint32_t) -> std::optional<Color> { return covered(ShadeColor); };
    expectModel("specialised, front faces", drawSpecialised(culled, in), memoryStays);
    expectModel("uber shader, front faces", drawUber(*uber, culled, in), memoryStays);
    // Just the winding changes between the two halves of the test, so the same draw state has to
    // give an untouched target first and a full one after.
    in.counterClockwise = true;
    expectModel("specialised, back faces", drawSpecialised(culled, in), drawn);
    expectModel("uber shader, back faces", drawUber(*uber, culled, in), drawn);
}

TEST_F(RasterTemplates, DecalsDrawOnlyOnTheirOwnDepth) {
    DrawInputs in = defaultInputs();
    in.depthLeft = in.depthRight = 0.3f;
    in.backgroundDepth.resize(Size * Size);
    // The first five rows lie exactly at the decal's depth and the others 1/256 further away. That
    // small distance must already be enough to reject the decal, which bounds the depth tolerance
    // from above.
    for (uint32_t i = 0; i < Size * Size; i++) in.backgroundDepth[i] = (i / Size) < 5 ? 0.3f : 0.3f + 1.0f / 256.0f;
    const ShaderDescription d = describe(shadeOnly, shadeOnly, ZCompare | Decal, OneCycle, Smooth);
    expectModel("decal", drawSpecialised(d, in), [&](uint32_t, uint32_t y) -> std::optional<Color> {
        if (y >= 5) return std::nullopt;
        return covered(ShadeColor);
    });
}

TEST_F(RasterTemplates, DecodedImagesReplacementsAndTMEMGiveTheSameTexels) {
    // The decoded image holds the tile's texels as RGBA8 from its first texel on.
    DrawInputs in = defaultInputs(1, 1);
    in.tiles[0].cms = in.tiles[0].cmt = 1;
    in.imageWidth = in.imageHeight = TexWidth;
    in.image.resize(TexWidth * TexWidth * 4);
    for (uint32_t t = 0; t < TexWidth; t++) {
        for (uint32_t s = 0; s < TexWidth; s++) {
            const Color c = decode16(texel16(0, s, t));
            // decode16 yields whole steps of 255, so rounding restores the exact 8-bit value and
            // the image loses nothing compared with TMEM.
            for (int i = 0; i < 4; i++) in.image[(t * TexWidth + s) * 4 + i] = uint8_t(std::lround(c[i] * 255.0f));
        }
    }
    const ShaderDescription d = describe(modulate, modulate, 0, OneCycle | Bilinear, ReadsTexel0 | Smooth | tileModes(0, 1, 1));
    in.texelsPerPixel = 0.37f;
    const std::vector<uint8_t> fromTMEMPixels = drawSpecialised(d, in);
    // Without the TMEM flag the same draw reads the decoded image. The comparison is exact, so
    // filtering and mirroring must give identical bytes from both sources.
    in.gpuTiles[0].flags = 0;
    EXPECT_EQ(drawSpecialised(d, in), fromTMEMPixels);

    // A replacement at the tile's own size, point sampled and wrapped by the hardware sampler the
    // renderer binds (nearest, wrap here).
    in.tiles[0].cms = in.tiles[0].cmt = 0;
    in.texelsPerPixel = 1.0f;
    const ShaderDescription point = describe(modulate, modulate, 0, OneCycle, ReadsTexel0 | Smooth);
    // The TMEM flag comes back first to draw a new reference, as the address modes, texel step and
    // filter have changed since the earlier one. Flag 0x2 then switches the same draw to the
    // replacement.
    in.gpuTiles[0].flags = 0x8;
    const std::vector<uint8_t> wrappedTMEM = drawSpecialised(point, in);
    in.gpuTiles[0].flags = 0x2;
    EXPECT_EQ(drawSpecialised(point, in), wrappedTMEM);
}

} // namespace
