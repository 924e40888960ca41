// The shared GPU records lie where the shaders read them: every member offset the compiled HLSL
// declares equals the C++ one.

#include "tolvo/gpu_records.h"
#include "tolvo_gpu_records_tests_shaders.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A member's C++ offset together with the names needed to look it up in the shader.
struct Field {
    const char *record;
    const char *member;
    size_t offset;
};

// The names are taken from the C++ identifiers as text, so a member must be spelled the same in
// HLSL to be found.
#define FIELD(T, m) Field{#T, #m, offsetof(Tolvo::T, m)}

// Only members listed here are compared, so a new member of a shared record needs its own row.
const std::vector<Field> fields = {
    FIELD(RDPTile, fmt), FIELD(RDPTile, siz), FIELD(RDPTile, stride), FIELD(RDPTile, address),
    FIELD(RDPTile, palette), FIELD(RDPTile, masks), FIELD(RDPTile, maskt), FIELD(RDPTile, shifts),
    FIELD(RDPTile, shiftt), FIELD(RDPTile, uls), FIELD(RDPTile, ult), FIELD(RDPTile, lrs), FIELD(RDPTile, lrt),
    FIELD(RDPTile, cms), FIELD(RDPTile, cmt), FIELD(RDPTile, nativeSampler),
    FIELD(RDPParams, primColor), FIELD(RDPParams, primLOD), FIELD(RDPParams, primDepth), FIELD(RDPParams, envColor),
    FIELD(RDPParams, fogColor), FIELD(RDPParams, blendColor), FIELD(RDPParams, keyCenter),
    FIELD(RDPParams, keyCenterPad), FIELD(RDPParams, keyScale), FIELD(RDPParams, keyScalePad),
    FIELD(RDPParams, convertK), FIELD(RDPParams, convertKPad), FIELD(RDPParams, keyWidth), FIELD(RDPParams, keyWidthPad),
    FIELD(RenderParams, ccL), FIELD(RenderParams, ccH), FIELD(RenderParams, omL), FIELD(RenderParams, omH),
    FIELD(RenderParams, flags),
    FIELD(GPUTile, ulScale), FIELD(GPUTile, tcScale), FIELD(GPUTile, texelShift), FIELD(GPUTile, texelMask),
    FIELD(GPUTile, textureDimensions), FIELD(GPUTile, textureIndex), FIELD(GPUTile, flags), FIELD(GPUTile, drawSlot),
    FIELD(GPUTile, padding),
    FIELD(FrameParams, frameCount), FIELD(FrameParams, viewUbershaders), FIELD(FrameParams, ditherNoiseStrength),
    FIELD(FrameParams, scaleLOD),
    FIELD(FramebufferParams, resolution), FIELD(FramebufferParams, resolutionScale),
    FIELD(FramebufferParams, horizontalMisalignment),
    FIELD(RenderIndices, instanceIndex), FIELD(RenderIndices, faceIndicesStart), FIELD(RenderIndices, rdpTileIndex),
    FIELD(RenderIndices, rdpTileCount), FIELD(RenderIndices, highlightColor),
    FIELD(RasterParams, renderIndex), FIELD(RasterParams, padding0), FIELD(RasterParams, padding1),
    FIELD(RasterParams, padding2), FIELD(RasterParams, screenScale), FIELD(RasterParams, screenOffset),
};

#undef FIELD

// SPIR-V packs a string into whole words, ended by a zero byte and padded. The length is bounded
// by the words given, so a missing terminator cannot lead past them: "ulScale" is 7 bytes in 2
// words. Reading the words as bytes relies on a little-endian host.
std::string literal(const uint32_t *words, uint32_t count) {
    const auto *bytes = reinterpret_cast<const char *>(words);
    return std::string(bytes, strnlen(bytes, size_t(count) * 4));
}

// "record.member" -> offsets the module declares (a record used in two buffers appears twice).
std::map<std::string, std::vector<uint32_t>> declaredOffsets(const uint32_t *words, size_t wordCount) {
    // Names and offsets are collected separately under type id and member index, then joined after
    // the scan, so the order in which the module lists them does not matter.
    std::map<uint32_t, std::string> names;
    std::map<std::pair<uint32_t, uint32_t>, std::string> memberNames;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> offsets;
    // The first five words are the module header. Each instruction then starts with a word holding
    // its length in words in the upper half and its opcode in the lower: 0x00050048 is 5 words
    // with opcode 72.
    for (size_t i = 5; i < wordCount;) {
        const uint32_t count = words[i] >> 16;
        const uint32_t opcode = words[i] & 0xFFFF;
        // A zero length would keep the loop on the same word forever, and a length past the end
        // would read outside the module.
        if (count == 0 || i + count > wordCount) break;
        if (opcode == 5) names[words[i + 1]] = literal(words + i + 2, count - 2);
        if (opcode == 6) memberNames[{words[i + 1], words[i + 2]}] = literal(words + i + 3, count - 3);
        // Opcode 72 decorates a struct member, and decoration 35 is its byte offset. The length
        // check comes first because the offset is the fifth word.
        if (opcode == 72 && count >= 5 && words[i + 3] == 35) offsets[{words[i + 1], words[i + 2]}] = words[i + 4];
        i += count;
    }
    std::map<std::string, std::vector<uint32_t>> result;
    for (const auto &[member, offset] : offsets) {
        // An offset without both names cannot form a key and is dropped; if the test needs that
        // member, its lookup fails there.
        if (!names.count(member.first) || !memberNames.count(member)) continue;
        result[names[member.first] + "." + memberNames[member]].push_back(offset);
    }
    return result;
}

TEST(GpuRecords, ShaderLayoutMatchesCpp) {
    // The size is in bytes, while the parser counts 32-bit words.
    const auto declared =
        declaredOffsets(tolvo_test_shaders::GpuRecordsLayoutCS, tolvo_test_shaders::GpuRecordsLayoutCSSize / 4);
    // Constant-buffer blocks carry the buffer's name.
    const std::map<std::string, std::string> blockNames = {{"FrameParams", "FrParams"}, {"FramebufferParams", "FbParams"},
                                                               {"RasterParams", "gConstants"}};
    for (const Field &field : fields) {
        const auto block = blockNames.find(field.record);
        // FrameParams.frameCount is looked up as FrParams.frameCount, whereas RDPTile.fmt has no
        // entry in the map and keeps its record name.
        const std::string key = (block != blockNames.end() ? block->second : std::string(field.record)) + "." + field.member;
        const auto found = declared.find(key);
        // Must end the test when the key is missing, since the next line dereferences the
        // iterator.
        ASSERT_NE(found, declared.end()) << key << " is not in the compiled shader";
        // Every declaration of the member has to agree, not just the first one found.
        for (uint32_t offset : found->second) EXPECT_EQ(offset, field.offset) << key;
    }
}

} // namespace
