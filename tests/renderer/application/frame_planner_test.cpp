// How many frames a workload yields and at which weights, and the per-workload view parameters.

#include "tolvo/frame_planner.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Tolvo::FramePlanner;

struct Workload {
    // A rate of 0 stands for no known rate: a game rate of 0 gives one frame at weight 1, and a
    // target rate of 0 leaves the game at its own rate, also with one frame.
    uint32_t gameRate;
    uint32_t targetRate;
    bool interpolationWanted;
    // Weights of the frames, in order.
    std::vector<float> weights;
};

// The workloads of a timeline go through one planner in order, so the weights expected of the
// second depend on where the first left off.
struct Timeline {
    const char *name;
    std::vector<Workload> workloads;
    bool waitForTargetAfterFirst = false;
};

// Multiplies rather than adds up, so rounding does not build up: steps(16 / 144, 20 / 144, 7) ends
// at 136 / 144.
std::vector<float> steps(float first, float step, int count) {
    std::vector<float> weights;
    for (int i = 0; i < count; i++) {
        weights.push_back(first + step * float(i));
    }
    return weights;
}

TEST(FramePlanner, Timelines) {
    // Weights move by game rate over target rate and the rest carries over. At 20 to 144 the
    // seventh frame is at 140/144; the next would be at 160/144, so the second workload starts at
    // 16/144. A changed game rate drops that rest: the 30 Hz workload starts at 30/144 and has
    // four frames, up to 120/144.
    const Timeline timelines[] = {
        {"30 Hz at the game's rate", {{30, 0, true, {1.0f}}, {30, 0, true, {1.0f}}}},
        {"20 to 60", {{20, 60, true, {1 / 3.0f, 2 / 3.0f, 1.0f}}, {20, 60, true, {1 / 3.0f, 2 / 3.0f, 1.0f}}}},
        {"20 to 144", {{20, 144, true, steps(20 / 144.0f, 20 / 144.0f, 7)}, {20, 144, true, steps(16 / 144.0f, 20 / 144.0f, 7)}}},
        {"game rate changes", {{20, 144, true, steps(20 / 144.0f, 20 / 144.0f, 7)}, {30, 144, true, steps(30 / 144.0f, 30 / 144.0f, 4)}}},
        {"target at the game rate", {{30, 30, true, {1.0f}}, {60, 30, true, {1.0f}}}},
        {"no displayed pair", {{20, 60, false, {1.0f}}, {20, 60, true, {1 / 3.0f, 2 / 3.0f, 1.0f}}}},
        {"waited for a frame target", {{20, 60, true, {1 / 3.0f, 2 / 3.0f, 1.0f}}, {20, 60, true, {2 / 3.0f, 1.0f}}}, true},
        {"unknown game rate", {{0, 60, true, {1.0f}}}},
    };
    for (const Timeline &timeline : timelines) {
        SCOPED_TRACE(timeline.name);
        FramePlanner planner;
        for (size_t w = 0; w < timeline.workloads.size(); w++) {
            const Workload &workload = timeline.workloads[w];
            SCOPED_TRACE(w);
            // The mark must fall between the two workloads. It costs the second one its first
            // frame: two frames at 2/3 and 1 instead of three.
            if (w == 1 && timeline.waitForTargetAfterFirst) {
                planner.markWaitedForTarget();
            }
            const uint32_t frames = planner.begin(workload.gameRate, workload.targetRate, workload.interpolationWanted);
            // Must stop the test on a mismatch, as the loop below indexes the expected weights by
            // the planner's frame count.
            ASSERT_EQ(frames, workload.weights.size());
            // The first frame's previous weight lies one step before its own and is clamped at 0
            // below: 16/144 - 20/144 gives 0, while the waited timeline gives 2/3 - 1/3 = 1/3.
            float previousWeight = planner.interpolating() ? workload.weights[0] - float(workload.gameRate) / float(workload.targetRate) : 0.0f;
            for (uint32_t i = 0; i < frames; i++) {
                const Tolvo::FrameWeights weights = planner.weights(false, 1.0f);
                EXPECT_NEAR(weights.weight, workload.weights[i], 1e-6f) << "frame " << i;
                EXPECT_NEAR(weights.previousWeight, std::max(previousWeight, 0.0f), 1e-6f) << "frame " << i;
                previousWeight = weights.weight;
                planner.advance();
            }
        }
    }
}

