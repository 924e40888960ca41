/*
 * Compares the renderer's descriptor set records with expectations written out by hand: the ranges
 * a record declares, the index its members get, and the samplers it fixes. Before each test the
 * fixture fills a shader library with samplers made by a recording device, so fixed samplers can
 * be matched by pointer. The table-driven test builds a record once without a device, to read the
 * bare layout, and once with it, to see that a set is really created from the same layout. The
 * other tests cover indices, the raster texture sets and the sampler settings. A changed binding
 * has to be changed here too.
 */
#include "tolvo/descriptor_sets.h"
#include "tolvo/shader_library.h"

#include "test_support/recording_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

using namespace Tolvo;
using Range = drenn::RenderDescriptorRangeType;

// One expected range: binding, kind, count, and the fixed sampler (null for none).
struct Expected {
    // The defaults describe a range of one descriptor without a fixed sampler, so a short row
    // needs only binding and type. The sampler pointer is borrowed from the fixture's library and
    // compared by address.
    uint32_t binding;
    Range type;
    uint32_t count = 1;
    const drenn::RenderSampler *sampler = nullptr;
};

// Consecutive bindings of one kind.
void run(std::vector<Expected> &ranges, uint32_t first, uint32_t last, Range type) {
    // Both ends are included and each binding becomes a range of its own: 2 to 6 appends five
    // ranges of count 1, not one range of count 5. Entries are appended, so calls must follow the
    // order in which the record declares its ranges.
    for (uint32_t binding = first; binding <= last; binding++) {
        ranges.push_back({binding, type});
    }
}

// googletest constructs a new fixture for each test, so the device's recorded lists and the
// library's samplers do not carry over from one test to the next.
class DescriptorSets : public testing::Test {
protected:
    void SetUp() override {
        // Nearest before linear matters: the sampler test finds the recorded entries by position,
        // 0 to 9 for nearest and 10 to 19 for linear. The last argument goes with the anisotropy
        // that test expects in the linear set alone.
        ShaderLibrary::createSamplers(&device, library.nearestSamplers, drenn::RenderFilter::NEAREST, false);
        ShaderLibrary::createSamplers(&device, library.linearSamplers, drenn::RenderFilter::LINEAR, true);
    }

    // Lists bindings 1 to 67 in ascending order. Binding 26 exists only with ray tracing, giving
    // 67 ranges with it and 66 without; the ranges after it keep their bindings but sit one index
    // lower when it is left out.
    std::vector<Expected> rasterMain(bool raytracing) const {
        std::vector<Expected> r = {{1, Range::CONSTANT_BUFFER}};
        run(r, 2, 6, Range::STRUCTURED_BUFFER);
        // Linear comes first here, the reverse of the creation order in SetUp: linear samplers
        // take bindings 7 to 15 and nearest ones 16 to 24. Swapping the two would leave types and
        // counts equal and fail only on the sampler pointers.
        const SamplerSet *sets[] = {&library.linearSamplers, &library.nearestSamplers};
        uint32_t binding = 7;
        for (const SamplerSet *set : sets) {
            // Nine address mode pairs per set; the border sampler is not part of this layout. Two
            // sets of nine advance the binding from 7 to 25, which is where the constant buffer
            // below continues.
            for (const auto *member : {&set->wrapWrap, &set->wrapMirror, &set->wrapClamp, &set->mirrorWrap,
                                       &set->mirrorMirror, &set->mirrorClamp, &set->clampWrap, &set->clampMirror,
                                       &set->clampClamp}) {
                r.push_back({binding++, Range::SAMPLER, 1, member->get()});
            }
        }
        r.push_back({25, Range::CONSTANT_BUFFER});
        if (raytracing) {
            r.push_back({26, Range::ACCELERATION_STRUCTURE});
        }
        run(r, 27, 35, Range::BYTE_ADDRESS_BUFFER);
        run(r, 36, 40, Range::STRUCTURED_BUFFER);
        run(r, 41, 44, Range::READ_WRITE_FORMATTED_BUFFER);
        run(r, 45, 66, Range::READ_WRITE_TEXTURE);
        r.push_back({67, Range::TEXTURE});
        return r;
    }

    // Members are destroyed in reverse order, so the library lets go of its samplers while the
    // device that made them still exists. Keep the device declared first.
    test_support::RecordingDevice device;
    ShaderLibrary library{false, false};
};

