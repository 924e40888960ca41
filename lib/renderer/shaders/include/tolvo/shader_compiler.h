#pragma once

// Compiles HLSL text into shader libraries and links them into vertex and pixel shaders through
// the DirectX shader compiler, for the DXIL path of the raster shaders.

#include "tolvo/dxc_interface.h"

#include "drenn/render_enums.h"

#include <string>
#include <vector>

namespace Tolvo {

class ShaderCompiler {
public:
    // Never raises: a compiler that cannot be created is reported and left null.
    ShaderCompiler();
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler &) = delete;
    ShaderCompiler &operator=(const ShaderCompiler &) = delete;

    // Raises std::runtime_error when the compiler reports a failure; a failure to set the call up
    // is printed and leaves *blob untouched.
    void compile(const std::string &source, const std::wstring &entry, const std::wstring &target,
                 drenn::RenderShaderFormat shaderFormat, Dxc::IDxcBlob **blob);
    void link(const std::wstring &entry, const std::wstring &target, Dxc::IDxcBlob *const *libraries,
              const wchar_t *const *libraryNames, uint32_t count, Dxc::IDxcBlob **blob);

    // Raises std::runtime_error with the compiler's log when the operation failed.
    static void checkResult(Dxc::IDxcOperationResult *result);

    // The compiler arguments for a shader format and target profile; empty for a format that
    // compiles nothing.
    static std::vector<const wchar_t *> compileArguments(drenn::RenderShaderFormat shaderFormat,
                                                         const std::wstring &target);

    Dxc::IDxcUtils *utils() const { return dxcUtils; }

private:
    Dxc::IDxcCompiler *dxcCompiler = nullptr;
    Dxc::IDxcUtils *dxcUtils = nullptr;
};

} // namespace Tolvo
