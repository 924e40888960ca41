/*
 * Checks the Vulkan side of ray tracing in two parts. The first needs no device: it copies a
 * packed instance record into the native structure and turns mesh descriptions into triangle
 * geometry, using buffers that only supply an address. The second runs on a real test device
 * without ray tracing and calls each entry point, expecting an empty result where there is one and
 * a refusal message on stderr.
 */
#include "vulkan/vulkan_acceleration_structure.h"

#include "render_backend_records.h"

#include "test_support/address_only_buffer.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace drenn;
using drenn_test::AddressOnlyBuffer;
using drenn_test::VulkanDeviceTest;

// The shared instance record is what the device reads as its own.
TEST(VulkanAccelerationStructureRecords, InstanceRecordsReadAsTheNativeOnes) {
    // The buffer's address plus the 0x40 offset of the reference gives the 0x10040 expected at the
    // end.
    const AddressOnlyBuffer bottom(0x10000);
    const RenderTopLevelASInstance instance = {.bottomLevelAS = {&bottom, 0x40},
                                               .instanceID = 0x123456,
                                               .instanceMask = 0x0F,
                                               .instanceContributionToHitGroupIndex = 0xABCDEF,
                                               .flags = 0x0C,
                                               .transform = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
    // The copy below fills the whole native structure from the record, so the sizes must agree or
    // it would read past the end of the record.
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == sizeof(RenderInstanceRecord));
    const RenderInstanceRecord record = packInstanceRecord(instance);
    VkAccelerationStructureInstanceKHR native;
    std::memcpy(&native, &record, sizeof(native));
    // The last element of the 3 by 4 matrix. It comes out as 12 only if the rows are stored one
    // after another, as in the source.
    EXPECT_EQ(native.transform.matrix[2][3], 12.0f);
    EXPECT_EQ(native.instanceCustomIndex, 0x123456u);
    EXPECT_EQ(native.mask, 0x0Fu);
    EXPECT_EQ(native.instanceShaderBindingTableRecordOffset, 0xABCDEFu);
    EXPECT_EQ(native.flags, 0x0Cu);
    EXPECT_EQ(native.accelerationStructureReference, 0x10040u);
}