TEST_F(DescriptorSets, EveryRecordClassHasItsRanges) {
    const drenn::RenderSampler *nearestClamp = library.nearestSamplers.clampClamp.get();
    const drenn::RenderSampler *linearClamp = library.linearSamplers.clampClamp.get();
    const drenn::RenderSampler *border = library.linearSamplers.borderBorder.get();
    using Make = std::function<std::unique_ptr<DescriptorSetRecord>(drenn::RenderDevice *)>;
    // One record class with its expected layout. The factory takes null for a layout-only record
    // or the device for a live one, and returns the base type so that differing classes fit in one
    // array.
    struct Case {
        const char *name;
        Make make;
        std::vector<Expected> ranges;
        bool boundless = false;
    };
    // Bindings start at 1 here, so the 21 ranges have indices 0 to 20, each one less than its
    // binding.
    std::vector<Expected> rsp;
    run(rsp, 1, 12, Range::FORMATTED_BUFFER);
    run(rsp, 13, 18, Range::STRUCTURED_BUFFER);
    run(rsp, 19, 21, Range::READ_WRITE_STRUCTURED_BUFFER);
    std::vector<Expected> world;
    run(world, 1, 4, Range::FORMATTED_BUFFER);
    run(world, 5, 7, Range::STRUCTURED_BUFFER);
    run(world, 8, 10, Range::READ_WRITE_STRUCTURED_BUFFER);
    std::vector<Expected> compose = {{0, Range::SAMPLER, 1, linearClamp}};
    run(compose, 1, 7, Range::TEXTURE);
    std::vector<Expected> tiles;
    run(tiles, 0, 7, Range::TEXTURE);
    run(tiles, 8, 15, Range::SAMPLER);
    // The lambdas copy this pointer, so they can reach the library without capturing the fixture
    // itself.
    const ShaderLibrary *lib = &library;
    const Case cases[] = {
        {"Bicubic", [lib](auto d) { return std::make_unique<BicubicDescriptorSet>(lib, d); },
         {{1, Range::TEXTURE}, {2, Range::READ_WRITE_TEXTURE}, {3, Range::SAMPLER, 1, nearestClamp}}},
        {"BoxFilter", [](auto d) { return std::make_unique<BoxFilterDescriptorSet>(d); },
         {{1, Range::TEXTURE}, {2, Range::READ_WRITE_TEXTURE}}},
        {"Compose", [lib](auto d) { return std::make_unique<ComposeDescriptorSet>(lib, d); }, compose},
        {"OutputCount", [](auto d) { return std::make_unique<OutputCountDescriptorSet>(d); },
         {{0, Range::READ_WRITE_STRUCTURED_BUFFER}}},
        {"FramebufferChanges", [](auto d) { return std::make_unique<FramebufferChangesDescriptorSet>(d); },
         {{1, Range::FORMATTED_BUFFER}, {2, Range::FORMATTED_BUFFER}, {3, Range::READ_WRITE_STRUCTURED_BUFFER}}},
        {"FramebufferChangesOutput", [](auto d) { return std::make_unique<FramebufferChangesOutputDescriptorSet>(d); },
         {{0, Range::READ_WRITE_TEXTURE}, {1, Range::READ_WRITE_TEXTURE}, {2, Range::READ_WRITE_TEXTURE}}},
        {"FramebufferReinterpret", [](auto d) { return std::make_unique<FramebufferReinterpretDescriptorSet>(d); },
         {{1, Range::TEXTURE}, {2, Range::TEXTURE}, {3, Range::READ_WRITE_TEXTURE}}},
        {"FramebufferWrite", [](auto d) { return std::make_unique<FramebufferWriteDescriptorSet>(d); },
         {{1, Range::READ_WRITE_FORMATTED_BUFFER}}},
        {"FramebufferRead", [](auto d) { return std::make_unique<FramebufferReadDescriptorSet>(d); },
         {{0, Range::TEXTURE}}},
        {"TextureCS", [lib](auto d) { return std::make_unique<TextureCSDescriptorSet>(lib, d); },
         {{1, Range::TEXTURE}, {2, Range::READ_WRITE_TEXTURE}, {3, Range::SAMPLER, 1, nearestClamp}}},
        {"TextureDecode", [](auto d) { return std::make_unique<TextureDecodeDescriptorSet>(d); },
         {{1, Range::TEXTURE}, {2, Range::READ_WRITE_TEXTURE}}},
        {"HistogramAverage", [](auto d) { return std::make_unique<HistogramAverageDescriptorSet>(d); },
         {{1, Range::BYTE_ADDRESS_BUFFER}, {2, Range::READ_WRITE_TEXTURE}}},
        {"HistogramClear", [](auto d) { return std::make_unique<HistogramClearDescriptorSet>(d); },
         {{0, Range::READ_WRITE_BYTE_ADDRESS_BUFFER}}},
        {"HistogramSet", [](auto d) { return std::make_unique<HistogramSetDescriptorSet>(d); },
         {{1, Range::READ_WRITE_TEXTURE}}},
        {"LuminanceHistogram", [](auto d) { return std::make_unique<LuminanceHistogramDescriptorSet>(d); },
         {{1, Range::TEXTURE}, {2, Range::READ_WRITE_BYTE_ADDRESS_BUFFER}}},
        {"RSPModify", [](auto d) { return std::make_unique<RSPModifyDescriptorSet>(d); },
         {{1, Range::FORMATTED_BUFFER}, {2, Range::READ_WRITE_STRUCTURED_BUFFER}}},
        {"RSPProcess", [](auto d) { return std::make_unique<RSPProcessDescriptorSet>(d); }, rsp},
        {"RSPSmoothNormal", [](auto d) { return std::make_unique<RSPSmoothNormalDescriptorSet>(d); },
         {{1, Range::STRUCTURED_BUFFER}, {2, Range::STRUCTURED_BUFFER}, {3, Range::STRUCTURED_BUFFER},
          {4, Range::READ_WRITE_STRUCTURED_BUFFER}}},
        {"RSPWorld", [](auto d) { return std::make_unique<RSPWorldDescriptorSet>(d); }, world},
        {"RSPVertexTestZ", [](auto d) { return std::make_unique<RSPVertexTestZDescriptorSet>(d); },
         {{1, Range::STRUCTURED_BUFFER}, {2, Range::STRUCTURED_BUFFER}, {3, Range::READ_WRITE_STRUCTURED_BUFFER}}},
        {"TextureCopy", [](auto d) { return std::make_unique<TextureCopyDescriptorSet>(d); }, {{1, Range::TEXTURE}}},
        {"VideoInterface", [border](auto d) { return std::make_unique<VideoInterfaceDescriptorSet>(border, d); },
         {{1, Range::TEXTURE}, {2, Range::SAMPLER, 1, border}}},
        {"FramebufferChangesDraw", [](auto d) { return std::make_unique<FramebufferChangesDrawDescriptorSet>(d); },
         {{1, Range::TEXTURE}, {2, Range::TEXTURE}, {3, Range::TEXTURE}}},
        {"RenderTargetCopy", [](auto d) { return std::make_unique<RenderTargetCopyDescriptorSet>(d); },
         {{1, Range::TEXTURE}}},
        {"PostProcess", [lib](auto d) { return std::make_unique<PostProcessDescriptorSet>(lib, d); },
         {{0, Range::CONSTANT_BUFFER}, {1, Range::TEXTURE}, {2, Range::TEXTURE}, {3, Range::TEXTURE},
          {4, Range::SAMPLER, 1, linearClamp}}},
        {"RasterMain with ray tracing",
         [lib](auto d) { return std::make_unique<RasterMainDescriptorSet>(lib, true, d); }, rasterMain(true)},
        {"RasterMain", [lib](auto d) { return std::make_unique<RasterMainDescriptorSet>(lib, false, d); },
         rasterMain(false)},
        {"RasterParams", [](auto d) { return std::make_unique<RasterParamsDescriptorSet>(d); },
         {{0, Range::CONSTANT_BUFFER}, {1, Range::TEXTURE}, {2, Range::TEXTURE}}},
        {"TextureSampler", [](auto d) { return std::make_unique<TextureSamplerDescriptorSet>(d); }, tiles},
        {"ByteAddressBuffer", [](auto d) { return std::make_unique<ByteAddressBufferDescriptorSet>(d); },
         {{0, Range::BYTE_ADDRESS_BUFFER}}},
        {"BoundlessTexture", [](auto d) { return std::make_unique<BoundlessTextureDescriptorSet>(0, d); },
         {{0, Range::TEXTURE, 8192}}, true},
    };
    for (const Case &c : cases) {
        // Without a device the record must still fill in its description and descriptor count, but
        // create no set.
        const auto layoutOnly = c.make(nullptr);
        EXPECT_EQ(layoutOnly->descriptorSet, nullptr) << c.name;
        EXPECT_FALSE(layoutOnly->building) << c.name;
        EXPECT_EQ(layoutOnly->desc.lastRangeIsBoundless, c.boundless) << c.name;
        // Has to stop the test on a mismatch, because the loop below uses the expected size to
        // index the record's range array.
        ASSERT_EQ(layoutOnly->desc.descriptorRangesCount, c.ranges.size()) << c.name;
        uint32_t expectedCount = 0;
        for (size_t i = 0; i < c.ranges.size(); i++) {
            const drenn::RenderDescriptorRange &range = layoutOnly->desc.descriptorRanges[i];
            EXPECT_EQ(range.binding, c.ranges[i].binding) << c.name << " range " << i;
            EXPECT_EQ(range.type, c.ranges[i].type) << c.name << " range " << i;
            EXPECT_EQ(range.count, c.ranges[i].count) << c.name << " range " << i;
            if (c.ranges[i].sampler == nullptr) {
                EXPECT_EQ(range.immutableSampler, nullptr) << c.name << " range " << i;
            } else {
                // The field points to an array of sampler pointers, so it must be known to be
                // non-null before its first element is read. One element is enough, as the rows
                // with a fixed sampler have a count of 1.
                ASSERT_NE(range.immutableSampler, nullptr) << c.name << " range " << i;
                EXPECT_EQ(range.immutableSampler[0], c.ranges[i].sampler) << c.name << " range " << i;
            }
            // Descriptors are summed, not ranges. Compose gives 8 from eight ranges, while
            // BoundlessTexture gives 8192 from a single one.
            expectedCount += c.ranges[i].count;
        }
        EXPECT_EQ(layoutOnly->descriptorCount, expectedCount) << c.name;

        // Built again, now as a live set: the same description.
        const size_t setsBefore = device.descriptorSets.size();
        // The size noted just before shows that constructing one live record creates exactly one
        // set, which makes the last recorded entry the one belonging to this record.
        const auto live = c.make(&device);
        EXPECT_NE(live->descriptorSet, nullptr) << c.name;
        ASSERT_EQ(device.descriptorSets.size(), setsBefore + 1) << c.name;
        ASSERT_EQ(live->desc.descriptorRangesCount, layoutOnly->desc.descriptorRangesCount) << c.name;
        for (uint32_t i = 0; i < live->desc.descriptorRangesCount; i++) {
            const drenn::RenderDescriptorRange &a = live->desc.descriptorRanges[i];
            const drenn::RenderDescriptorRange &b = layoutOnly->desc.descriptorRanges[i];
            // The sampler arrays are left out of this comparison because their addresses differ
            // between the two records; only their presence and first element can be compared.
            EXPECT_EQ(std::tie(a.type, a.count, a.binding), std::tie(b.type, b.count, b.binding)) << c.name << " " << i;
            // Each record points at its own copy of the same samplers.
            EXPECT_EQ(a.immutableSampler == nullptr, b.immutableSampler == nullptr) << c.name << " " << i;
            if (a.immutableSampler != nullptr && b.immutableSampler != nullptr) {
                EXPECT_EQ(a.immutableSampler[0], b.immutableSampler[0]) << c.name << " " << i;
            }
        }
        // The recorded entry has one element per range, not per descriptor, so the boundless case
        // expects 1 here and not 8192.
        EXPECT_EQ(device.descriptorSets.back().size(), c.ranges.size()) << c.name;
    }
}

