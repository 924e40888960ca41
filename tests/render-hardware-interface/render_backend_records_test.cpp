#include "render_backend_records.h"

#include "drenn/render_descs.h"

#include "test_support/address_only_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace drenn {
namespace {

using drenn_test::AddressOnlyBuffer;

// The window field holds a Win32 handle's 32 bits; the native handle is their sign extension,
// as Windows documents for handles passed between 32 and 64 bits.
TEST(RenderWindow, Win32HandlesAreSignExtended) {
    EXPECT_EQ(win32WindowHandleValue({.window = 0x000A0B2Cul}), intptr_t(0x000A0B2C));
    EXPECT_EQ(win32WindowHandleValue({.window = 0x80010042ul}), intptr_t(int64_t(0xFFFFFFFF80010042ull)));
    EXPECT_EQ(win32WindowHandleValue({.window = 0xFFFFFFFFul}), intptr_t(-1));
}

TEST(RenderBackendRecords, PushConstantWritesStayInsideTheirRange) {
    struct Case {
        uint32_t rangeSize, offset, size;
        RenderPushConstantWrite expected;
    };
    const Case cases[] = {
        {32, 0, 0, {0, 32, 0}},   // size 0: the whole range
        {32, 16, 4, {16, 4, 0}},
        {16, 8, 0, {8, 8, 0}},    // size 0 from an offset: the rest of the range, not the range's size
        {16, 4, 64, {4, 12, 0}},  // too large: cut at the range's end
        {16, 16, 4, {16, 0, 0}},  // at or past the end: nothing
        {16, 40, 0, {0, 0, 0}},
        // Whole 32-bit values only: a part value at either end is left out.
        {16, 2, 6, {4, 4, 2}},
        {16, 6, 64, {8, 8, 2}},
        {16, 6, 0, {8, 8, 2}},    // the rest of the range from 6: values 2 and 3, never a fifth
        {16, 1, 2, {0, 0, 0}},
        {16, 4, 7, {4, 4, 0}},
        {18, 0, 0, {0, 16, 0}},   // a range size that is not whole values keeps its whole ones
        {32, 12, UINT32_MAX, {12, 20, 0}},
    };
    for (const Case& c : cases) {
        const RenderPushConstantWrite write = clampPushConstantWrite(c.rangeSize, c.offset, c.size);
        EXPECT_EQ(write.size, c.expected.size) << c.rangeSize << " " << c.offset << " " << c.size;
        if (c.expected.size != 0) {
            EXPECT_EQ(write.offset, c.expected.offset) << c.rangeSize << " " << c.offset << " " << c.size;
            EXPECT_EQ(write.dataOffset, c.expected.dataOffset) << c.rangeSize << " " << c.offset << " " << c.size;
        }
    }
}

TEST(RenderBackendRecords, TraceRegionsStartAtTheirGroupAndRecord) {
    struct Case {
        const char* name;
        RenderShaderBindingGroupInfo group;
        bool rayGen;
        RenderTraceRaysRegion expected;
    };
    constexpr uint64_t Table = 0x40000;
    const Case cases[] = {
        {"ray generation: the one record at the start index", {.offset = 0, .size = 192, .stride = 64, .startIndex = 2},
         true, {Table + 128, 64, 64}},
        {"miss: the whole region", {.offset = 256, .size = 128, .stride = 64}, false, {Table + 256, 64, 128}},
        {"hit group from its second record", {.offset = 512, .size = 192, .stride = 64, .startIndex = 1}, false,
         {Table + 576, 64, 192}},
        {"empty: all zero, whatever its stride", {.offset = 768, .size = 0, .stride = 64}, false, {0, 0, 0}},
        {"empty ray generation", {.offset = 0, .size = 0, .stride = 64}, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderTraceRaysRegion region = traceRaysRegion(Table, c.group, c.rayGen);
        EXPECT_EQ(region.address, c.expected.address);
        EXPECT_EQ(region.stride, c.expected.stride);
        EXPECT_EQ(region.size, c.expected.size);
    }
}

// The record as the device reads it: 12 floats, then two 32-bit words of 24 + 8 bits, then the
// 64-bit reference.
TEST(RenderBackendRecords, InstancesPackTheirFieldsIntoTheNativeLayout) {
    const AddressOnlyBuffer bottom(0x10000);
    struct Case {
        uint32_t id, mask, hitGroup, flags;
        uint64_t offset;
        uint32_t word12, word13;
        uint64_t reference;
    };
    const Case cases[] = {
        {5, 0xFF, 2, 0x1, 0x40, 0xFF000005u, 0x01000002u, 0x10040},
        {0x123456, 0x0F, 0xABCDEF, 0x0C, 0, 0x0F123456u, 0x0CABCDEFu, 0x10000},
        // Wider values keep their low 24 or 8 bits and do not spill into the next field.
        {0xFF123456, 0x1F0, 0x7FABCDEF, 0x305, 8, 0xF0123456u, 0x05ABCDEFu, 0x10008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        RenderTopLevelASInstance instance = {.bottomLevelAS = {&bottom, c.offset},
                                             .instanceID = c.id,
                                             .instanceMask = c.mask,
                                             .instanceContributionToHitGroupIndex = c.hitGroup,
                                             .flags = c.flags};
        for (int i = 0; i < 12; i++) instance.transform[i / 4][i % 4] = float(i + 1);
        const RenderInstanceRecord record = packInstanceRecord(instance);
        uint32_t words[16];
        std::memcpy(words, &record, sizeof(words));
        for (int i = 0; i < 12; i++) {
            float value;
            std::memcpy(&value, &words[i], 4);
            EXPECT_EQ(value, float(i + 1)) << "transform " << i;
        }
        EXPECT_EQ(words[12], c.word12);
        EXPECT_EQ(words[13], c.word13);
        EXPECT_EQ(uint64_t(words[14]) | uint64_t(words[15]) << 32, c.reference);
    }
    EXPECT_EQ(packInstanceRecord({}).accelerationStructure, 0u) << "no bottom level: address 0";
}

} // namespace
} // namespace drenn
