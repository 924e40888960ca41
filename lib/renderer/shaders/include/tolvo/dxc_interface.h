#pragma once

// The DirectX shader compiler's interfaces as the renderer calls them. No such compiler exists
// on this platform: DxcCreateInstance answers every class with E_NOINTERFACE, so the callers'
// failure paths are the ones that run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tolvo::Dxc {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002U);
inline bool succeeded(HRESULT result) { return result >= 0; }

// Prints as the platform's %lX would: the 32 bits, unsigned.
inline unsigned long printable(HRESULT result) { return static_cast<unsigned long>(static_cast<uint32_t>(result)); }

struct IUnknown {
    virtual ~IUnknown() = default;
    virtual uint32_t Release() = 0;
};

struct IDxcBlob : IUnknown {
    virtual const void *GetBufferPointer() = 0;
    virtual size_t GetBufferSize() = 0;
};

using IDxcBlobEncoding = IDxcBlob;

struct IDxcOperationResult : IUnknown {
    virtual HRESULT GetStatus(HRESULT *status) = 0;
    virtual HRESULT GetResult(IDxcBlob **result) = 0;
    virtual HRESULT GetErrorBuffer(IDxcBlobEncoding **errors) = 0;
};

struct IDxcCompiler : IUnknown {
    virtual HRESULT Compile(IDxcBlob *source, const wchar_t *sourceName, const wchar_t *entryPoint,
                            const wchar_t *targetProfile, const wchar_t **arguments, uint32_t argumentCount,
                            const void *defines, uint32_t defineCount, void *includeHandler,
                            IDxcOperationResult **result) = 0;
};

struct IDxcUtils : IUnknown {
    virtual HRESULT CreateBlobFromPinned(const void *data, uint32_t size, uint32_t codePage,
                                         IDxcBlobEncoding **blob) = 0;
};

struct IDxcLinker : IUnknown {
    virtual HRESULT RegisterLibrary(const wchar_t *libraryName, IDxcBlob *library) = 0;
    virtual HRESULT Link(const wchar_t *entryName, const wchar_t *targetProfile, const wchar_t *const *libraryNames,
                         uint32_t libraryCount, const wchar_t *const *arguments, uint32_t argumentCount,
                         IDxcOperationResult **result) = 0;
};

enum class Class { Compiler, Utils, Linker };

// Creates an object of the class into *object (an interface pointer of the matching type).
HRESULT DxcCreateInstance(Class cls, void **object);

} // namespace Tolvo::Dxc
