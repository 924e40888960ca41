/*
 * Turns a shader description, five packed state words, into a graphics pipeline. For SPIR-V the
 * constructor specialises two prebuilt templates with those words; for DXIL it generates
 * entry-point source, compiles it and links it with a library. Both paths then meet:
 * describePipeline decodes the fixed-function state from the same words, and createPipeline hands
 * it to the device. A step that yields no code throws, so no pipeline is built from a partial
 * result.
 */
#include "tolvo/raster_shader.h"

#include "tolvo/render_target.h"
#include "tolvo/shader_compiler.h"
#include "tolvo/spirv_specializer.h"

#include "drenn/render_device.h"
#include "drenn/render_shader.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace Tolvo {

namespace {

// Renderer flag bits the pipeline state reads.
constexpr uint32_t FlagDisableDepthClip = 0x2;
constexpr uint32_t FlagCulling = 0x4;
// When set, the flat colour is taken from the smooth one, and the vertex and pixel stages exchange
// no separate flat colour.
constexpr uint32_t FlagSmoothIsFlat = 0x8;
constexpr uint32_t FlagHighPrecisionColor = 0x20000000;

// RDP other-mode fields.
constexpr uint32_t CycleTwo = 1;
constexpr uint32_t CycleCopy = 2;
constexpr uint32_t CycleFill = 3;
constexpr uint32_t ZCompare = 0x10;
constexpr uint32_t ZUpdate = 0x20;
constexpr uint32_t CoverageWrapBit = 0x100;
constexpr uint32_t ZModeDecal = 3;
constexpr uint32_t ForceBlend = 0x4000;
constexpr uint32_t BlendMemory = 1; // P and M: the framebuffer colour
constexpr uint32_t BlendZero = 3;   // A and B: the constant 0

// Reads a two-bit field, so the result is 0 to 3.
uint32_t field(uint32_t word, uint32_t shift) { return (word >> shift) & 3; }

// Whether one blender cycle reads the framebuffer with a weight that is not zero.
bool cycleBlends(uint32_t otherModeL, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Each colour is tested with its own weight: A belongs to P, and B to M. Memory chosen with a
    // weight of constant zero does not count as a read.
    return (field(otherModeL, p) == BlendMemory && field(otherModeL, a) != BlendZero) ||
           (field(otherModeL, m) == BlendMemory && field(otherModeL, b) != BlendZero);
}

// Decides whether the pipeline needs blending. In one-cycle mode with otherModeL 0x404000, force
// blend is on, M is memory and B is 0, so the result is true; with 0x4C4000 B is 3, the zero
// weight, and the result is false. Without force blend only P matters, so 0x400000 gives false as
// well.
bool blends(const ShaderDescription &d) {
    const uint32_t cycle = field(d.otherModeH, 20);
    const bool forceBlend = (d.otherModeL & ForceBlend) != 0;
    if (cycle == CycleTwo) {
        // Without force blend, only the second cycle's P is looked at, and its weight is ignored.
        const bool second = forceBlend ? cycleBlends(d.otherModeL, 28, 24, 20, 16) : field(d.otherModeL, 28) == BlendMemory;
        if (second) return true;
    }
    // Copy and fill never blend. A two-cycle description whose second cycle reads no memory gets
    // past this line and is judged by its first cycle below, with the weights tested whatever
    // force blend says.
    if (cycle > CycleTwo) return false;
    if (cycle != CycleTwo && !forceBlend) return field(d.otherModeL, 30) == BlendMemory;
    return cycleBlends(d.otherModeL, 30, 26, 22, 18);
}

constexpr drenn::RenderSampleLocation locations2[] = {{2, 2}, {6, 6}};
constexpr drenn::RenderSampleLocation locations4[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
constexpr drenn::RenderSampleLocation locations8[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}};

// Placed before both generated texts. The generated code passes RenderParams to functions defined
// in the linked library, so the struct must agree with the library's, and its field names with
// those specializationText assigns.
constexpr const char *prelude =
    "uint select_uint(bool cond, uint val1, uint val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    "int select_int(bool cond, int val1, int val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    " typedef uint RenderFlags;\r\n    struct RenderParams {\r\n        uint ccL;\r\n        uint ccH;\r\n"
    "        uint omL;\r\n        uint omH;\r\n        RenderFlags flags;\r\n    };\r\n\r\n";

} // namespace

// One buffer per attribute; the strides of 16, 8 and 16 bytes are the sizes of the formats below,
// so each buffer is tightly packed.
const drenn::RenderInputSlot rasterInputSlots[3] = {
    {0, 16, drenn::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, drenn::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, drenn::RenderInputSlotClassification::PER_VERTEX_DATA},
};

const drenn::RenderInputElement rasterInputElements[3] = {
    {"POSITION", 0, 0, drenn::RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, drenn::RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, drenn::RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

// Fills only the state that follows from the description; the device, layout, shaders and
// multisampling remain for the caller to set.
void RasterShader::describePipeline(const ShaderDescription &d, RasterPipelineCreation &creation) {
    // Copy mode ignores the blender, culling and depth bits, whatever they hold. Coverage wrap,
    // depth clip and the colour format are still read below.
    if (field(d.otherModeH, 20) == CycleCopy) {
        creation.alphaBlend = false;
        creation.culling = false;
        creation.zCompare = false;
        creation.zUpdate = false;
    } else {
        creation.alphaBlend = blends(d);
        creation.culling = (d.flags & FlagCulling) != 0;
        // Decals are drawn over a read-only depth attachment: they neither test nor write it.
        const bool decal = ((d.otherModeL >> 10) & 3) == ZModeDecal;
        // For example, an otherModeL of 0x30 sets both depth flags, while 0xC30 adds z mode 3, a
        // decal, and clears both.
        creation.zCompare = (d.otherModeL & ZCompare) != 0 && !decal;
        creation.zUpdate = (d.otherModeL & ZUpdate) != 0 && !decal;
    }
    creation.coverageWrap = (d.otherModeL & CoverageWrapBit) != 0;
    creation.disableDepthClip = (d.flags & FlagDisableDepthClip) != 0;
    creation.usesHDR = (d.flags & FlagHighPrecisionColor) != 0;
}

// Gives 0 when smooth is flat and 1 otherwise, the order in which embeddedRasterPrograms stores
// the vertex templates.
uint32_t RasterShader::vertexTemplateSlot(const ShaderDescription &d) {
    return 1 - ((d.flags & FlagSmoothIsFlat) ? 1 : 0);
}

// With smooth as flat the result is 2 for one sample and 3 for more; with a separate flat colour
// it is 8 and 9. The sample count must be the one the pipeline is created with.
uint32_t RasterShader::pixelTemplateSlot(const ShaderDescription &d, uint32_t sampleCount) {
    return 9 - (sampleCount < 2 ? 1 : 0) - 6 * ((d.flags & FlagSmoothIsFlat) ? 1 : 0);
}

// Writes the same five words that the SPIR-V path passes as specialization constants. The text
// only declares and fills rp; the caller wraps it in a function.
std::string RasterShader::specializationText(const ShaderDescription &d) {
    return "RenderParams rp;rp.omL = " + std::to_string(d.otherModeL) + "U;rp.omH = " + std::to_string(d.otherModeH) +
           "U;rp.ccL = " + std::to_string(d.colorCombinerL) + "U;rp.ccH = " + std::to_string(d.colorCombinerH) +
           "U;rp.flags = " + std::to_string(d.flags) + ";";
}

// Produces the vertex and pixel entry points. RasterVS and RasterPS are only declared in the text,
// and their bodies come from the library at link time.
std::pair<std::string, std::string> RasterShader::generateShaderText(const ShaderDescription &d) {
    const bool smoothIsFlat = (d.flags & FlagSmoothIsFlat) != 0;
    const std::string renderParams = "RenderParams getRenderParams() {" + specializationText(d) + "; return rp; }";

    std::ostringstream vs;
    // When smooth is flat, the flat colour becomes a local that is dropped. The pixel text below
    // must make the same choice, or the outputs of one stage would not match the inputs of the
    // next.
    vs << prelude << renderParams
       << "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
          "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   "
          "in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
          "oSmoothColor : COLOR0"
       << (smoothIsFlat ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {")
       << "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    std::ostringstream ps;
    ps << prelude << renderParams
       << "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
          "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
          "TEXCOORD, in float4 vertexSmoothColor : COLOR0";
    if (!smoothIsFlat) ps << ", nointerpolation in float4 vertexFlatColor : COLOR1";
    // There are two outputs for a single render target: the second is the extra blend source whose
    // alpha graphicsPipelineDesc uses as memory's weight.
    ps << ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    if (smoothIsFlat) ps << "float4 vertexFlatColor = vertexSmoothColor;";
    // RasterPS returns false for a pixel that must not be written, and the entry point then
    // discards it.
    ps << "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
          "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   "
          "pixelAlpha = resultAlpha;}";
    return {vs.str(), ps.str()};
}

drenn::RenderGraphicsPipelineDesc RasterShader::graphicsPipelineDesc(const RasterPipelineCreation &c,
                                                                     bool dualSourceBlending) {
    using drenn::RenderBlend;
    using drenn::RenderBlendOperation;
    drenn::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = c.pipelineLayout;
    desc.vertexShader = c.vertexShader;
    desc.pixelShader = c.pixelShader;
    desc.primitiveTopology = drenn::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.frontFace = drenn::RenderFrontFace::CLOCKWISE;
    desc.cullMode = c.culling ? drenn::RenderCullMode::FRONT : drenn::RenderCullMode::NONE;
    desc.depthClipEnabled = !c.disableDepthClip;
    // Depth writes need the depth stage enabled, so an update without a compare turns it on with
    // the ALWAYS function, and every fragment then writes its depth.
    desc.depthEnabled = c.zCompare || c.zUpdate;
    desc.depthWriteEnabled = c.zUpdate;
    desc.depthFunction = c.zCompare ? drenn::RenderComparisonFunction::LESS : drenn::RenderComparisonFunction::ALWAYS;
    desc.stencilEnabled = false;
    // Unused while stencil is off, but the device still takes the faces' operations.
    const drenn::RenderStencilFaceDesc keep = {drenn::RenderStencilOp::KEEP, drenn::RenderStencilOp::KEEP,
                                               drenn::RenderStencilOp::KEEP, drenn::RenderComparisonFunction::ALWAYS};
    desc.stencilFrontFace = keep;
    desc.stencilBackFace = keep;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = RenderTarget::colorBufferFormat(c.usesHDR);
    desc.depthTargetFormat = RenderTarget::depthBufferFormat();

    drenn::RenderBlendDesc &blend = desc.renderTargetBlend[0];
    blend = {false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlendOperation::ADD,
             RenderBlend::ONE, RenderBlend::ZERO, RenderBlendOperation::ADD, drenn::RenderColorWriteEnable::ALL};
    // The blender's sum: the first output holds every term but memory's, the second output's alpha
    // memory's weight (clamped to 1 by the shader). Without dual-source blending the memory term
    // is dropped.
    if (c.alphaBlend && dualSourceBlending) {
        // The colour becomes source plus memory times the second output's alpha: a first output of
        // 0.3 over memory of 0.5 with a weight of 0.4 gives 0.3 + 0.2 = 0.5. The alpha factors
        // stay at one and zero, so alpha is still replaced.
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    // Adds the new alpha to the stored one, so 0.25 over 0.5 gives 0.75. The colour factors are
    // left alone: if no alpha blending was set up above, they are still one and zero and the
    // colour is simply overwritten.
    if (c.coverageWrap) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    desc.logicOpEnabled = false;
    desc.logicOp = drenn::RenderLogicOperation::NOOP;
    desc.alphaToCoverageEnabled = false;
    desc.multisampling = c.multisampling;
    desc.inputSlots = rasterInputSlots;
    desc.inputSlotsCount = 3;
    desc.inputElements = rasterInputElements;
    desc.inputElementsCount = 3;
    // Points into the creation record, which must therefore outlive every use of the returned
    // description.
    desc.specConstants = c.specConstants.data();
    desc.specConstantsCount = uint32_t(c.specConstants.size());
    return desc;
}

std::unique_ptr<drenn::RenderPipeline> RasterShader::createPipeline(const RasterPipelineCreation &c) {
    return c.device->createGraphicsPipeline(graphicsPipelineDesc(c, c.device->getCapabilities().dualSourceBlending));
}

// Without support for sample locations the result is one sample, whatever was asked for. Counts
// above one must be 2, 4 or 8, since only those have a location table.
drenn::RenderMultisampling RasterShader::makeMultisampling(uint32_t sampleCount, bool sampleLocationsSupported) {
    drenn::RenderMultisampling multisampling;
    if (!sampleLocationsSupported) {
        multisampling.sampleCount = 1;
        return multisampling;
    }
    multisampling.sampleCount = sampleCount;
    if (sampleCount < 2) return multisampling;
    multisampling.sampleLocationsEnabled = true;
    auto set = [&](const auto &locations) { std::copy(std::begin(locations), std::end(locations), multisampling.sampleLocations); };
    if (sampleCount == 2) set(locations2);
    if (sampleCount == 4) set(locations4);
    if (sampleCount == 8) set(locations8);
    return multisampling;
}


namespace {

// Per compile thread: the five constant records and the two output modules, reused between shaders.
struct SpecializationScratch {
    // The ids 0 to 4 stay fixed, each with one word; the constructor overwrites only the values.
    std::vector<SpirvSpecializationConstant> constants = {{0, {0}}, {1, {0}}, {2, {0}}, {3, {0}}, {4, {0}}};
    std::vector<uint32_t> vertexWords;
    std::vector<uint32_t> pixelWords;
};

// One instance per thread lets several threads specialise at once without a lock. The next shader
// built on the same thread overwrites its contents.
thread_local SpecializationScratch specializationScratch;

// The DXIL raster libraries stay empty: no DXIL compiler exists here.
constexpr uint8_t rasterVSLibraryDXIL[1] = {};
constexpr uint8_t rasterPSLibraryDXIL[1] = {};
constexpr uint8_t rasterPSLibraryMSDXIL[1] = {};
constexpr size_t rasterLibraryDXILSize = 0;

// Blobs of the compiler, released when the build is done with them.
struct BlobList {
    std::vector<Dxc::IDxcBlob *> blobs;
    // Runs on a throw too, so blobs gathered before a failed step are released as the constructor
    // unwinds.
    ~BlobList() {
        for (Dxc::IDxcBlob *blob : blobs)
            if (blob != nullptr) blob->Release();
    }
    // A step that printed a failure leaves its blob unset: nothing is built from it.
    Dxc::IDxcBlob *need(Dxc::IDxcBlob *blob, const char *what) {
        // Throws before the blob is recorded. A blob that passes belongs to the list from then on,
        // and callers must not release it themselves.
        if (blob == nullptr) throw std::runtime_error(std::string("Raster shader ") + what + " produced no code");
        blobs.push_back(blob);
        return blob;
    }
};

// The blob refers to the caller's memory without copying it, so the data must outlive the blob.
// Failure is printed and returned as null, which need turns into an exception.
Dxc::IDxcBlob *pinned(ShaderCompiler &compiler, const void *data, size_t size) {
    Dxc::IDxcBlobEncoding *blob = nullptr;
    if (compiler.utils() == nullptr) {
        std::fprintf(stderr, "CreateBlobFromPinned failed with error code 0x%lX.\n", Dxc::printable(Dxc::E_NOINTERFACE));
        return nullptr;
    }
    const Dxc::HRESULT result = compiler.utils()->CreateBlobFromPinned(data, uint32_t(size), 0, &blob);
    if (!Dxc::succeeded(result)) {
        std::fprintf(stderr, "CreateBlobFromPinned failed with error code 0x%lX.\n", Dxc::printable(result));
        return nullptr;
    }
    return blob;
}

} // namespace

// Only the SPIR-V path reads templates and only the DXIL path uses compiler, so the other argument
// is not touched. The templates must be indexed by the slot functions above and already parsed.
RasterShader::RasterShader(drenn::RenderDevice *device, const ShaderDescription &description,
                           const drenn::RenderPipelineLayout *pipelineLayout, drenn::RenderShaderFormat shaderFormat,
                           const drenn::RenderMultisampling &multisampling, ShaderCompiler *compiler,
                           const SpirvSpecializer *templates)
    : description(description), device(device) {
    std::unique_ptr<drenn::RenderShader> vertexShader;
    std::unique_ptr<drenn::RenderShader> pixelShader;
    if (shaderFormat == drenn::RenderShaderFormat::SPIRV) {
        SpecializationScratch &scratch = specializationScratch;
        // The order is the contract with the templates: the position of a word here is its
        // specialization id.
        const uint32_t values[5] = {description.otherModeL, description.otherModeH, description.colorCombinerL,
                                    description.colorCombinerH, description.flags};
        for (uint32_t i = 0; i < 5; ++i) scratch.constants[i].values[0] = values[i];
        const SpirvSpecializer &vertexTemplate = templates[vertexTemplateSlot(description)];
        const SpirvSpecializer &pixelTemplate = templates[pixelTemplateSlot(description, multisampling.sampleCount)];
        // A module that failed to specialise is never handed to the driver.
        if (!SpirvSpecializer::specialize(vertexTemplate, scratch.constants.data(), 5, scratch.vertexWords, true) ||
            !SpirvSpecializer::specialize(pixelTemplate, scratch.constants.data(), 5, scratch.pixelWords, true))
            throw std::runtime_error("Raster shader specialization failed");
        // The module is counted in 32-bit words, while createShader takes bytes.
        vertexShader = device->createShader(scratch.vertexWords.data(), scratch.vertexWords.size() * 4, "VSMain",
                                            shaderFormat);
        pixelShader = device->createShader(scratch.pixelWords.data(), scratch.pixelWords.size() * 4, "PSMain",
                                           shaderFormat);
    } else if (shaderFormat == drenn::RenderShaderFormat::DXIL) {
        const auto [vertexText, pixelText] = generateShaderText(description);
        const bool multisampled = multisampling.sampleCount > 1;
        BlobList blobs;
        Dxc::IDxcBlob *vertexLibrary = blobs.need(pinned(*compiler, rasterVSLibraryDXIL, rasterLibraryDXILSize), "vertex library");
        Dxc::IDxcBlob *pixelLibrary = blobs.need(
            multisampled ? pinned(*compiler, rasterPSLibraryMSDXIL, rasterLibraryDXILSize)
                         : pinned(*compiler, rasterPSLibraryDXIL, rasterLibraryDXILSize),
            "pixel library");
        Dxc::IDxcBlob *vertexEntry = nullptr;
        Dxc::IDxcBlob *pixelEntry = nullptr;
        // The result is checked right after each compile, so a failure throws before linking would
        // be handed a null blob.
        compiler->compile(vertexText, L"VSMain", L"lib_6_3", shaderFormat, &vertexEntry);
        blobs.need(vertexEntry, "vertex compile");
        compiler->compile(pixelText, L"PSMain", L"lib_6_3", shaderFormat, &pixelEntry);
        blobs.need(pixelEntry, "pixel compile");
        Dxc::IDxcBlob *vertexLibraries[] = {vertexEntry, vertexLibrary};
        Dxc::IDxcBlob *pixelLibraries[] = {pixelEntry, pixelLibrary};
        const wchar_t *vertexNames[] = {L"RasterVSEntry", L"RasterVSLibrary"};
        const wchar_t *pixelNames[] = {L"RasterPSEntry", L"RasterPSLibrary"};
        Dxc::IDxcBlob *vertexLinked = nullptr;
        Dxc::IDxcBlob *pixelLinked = nullptr;
        compiler->link(L"VSMain", L"vs_6_3", vertexLibraries, vertexNames, 2, &vertexLinked);
        blobs.need(vertexLinked, "vertex link");
        compiler->link(L"PSMain", L"ps_6_3", pixelLibraries, pixelNames, 2, &pixelLinked);
        blobs.need(pixelLinked, "pixel link");
        vertexShader = device->createShader(vertexLinked->GetBufferPointer(), vertexLinked->GetBufferSize(), "VSMain",
                                            shaderFormat);
        pixelShader = device->createShader(pixelLinked->GetBufferPointer(), pixelLinked->GetBufferSize(), "PSMain",
                                           shaderFormat);
    } else {
        // Any other format leaves the object without a pipeline.
        return;
    }

    RasterPipelineCreation creation;
    creation.device = device;
    creation.pipelineLayout = pipelineLayout;
    creation.vertexShader = vertexShader.get();
    creation.pixelShader = pixelShader.get();
    // specConstants stays empty, because the description's words are already built into both
    // shaders.
    describePipeline(description, creation);
    creation.multisampling = multisampling;
    pipeline = createPipeline(creation);
}

RasterShader::~RasterShader() = default;

} // namespace Tolvo
