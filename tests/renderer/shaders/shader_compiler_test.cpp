// The shader compiler's argument lists, its failure reports, and its construction where no
// DirectX shader compiler exists.

#include "tolvo/shader_compiler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using drenn::RenderShaderFormat;
using Tolvo::ShaderCompiler;
namespace Dxc = Tolvo::Dxc;

// Copies each returned pointer into a std::wstring, because comparing vectors of wchar_t pointers
// would compare addresses instead of text. The result is an ordinary list, so the expectations
// below check the order of the arguments as well as their presence.
std::vector<std::wstring> arguments(RenderShaderFormat format, const std::wstring &target) {
    std::vector<std::wstring> result;
    for (const wchar_t *argument : ShaderCompiler::compileArguments(format, target)) result.emplace_back(argument);
    return result;
}

TEST(ShaderCompilerArguments, ByFormatAndTarget) {
    using List = std::vector<std::wstring>;
    // Only this format passes -Qstrip_reflect; the SPIR-V lists below replace it with -spirv and
    // the layout switch.
    EXPECT_EQ(arguments(RenderShaderFormat::DXIL, L"lib_6_3"), (List{L"-Qstrip_debug", L"-Qstrip_reflect"}));
    // The target string changes the SPIR-V list. The lib_ target adds the environment and ray
    // tracing extension, the vs_ target adds the Y inversion, and the ps_ target gets neither.
    EXPECT_EQ(arguments(RenderShaderFormat::SPIRV, L"lib_6_3"),
              (List{L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fspv-target-env=vulkan1.1spirv1.4",
                    L"-fspv-extension=SPV_KHR_ray_tracing"}));
    EXPECT_EQ(arguments(RenderShaderFormat::SPIRV, L"vs_6_3"),
              (List{L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fvk-invert-y"}));
    EXPECT_EQ(arguments(RenderShaderFormat::SPIRV, L"ps_6_3"), (List{L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"}));
    // An unknown format gets no arguments at all, not even the debug stripping that the other two
    // share.
    EXPECT_TRUE(arguments(RenderShaderFormat::UNKNOWN, L"lib_6_3").empty());
}

// Lives on the test's stack, so Release frees nothing and a caller that releases it leaves the
// object usable.
struct Blob final : Dxc::IDxcBlob {
    std::string bytes;
    explicit Blob(std::string b) : bytes(std::move(b)) {}
    uint32_t Release() override { return 0; }
    const void *GetBufferPointer() override { return bytes.data(); }
    size_t GetBufferSize() override { return bytes.size(); }
};

// GetStatus itself succeeds and passes the operation's outcome through its out parameter, so a
// failed compilation stays distinct from a failed query.
struct Result final : Dxc::IDxcOperationResult {
    Dxc::HRESULT status;
    Blob *errors;
    bool errorBufferFails = false;
    Result(Dxc::HRESULT s, Blob *e) : status(s), errors(e) {}
    uint32_t Release() override { return 0; }
    Dxc::HRESULT GetStatus(Dxc::HRESULT *s) override {
        *s = status;
        return Dxc::S_OK;
    }
    Dxc::HRESULT GetResult(Dxc::IDxcBlob **result) override {
        *result = nullptr;
        return Dxc::S_OK;
    }
    // Writes the pointer even when it reports failure, so the return code alone marks the buffer
    // as unavailable.
    Dxc::HRESULT GetErrorBuffer(Dxc::IDxcBlobEncoding **e) override {
        *e = errors;
        return errorBufferFails ? Dxc::E_NOINTERFACE : Dxc::S_OK;
    }
};

// Turns the exception into text so that one EXPECT_EQ covers both the throw and its message. If
// nothing is thrown, the fixed text returned fails that comparison.
std::string raisedBy(Dxc::IDxcOperationResult *result) {
    try {
        ShaderCompiler::checkResult(result);
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return "(nothing raised)";
}

TEST(ShaderCompilerCheckResult, RaisesTheLogOfAFailedOperation) {
    Blob empty("");
    Blob log("line 3: unknown identifier");
    Result succeeded(Dxc::S_OK, nullptr);
    // An empty log still raises, leaving the prefix with nothing after it.
    Result failedEmpty(Dxc::E_NOINTERFACE, &empty);
    Result failedLog(Dxc::E_NOINTERFACE, &log);
    Result noBuffer(Dxc::E_NOINTERFACE, nullptr);
    // With no log to read, a different message is raised, without the compilation prefix.
    noBuffer.errorBufferFails = true;
    EXPECT_NO_THROW(ShaderCompiler::checkResult(&succeeded));
    EXPECT_EQ(raisedBy(&failedEmpty), "Shader compilation error: ");
    EXPECT_EQ(raisedBy(&failedLog), "Shader compilation error: line 3: unknown identifier");
    EXPECT_EQ(raisedBy(&noBuffer), "Failed to get shader compiler error");
}

TEST(ShaderCompilerConstruction, ReportsTheMissingCompilerAndStops) {
    // Capture has to start before construction, since the constructor itself writes the message.
    testing::internal::CaptureStderr();
    ShaderCompiler compiler;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DxcCreateInstance(DxcCompiler) failed with error code 0x80004002.\n");
    EXPECT_EQ(compiler.utils(), nullptr);

    // A compile or link on it reports and leaves the output unset.
    Dxc::IDxcBlob *blob = nullptr;
    // One capture spans both calls, so the expected text also fixes their order: compile stops at
    // its source blob, link at creating the linker.
    testing::internal::CaptureStderr();
    compiler.compile("float4 main() : SV_TARGET { return 0; }", L"PSMain", L"lib_6_3", RenderShaderFormat::DXIL, &blob);
    compiler.link(L"VSMain", L"vs_6_3", nullptr, nullptr, 0, &blob);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CreateBlobFromPinned failed with error code 0x80004002.\n"
              "DxcCreateInstance(DxcLinker) failed with error code 0x80004002.\n");
    EXPECT_EQ(blob, nullptr);
}

} // namespace
