/*
 * Declares the D3D12 entry point of the renderer, which owns the DXGI factory and the facts
 * gathered from it at construction.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_interface.h"

struct IDXGIFactory4;

namespace drenn {

struct D3D12Interface final : RenderInterface {
    // Null after construction means that the interface is unusable.
    IDXGIFactory4* dxgiFactory = nullptr;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    bool tearingSupported = false;

    D3D12Interface();
    ~D3D12Interface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;
};

} // namespace drenn