// An index is the position of a descriptor counted through the ranges before it, which is what the
// members hold. It equals the binding only when bindings start at 0 and have no gaps, as in the
// compose set.
TEST_F(DescriptorSets, IndicesFollowRangeOrderNotBindings) {
    const ComposeDescriptorSet compose(&library);
    EXPECT_EQ(compose.gSampler, 0u);
    EXPECT_EQ(compose.texture1, 1u);
    EXPECT_EQ(compose.gDiffuse, 2u);
    EXPECT_EQ(compose.gTransparent, 7u);

    const RasterMainDescriptorSet withRT(&library, true), withoutRT(&library, false);
    // Bindings start at 1, so binding 25 has index 24. With ray tracing the acceleration structure
    // takes index 25 and pushes the first byte address buffer to 26; without it that buffer moves
    // up to 25.
    EXPECT_EQ(withRT.RtParams, 24u);
    EXPECT_EQ(withRT.accelerationStructure, 25u);
    EXPECT_EQ(withRT.byteAddressBuffers[0], 26u);
    // An absent acceleration structure leaves its index at 0, which is also the position of
    // binding 1. The value alone therefore does not tell whether the range exists.
    EXPECT_EQ(withoutRT.accelerationStructure, 0u);
    EXPECT_EQ(withoutRT.byteAddressBuffers[0], 25u);
    EXPECT_EQ(withoutRT.readWriteTextures[21], withoutRT.texture67 - 1);
    // Index 23 is binding 24, the last of the eighteen samplers: linear ones occupy indices 6 to
    // 14 and nearest ones 15 to 23.
    EXPECT_EQ(withoutRT.nearestSamplers[8], 23u);

    // The size passed in reaches only boundlessRangeSize. The declared range keeps its count of
    // 8192 whatever is requested.
    const BoundlessTextureDescriptorSet boundless(256);
    EXPECT_EQ(boundless.gTextures, 0u);
    EXPECT_EQ(boundless.descriptorCount, 8192u);
    EXPECT_TRUE(boundless.desc.lastRangeIsBoundless);
    EXPECT_EQ(boundless.desc.boundlessRangeSize, 256u);

    const TextureSamplerDescriptorSet tiles;
    EXPECT_EQ(tiles.gTileTexture[7], 7u);
    EXPECT_EQ(tiles.gTileSampler[0], 8u);

    const RSPProcessDescriptorSet process;
    // Binding 13 follows twelve formatted buffers, hence index 12; the last range, binding 21, has
    // index 20.
    EXPECT_EQ(process.rspViewportVector, 12u);
    EXPECT_EQ(process.dstCol, 20u);
}