// The frame time is 1/30 s without any rate, the target's when interpolating and the game's when
// not. With true as its first argument, weights() ignores the timeline and builds the pair from
// the second: 0.25 gives 0.75 and 0.25.
TEST(FramePlanner, FrameTimeAndRepresentedWeights) {
    FramePlanner planner;
    planner.begin(0, 0, true);
    EXPECT_FLOAT_EQ(planner.deltaTime(), 1.0f / 30.0f);
    planner.begin(20, 60, true);
    EXPECT_FLOAT_EQ(planner.deltaTime(), 1.0f / 60.0f);
    planner.begin(20, 60, false);
    EXPECT_FLOAT_EQ(planner.deltaTime(), 1.0f / 20.0f);
    const Tolvo::FrameWeights again = planner.weights(true, 0.25f);
    EXPECT_FLOAT_EQ(again.previousWeight, 0.75f);
    EXPECT_FLOAT_EQ(again.weight, 0.25f);
}

// One advanced and two abandoned frames make up the planned three, so the next workload starts
// afresh at 1/3.
TEST(FramePlanner, AbandonedFramesStillAdvanceTheTimeline) {
    FramePlanner planner;
    ASSERT_EQ(planner.begin(20, 60, true), 3u);
    planner.advance();
    planner.abandon(2);
    ASSERT_EQ(planner.begin(20, 60, true), 3u);
    EXPECT_NEAR(planner.weights(false, 1.0f).weight, 1 / 3.0f, 1e-6f);
}

TEST(FrameParameters, FromTheConfigurationAndTheSwapChain) {
    using Tolvo::UserConfiguration;
    // The integer scale is window height over VI height, rounded up and at least 1: 720 / 240
    // gives 3, 721 / 240 gives 4, 200 / 240 gives 1. A manual rate is capped by the display's: 120
    // stays 120 at 144 Hz but becomes 50 at 50 Hz.
    struct Case {
        const char *name;
        Tolvo::FrameParameterInputs inputs;
        UserConfiguration::Resolution resolution;
        UserConfiguration::AspectRatio aspect;
        UserConfiguration::RefreshRate refresh;
        float scaleY, aspectScale;
        uint32_t targetRate;
    } cases[] = {
        {"integer scale 720", {320, 240, 960, 720, 60}, UserConfiguration::Resolution::WindowIntegerScale, UserConfiguration::AspectRatio::Original,
         UserConfiguration::RefreshRate::Original, 3.0f, 1.0f, 0},
        {"integer scale 721", {320, 240, 960, 721, 60}, UserConfiguration::Resolution::WindowIntegerScale, UserConfiguration::AspectRatio::Original,
         UserConfiguration::RefreshRate::Display, 4.0f, 1.0f, 60},
        {"integer scale 200", {320, 240, 960, 200, 0}, UserConfiguration::Resolution::WindowIntegerScale, UserConfiguration::AspectRatio::Original,
         UserConfiguration::RefreshRate::Display, 1.0f, 1.0f, 0},
        {"no VI height", {0, 0, 1280, 720, 144}, UserConfiguration::Resolution::Original, UserConfiguration::AspectRatio::Expand,
         UserConfiguration::RefreshRate::Manual, 1.0f, (1280 / 720.0f) / (4 / 3.0f), 120},
        {"manual rate above the display", {320, 240, 1280, 720, 50}, UserConfiguration::Resolution::Original, UserConfiguration::AspectRatio::Original,
         UserConfiguration::RefreshRate::Manual, 1.0f, 1.0f, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserConfiguration user;
        user.resolution = c.resolution;
        user.aspectRatio = c.aspect;
        user.refreshRate = c.refresh;
        // Set for all cases, though it shows in the result of the Manual ones alone.
        user.refreshRateTarget = 120;
        const Tolvo::FrameParameters p = Tolvo::computeFrameParameters(c.inputs, user, Tolvo::EmulatorConfiguration());
        EXPECT_FLOAT_EQ(p.resolutionScale[1], c.scaleY);
        EXPECT_NEAR(p.aspectRatioScale, c.aspectScale, 1e-6f);
        EXPECT_NEAR(p.resolutionScale[0], c.aspectScale * c.scaleY, 1e-5f);
        EXPECT_EQ(p.targetRate, c.targetRate);
    }
}

} // namespace
