// Build-time check of the raster templates: each module must parse in the SPIR-V specializer,
// and its specialisation for every draw state below must pass the validator with no
// specialisation constant left. Writes the stamp file given first when all pass.
//   raster_template_check <stamp> <module.spv>...

#include "combiner_words.h"
#include "tolvo/spirv_specializer.h"

#include <spirv-tools/libspirv.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Tolvo::CombinerCycle;
using Tolvo::combinerWords;

// One row of the check: what names it in failure messages, and the other five words become the
// module's specialisation constants.
struct DrawState {
    const char *what;
    std::array<uint32_t, 2> combiner;
    uint32_t otherModeL, otherModeH, flags;
};

// Selector values.
constexpr uint32_t Combined = 0, Texel0 = 1, Texel1 = 2, Prim = 3, Shade = 4, Env = 5, One = 6, Zero = 7;
// A number's meaning depends on its slot: 6 is KeyScale in C, KeyCenter in B and One in D, while 7
// is Noise in A and Zero in D.
constexpr uint32_t Noise = 7, ZeroA = 15, ZeroC = 31, Texel0Alpha = 8, Lod = 13, K5 = 15, KeyScale = 6, KeyCenter = 6;

// (0 - 0) * 0 + Shade. Used for both cycles, combinerWords packs it to 0xFFFFFF and 0xFFFE793C.
constexpr CombinerCycle shadeOnly{ZeroA, ZeroA, ZeroC, Shade, Zero, Zero, Zero, Shade};
constexpr CombinerCycle modulate{Texel0, ZeroA, Shade, Zero, Texel0, Zero, Shade, Zero};
// Colour blends from Env to Texel0 by Prim: a Prim of 0 leaves Env, a Prim of 1 gives Texel0.
constexpr CombinerCycle decalEnv{Texel0, Env, Prim, Env, Texel0, Zero, Prim, Zero};
constexpr CombinerCycle lerpTexels{Texel1, Texel0, Lod, Texel0, Texel1, Texel0, 0, Texel0};
// Meant for the second cycle: it multiplies the first cycle's result by Shade.
constexpr CombinerCycle passCombined{Combined, ZeroA, Shade, Zero, Combined, Zero, Shade, Zero};
constexpr CombinerCycle odd{Noise, KeyCenter, KeyScale, One, One, Zero, 6, Zero};
constexpr CombinerCycle alphaTexel{Texel0, ZeroA, Texel0Alpha, Zero, Texel0, Zero, Prim, Zero};
constexpr CombinerCycle k5Scale{Prim, Env, K5, Env, Prim, Env, 0, Env};

// The cycle type is a two-bit field, so exactly one of these belongs in a state; OneCycle is zero
// and only makes the rows readable.
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
constexpr uint32_t ZCompare = 0x10, ZUpdate = 0x20, Decal = 0xC00, ForceBlend = 0x4000, PrimDepth = 0x4;
constexpr uint32_t ReadsTexel0 = 1u << 17, ReadsTexel1 = 1u << 18, Smooth = 0x8, Linear = 0x10, DynamicTiles = 0x80;
constexpr uint32_t Bilinear = 2u << 12, TextureLod = 1u << 16, TlutRGBA16 = 0x8000;

// Blender selectors of one cycle (P, A, M, B), placed for cycle 0 or 1.
constexpr uint32_t blender(uint32_t cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // The two cycles' two-bit fields interleave: cycle 0 starts at bits 30, 26, 22 and 18, cycle 1
    // two bits lower. An M of 1 is thus 0x400000 in cycle 0 and 0x100000 in cycle 1. Selectors are
    // not masked, so they must stay within 0 to 3 or they spill into a neighbouring field.
    const uint32_t shift = cycle == 0 ? 0 : 2;
    return p << (30 - shift) | a << (26 - shift) | m << (22 - shift) | b << (18 - shift);
}

