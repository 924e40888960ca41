/*
 * Holds the user's graphics settings between a JSON document and the renderer. Reading goes from
 * the stream to a parsed document, then through from_json(), which fills a default-constructed
 * configuration member by member; writing wraps the same members in a "configuration" object.
 * Enumerations travel as the names in the tables below. Neither direction checks ranges:
 * validate() is the separate step that brings the numbers and enumerators within bounds, and
 * resolveGraphicsAPI() then turns the automatic choice into a concrete back end.
 */
#include "tolvo/user_configuration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <istream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "platform/number_conversion.h"

namespace Tolvo {

// Stored names. A value outside a table is written as its first name; a name outside it (or a
// value that is not a string) reads as its first value.
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::GraphicsAPI, {
    {UserConfiguration::GraphicsAPI::D3D12, "D3D12"},
    {UserConfiguration::GraphicsAPI::Vulkan, "Vulkan"},
    {UserConfiguration::GraphicsAPI::Metal, "Metal"},
    {UserConfiguration::GraphicsAPI::Automatic, "Automatic"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Resolution, {
    {UserConfiguration::Resolution::Original, "Original"},
    {UserConfiguration::Resolution::WindowIntegerScale, "WindowIntegerScale"},
    {UserConfiguration::Resolution::Manual, "Manual"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Antialiasing, {
    {UserConfiguration::Antialiasing::None, "None"},
    {UserConfiguration::Antialiasing::MSAA2X, "MSAA2X"},
    {UserConfiguration::Antialiasing::MSAA4X, "MSAA4X"},
    {UserConfiguration::Antialiasing::MSAA8X, "MSAA8X"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Filtering, {
    {UserConfiguration::Filtering::Nearest, "Nearest"},
    {UserConfiguration::Filtering::Linear, "Linear"},
    {UserConfiguration::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::AspectRatio, {
    {UserConfiguration::AspectRatio::Original, "Original"},
    {UserConfiguration::AspectRatio::Expand, "Expand"},
    {UserConfiguration::AspectRatio::Manual, "Manual"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Upscale2D, {
    {UserConfiguration::Upscale2D::Original, "Original"},
    {UserConfiguration::Upscale2D::ScaledOnly, "ScaledOnly"},
    {UserConfiguration::Upscale2D::All, "All"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::RefreshRate, {
    {UserConfiguration::RefreshRate::Original, "Original"},
    {UserConfiguration::RefreshRate::Display, "Display"},
    {UserConfiguration::RefreshRate::Manual, "Manual"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::InternalColorFormat, {
    {UserConfiguration::InternalColorFormat::Standard, "Standard"},
    {UserConfiguration::InternalColorFormat::High, "High"},
    {UserConfiguration::InternalColorFormat::Automatic, "Automatic"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::HardwareResolve, {
    {UserConfiguration::HardwareResolve::Disabled, "Disabled"},
    {UserConfiguration::HardwareResolve::Enabled, "Enabled"},
    {UserConfiguration::HardwareResolve::Automatic, "Automatic"},
})

namespace {

// Bounds the enumerator's underlying number to 0..maximum, so a value cast from a stray integer
// lands on a real enumerator: with a maximum of 3, 9 becomes 3 and -1 becomes 0. The maximum has
// to follow the enumeration when a value is added to it.
template <typename Enum>
void clampEnum(Enum &value, int32_t maximum) {
    value = Enum(std::clamp(int32_t(value), 0, maximum));
}

// A NaN, which no comparison bounds (the inspector's number fields take "nan"), becomes the
// field's default.
void clampNumber(double &value, double minimum, double maximum, double fallback) {
    // NaN is tested first because std::clamp would hand it back unchanged. Infinities are bounded
    // normally: with limits 0 and 32, positive infinity becomes 32.
    value = std::isnan(value) ? fallback : std::clamp(value, minimum, maximum);
}

// Copies one member into its field. An absent key leaves the field untouched, which is how
// settings missing from an older or hand-edited document keep the defaults that from_json() starts
// with.
template <typename T>
void readMember(const nlohmann::json::object_t &members, const char *key, T &field) {
    const auto it = members.find(key);
    if (it == members.end()) {
        return;
    }
    // The conversion goes through double so that 2.9 reads as 2 and an oversized number does not
    // wrap. Other field types use the library's own conversion, where enumerations pass through
    // the name tables. A value of an unsuitable type, such as a string for a number, throws and
    // ends the whole read.
    if constexpr (std::is_same_v<T, int32_t>) {
        // Any JSON number; the fraction is dropped and values beyond 32 bits saturate.
        field = platform::truncate_to_integer<int32_t>(it->second.get<double>());
    } else {
        field = it->second.get<T>();
    }
}

} // namespace

void UserConfiguration::validate() {
    // Noted before the clamp changes the value, and acted on as the last step, where Metal is
    // replaced by Automatic. This matches isGraphicsAPISupported(), which rejects only Metal.
    const bool wasMetal = graphicsAPI == GraphicsAPI::Metal;
    clampEnum(graphicsAPI, 3);
    clampEnum(resolution, 2);
    // Reduced to a 0 or 1 switch: 3 becomes 1, while 0 and negative numbers become 0.
    displayBuffering = displayBuffering > 0 ? 1 : 0;
    clampEnum(antialiasing, 3);
    clampEnum(aspectRatio, 2);
    clampEnum(extAspectRatio, 2);
    clampEnum(upscale2D, 2);
    // A fresh object supplies the fallbacks for NaN, so the default values are not repeated here.
    const UserConfiguration defaults;
    clampNumber(resolutionMultiplier, 0.0, 32.0, defaults.resolutionMultiplier);
    // The lower bound of 1 keeps this usable as a divisor; 0 becomes 1 and 64 becomes 32.
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    clampEnum(filtering, 2);
    clampNumber(aspectTarget, MinimumAspectTarget, 100.0, defaults.aspectTarget);
    clampNumber(extAspectTarget, MinimumAspectTarget, 100.0, defaults.extAspectTarget);
    clampEnum(refreshRate, 2);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    clampEnum(internalColorFormat, 2);
    clampEnum(hardwareResolve, 2);
    if (wasMetal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

uint32_t UserConfiguration::msaaSampleCount() const {
    return sampleCountForAntialiasing(antialiasing);
}

// Gives samples per pixel. A value outside the enumeration counts as 1, the same as None, so the
// result is never 0.
uint32_t UserConfiguration::sampleCountForAntialiasing(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X: return 2;
    case Antialiasing::MSAA4X: return 4;
    case Antialiasing::MSAA8X: return 8;
    case Antialiasing::None:
    default: return 1;
    }
}

bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI graphicsAPI) {
    return graphicsAPI != GraphicsAPI::Metal;
}

// Only Automatic is replaced; other values come back as they are, Metal included. After
// validate(), a stored Metal has already become Automatic and therefore ends as Vulkan here.
UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI graphicsAPI) {
    // Vulkan is the back end that runs on this platform.
    return graphicsAPI == UserConfiguration::GraphicsAPI::Automatic ? UserConfiguration::GraphicsAPI::Vulkan
                                                                    : graphicsAPI;
}

// The keys must stay identical to those in from_json(), since a key that differs is silently
// skipped on reading and its setting falls back to the default.
void to_json(nlohmann::json &json, const UserConfiguration &config) {
    json = nlohmann::json{
        {"graphicsAPI", config.graphicsAPI},
        {"resolution", config.resolution},
        {"displayBuffering", config.displayBuffering},
        {"antialiasing", config.antialiasing},
        {"resolutionMultiplier", config.resolutionMultiplier},
        {"downsampleMultiplier", config.downsampleMultiplier},
        {"filtering", config.filtering},
        {"aspectRatio", config.aspectRatio},
        {"aspectTarget", config.aspectTarget},
        {"extAspectRatio", config.extAspectRatio},
        {"extAspectTarget", config.extAspectTarget},
        {"upscale2D", config.upscale2D},
        {"threePointFiltering", config.threePointFiltering},
        {"refreshRate", config.refreshRate},
        {"refreshRateTarget", config.refreshRateTarget},
        {"internalColorFormat", config.internalColorFormat},
        {"hardwareResolve", config.hardwareResolve},
        {"idleWorkActive", config.idleWorkActive},
        {"developerMode", config.developerMode},
    };
}

void from_json(const nlohmann::json &json, UserConfiguration &config) {
    // Throws the library's type error when the value is not an object.
    const auto &members = json.get_ref<const nlohmann::json::object_t &>();
    // Members are collected in a local object and assigned at the end, so an exception halfway
    // leaves the caller's configuration unchanged. It also means that absent members take their
    // defaults, not the values config held before.
    UserConfiguration read;
    readMember(members, "graphicsAPI", read.graphicsAPI);
    readMember(members, "resolution", read.resolution);
    readMember(members, "displayBuffering", read.displayBuffering);
    readMember(members, "antialiasing", read.antialiasing);
    readMember(members, "resolutionMultiplier", read.resolutionMultiplier);
    readMember(members, "downsampleMultiplier", read.downsampleMultiplier);
    readMember(members, "filtering", read.filtering);
    readMember(members, "aspectRatio", read.aspectRatio);
    readMember(members, "aspectTarget", read.aspectTarget);
    readMember(members, "extAspectRatio", read.extAspectRatio);
    readMember(members, "extAspectTarget", read.extAspectTarget);
    readMember(members, "upscale2D", read.upscale2D);
    readMember(members, "threePointFiltering", read.threePointFiltering);
    readMember(members, "refreshRate", read.refreshRate);
    readMember(members, "refreshRateTarget", read.refreshRateTarget);
    readMember(members, "internalColorFormat", read.internalColorFormat);
    readMember(members, "hardwareResolve", read.hardwareResolve);
    readMember(members, "idleWorkActive", read.idleWorkActive);
    readMember(members, "developerMode", read.developerMode);
    config = read;
}

// Replaces config on both outcomes. A document without a "configuration" member is valid and gives
// the defaults with a true result; malformed JSON or a wrongly typed value also gives the
// defaults, but with a message on stderr and false.
bool readUserConfiguration(UserConfiguration &config, std::istream &stream) {
    UserConfiguration read;
    try {
        nlohmann::json document;
        // Reads one value; what follows it is not examined.
        stream >> document;
        const auto &members = document.get_ref<const nlohmann::json::object_t &>();
        const auto it = members.find("configuration");
        if (it != members.end()) {
            // Its exceptions reach the handler below, so one wrongly typed member discards the
            // other members read from the document too.
            from_json(it->second, read);
        }
    } catch (const nlohmann::json::exception &e) {
        std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        config = UserConfiguration();
        return false;
    }
    config = read;
    // Looks at the bad state only, so having reached the end of the stream while parsing does not
    // count as a failure.
    return !stream.bad();
}

bool writeUserConfiguration(const UserConfiguration &config, std::ostream &stream) {
    const nlohmann::json document = {{"configuration", config}};
    // The library takes the field width as the indentation, here four spaces per level.
    stream << std::setw(4) << document << '\n';
    // Flushed before the check so that an error in writing out buffered text shows in the stream's
    // state.
    stream.flush();
    return !stream.bad();
}

} // namespace Tolvo
