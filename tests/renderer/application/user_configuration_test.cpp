/*
 * Checks how the user's settings are written as JSON, read back and brought within their limits,
 * and pins the defaults of the related settings records. Reading starts from a default record, so
 * members absent from the text get their defaults and a failed read leaves nothing of the old
 * values. Reading does not apply limits: validate is a separate step that has to follow it before
 * the numbers are used. The tests therefore compare whole records, sometimes straight after
 * reading and sometimes after validating.
 */
#include "tolvo/configuration.h"

#include "test_support/file_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

using namespace Tolvo;
using Config = UserConfiguration;

// A failed write is reported against the calling test, which then goes on with whatever text was
// produced.
std::string written(const Config &config) {
    std::ostringstream stream;
    EXPECT_TRUE(writeUserConfiguration(config, stream));
    return stream.str();
}

TEST(UserConfiguration, DefaultsFileMatchesTheGoldenTextAndReadsBack) {
    const std::string text = written(Config());
    // The comparison is byte for byte, so a changed default, field order or number format means
    // updating the stored file too.
    EXPECT_EQ(text, test_support::read_file_text(TOLVO_DEFAULTS_JSON));
    Config read;
    // The record starts with two values that differ from the defaults. Without them a read that
    // did nothing at all would pass.
    read.developerMode = true;
    read.graphicsAPI = Config::GraphicsAPI::D3D12;
    std::istringstream stream(text);
    EXPECT_TRUE(readUserConfiguration(read, stream));
    EXPECT_EQ(read, Config());
}

// A field added to the record belongs here with a value other than its default: left at the
// default, it would compare equal even if it were never written. Validation is not called, so the
// result shows what the text alone carries.
TEST(UserConfiguration, EveryFieldSurvivesAWriteAndRead) {
    Config config;
    config.graphicsAPI = Config::GraphicsAPI::Vulkan;
    config.resolution = Config::Resolution::Manual;
    config.displayBuffering = 1;
    config.antialiasing = Config::Antialiasing::MSAA8X;
    // 3.3 has no exact binary form, so the text must hold enough digits for the value read back to
    // compare equal.
    config.resolutionMultiplier = 3.3;
    config.downsampleMultiplier = 4;
    config.filtering = Config::Filtering::Linear;
    config.aspectRatio = Config::AspectRatio::Manual;
    config.aspectTarget = 2.39;
    config.extAspectRatio = Config::AspectRatio::Expand;
    config.extAspectTarget = 0.5;
    config.upscale2D = Config::Upscale2D::All;
    config.threePointFiltering = false;
    config.refreshRate = Config::RefreshRate::Manual;
    config.refreshRateTarget = 144;
    config.internalColorFormat = Config::InternalColorFormat::High;
    config.hardwareResolve = Config::HardwareResolve::Disabled;
    config.idleWorkActive = false;
    config.developerMode = true;
    std::istringstream stream(written(config));
    Config read;
    EXPECT_TRUE(readUserConfiguration(read, stream));
    EXPECT_EQ(read, config);
}

// Writing replaces an unknown value by the first name of its table, whichever side it lies on.
// Validation behaves differently: it moves the value to the nearer end, so there an antialiasing
// of 9 becomes MSAA8X and not None.
TEST(UserConfiguration, OutOfTableValuesAreWrittenAsTheFirstName) {
    Config config;
    config.filtering = Config::Filtering(9);
    config.antialiasing = Config::Antialiasing(-1);
    const std::string text = written(config);
    EXPECT_NE(text.find("\"filtering\": \"Nearest\""), std::string::npos);
    EXPECT_NE(text.find("\"antialiasing\": \"None\""), std::string::npos);
}