// The number of sets is two in both modes, so set numbers stay the same and only the contents
// change with the capability.
TEST_F(DescriptorSets, RasterTextureSetsFollowDescriptorIndexing) {
    for (bool indexing : {true, false}) {
        drenn::RenderDeviceCapabilities capabilities;
        capabilities.descriptorIndexing = indexing;
        PipelineLayoutBuilder builder;
        // The sets are added between begin and end, and the description is read only after end.
        builder.begin(false, false);
        addRasterTextureSets(builder, capabilities);
        builder.end();
        ASSERT_EQ(builder.desc.descriptorSetDescsCount, 2u);
        const drenn::RenderDescriptorSetDesc *sets = builder.desc.descriptorSetDescs;
        if (indexing) {
            for (int i = 0; i < 2; i++) {
                // With indexing, both sets are a boundless range declared with 8192 descriptors
                // and a requested size of 0.
                EXPECT_TRUE(sets[i].lastRangeIsBoundless);
                EXPECT_EQ(sets[i].boundlessRangeSize, 0u);
                EXPECT_EQ(sets[i].descriptorRanges[0].count, 8192u);
            }
        } else {
            // Without indexing, the first set has the shape of the TextureSampler case above,
            // eight textures plus eight samplers, and the second that of ByteAddressBuffer.
            EXPECT_EQ(sets[0].descriptorRangesCount, 16u);
            EXPECT_EQ(sets[1].descriptorRangesCount, 1u);
            EXPECT_EQ(sets[1].descriptorRanges[0].type, Range::BYTE_ADDRESS_BUFFER);
        }
    }
}

