#pragma once

// The renderer application's set-up rules that depend on nothing but their inputs: the device
// workarounds, thread counts, replacement pool size, swap-chain texture count and the
// libraries loaded before anything else.

#include "tolvo/user_configuration.h"

#include "drenn/render_descs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tolvo {

// a.b.c.d packed high to low into four 16-bit numbers.
constexpr uint64_t packDriverVersion(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return (a << 48) | (b << 32) | (c << 16) | d;
}

struct DeviceWorkarounds {
    // The device cannot be used on D3D12: the application moves to Vulkan.
    bool fallBackToVulkan = false;
    bool hardwareResolve = false;
};

// Applies while chosenAPI is D3D12 only; the hardware-resolve flag starts as the configuration's
// hardwareResolve not Disabled.
DeviceWorkarounds deviceWorkarounds(const UserConfiguration &config, UserConfiguration::GraphicsAPI chosenAPI,
                                    const drenn::RenderDeviceDescription &description,
                                    const drenn::RenderDeviceCapabilities &capabilities);

struct RendererThreadCounts {
    // Raster shader compile threads.
    uint32_t compile = 1;
    // Uber-shader pipeline threads.
    uint32_t uber = 1;
    // Texture stream threads.
    uint32_t stream = 1;
};
RendererThreadCounts rendererThreadCounts(uint32_t hardwareThreads);

// Two thirds of the dedicated video memory, at least 512 MiB.
uint64_t replacementPoolLimit(uint64_t dedicatedVideoMemory);

// Three textures when displayBuffering is 1, else two.
uint32_t swapChainTextureCount(int32_t displayBuffering);

struct DynamicLibrary {
    std::string fileName;
    bool required = true;
};

// The libraries the renderer loads from the executable's folder; none on this platform, whose
// shaders are all compiled when the program is built.
std::vector<DynamicLibrary> shaderCompilerLibraries();

// Loads each library of the list from the folder; a required one that fails prints why and
// returns false. Loaded libraries stay loaded.
bool loadDynamicLibraries(const std::vector<DynamicLibrary> &libraries);

} // namespace Tolvo