// Reading, then validating, a file's text; the fields a case checks, the rest at their defaults.
TEST(UserConfiguration, ReadingAndValidatingFilesAsUsersLeaveThem) {
    struct Case {
        const char *name;
        std::string text;
        // The value the read returns. It is false in the same cases that print an error.
        bool result;
        bool error;  // the "JSON parsing error: " line is printed
        // When false, the expected record holds the values just as they were read, limits not yet
        // applied.
        bool validate;
        Config expected;
    };
    const auto with = [](auto change) {
        Config c;
        change(c);
        return c;
    };
    // Wrong types are treated in two ways. An enumeration with an unknown name, or given as a
    // number, falls back quietly: "OpenGL" reads as D3D12. A boolean given as 1 or a double given
    // as text fails the whole read, and even the developerMode member before it is dropped.
    // Numbers for integer fields lose their fraction towards zero, so 59.9 gives 59 and -2.5 gives
    // -2. A rate of 1e300 must be bounded before it becomes a 32-bit integer, since converting it
    // directly is undefined in C++.
    const Case cases[] = {
        {"empty object", "{}", true, false, false, Config()},
        {"no configuration member", R"({"other": 1})", true, false, false, Config()},
        {"unknown graphics API", R"({"configuration": {"graphicsAPI": "OpenGL"}})", true, false, false,
         with([](Config &c) { c.graphicsAPI = Config::GraphicsAPI::D3D12; })},
        {"enumeration given as a number", R"({"configuration": {"resolution": 2}})", true, false, false,
         with([](Config &c) { c.resolution = Config::Resolution::Original; })},
        {"Metal then validate", R"({"configuration": {"graphicsAPI": "Metal"}})", true, false, true, Config()},
        {"boolean as a number", R"({"configuration": {"developerMode": true, "threePointFiltering": 1}})", false, true,
         false, Config()},
        {"integer with a fraction", R"({"configuration": {"refreshRateTarget": 59.9}})", true, false, false,
         with([](Config &c) { c.refreshRateTarget = 59; })},
        {"negative fraction", R"({"configuration": {"displayBuffering": -2.5}})", true, false, false,
         with([](Config &c) { c.displayBuffering = -2; })},
        {"rate below the limit", R"({"configuration": {"refreshRateTarget": 5}})", true, false, true,
         with([](Config &c) { c.refreshRateTarget = 10; })},
        {"rate above the limit", R"({"configuration": {"refreshRateTarget": 5000}})", true, false, true,
         with([](Config &c) { c.refreshRateTarget = 1000; })},
        {"rate beyond 32 bits", R"({"configuration": {"refreshRateTarget": 1e300}})", true, false, true,
         with([](Config &c) { c.refreshRateTarget = 1000; })},
        {"buffering 7", R"({"configuration": {"displayBuffering": 7}})", true, false, true,
         with([](Config &c) { c.displayBuffering = 1; })},
        {"buffering -3", R"({"configuration": {"displayBuffering": -3}})", true, false, true, Config()},
        {"aspect and downsample limits", R"({"configuration": {"aspectTarget": 0.05, "downsampleMultiplier": 0}})",
         true, false, true, with([](Config &c) { c.aspectTarget = 0.10000000149011612; })},
        {"every limit at once",
         R"({"configuration": {"resolution": "Manual", "resolutionMultiplier": 99, "extAspectTarget": 1000,
             "downsampleMultiplier": 64}})",
         true, false, true, with([](Config &c) {
             c.resolution = Config::Resolution::Manual;
             // Each limit is applied on its own: 99 comes down to 32, 1000 to 100 and 64 to 32,
             // while the valid resolution mode is left alone.
             c.resolutionMultiplier = 32.0;
             c.extAspectTarget = 100.0;
             c.downsampleMultiplier = 32;
         })},
        {"double given as a string", R"({"configuration": {"aspectTarget": "wide"}})", false, true, false, Config()},
        {"configuration not an object", R"({"configuration": [1, 2]})", false, true, false, Config()},
        {"empty file", "", false, true, false, Config()},
        {"array", "[1, 2, 3]", false, true, false, Config()},
        {"cut off", R"({"configuration": {"graphicsAPI": "Vulk)", false, true, false, Config()},
        {"text after the document", R"({"configuration": {"developerMode": true}} trailing {[ garbage)", true, false,
         false, with([](Config &c) { c.developerMode = true; })},
    };
    for (const Case &c : cases) {
        Config config;
        config.idleWorkActive = false;  // whatever the record held before is replaced
        // The failing cases expect plain defaults, so a 77 that survives shows that the record was
        // not reset before parsing failed.
        config.refreshRateTarget = 77;
        std::istringstream stream(c.text);
        // The capture covers the read alone. It has to be collected before the next case, as
        // googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        const bool result = readUserConfiguration(config, stream);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.name;
        // Searching backwards from position 0 can only find the text at the very start, so this is
        // a prefix test. It also fails when a case that expects no error prints one.
        EXPECT_EQ(errors.rfind("JSON parsing error: ", 0) == 0, c.error) << c.name << ": " << errors;
        if (c.error) {
            // Anything longer than the bare prefix and newline means that the parser's own message
            // is included.
            EXPECT_GT(errors.size(), std::string("JSON parsing error: \n").size()) << c.name;
            EXPECT_EQ(errors.back(), '\n') << c.name;
        }
        if (c.validate) {
            config.validate();
        }
        EXPECT_EQ(config, c.expected) << c.name;
    }
}