TEST_F(DescriptorSets, SamplerSetsHoldTenSamplersOfTheirFilter) {
    // Two sets of ten. Stopping here on a different count keeps the indexing below within the
    // recorded list.
    ASSERT_EQ(device.samplers.size(), 20u);
    using Address = drenn::RenderTextureAddressMode;
    // U changes slowest and V fastest, in the same order as the members listed in rasterMain.
    // Entry 5, for example, is mirror in U and clamp in V.
    const Address order[9][2] = {{Address::WRAP, Address::WRAP},     {Address::WRAP, Address::MIRROR},
                                 {Address::WRAP, Address::CLAMP},    {Address::MIRROR, Address::WRAP},
                                 {Address::MIRROR, Address::MIRROR}, {Address::MIRROR, Address::CLAMP},
                                 {Address::CLAMP, Address::WRAP},    {Address::CLAMP, Address::MIRROR},
                                 {Address::CLAMP, Address::CLAMP}};
    for (int set = 0; set < 2; set++) {
        for (int i = 0; i < 10; i++) {
            // Set 1 with i = 9 reads entry 19, the border sampler of the linear set.
            const drenn::RenderSamplerDesc &desc = device.samplers[set * 10 + i];
            EXPECT_EQ(desc.minFilter, set == 0 ? drenn::RenderFilter::NEAREST : drenn::RenderFilter::LINEAR);
            // The border sampler of the video-interface pass filters without anisotropy.
            EXPECT_EQ(desc.anisotropyEnabled, set == 1 && i < 9) << i;
            // The table has nine rows, so the tenth sampler must take the border mode without
            // reading it.
            EXPECT_EQ(desc.addressU, i < 9 ? order[i][0] : Address::BORDER) << i;
            EXPECT_EQ(desc.addressV, i < 9 ? order[i][1] : Address::BORDER) << i;
            EXPECT_EQ(desc.addressW, Address::CLAMP);
            EXPECT_EQ(desc.borderColor, drenn::RenderBorderColor::OPAQUE_BLACK);
            EXPECT_EQ(desc.mipLODBias, -0.25f);
            EXPECT_EQ(desc.maxAnisotropy, 16u);
        }
    }
}

} // namespace
