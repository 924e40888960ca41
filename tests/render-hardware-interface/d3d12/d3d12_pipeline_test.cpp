/*
 * Checks how neutral pipeline descriptions become D3D12 root signatures and graphics pipeline
 * states, plus helpers that report failed creation calls and convert text. Root parameters are
 * laid out as push constants, then each set's view table and sampler table, then root descriptors,
 * and index lists record where the tables landed. Those table offsets must agree with the heap
 * offsets of the descriptor set layout, which one test compares directly. Native descriptions
 * point into the object they were built in, so that object has to stay alive and unchanged while
 * they are used. No device is needed.
 */
#include "d3d12/d3d12_common.h"
#include "d3d12/d3d12_descriptor_set_layout.h"
#include "d3d12/d3d12_graphics_pipeline_desc.h"
#include "d3d12/d3d12_root_signature_layout.h"
#include "d3d12/d3d12_sampler.h"
#include "d3d12/d3d12_text.h"

#include <gtest/gtest.h>

namespace drenn {
namespace {

TEST(D3D12RootSignatureLayout, PushConstantsThenViewAndSamplerTables) {
    // Sizes are in bytes while D3D12 counts 32-bit values: 16 bytes make 4 values, and 6 bytes
    // round up to 2 so that the tail is not cut off.
    const RenderPushConstantRange push[] = {{0, 0, 0, 16}, {1, 0, 16, 6}};
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 2, 0},
                                            {RenderDescriptorRangeType::SAMPLER, 1, 2}};
    const RenderDescriptorSetDesc sets[] = {{ranges, 2}};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = push;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 1;
    D3D12RootSignatureLayout layout;
    buildD3D12RootSignatureLayout(desc, layout);