// Values below a table go to its first entry and values above it to its last: -4 becomes D3D12 and
// 9 becomes MSAA8X. The multiplier has a lower limit of 0, so -1 ends there and not at its
// default.
TEST(UserConfiguration, ValidateClampsEnumerationsIntoTheirTables) {
    Config config;
    config.graphicsAPI = Config::GraphicsAPI(-4);
    config.antialiasing = Config::Antialiasing(9);
    config.hardwareResolve = Config::HardwareResolve(3);
    config.resolutionMultiplier = -1.0;
    config.validate();
    EXPECT_EQ(config.graphicsAPI, Config::GraphicsAPI::D3D12);
    EXPECT_EQ(config.antialiasing, Config::Antialiasing::MSAA8X);
    EXPECT_EQ(config.hardwareResolve, Config::HardwareResolve::Automatic);
    EXPECT_EQ(config.resolutionMultiplier, 0.0);
}

// The inspector's number fields take "nan" (and the infinities), which the renderer then sized
// its targets by: a NaN becomes the field's default, an infinity its limit.
TEST(UserConfiguration, ValidateBoundsNaNAndInfiniteNumbers) {
    // Ordering comparisons with a NaN are false, so limits applied with less-than and greater-than
    // alone would let it through. Infinities do compare and end at the limits like other large
    // numbers.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Config config;
    config.resolutionMultiplier = nan;
    config.aspectTarget = nan;
    config.extAspectTarget = nan;
    config.validate();
    EXPECT_EQ(config, Config());
    config.resolutionMultiplier = inf;
    config.aspectTarget = -inf;
    config.extAspectTarget = inf;
    config.validate();
    EXPECT_EQ(config.resolutionMultiplier, 32.0);
    // Compare with the constant and not with 0.1: the 0.05 case above ends at 0.10000000149011612,
    // which is the float 0.1 widened to a double.
    EXPECT_EQ(config.aspectTarget, Config::MinimumAspectTarget);
    EXPECT_EQ(config.extAspectTarget, 100.0);
}

TEST(UserConfiguration, SampleCountsAndGraphicsAPIs) {
    // Values 0 to 3 give two to that power, so 3 gives 8 samples. A value outside the table, such
    // as 7, gives a single sample.
    const std::pair<int32_t, uint32_t> samples[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {7, 1}};
    for (auto [antialiasing, count] : samples) {
        Config config;
        config.antialiasing = Config::Antialiasing(antialiasing);
        EXPECT_EQ(config.msaaSampleCount(), count) << antialiasing;
        EXPECT_EQ(Config::sampleCountForAntialiasing(config.antialiasing), count) << antialiasing;
    }
    using API = Config::GraphicsAPI;
    EXPECT_EQ(resolveGraphicsAPI(API::Automatic), API::Vulkan);
    // An explicit choice is passed through, even Metal, which is reported as unsupported just
    // below. Resolving is no support check; validation is what replaces Metal.
    for (API api : {API::D3D12, API::Vulkan, API::Metal}) {
        EXPECT_EQ(resolveGraphicsAPI(api), api);
    }
    EXPECT_FALSE(Config::isGraphicsAPISupported(API::Metal));
    EXPECT_TRUE(Config::isGraphicsAPISupported(API::Automatic));
}

TEST(UserConfiguration, SettingsRecordsStartAtTheirDefaults) {
    const EmulatorConfiguration emulator;
    // Values are matched to fields by position alone, so a field added to one list needs its value
    // at the same place in the other.
    EXPECT_EQ((std::vector<bool>{emulator.dither.postBlendNoise, emulator.dither.postBlendNoiseNegative,
                                 emulator.framebuffer.renderToRAM, emulator.framebuffer.copyWithGPU,
                                 emulator.framebuffer.saveRAMImages}),
              (std::vector<bool>{true, false, true, true, false}));
    const EnhancementConfiguration enhancement;
    EXPECT_TRUE(enhancement.reinterpretationFixULS);
    EXPECT_EQ(enhancement.presentation.mode, EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_EQ(int32_t(enhancement.presentation.mode), 1);
    EXPECT_EQ((std::vector<bool>{enhancement.removeBlackBorders, enhancement.rect.fixLRWithScissor,
                                 enhancement.forceBranch, enhancement.fixBilerpMismatch,
                                 enhancement.framebufferFastPath, enhancement.scaleLOD}),
              (std::vector<bool>{true, true, false, true, true, false}));
}

} // namespace
