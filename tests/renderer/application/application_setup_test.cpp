/*
 * Checks the decisions made while an application is set up, without creating a device or a window.
 * Device descriptions are filled in by hand, so driver rules for several GPU vendors can be tested
 * on one machine. The sizing rules for threads, memory and swap chain textures are compared with
 * fixed results. The library loader is the one part that touches the system, through file names
 * that are expected not to exist.
 */
#include "tolvo/application_setup.h"

#include <gtest/gtest.h>

namespace {

using Tolvo::packDriverVersion;
using Tolvo::UserConfiguration;
using GraphicsAPI = UserConfiguration::GraphicsAPI;
using HardwareResolve = UserConfiguration::HardwareResolve;
using ColorFormat = UserConfiguration::InternalColorFormat;

// Neighbouring versions pin each driver limit from both sides: with hardware resolve on Automatic,
// NVIDIA build 6589 keeps it and 6590 loses it. Whether an explicit D3D12 choice is respected
// depends on the vendor: the old NVIDIA driver falls back only under Automatic, the old Intel
// driver in both cases.
TEST(DeviceWorkarounds, DriverThresholdsPerVendor) {
    // The configured API is what the user asked for and the chosen one is what it resolved to,
    // which is how a rule can tell Automatic from an explicit D3D12. The last three members have
    // defaults so that only the HDR rows need to spell them out.
    struct Case {
        const char *what;
        uint32_t vendor;
        uint64_t driver;
        GraphicsAPI configured;
        GraphicsAPI chosen;
        HardwareResolve resolve;
        bool fallBack;
        bool hardwareResolve;
        const char *name = "GPU";
        bool preferHDR = false;
        ColorFormat colorFormat = ColorFormat::Automatic;
    } cases[] = {
        {"NVIDIA last driver with hardware resolve", 0x10DE, packDriverVersion(32, 0, 15, 6589), GraphicsAPI::D3D12,
         GraphicsAPI::D3D12, HardwareResolve::Automatic, false, true},
        {"NVIDIA first driver without", 0x10DE, packDriverVersion(32, 0, 15, 6590), GraphicsAPI::D3D12,
         GraphicsAPI::D3D12, HardwareResolve::Automatic, false, false},
        {"NVIDIA forced on keeps it", 0x10DE, packDriverVersion(32, 0, 15, 6590), GraphicsAPI::D3D12,
         GraphicsAPI::D3D12, HardwareResolve::Enabled, false, true},
        {"NVIDIA old driver under Automatic", 0x10DE, packDriverVersion(30, 0, 14, 7514), GraphicsAPI::Automatic,
         GraphicsAPI::D3D12, HardwareResolve::Disabled, true, false},
        {"NVIDIA old driver chosen explicitly", 0x10DE, packDriverVersion(30, 0, 14, 7514), GraphicsAPI::D3D12,
         GraphicsAPI::D3D12, HardwareResolve::Disabled, false, false},
        {"NVIDIA newer driver under Automatic", 0x10DE, packDriverVersion(30, 0, 14, 7515), GraphicsAPI::Automatic,
         GraphicsAPI::D3D12, HardwareResolve::Disabled, false, false},
        {"Intel old driver moves even when chosen", 0x8086, packDriverVersion(31, 0, 101, 2115), GraphicsAPI::D3D12,
         GraphicsAPI::D3D12, HardwareResolve::Automatic, true, true},
        {"Intel fixed driver", 0x8086, packDriverVersion(31, 0, 101, 2116), GraphicsAPI::D3D12, GraphicsAPI::D3D12,
         HardwareResolve::Automatic, false, true},
        {"AMD old driver", 0x1002, packDriverVersion(24, 20, 11016, 4), GraphicsAPI::D3D12, GraphicsAPI::D3D12,
         HardwareResolve::Automatic, true, true},
        {"AMD RX 7000 preferring HDR under Automatic", 0x1002, packDriverVersion(24, 20, 11016, 5),
         GraphicsAPI::Automatic, GraphicsAPI::D3D12, HardwareResolve::Automatic, true, true,
         "AMD Radeon(TM) RX 7600", true},
        {"AMD RX 7000 with a fixed colour format", 0x1002, packDriverVersion(24, 20, 11016, 5),
         GraphicsAPI::Automatic, GraphicsAPI::D3D12, HardwareResolve::Automatic, false, true, "AMD Radeon RX 7900",
         true, ColorFormat::High},
        {"AMD RX 6000", 0x1002, packDriverVersion(24, 20, 11016, 5), GraphicsAPI::Automatic, GraphicsAPI::D3D12,
         HardwareResolve::Automatic, false, true, "AMD Radeon RX 6800", true},
        {"no workaround on Vulkan", 0x8086, packDriverVersion(1, 0, 0, 0), GraphicsAPI::Vulkan, GraphicsAPI::Vulkan,
         HardwareResolve::Automatic, false, true},
        {"lavapipe", 0x10005, packDriverVersion(0, 0, 0, 1), GraphicsAPI::Automatic, GraphicsAPI::D3D12,
         HardwareResolve::Disabled, false, false},
    };
    // Each row starts from a fresh configuration and description, so no setting leaks from one
    // case into the next.
    for (const Case &c : cases) {
        UserConfiguration config;
        config.graphicsAPI = c.configured;
        config.hardwareResolve = c.resolve;
        config.internalColorFormat = c.colorFormat;
        drenn::RenderDeviceDescription description;
        description.name = c.name;
        description.vendorId = c.vendor;
        description.driverVersion = c.driver;
        drenn::RenderDeviceCapabilities capabilities;
        capabilities.preferHDR = c.preferHDR;
        const Tolvo::DeviceWorkarounds result = Tolvo::deviceWorkarounds(config, c.chosen, description, capabilities);
        EXPECT_EQ(result.fallBackToVulkan, c.fallBack) << c.what;
        EXPECT_EQ(result.hardwareResolve, c.hardwareResolve) << c.what;
    }
}

TEST(ApplicationSetupRules, ThreadCountsPoolLimitAndSwapChainTextures) {
    // The expected counts fit half the hardware threads for compile, all but two for uber and a
    // quarter for stream, each at least 1: 16 gives 8, 14 and 4. The rows for 0 and 1 matter
    // because an unsigned subtraction of two would wrap there.
    struct Threads {
        uint32_t hardware, compile, uber, stream;
    } threads[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {4, 2, 2, 1}, {16, 8, 14, 4}};
    for (const Threads &t : threads) {
        const Tolvo::RendererThreadCounts counts = Tolvo::rendererThreadCounts(t.hardware);
        EXPECT_EQ(counts.compile, t.compile) << t.hardware;
        EXPECT_EQ(counts.uber, t.uber) << t.hardware;
        EXPECT_EQ(counts.stream, t.stream) << t.hardware;
    }

    // The 64-bit type is needed because 2048 and 3072 MiB do not fit in a signed 32-bit int.
    constexpr uint64_t MiB = 1 << 20;
    // The results fit two thirds of the given memory with a floor of 512 MiB. 600 would give 400
    // and is raised, 768 lands exactly on the floor, and 3072 gives 2048.
    EXPECT_EQ(Tolvo::replacementPoolLimit(0), 512 * MiB);
    EXPECT_EQ(Tolvo::replacementPoolLimit(600 * MiB), 512 * MiB);
    EXPECT_EQ(Tolvo::replacementPoolLimit(768 * MiB), 512 * MiB);
    EXPECT_EQ(Tolvo::replacementPoolLimit(3072 * MiB), 2048 * MiB);

    // Of these inputs only 1 gets a third texture; 2 gets the same count as 0.
    EXPECT_EQ(Tolvo::swapChainTextureCount(0), 2u);
    EXPECT_EQ(Tolvo::swapChainTextureCount(1), 3u);
    EXPECT_EQ(Tolvo::swapChainTextureCount(2), 2u);
}

TEST(DynamicLibraries, NoneAreNeededHereAndAMissingRequiredOneFails) {
    EXPECT_TRUE(Tolvo::shaderCompilerLibraries().empty());
    EXPECT_TRUE(Tolvo::loadDynamicLibraries(Tolvo::shaderCompilerLibraries()));
    // The flag marks a library as required, so a missing optional one does not fail the load.
    EXPECT_TRUE(Tolvo::loadDynamicLibraries({{"no-such-library.so", false}}));
    testing::internal::CaptureStderr();
    // The optional library comes first, so the loader has to carry on past it to reach the
    // required one. The captured text must then name only the library that caused the failure.
    EXPECT_FALSE(Tolvo::loadDynamicLibraries({{"no-such-library.so", false}, {"missing-compiler.so", true}}));
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("missing-compiler.so"), std::string::npos) << error;
    EXPECT_EQ(error.find("no-such-library.so"), std::string::npos) << error;
}

} // namespace
