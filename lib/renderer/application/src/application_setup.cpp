/*
 * Settles start-up choices from the configuration and the hardware: device workarounds, thread
 * counts, memory and buffer limits, and libraries to load. The functions that choose values work
 * from their arguments alone and keep no state. loadDynamicLibraries differs, as it adds to a
 * process-wide list of modules.
 */
#include "tolvo/application_setup.h"

#include "platform/folders.h"
#include "platform/module.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace Tolvo {

namespace {

constexpr uint32_t VendorAMD = 0x1002;
constexpr uint32_t VendorIntel = 0x8086;
constexpr uint32_t VendorNVIDIA = 0x10DE;

} // namespace

DeviceWorkarounds deviceWorkarounds(const UserConfiguration &config, UserConfiguration::GraphicsAPI chosenAPI,
                                    const drenn::RenderDeviceDescription &description,
                                    const drenn::RenderDeviceCapabilities &capabilities) {
    using GraphicsAPI = UserConfiguration::GraphicsAPI;
    DeviceWorkarounds result;
    result.hardwareResolve = config.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    if (chosenAPI != GraphicsAPI::D3D12) {
        return result;
    }
    const bool automaticAPI = config.graphicsAPI == GraphicsAPI::Automatic;
    const uint64_t driver = description.driverVersion;
    switch (description.vendorId) {
    case VendorAMD: {
        // An old driver forces the fallback even when the user chose D3D12 by name. The RDNA3 case
        // applies only while both the API and the colour format are left automatic.
        const bool oldDriver = driver < packDriverVersion(24, 20, 11016, 5);
        const bool rdna3 = description.name.find("AMD Radeon RX 7") != std::string::npos ||
                           description.name.find("AMD Radeon(TM) RX 7") != std::string::npos;
        result.fallBackToVulkan =
            oldDriver || (automaticAPI && config.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic &&
                          capabilities.preferHDR && rdna3);
        break;
    }
    case VendorIntel:
        result.fallBackToVulkan = driver < packDriverVersion(31, 0, 101, 2116);
        break;
    case VendorNVIDIA:
        if (config.hardwareResolve == UserConfiguration::HardwareResolve::Automatic) {
            // Automatic keeps hardware resolve on only for drivers before 32.0.15.6590; any other
            // setting keeps the value computed at the top.
            result.hardwareResolve = driver < packDriverVersion(32, 0, 15, 6590);
        }
        // The named version itself still falls back here, and an explicit choice of D3D12 prevents
        // the fallback.
        result.fallBackToVulkan = automaticAPI && driver <= packDriverVersion(30, 0, 14, 7514);
        break;
    default:
        break;
    }
    return result;
}

// A count of 0 is treated as 1. With 8 threads the result is 4, 6 and 2. Below 4 the uber count is
// fixed at 1, because n - 2 would be 0 for 2 threads and wrap around for 1.
RendererThreadCounts rendererThreadCounts(uint32_t hardwareThreads) {
    const uint32_t n = std::max(hardwareThreads, 1u);
    return {
        .compile = std::max(1u, n / 2),
        .uber = n < 4 ? 1 : n - 2,
        .stream = std::max(1u, n / 4),
    };
}

uint64_t replacementPoolLimit(uint64_t dedicatedVideoMemory) {
    constexpr uint64_t Minimum = 0x20000000;
    // Dividing first keeps the product from overflowing. The 512 MiB minimum takes over below 768
    // MiB of video memory.
    return std::max(dedicatedVideoMemory / 3 * 2, Minimum);
}

uint32_t swapChainTextureCount(int32_t displayBuffering) { return displayBuffering == 1 ? 3 : 2; }

std::vector<DynamicLibrary> shaderCompilerLibraries() { return {}; }

bool loadDynamicLibraries(const std::vector<DynamicLibrary> &libraries) {
    if (libraries.empty()) {
        return true;
    }
    const std::filesystem::path folder = platform::executable_folder();
    if (folder.empty()) {
        std::fprintf(stderr, "The executable's folder could not be found.\n");
        return false;
    }
    // Never unloaded, not even at exit.
    static std::mutex loadedMutex;
    // The vector is never deleted, so no static destructor runs over the modules. Libraries loaded
    // before a required one fails stay in it too.
    static auto *loaded = new std::vector<platform::Module>;
    for (const DynamicLibrary &library : libraries) {
        const std::filesystem::path path = folder / library.fileName;
        platform::Module module = platform::Module::load(path);
        if (!module.loaded()) {
            if (library.required) {
                std::fprintf(stderr, "Loading the library %s failed: %s\n", path.c_str(), module.error().c_str());
                return false;
            }
            continue;
        }
        std::lock_guard lock(loadedMutex);
        loaded->push_back(std::move(module));
    }
    return true;
}

} // namespace Tolvo