    ASSERT_EQ(layout.parameters.size(), 4u);
    EXPECT_EQ(layout.parameters[0].ParameterType, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
    EXPECT_EQ(layout.parameters[0].Constants.Num32BitValues, 4u);
    EXPECT_EQ(layout.parameters[1].Constants.ShaderRegister, 1u);
    EXPECT_EQ(layout.parameters[1].Constants.Num32BitValues, 2u);  // 6 bytes: 2 values
    // The push constants hold parameters 0 and 1, so the set's view table comes at 2 and its
    // sampler table at 3.
    EXPECT_EQ(layout.setViewRootIndices, std::vector<uint32_t>{2});
    EXPECT_EQ(layout.setSamplerRootIndices, std::vector<uint32_t>{3});

    const D3D12_ROOT_PARAMETER& views = layout.parameters[2];
    ASSERT_EQ(views.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
    ASSERT_EQ(views.DescriptorTable.NumDescriptorRanges, 1u);
    EXPECT_EQ(views.DescriptorTable.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    EXPECT_EQ(views.DescriptorTable.pDescriptorRanges[0].NumDescriptors, 2u);
    const D3D12_ROOT_PARAMETER& samplers = layout.parameters[3];
    ASSERT_EQ(samplers.DescriptorTable.NumDescriptorRanges, 1u);
    EXPECT_EQ(samplers.DescriptorTable.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    // The register is the binding, 2, while the table offset below is 0, because samplers are
    // counted from the start of their own table and not after the two textures.
    EXPECT_EQ(samplers.DescriptorTable.pDescriptorRanges[0].BaseShaderRegister, 2u);
    EXPECT_EQ(samplers.DescriptorTable.pDescriptorRanges[0].OffsetInDescriptorsFromTableStart, 0u);

    const D3D12_ROOT_SIGNATURE_DESC native = layout.getDesc();
    EXPECT_EQ(native.NumParameters, 4u);
    // The native description borrows the parameter array without copying it. Growing or destroying
    // the layout would leave this pointer dangling.
    EXPECT_EQ(native.pParameters, layout.parameters.data());
}

TEST(D3D12RootSignatureLayout, TableOffsetsAndRegisterSpacesFollowTheSets) {
    const RenderDescriptorRange first[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0},
                                           {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 3, 1},
                                           {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 4}};
    const RenderDescriptorRange second[] = {{RenderDescriptorRangeType::SAMPLER, 2, 0},
                                            {RenderDescriptorRangeType::TEXTURE, 1, 2}};
    // The second set is boundless with room for 500 descriptors in its last range.
    const RenderDescriptorSetDesc sets[] = {{first, 3}, {second, 2, true, 500}};
    const RenderRootDescriptorDesc roots[] = {{5, 2, RenderRootDescriptorType::SHADER_RESOURCE}};
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.rootDescriptorDescs = roots;
    desc.rootDescriptorDescsCount = 1;
    desc.allowInputLayout = true;
    D3D12RootSignatureLayout layout;
    buildD3D12RootSignatureLayout(desc, layout);

    // Set 0: a view table and no sampler table; its sampler index is the next parameter's.
    EXPECT_EQ(layout.setViewRootIndices, (std::vector<uint32_t>{0, 1}));
    // Index 1 is really the second set's view table, so a caller has to know whether a set has
    // samplers before it binds with this number.
    EXPECT_EQ(layout.setSamplerRootIndices, (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(layout.parameters.size(), 4u);
    const D3D12_DESCRIPTOR_RANGE* views0 = layout.parameters[0].DescriptorTable.pDescriptorRanges;
    EXPECT_EQ(views0[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_CBV);
    EXPECT_EQ(views0[1].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_UAV);
    EXPECT_EQ(views0[1].OffsetInDescriptorsFromTableStart, 1u);
    // One constant buffer and three textures come first: 1 + 3 = 4.
    EXPECT_EQ(views0[2].OffsetInDescriptorsFromTableStart, 4u);
    const D3D12_DESCRIPTOR_RANGE* views1 = layout.parameters[1].DescriptorTable.pDescriptorRanges;
    // The space is the set's index, which lets both sets use the same binding numbers without a
    // clash.
    EXPECT_EQ(views1[0].RegisterSpace, 1u);
    // UINT(-1) is how D3D12 marks an unbounded range. The 500 does not appear in the root
    // signature; it matters when heap slots are reserved.
    EXPECT_EQ(views1[0].NumDescriptors, UINT(-1));  // the boundless last range
    EXPECT_EQ(views1[0].OffsetInDescriptorsFromTableStart, 0u);
    EXPECT_EQ(layout.parameters[2].DescriptorTable.pDescriptorRanges[0].NumDescriptors, 2u);
    ASSERT_EQ(layout.rootDescriptorIndices.size(), 1u);
    // The pair's first value is the parameter index. Root descriptors follow the tables, which
    // fill 0 to 2 here.
    EXPECT_EQ(layout.rootDescriptorIndices[0].first, 3u);
    EXPECT_EQ(layout.parameters[3].ParameterType, D3D12_ROOT_PARAMETER_TYPE_SRV);
    EXPECT_EQ(layout.parameters[3].Descriptor.ShaderRegister, 5u);
    EXPECT_EQ(layout.parameters[3].Descriptor.RegisterSpace, 2u);
    EXPECT_EQ(layout.flags, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
}

TEST(D3D12RootSignatureLayout, ImmutableSamplersBecomeStaticSamplers) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = RenderFilter::LINEAR;
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    // This value is not passed on as it stands: 4 is geometry in D3D12's own enumeration, and the
    // result checked below is pixel.
    samplerDesc.shaderVisibility = 4;
    // The samplers are built with a null device, since only their descriptions are read here. The
    // first two are equal and the third keeps the defaults.
    const D3D12Sampler a(nullptr, samplerDesc), b(nullptr, samplerDesc), c(nullptr, {});
    const RenderSampler* immutable[] = {&a, &b, &c};
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                            {RenderDescriptorRangeType::SAMPLER, 3, 4, immutable}};
    const RenderDescriptorSetDesc sets[] = {{ranges, 2}};
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 1;
    D3D12RootSignatureLayout layout;
    buildD3D12RootSignatureLayout(desc, layout);
    ASSERT_EQ(layout.staticSamplers.size(), 3u);
    // Each array element gets its own static sampler at the range's binding plus its position, 4
    // to 6. The two equal samplers are not merged, since a shader refers to each by register.
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(layout.staticSamplers[i].ShaderRegister, 4 + i);
    // 0x10 is linear minification with point magnification and mip selection: only minFilter was
    // changed, and the other two keep their default.
    EXPECT_EQ(layout.staticSamplers[0].Filter, D3D12_FILTER(0x10));
    EXPECT_EQ(layout.staticSamplers[0].BorderColor, D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE);
    EXPECT_EQ(layout.staticSamplers[0].ShaderVisibility, D3D12_SHADER_VISIBILITY_PIXEL);
    EXPECT_EQ(layout.staticSamplers[2].BorderColor, D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK);
    EXPECT_EQ(layout.staticSamplers[2].ShaderVisibility, D3D12_SHADER_VISIBILITY_ALL);
    // The static samplers take no table: only the texture's view table is a parameter.
    EXPECT_EQ(layout.parameters.size(), 1u);
}

TEST(D3D12RootSignatureLayout, TableOffsetsMatchTheSetsHeapOffsets) {
    // A set's two heap ranges bind directly as its two tables, so every range's table offset must
    // be the heap offset its first descriptor gets in the set.
    const D3D12Sampler sampler(nullptr, {});
    const RenderSampler* immutable[] = {&sampler, &sampler};
    using T = RenderDescriptorRangeType;
    // The kinds are mixed so that each heap's count drifts away from the descriptor index. In the
    // first set the views start at 0, 2 and 6 and the samplers at 0 and 3, although the descriptor
    // indices are 0, 5, 10 and 2, 9.
    const std::vector<std::vector<RenderDescriptorRange>> sets = {
        {{T::CONSTANT_BUFFER, 2, 0}, {T::SAMPLER, 3, 2}, {T::TEXTURE, 4, 5}, {T::SAMPLER, 1, 9}, {T::READ_WRITE_TEXTURE, 1, 10}},
        {{T::SAMPLER, 2, 0, immutable}, {T::TEXTURE, 3, 2}, {T::SAMPLER, 2, 5}, {T::STRUCTURED_BUFFER, 1, 7}},
        {{T::TEXTURE, 1, 0}, {T::SAMPLER, 1, 1}, {T::TEXTURE, 1, 2}},
    };
    for (const auto& ranges : sets) {
        // Making the last range boundless changes its length but must not move where it starts.
        for (const bool boundless : {false, true}) {
            const RenderDescriptorSetDesc set = {ranges.data(), uint32_t(ranges.size()), boundless, 64};
            RenderPipelineLayoutDesc desc;
            desc.descriptorSetDescs = &set;
            desc.descriptorSetDescsCount = 1;
            D3D12RootSignatureLayout layout;
            buildD3D12RootSignatureLayout(desc, layout);
            const D3D12DescriptorSetLayout setLayout = buildD3D12DescriptorSetLayout(set);
            // The descriptor index of the current range's first descriptor, used to look up its
            // heap offset.
            uint32_t entry = 0;
            // Positions inside the two native tables. They advance by range and not by descriptor,
            // and separately because each table lists its own ranges.
            uint32_t viewRange = 0, samplerRange = 0;
            for (const RenderDescriptorRange& range : ranges) {
                // Immutable samplers live in the root signature, so they have no table range to
                // compare and must not advance the counters.
                const bool heapless = range.type == T::SAMPLER && range.immutableSampler != nullptr;
                if (!heapless) {
                    const bool sampler = range.type == T::SAMPLER;
                    const uint32_t parameter = sampler ? layout.setSamplerRootIndices[0] : layout.setViewRootIndices[0];
                    const D3D12_DESCRIPTOR_RANGE& native =
                        layout.parameters[parameter].DescriptorTable.pDescriptorRanges[sampler ? samplerRange++ : viewRange++];
                    EXPECT_EQ(native.OffsetInDescriptorsFromTableStart, setLayout.descriptorHeapOffsets[entry])
                        << "entry " << entry << (boundless ? " boundless" : "");
                }
                // Done for immutable samplers as well: they take no heap slot but still use up
                // descriptor indices.
                entry += range.count;
            }
        }
    }
}

// A complete description that the graphics tests start from and then adjust. The cull mode has to
// be set, because a description without one is refused.
RenderGraphicsPipelineDesc stripPipeline() {
    RenderGraphicsPipelineDesc desc;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.cullMode = RenderCullMode::BACK;
    desc.renderTargetCount = 2;
    desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
    desc.renderTargetFormat[1] = RenderFormat::R16G16B16A16_FLOAT;
    // RenderBlend(40) and RenderBlendOperation(9) lie outside their enumerations, to show what the
    // mapping falls back to.
    desc.renderTargetBlend[0] = {true, RenderBlend::SRC_ALPHA, RenderBlend::INV_SRC1_ALPHA, RenderBlendOperation::MAX,
                                 RenderBlend(40), RenderBlend::ONE, RenderBlendOperation(9), 0xF};
    desc.depthTargetFormat = RenderFormat::D32_FLOAT_S8_UINT;
    desc.depthFunction = RenderComparisonFunction::GREATER_EQUAL;
    desc.logicOp = RenderLogicOperation::XOR;
    return desc;
}

TEST(D3D12GraphicsPipelineDesc, DescriptionMapsOntoThePipelineState) {
    D3D12GraphicsPipelineStateDesc out;
    ASSERT_TRUE(buildD3D12GraphicsPipelineStateDesc(stripPipeline(), nullptr, out));
    // This refers to out and is not a copy, so its values change when out is built again further
    // down.
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC& state = out.desc;
    // Strips need an index value that ends one strip and starts the next. The triangle list at the
    // end of this test gets none.
    EXPECT_EQ(state.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF);
    EXPECT_EQ(state.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
    EXPECT_EQ(state.RasterizerState.CullMode, D3D12_CULL_MODE_BACK);
    EXPECT_EQ(state.NumRenderTargets, 2u);
    EXPECT_EQ(state.RTVFormats[1], DXGI_FORMAT_R16G16B16A16_FLOAT);
    // DXGI has no packed 40-bit format, so depth plus stencil goes into the 64-bit one with 24
    // unused bits.
    EXPECT_EQ(state.DSVFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(state.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
    const D3D12_RENDER_TARGET_BLEND_DESC& blend = state.BlendState.RenderTarget[0];
    EXPECT_EQ(blend.SrcBlend, D3D12_BLEND_SRC_ALPHA);
    EXPECT_EQ(blend.DestBlend, D3D12_BLEND_INV_SRC1_ALPHA);
    EXPECT_EQ(blend.BlendOp, D3D12_BLEND_OP_MAX);
    // The unknown alpha factor becomes zero and the unknown operation becomes add, so no undefined
    // number reaches the native description.
    EXPECT_EQ(blend.SrcBlendAlpha, D3D12_BLEND_ZERO);  // out of range
    EXPECT_EQ(blend.BlendOpAlpha, D3D12_BLEND_OP_ADD);
    EXPECT_EQ(blend.LogicOp, D3D12_LOGIC_OP_XOR);
    // All bits are set so that no sample is masked out. A zero mask would stop the pipeline from
    // writing any.
    EXPECT_EQ(state.SampleMask, 0xFFFFFFFFu);
    EXPECT_EQ(d3d12PrimitiveTopology(RenderPrimitiveTopology::TRIANGLE_STRIP), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Fans have no native counterpart in this mapping and come out as undefined.
    EXPECT_EQ(d3d12PrimitiveTopology(RenderPrimitiveTopology::TRIANGLE_FAN), D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);

    RenderGraphicsPipelineDesc list = stripPipeline();
    list.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    ASSERT_TRUE(buildD3D12GraphicsPipelineStateDesc(list, nullptr, out));
    EXPECT_EQ(out.desc.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED);
}

TEST(D3D12GraphicsPipelineDesc, InputElementsTakeTheirSlotsClassification) {
    // The slot numbers are 0 and 3, so the second slot's number differs from its place in the
    // array.
    const RenderInputSlot slots[] = {{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {3, 8, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    // An element names its slot by number. The second must find slot 3 by searching, as using 3 as
    // an array position would run past the two slots. The third names slot 5, which does not
    // exist.
    const RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
                                           {"TEXCOORD", 1, 1, RenderFormat::R32G32_FLOAT, 3, 0},
                                           {"COLOR", 0, 2, RenderFormat::R8G8B8A8_UNORM, 5, 4}};
    RenderGraphicsPipelineDesc desc = stripPipeline();
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
    D3D12GraphicsPipelineStateDesc out;
    ASSERT_TRUE(buildD3D12GraphicsPipelineStateDesc(desc, nullptr, out));
    ASSERT_EQ(out.desc.InputLayout.NumElements, 3u);
    const D3D12_INPUT_ELEMENT_DESC* native = out.desc.InputLayout.pInputElementDescs;
    EXPECT_EQ(native[0].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
    EXPECT_EQ(native[1].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA);
    // Per-instance data moves on by one element for each instance drawn.
    EXPECT_EQ(native[1].InstanceDataStepRate, 1u);
    EXPECT_EQ(native[1].InputSlot, 3u);
    EXPECT_EQ(native[2].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);  // no such slot
    EXPECT_EQ(native[2].AlignedByteOffset, 4u);
}

TEST(D3D12GraphicsPipelineDesc, UnsetCullModeMakesNoPipelineState) {
    RenderGraphicsPipelineDesc desc = stripPipeline();
    desc.cullMode = RenderCullMode::UNKNOWN;
    D3D12GraphicsPipelineStateDesc out;
    // False tells the caller not to create a pipeline from out.
    EXPECT_FALSE(buildD3D12GraphicsPipelineStateDesc(desc, nullptr, out));
}

TEST(D3D12NativeCreation, FailedCreationIsNullAndPrintsTheCallAndItsCode) {
    testing::internal::CaptureStderr();
    // The callback stores a pointer and still reports failure, so the result has to depend on the
    // HRESULT and not on whether the pointer was set. The address is made up, so it must not be
    // released either.
    ID3D12PipelineState* state = createD3D12Object<ID3D12PipelineState>(
        "CreateGraphicsPipelineState", [](ID3D12PipelineState** out) {
            *out = reinterpret_cast<ID3D12PipelineState*>(uintptr_t(0x1000));  // half-made, not taken
            return HRESULT(0x80070057);
        });
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CreateGraphicsPipelineState failed with error code 0x80070057.\n");
    // A second capture, because reading the first one ended it. This callback leaves its output
    // untouched, and the result must still be null.
    testing::internal::CaptureStderr();
    EXPECT_EQ(createD3D12Object<ID3D12PipelineState>("CreateComputePipelineState",
                                                    [](ID3D12PipelineState**) { return HRESULT(0x887A0005); }),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateComputePipelineState failed with error code 0x887A0005.\n");
}

TEST(D3D12Text, ConversionsRoundTripAndRejectWhatIsNotText) {
    // Covers UTF-8 sequences of one to four bytes. The second literal is split because a hex
    // escape takes every hex digit that follows, so the f of the next word would otherwise become
    // part of \xA4.
    const std::string texts[] = {"Radeon RX", "Gr\xC3\xA4" "fikkarte \xE2\x82\xAC", "\xF0\x9F\x8E\xAE pad \xF0\x90\x8D\x88"};
    for (const std::string& text : texts) {
        const std::u16string wide = utf8ToWide(text.data(), text.size());
        // An empty result stands for failure, so it is ruled out before the way back is tried.
        ASSERT_FALSE(wide.empty());
        EXPECT_EQ(wideToUtf8(wide.data(), wide.size()), text);
    }
    const std::u16string gamepad = utf8ToWide("\xF0\x9F\x8E\xAE", 4);
    // Characters above U+FFFF need two UTF-16 units. U+1F3AE less 0x10000 is 0xF3AE: the upper ten
    // bits, 0x3C, are added to 0xD800 and the lower ten, 0x3AE, to 0xDC00.
    EXPECT_EQ(gamepad, (std::u16string{char16_t(0xD83C), char16_t(0xDFAE)}));

    // In order: empty input, a lead byte with nothing after it, a sequence cut short after valid
    // text, an overlong form, an encoded surrogate, a value above U+10FFFF and a stray
    // continuation byte. One bad sequence empties the whole result, so the leading ab is not kept.
    const std::string bad[] = {"", "\xC3", "ab\xF0\x9F\x8E", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"};
    for (const std::string& text : bad) EXPECT_TRUE(utf8ToWide(text.data(), text.size()).empty()) << text;
    // A high surrogate must be followed by a low one, and here a plain letter follows. The next
    // array has a low surrogate with no high one before it.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
    EXPECT_TRUE(wideToUtf8(lone, 3).empty());
    const char16_t trailing[] = {char16_t(0xDC00)};
    EXPECT_TRUE(wideToUtf8(trailing, 1).empty());
    // A null pointer is accepted with length 0. Empty input and rejected input give the same empty
    // result, so a caller cannot tell them apart by it.
    EXPECT_TRUE(wideToUtf8(nullptr, 0).empty());
}

} // namespace
} // namespace drenn