// Each case gives a mesh and the values that depend on it. The primitive count is the index count
// divided by three, or the vertex count without an index buffer, rounded down.
TEST(VulkanAccelerationStructureRecords, MeshesBecomeTriangleGeometry) {
    const AddressOnlyBuffer vertices(0x2000), indices(0x9000);
    struct Case {
        const char* name;
        RenderBottomLevelASMesh mesh;
        uint32_t primitives;
        VkIndexType indexType;
        VkDeviceAddress indexAddress;
        VkGeometryFlagsKHR flags;
    };
    // The first mesh has 9 / 3 = 3 triangles, with indices at 0x9000 + 16 = 0x9010. In the second,
    // 7 indices make 2 triangles and one index is left over. The third has no index buffer, so its
    // 6 vertices make 2 triangles and the index count of 30 has no effect.
    const Case cases[] = {
        {"indexed 32-bit, opaque",
         {.indexBuffer = {&indices, 16}, .vertexBuffer = {&vertices, 0}, .indexFormat = RenderFormat::R32_UINT,
          .vertexFormat = RenderFormat::R32G32B32_FLOAT, .indexCount = 9, .vertexCount = 4, .vertexStride = 12,
          .isOpaque = true},
         3, VK_INDEX_TYPE_UINT32, 0x9010,
         VK_GEOMETRY_OPAQUE_BIT_KHR | VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR},
        {"indexed 16-bit, a partial triangle dropped",
         {.indexBuffer = {&indices, 0}, .vertexBuffer = {&vertices, 0}, .indexFormat = RenderFormat::R16_UINT,
          .vertexFormat = RenderFormat::R32G32B32_FLOAT, .indexCount = 7, .vertexCount = 5, .vertexStride = 16},
         2, VK_INDEX_TYPE_UINT16, 0x9000, VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR},
        {"no index buffer: triangles from the vertices, the index format ignored",
         {.vertexBuffer = {&vertices, 0}, .indexFormat = RenderFormat::R32_UINT,
          .vertexFormat = RenderFormat::R32G32B32_FLOAT, .indexCount = 30, .vertexCount = 6, .vertexStride = 12},
         2, VK_INDEX_TYPE_NONE_KHR, 0, VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled in by the call below; the geometry structure has no field for the count.
        uint32_t primitives = 0;
        const VkAccelerationStructureGeometryKHR geometry = vulkanGeometryRecord(c.mesh, primitives);
        EXPECT_EQ(primitives, c.primitives);
        EXPECT_EQ(geometry.sType, VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
        EXPECT_EQ(geometry.geometryType, VK_GEOMETRY_TYPE_TRIANGLES_KHR);
        EXPECT_EQ(geometry.flags, c.flags);
        const VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        EXPECT_EQ(triangles.sType, VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR);
        EXPECT_EQ(triangles.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
        EXPECT_EQ(triangles.vertexData.deviceAddress, 0x2000u);
        EXPECT_EQ(triangles.vertexStride, c.mesh.vertexStride);
        // The native field is the highest vertex index, not a count, so 4 vertices give 3.
        EXPECT_EQ(triangles.maxVertex, c.mesh.vertexCount - 1);
        EXPECT_EQ(triangles.indexType, c.indexType);
        EXPECT_EQ(triangles.indexData.deviceAddress, c.indexAddress);
    }
}

// Lavapipe has no ray tracing: every entry point that needs it refuses with a message instead
// of calling a function pointer that was never loaded.
TEST_F(VulkanDeviceTest, RaytracingEntryPointsRefuseWithoutRaytracing) {
    // A device that does have ray tracing would carry these calls out, and several of them pass
    // null or empty arguments that only a refusal can cope with.
    if (device->getCapabilities().raytracing) GTEST_SKIP() << "this device has ray tracing";
    // Ties an entry point's name, which must appear in its message, to a call that reports whether
    // the result came back empty.
    struct Refusal {
        const char* name;
        std::function<bool()> call;  // true when the result is the empty one
    };
    auto buffer = makeBuffer(256, RenderHeapType::DEFAULT);
    // The mesh, the instance and the groups each hold something, so an empty result below comes
    // from the refusal and not from empty input.
    const RenderBottomLevelASMesh mesh = {.vertexBuffer = {buffer.get(), 0}, .vertexFormat = RenderFormat::R32G32B32_FLOAT,
                                          .vertexCount = 3, .vertexStride = 12};
    const RenderTopLevelASInstance instance = {.instanceID = 1, .instanceMask = 0xFF};
    const uint32_t program = 0;
    const RenderShaderBindingGroups groups = {.rayGen = {&program, 1}};
    const Refusal refusals[] = {
        {"createRaytracingPipeline", [&] { return device->createRaytracingPipeline({}, nullptr) == nullptr; }},
        {"createAccelerationStructure",
         [&] {
             return device->createAccelerationStructure({.type = RenderAccelerationStructureType::BOTTOM_LEVEL,
                                                         .buffer = {buffer.get(), 0},
                                                         .size = 256}) == nullptr;
         }},
        {"setBottomLevelASBuildInfo",
         [&] {
             RenderBottomLevelASBuildInfo info;
             // A leftover value from earlier use: the refusal must reset the structure, since a
             // caller could otherwise allocate scratch memory from a stale size.
             info.scratchSize = 99;
             device->setBottomLevelASBuildInfo(info, &mesh, 1, false, true);
             return info.buildData.empty() && info.primitiveCounts.empty() && info.scratchSize == 0;
         }},
        {"setTopLevelASBuildInfo",
         [&] {
             RenderTopLevelASBuildInfo info;
             device->setTopLevelASBuildInfo(info, &instance, 1, false, true);
             return info.instancesBufferData.empty() && info.instanceCount == 0;
         }},
        {"setShaderBindingTableInfo",
         [&] {
             RenderShaderBindingTableInfo info;
             device->setShaderBindingTableInfo(info, groups, nullptr, nullptr);
             return info.tableBufferData.empty();
         }},
        {"traceRays",
         [&] {
             // Recording commands return nothing to inspect, so these cases always report true and
             // rely on the message. The list is still submitted, which shows that a refused
             // command leaves it usable.
             list->begin();
             list->traceRays(8, 8, 1, {buffer.get(), 0}, {});
             submitAndWait(*list);
             return true;
         }},
        {"buildBottomLevelAS",
         [&] {
             list->begin();
             list->buildBottomLevelAS(nullptr, {buffer.get(), 0}, {});
             submitAndWait(*list);
             return true;
         }},
        {"buildTopLevelAS",
         [&] {
             list->begin();
             list->buildTopLevelAS(nullptr, {buffer.get(), 0}, {buffer.get(), 0}, {});
             submitAndWait(*list);
             return true;
         }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Capturing starts anew for each call, so a message from one entry point cannot satisfy
        // the check of the next.
        testing::internal::CaptureStderr();
        const bool empty = refusal.call();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(empty);
        // Only the name followed by "refused" has to occur somewhere in the output; the wording
        // around it is free to change.
        EXPECT_NE(err.find(std::string(refusal.name) + " refused"), std::string::npos) << err;
    }
}

} // namespace
