#pragma once
// Internal to the Direct3D 12 back end: the platform headers and the error line.
// Windows builds take the D3D12 headers of the DirectX headers package ahead of MinGW-w64's;
// the Linux build of the back end's pure logic takes the same headers over their Linux adapter.
#ifdef _WIN32
#include <d3d12.h>
#include <dxguids.h>
#else
#include <wsl/winadapter.h>
#include <directx/d3d12.h>
#endif

#include "render_thread_scratch.h"

#include <cstdint>
#include <cstdio>

namespace drenn {

// "<call> failed with error code 0x%lX.\n" on standard error, the HRESULT as unsigned.
inline void printD3D12Failure(const char* call, HRESULT result) {
    std::fprintf(stderr, "%s failed with error code 0x%lX.\n", call,
                 static_cast<unsigned long>(static_cast<uint32_t>(result)));
}

// Runs a native creation call create(&object); on failure prints the call's name and its
// HRESULT and answers null, so that no failed creation goes unreported.
template <typename T, typename Create>
T* createD3D12Object(const char* call, Create&& create) {
    T* object = nullptr;
    const HRESULT result = create(&object);
    if (FAILED(result)) {
        printD3D12Failure(call, result);
        return nullptr;
    }
    return object;
}

template <typename T>
void releaseD3D12(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

inline uint64_t alignD3D12(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace drenn

#ifdef _WIN32
#include <string>

namespace drenn {

// Gives a native object the UTF-16 form of a UTF-8 name.
void setD3D12ObjectName(ID3D12Object* object, const std::string& name);

} // namespace drenn
#endif
