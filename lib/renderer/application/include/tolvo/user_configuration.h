#pragma once

// The renderer's persistent settings and their file "tolvo.json".

#include <cstdint>
#include <iosfwd>

#include <nlohmann/json_fwd.hpp>

namespace Tolvo {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12, Vulkan, Metal, Automatic };
    enum class Resolution : int32_t { Original, WindowIntegerScale, Manual };
    enum class Antialiasing : int32_t { None, MSAA2X, MSAA4X, MSAA8X };
    enum class Filtering : int32_t { Nearest, Linear, AntiAliasedPixelScaling };
    enum class AspectRatio : int32_t { Original, Expand, Manual };
    enum class Upscale2D : int32_t { Original, ScaledOnly, All };
    enum class RefreshRate : int32_t { Original, Display, Manual };
    enum class InternalColorFormat : int32_t { Standard, High, Automatic };
    enum class HardwareResolve : int32_t { Disabled, Enabled, Automatic };

    // 16/9 and 0.1 in single precision, widened.
    static constexpr double DefaultAspectTarget = double(16.0f / 9.0f);
    static constexpr double MinimumAspectTarget = double(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    // 0: two swap-chain images, 1: three.
    int32_t displayBuffering = 0;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    // The aspect choice the renderer's extended display-list commands ask for.
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    // Keeps the GPU busy with small work while the renderer is idle.
    bool idleWorkActive = true;
    // Developer hotkeys, window hooks and the inspector; load commands add their size-mismatch
    // messages to the workload.
    bool developerMode = false;

    UserConfiguration() = default;
    bool operator==(const UserConfiguration &) const = default;

    // Brings every field into its range; Metal becomes Automatic.
    void validate();
    uint32_t msaaSampleCount() const;
    static uint32_t sampleCountForAntialiasing(Antialiasing antialiasing);
    static bool isGraphicsAPISupported(GraphicsAPI graphicsAPI);
};

// The concrete API for a configured one: Automatic is Vulkan here, every other value comes back.
UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI graphicsAPI);

// Replaces config with the file's record; any JSON error prints "JSON parsing error: ..." and
// leaves the defaults with a false result. Does not validate.
bool readUserConfiguration(UserConfiguration &config, std::istream &stream);
bool writeUserConfiguration(const UserConfiguration &config, std::ostream &stream);

void to_json(nlohmann::json &json, const UserConfiguration &config);
void from_json(const nlohmann::json &json, UserConfiguration &config);

} // namespace Tolvo
