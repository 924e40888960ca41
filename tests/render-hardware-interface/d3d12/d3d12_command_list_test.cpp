/*
 * Checks how the D3D12 backend turns neutral render descriptions into native values: barrier
 * states, copy footprints, shader table layouts and instance records. No device is created, so
 * resources are made-up addresses and results are plain structs and numbers. A barrier takes two
 * steps: a target state is computed from stage, flags and layout or access, then
 * appendD3D12Barrier compares it with the tracked state, updates that state and may append to a
 * vector. The tracked state carries over between calls, so their order inside a test matters.
 */
#include "d3d12/d3d12_barrier_states.h"
#include "d3d12/d3d12_copy_locations.h"
#include "d3d12/d3d12_shader_binding_table.h"
#include "render_backend_records.h"

#include "test_support/address_only_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace drenn {
namespace {

using drenn_test::AddressOnlyBuffer;

// Turns a number into a pointer so that barriers can be told apart by address. No object lives
// there, so the result may be stored and compared but not dereferenced or reference counted.
ID3D12Resource* fakeResource(uintptr_t id) { return reinterpret_cast<ID3D12Resource*>(id); }

TEST(D3D12Barriers, RepeatedLayoutOnUnorderedAccessTextureGivesTransitionThenUavBarrier) {
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
    const uint32_t flags = RenderTextureFlag::UNORDERED_ACCESS;
    // Both passes ask for the same target. The first finds COMMON and records a transition, which
    // leaves state at UNORDERED_ACCESS. The second finds nothing to change and records a UAV
    // barrier instead, which makes earlier unordered writes finish before later accesses start.
    for (int i = 0; i < 2; i++) {
        const auto target = d3d12TextureBarrierState(RenderBarrierStage::COMPUTE, flags, RenderTextureLayout::GENERAL);
        appendD3D12Barrier(barriers, fakeResource(0x10), state, target, true, false);
    }
    ASSERT_EQ(barriers.size(), 2u);
    EXPECT_EQ(barriers[0].Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
    EXPECT_EQ(barriers[0].Transition.StateBefore, D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    EXPECT_EQ(barriers[0].Transition.Subresource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    EXPECT_EQ(barriers[1].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    EXPECT_EQ(barriers[1].UAV.pResource, fakeResource(0x10));

    // Without unordered access an unchanged state needs nothing.
    appendD3D12Barrier(barriers, fakeResource(0x20), state, state, false, false);
    // Still the two barriers from the loop: this call appended none.
    EXPECT_EQ(barriers.size(), 2u);
}

TEST(D3D12Barriers, CopyQueueOnlyTracksStatesThatALaterDirectListStartsFrom) {
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
    const auto copyDest = d3d12TextureBarrierState(RenderBarrierStage::COPY, 0, RenderTextureLayout::COPY_DEST);
    // The last argument marks a copy queue. No barrier is recorded, yet state still moves to
    // COPY_DEST, and the next call depends on that because it takes its StateBefore from this
    // variable.
    appendD3D12Barrier(barriers, fakeResource(0x30), state, copyDest, false, true);
    EXPECT_TRUE(barriers.empty());
    EXPECT_EQ(state, D3D12_RESOURCE_STATE_COPY_DEST);
    const auto read = d3d12TextureBarrierState(RenderBarrierStage::GRAPHICS, 0, RenderTextureLayout::SHADER_READ);
    appendD3D12Barrier(barriers, fakeResource(0x30), state, read, false, false);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

TEST(D3D12Barriers, BufferTargetStates) {
    using namespace RenderBarrierStage;
    namespace R = RenderBufferAccess;
    namespace F = RenderBufferFlag;
    // Inputs first, expected result last. The state is a plain integer so that combined state bits
    // can be compared directly.
    struct Case {
        uint32_t stages, flags, access, state;
    } cases[] = {
        {COPY, 0, R::READ, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {COPY, 0, R::WRITE, D3D12_RESOURCE_STATE_COPY_DEST},
        {COPY, F::ACCELERATION_STRUCTURE, R::READ, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE},
        {COMPUTE, F::UNORDERED_ACCESS_WRITE, R::WRITE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
        {COMPUTE, F::UNORDERED_ACCESS, R::WRITE, D3D12_RESOURCE_STATE_COMMON},
        {GRAPHICS | COMPUTE, 0, R::READ, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE},
        {GRAPHICS, F::VERTEX, R::READ, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
        {GRAPHICS, F::CONSTANT | F::INDEX, R::READ, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
        {GRAPHICS, F::INDEX, R::READ, D3D12_RESOURCE_STATE_INDEX_BUFFER},
        {GRAPHICS, F::STORAGE, R::READ, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {COMPUTE, F::STORAGE, R::READ, D3D12_RESOURCE_STATE_COMMON},
    };
    // Rows where several rules could match fix their precedence: an acceleration structure keeps
    // its own state even in the copy stage, and CONSTANT wins over INDEX when a buffer has both
    // flags. The stage matters too, as STORAGE reads give a shader state for GRAPHICS but COMMON
    // for COMPUTE.
    for (const Case& c : cases) {
        EXPECT_EQ(uint32_t(d3d12BufferBarrierState(c.stages, c.flags, c.access)), c.state)
            << c.stages << " " << c.flags << " " << c.access;
    }
    // A default buffer starts common: copy reads move it to copy source.
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
    appendD3D12Barrier(barriers, fakeResource(0x40), state, d3d12BufferBarrierState(COPY, 0, R::READ), false, false);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_COPY_SOURCE);
}

TEST(D3D12Barriers, TextureTargetStates) {
    using namespace RenderBarrierStage;
    using L = RenderTextureLayout;
    // A layout read by several stages gets the union of their states: 0xC0 is the pixel bit 0x80
    // plus the non-pixel bit 0x40, and 0xE0 adds the depth read bit 0x20. GENERAL gives COMMON
    // here because the unordered access flag is absent; with the flag it gives UNORDERED_ACCESS,
    // as in the first test.
    struct Case {
        uint32_t stages, flags;
        L layout;
        uint32_t state;
    } cases[] = {
        {COMPUTE, 0, L::GENERAL, D3D12_RESOURCE_STATE_COMMON},
        {GRAPHICS, 0, L::SHADER_READ, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {COMPUTE, 0, L::SHADER_READ, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE},
        {GRAPHICS | COMPUTE, 0, L::SHADER_READ, 0xC0},
        {GRAPHICS, 0, L::COLOR_WRITE, D3D12_RESOURCE_STATE_RENDER_TARGET},
        {GRAPHICS, 0, L::DEPTH_WRITE, D3D12_RESOURCE_STATE_DEPTH_WRITE},
        {GRAPHICS, 0, L::DEPTH_READ, 0xE0},
        {COPY, 0, L::COPY_SOURCE, 0x800},
        {GRAPHICS, 0, L::RESOLVE_SOURCE, 0x2000},
        {GRAPHICS, 0, L::RESOLVE_DEST, 0x1000},
        {GRAPHICS, 0, L::PRESENT, D3D12_RESOURCE_STATE_PRESENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uint32_t(d3d12TextureBarrierState(c.stages, c.flags, c.layout)), c.state) << uint32_t(c.layout);
    }
}

TEST(D3D12CopyLocations, FootprintsPitchBlockCompressedRowsByBlocks) {
    // Block-compressed sizes round up to whole 4 x 4 blocks. For BC1 at 13 x 7 the footprint is 16
    // x 8, and a row of 13 texels needs 4 blocks of 8 bytes, so the pitch is 32. The pitch follows
    // rowWidth and not width: the 13-wide RGBA8 case with rows of 64 gives 4 x 64 = 256. It is not
    // rounded further, as the 6 of the last case shows, so the caller picks a row width that suits
    // the copy.
    struct Case {
        RenderFormat format;
        uint32_t width, height, rowWidth;
        uint32_t footprintWidth, footprintHeight, rowPitch;
    } cases[] = {
        {RenderFormat::BC1_UNORM, 13, 7, 13, 16, 8, 8 * 4},
        {RenderFormat::BC7_UNORM, 64, 64, 64, 64, 64, 16 * 16},
        {RenderFormat::BC3_UNORM, 1, 1, 1, 4, 4, 16},
        {RenderFormat::R8G8B8A8_UNORM, 13, 7, 64, 13, 7, 4 * 64},
        {RenderFormat::R16_UINT, 3, 2, 3, 3, 2, 6},
    };
    for (const Case& c : cases) {
        const D3D12_PLACED_SUBRESOURCE_FOOTPRINT placed = d3d12PlacedFootprint(c.format, c.width, c.height, 1, c.rowWidth, 512);
        EXPECT_EQ(placed.Offset, 512u);
        EXPECT_EQ(placed.Footprint.Width, c.footprintWidth) << uint32_t(c.format);
        EXPECT_EQ(placed.Footprint.Height, c.footprintHeight) << uint32_t(c.format);
        EXPECT_EQ(placed.Footprint.RowPitch, c.rowPitch) << uint32_t(c.format);
        EXPECT_EQ(placed.Footprint.Depth, 1u);
    }
    // Mip 2 of array slice 3 with 5 mips per slice: 2 + 3 x 5 = 17.
    EXPECT_EQ(d3d12SubresourceIndex(2, 3, 5), 17u);
}

TEST(D3D12ShaderBindingTable, RecordsHoldTheIdentifierAndRootArgumentsAndRegionsFollowOneAnother) {
    // A record is a 32-byte shader identifier plus 8 bytes for each root argument, rounded up to
    // 64. D3D12 wants every shader table to start on a 64-byte boundary, and rounding the record
    // keeps that true for regions placed back to back.
    EXPECT_EQ(d3d12ShaderRecordSize(0), 64u);
    EXPECT_EQ(d3d12ShaderRecordSize(4), 64u);   // 32 + 4 x 8
    EXPECT_EQ(d3d12ShaderRecordSize(5), 128u);  // 72 rounded up
    // The three groups share this list and differ only in count, giving 1 + 2 + 3 = 6 records.
    const uint32_t programs[] = {0, 1, 2};
    RenderShaderBindingGroups groups;
    groups.rayGen = {programs, 1};
    groups.miss = {programs, 2};
    groups.callable = {programs, 3};
    RenderShaderBindingGroupsInfo regions;
    regions.hitGroup = {1, 2, 3, 4};  // stale values are cleared
    EXPECT_EQ(d3d12ShaderBindingTableLayout(groups, 128, regions), 768u);  // 6 records of 128
    EXPECT_EQ(regions.rayGen.offset, 0u);
    EXPECT_EQ(regions.rayGen.size, 128u);
    EXPECT_EQ(regions.miss.offset, 128u);
    EXPECT_EQ(regions.miss.size, 256u);
    EXPECT_EQ(regions.miss.stride, 128u);
    // The empty group takes no space: its fields are zero and the callable region follows the miss
    // region directly, at 128 + 256 = 384.
    EXPECT_EQ(regions.hitGroup.offset + regions.hitGroup.size + regions.hitGroup.stride, 0u);
    EXPECT_EQ(regions.callable.offset, 384u);
    EXPECT_EQ(regions.callable.size, 384u);
    groups.callable = {};
    // Here it is the total that is rounded: 1 + 2 records of 64 make 192. The 768 above needed no
    // rounding.
    EXPECT_EQ(d3d12ShaderBindingTableLayout(groups, 64, regions), 256u);  // 192 rounded up
}

// The shared instance record is what the device reads as its own.
TEST(D3D12InstanceRecords, ReadAsTheNativeOnes) {
    const AddressOnlyBuffer bottom(0x10000);
    // The ID and the hit group index each fill all 24 bits of their bitfields, beside the 8-bit
    // mask and flags, so a wrong shift or order in the packing would spill into a neighbour and
    // fail a check below.
    const RenderTopLevelASInstance instance = {.bottomLevelAS = {&bottom, 0x40},
                                               .instanceID = 0x123456,
                                               .instanceMask = 0x0F,
                                               .instanceContributionToHitGroupIndex = 0xABCDEF,
                                               .flags = 0x0C,
                                               .transform = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
    // The copy below reads sizeof(native) bytes from the record, so a size mismatch would read
    // past it or leave part of it unchecked.
    static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == sizeof(RenderInstanceRecord));
    const RenderInstanceRecord record = packInstanceRecord(instance);
    D3D12_RAYTRACING_INSTANCE_DESC native;
    std::memcpy(&native, &record, sizeof(native));
    EXPECT_EQ(native.Transform[2][3], 12.0f);
    EXPECT_EQ(native.InstanceID, 0x123456u);
    EXPECT_EQ(native.InstanceMask, 0x0Fu);
    EXPECT_EQ(native.InstanceContributionToHitGroupIndex, 0xABCDEFu);
    EXPECT_EQ(native.Flags, 0x0Cu);
    // The buffer's address 0x10000 plus the reference's offset 0x40.
    EXPECT_EQ(native.AccelerationStructure, 0x10040u);
}

} // namespace
} // namespace drenn