// main runs each row against each module, so a new row needs no other change. One-cycle rows pass
// the same combiner twice to fill both halves of the words. The last row sets all bits of
// otherModeL and flags, but limits otherModeH to 0x10FFFF, because setting all its bits would
// select Fill instead of two cycles.
const DrawState drawStates[] = {
    {"all zero", {0, 0}, 0, 0, 0},
    {"shade", combinerWords(shadeOnly, shadeOnly), 0, OneCycle, Smooth},
    {"modulate", combinerWords(modulate, modulate), ZCompare | ZUpdate, OneCycle | Bilinear, ReadsTexel0 | Smooth | (2u << 9)},
    {"modulate linear mirrored", combinerWords(modulate, modulate), 0, OneCycle | Bilinear, ReadsTexel0 | Linear | (1u << 9) | (1u << 11)},
    {"decal env flat", combinerWords(decalEnv, decalEnv), ZCompare, OneCycle, ReadsTexel0 | (3u << 19)},
    {"alpha compare", combinerWords(alphaTexel, alphaTexel), 0x1 | blender(0, 0, 0, 1, 0) | ForceBlend, OneCycle, ReadsTexel0},
    {"dithered alpha compare", combinerWords(alphaTexel, alphaTexel), 0x3 | 0x2000, OneCycle | (2u << 4), ReadsTexel0},
    {"translucent", combinerWords(modulate, modulate), blender(0, 0, 0, 1, 0) | ForceBlend | ZCompare, OneCycle, ReadsTexel0},
    {"memory without force", combinerWords(shadeOnly, shadeOnly), blender(0, 1, 0, 0, 0), OneCycle, 0},
    {"decal depth", combinerWords(modulate, modulate), ZCompare | Decal | PrimDepth, OneCycle, ReadsTexel0},
    {"two cycle lerp", combinerWords(lerpTexels, passCombined), ZCompare | ZUpdate, TwoCycle | TextureLod | Bilinear,
     ReadsTexel0 | ReadsTexel1 | DynamicTiles | (1u << 28)},
    {"two cycle fog", combinerWords(modulate, passCombined), blender(0, 3, 2, 0, 0) | blender(1, 0, 0, 1, 0) | ForceBlend,
     TwoCycle, ReadsTexel0 | Smooth},
    {"two cycle pattern A", combinerWords(modulate, passCombined), blender(0, 0, 0, 1, 0) | blender(1, 0, 0, 1, 0) | ForceBlend,
     TwoCycle, ReadsTexel0 | (1u << 5)},
    {"two cycle pattern B", combinerWords(modulate, passCombined), blender(0, 2, 1, 1, 0) | blender(1, 0, 2, 1, 0),
     TwoCycle, ReadsTexel0 | (1u << 6)},
    {"noise and keys", combinerWords(odd, odd), 0x100, TwoCycle, Smooth},
    {"convert constant", combinerWords(k5Scale, k5Scale), 0, OneCycle, 0},
    {"palette texture", combinerWords(modulate, modulate), 0, OneCycle | TlutRGBA16, ReadsTexel0 | (2u << 9) | (2u << 11)},
    {"copy", {0, 0}, 0x1, Copy, ReadsTexel0 | Smooth | 0x1},
    {"fill", {0, 0}, 0, Fill, Smooth | 0x1},
    {"every flag", combinerWords(lerpTexels, modulate), 0xFFFFFFFF, TwoCycle | 0xFFFF, 0xFFFFFFFF},
};

// A file that cannot be opened gives an empty vector, which main reports as a failure. Trailing
// bytes short of a word are dropped: 4099 bytes give 1024 words.
std::vector<uint32_t> readModule(const char *path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(words.size() * 4), reinterpret_cast<char *>(words.data()));
    return words;
}

// Walks the SPIR-V instructions after the five-word header. Each starts with a word holding its
// length in words in the high half and its opcode in the low half; opcodes 48 to 52 are the
// OpSpecConstant family. For example, 0x00040032 is four words long with opcode 50, so the result
// is true. A length of zero ends the walk, which would otherwise never advance.
bool keepsSpecConstants(const std::vector<uint32_t> &words) {
    for (size_t at = 5; at < words.size() && (words[at] >> 16) != 0; at += words[at] >> 16) {
        const uint32_t op = words[at] & 0xFFFF;
        if (op >= 48 && op <= 52) return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: raster_template_check <stamp> <module.spv>...\n");
        return 2;
    }
    spvtools::SpirvTools validator(SPV_ENV_VULKAN_1_2);
    std::string message;
    // Keeps the text of the latest message so that it can be printed after Validate has returned.
    validator.SetMessageConsumer([&](spv_message_level_t, const char *, const spv_position_t &, const char *text) {
        message = text;
    });
    int failures = 0;
    std::vector<uint32_t> output;
    for (int i = 2; i < argc; i++) {
        const std::vector<uint32_t> module = readModule(argv[i]);
        Tolvo::SpirvSpecializer specializer;
        // The parser takes a size in bytes, hence the factor of 4. A module that fails here counts
        // once and skips its draw states, but the remaining modules are still checked.
        if (module.empty() || !specializer.parse(module.data(), module.size() * 4)) {
            std::fprintf(stderr, "%s: the specializer cannot parse the module\n", argv[i]);
            failures++;
            continue;
        }
        for (const DrawState &state : drawStates) {
            // The position in this array is the constant's id, so the order must match the ids the
            // templates declare: 0 and 1 are the other-mode words, 2 and 3 the combiner words, 4
            // the flags.
            const uint32_t values[5] = {state.otherModeL, state.otherModeH, state.combiner[0], state.combiner[1], state.flags};
            std::vector<Tolvo::SpirvSpecializationConstant> constants;
            for (uint32_t id = 0; id < 5; id++) constants.push_back({id, {values[id]}});
            // The tests run in this order because each needs the one before: there is output to
            // validate only after specialising, and keepsSpecConstants expects well-formed
            // instructions. A state therefore adds at most one failure.
            if (!Tolvo::SpirvSpecializer::specialize(specializer, constants.data(), 5, output, true)) {
                std::fprintf(stderr, "%s, %s: specialisation failed\n", argv[i], state.what);
                failures++;
            } else if (!validator.Validate(output)) {
                std::fprintf(stderr, "%s, %s: the specialised module is invalid: %s\n", argv[i], state.what, message.c_str());
                failures++;
            } else if (keepsSpecConstants(output)) {
                std::fprintf(stderr, "%s, %s: specialisation constants are left\n", argv[i], state.what);
                failures++;
            }
        }
    }
    // Returns before the stamp is touched, so a failed run writes no new one; the exit code 1
    // differs from the 2 for wrong usage.
    if (failures != 0) return 1;
    std::ofstream(argv[1]) << "checked\n";
    return 0;
}
