/*
 * Wraps the DirectX shader compiler: compile() turns source text into a binary blob and link()
 * joins compiled libraries into one. Failures come out in two ways. If an object cannot be created
 * or a library registered, the error is printed and the call returns with *blob untouched, so
 * callers should set it to null beforehand and test it; a failed compilation or link throws
 * std::runtime_error from checkResult(). The DxcCreateInstance() defined here supplies no objects,
 * so both calls take the printing path.
 */
#include "tolvo/shader_compiler.h"

#include <cstdio>
#include <stdexcept>

namespace Tolvo {

namespace Dxc {

// No DirectX shader compiler exists on this platform.
HRESULT DxcCreateInstance(Class, void **object) {
    *object = nullptr;
    return E_NOINTERFACE;
}

} // namespace Dxc

namespace {

// Clearing the pointer makes a second release harmless, and the null test lets error paths call
// this without tracking what was created.
template <typename T>
void release(T *&object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

} // namespace

ShaderCompiler::ShaderCompiler() {
    Dxc::HRESULT result = Dxc::DxcCreateInstance(Dxc::Class::Compiler, reinterpret_cast<void **>(&dxcCompiler));
    // Without the compiler the utilities are of no use, as compile() needs both.
    if (!Dxc::succeeded(result)) {
        std::fprintf(stderr, "DxcCreateInstance(DxcCompiler) failed with error code 0x%lX.\n", Dxc::printable(result));
        return;
    }
    result = Dxc::DxcCreateInstance(Dxc::Class::Utils, reinterpret_cast<void **>(&dxcUtils));
    if (!Dxc::succeeded(result))
        std::fprintf(stderr, "DxcCreateInstance(DxcUtils) failed with error code 0x%lX.\n", Dxc::printable(result));
}

ShaderCompiler::~ShaderCompiler() {
    release(dxcCompiler);
    release(dxcUtils);
}

std::vector<const wchar_t *> ShaderCompiler::compileArguments(drenn::RenderShaderFormat shaderFormat,
                                                              const std::wstring &target) {
    switch (shaderFormat) {
    case drenn::RenderShaderFormat::DXIL:
        return {L"-Qstrip_debug", L"-Qstrip_reflect"};
    case drenn::RenderShaderFormat::SPIRV: {
        std::vector<const wchar_t *> arguments = {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"};
        // A target such as vs_6_0 gets the Y flip, because Vulkan's clip space points Y the other
        // way from Direct3D's; lib_6_3 gets the ray tracing options; ps_6_0 keeps the three common
        // arguments.
        if (target.size() >= 2 && target.find(L"vs") != std::wstring::npos) {
            arguments.push_back(L"-fvk-invert-y");
        } else if (target.size() >= 3 && target.find(L"lib") != std::wstring::npos) {
            arguments.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            arguments.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
        return arguments;
    }
    default:
        // An empty list tells compile() that the format is not supported, and it returns without a
        // message.
        return {};
    }
}

void ShaderCompiler::compile(const std::string &source, const std::wstring &entry, const std::wstring &target,
                             drenn::RenderShaderFormat shaderFormat, Dxc::IDxcBlob **blob) {
    if (dxcUtils == nullptr || dxcCompiler == nullptr) {
        std::fprintf(stderr, "CreateBlobFromPinned failed with error code 0x%lX.\n",
                     Dxc::printable(Dxc::E_NOINTERFACE));
        return;
    }
    Dxc::IDxcBlobEncoding *sourceBlob = nullptr;
    // The blob refers to the string's memory without copying it, so source has to stay alive until
    // Compile() is done.
    const Dxc::HRESULT created = dxcUtils->CreateBlobFromPinned(source.data(), uint32_t(source.size()), 0, &sourceBlob);
    if (!Dxc::succeeded(created)) {
        std::fprintf(stderr, "CreateBlobFromPinned failed with error code 0x%lX.\n", Dxc::printable(created));
        return;
    }
    std::vector<const wchar_t *> arguments = compileArguments(shaderFormat, target);
    if (arguments.empty()) {
        release(sourceBlob);
        return;
    }
    Dxc::IDxcOperationResult *result = nullptr;
    // The outcome is judged by result alone: it starts as null, and checkResult() treats a null
    // result as a failure.
    dxcCompiler->Compile(sourceBlob, L"", entry.c_str(), target.c_str(), arguments.data(), uint32_t(arguments.size()),
                         nullptr, 0, nullptr, &result);
    try {
        checkResult(result);
    } catch (...) {
        release(result);
        release(sourceBlob);
        throw;
    }
    result->GetResult(blob);
    release(result);
    release(sourceBlob);
}

void ShaderCompiler::link(const std::wstring &entry, const std::wstring &target, Dxc::IDxcBlob *const *libraries,
                          const wchar_t *const *libraryNames, uint32_t count, Dxc::IDxcBlob **blob) {
    Dxc::IDxcLinker *linker = nullptr;
    const Dxc::HRESULT created = Dxc::DxcCreateInstance(Dxc::Class::Linker, reinterpret_cast<void **>(&linker));
    if (!Dxc::succeeded(created)) {
        std::fprintf(stderr, "DxcCreateInstance(DxcLinker) failed with error code 0x%lX.\n", Dxc::printable(created));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Link() finds libraries by these names, so each one is registered under the name passed
        // below.
        const Dxc::HRESULT registered = linker->RegisterLibrary(libraryNames[i], libraries[i]);
        if (!Dxc::succeeded(registered)) {
            std::fprintf(stderr, "RegisterLibrary failed with error code 0x%lX.\n", Dxc::printable(registered));
            release(linker);
            return;
        }
    }
    Dxc::IDxcOperationResult *result = nullptr;
    linker->Link(entry.c_str(), target.c_str(), libraryNames, count, nullptr, 0, &result);
    try {
        checkResult(result);
    } catch (...) {
        release(result);
        release(linker);
        throw;
    }
    result->GetResult(blob);
    release(result);
    release(linker);
}

void ShaderCompiler::checkResult(Dxc::IDxcOperationResult *result) {
    // A call that produced no operation result at all has failed too.
    if (result == nullptr) throw std::runtime_error("Failed to get shader compiler error");
    Dxc::HRESULT status = Dxc::S_OK;
    result->GetStatus(&status);
    if (Dxc::succeeded(status)) return;
    Dxc::IDxcBlobEncoding *errors = nullptr;
    if (!Dxc::succeeded(result->GetErrorBuffer(&errors)) || errors == nullptr)
        throw std::runtime_error("Failed to get shader compiler error");
    // Copied before the buffer is released. Going through c_str() below cuts the text at its first
    // null, so a counted terminator does not end up in the message.
    std::string log(static_cast<const char *>(errors->GetBufferPointer()), errors->GetBufferSize());
    errors->Release();
    throw std::runtime_error("Shader compilation error: " + std::string(log.c_str()));
}

} // namespace Tolvo
