/*
 * Opens DXGI, records whether tearing is supported and which adapters are usable, and creates
 * devices. Constructors here report failure through a null native pointer, so the two creating
 * functions test that pointer and return null instead of a half-made object.
 */
#include "d3d12/d3d12_interface.h"

#include "d3d12/d3d12_adapter_choice.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_text.h"
#include "drenn/render_interface_factory.h"

#include <dxgi1_6.h>

namespace drenn {

D3D12Interface::D3D12Interface() {
    HRESULT result = CreateDXGIFactory2(0, IID_PPV_ARGS(&dxgiFactory));
    if (FAILED(result)) {
        printD3D12Failure("CreateDXGIFactory2", result);
        dxgiFactory = nullptr;
        // Leaves the capabilities at their defaults and the name list empty.
        return;
    }
    IDXGIFactory5* factory5 = nullptr;
    // The tearing query belongs to a newer factory interface. Where that is absent,
    // tearingSupported keeps its false.
    if (SUCCEEDED(dxgiFactory->QueryInterface(IID_PPV_ARGS(&factory5)))) {
        BOOL allowTearing = FALSE;
        result = factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing, sizeof(allowTearing));
        tearingSupported = SUCCEEDED(result) && allowTearing != FALSE;
        factory5->Release();
    }
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    IDXGIAdapter1* adapter = nullptr;
    // Enumeration ends with DXGI_ERROR_NOT_FOUND; no other failure leaves an adapter to read.
    for (UINT i = 0; SUCCEEDED(dxgiFactory->EnumAdapters1(i, &adapter)); i++) {
        DXGI_ADAPTER_DESC1 desc = {};
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && d3d12AdapterUsable(desc.Flags)) {
            // Windows wchar_t is a 16-bit UTF-16 unit, so the text can be read as char16_t.
            const auto* text = reinterpret_cast<const char16_t*>(desc.Description);
            deviceNames.push_back(wideToUtf8(text, std::char_traits<char16_t>::length(text)));
        }
        // EnumAdapters1 hands over a reference each time, so skipped adapters are released too.
        adapter->Release();
    }
}

D3D12Interface::~D3D12Interface() { releaseD3D12(dxgiFactory); }

std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<D3D12Device>(this, preferredDeviceName);
    // Returning here destroys the device object that failed to open.
    if (device->nativeDevice == nullptr) return nullptr;
    return device;
}

const std::vector<std::string>& D3D12Interface::getDeviceNames() const { return deviceNames; }

const RenderInterfaceCapabilities& D3D12Interface::getCapabilities() const { return capabilities; }

std::unique_ptr<RenderInterface> CreateD3D12Interface() {
    auto renderInterface = std::make_unique<D3D12Interface>();
    if (renderInterface->dxgiFactory == nullptr) return nullptr;
    return renderInterface;
}

} // namespace drenn
