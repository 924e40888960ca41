#pragma once

// How many frames one workload yields and at which weights, and the view parameters each
// workload derives from the configuration; the workload thread's arithmetic without its threads.

#include "tolvo/configuration.h"
#include "tolvo/user_configuration.h"

#include <cstdint>

namespace Tolvo {

struct FrameParameters {
    float resolutionScale[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t downsampleMultiplier = 1;
    float gameAspectRatio = 1.0f;
    float targetAspectRatio = 1.0f;
    float aspectRatioScale = 1.0f;
    float extAspectPercentage = 1.0f;
    uint32_t targetRate = 0;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

// The inputs of the view parameters, read under the shared state's mutex.
struct FrameParameterInputs {
    uint32_t viWidth = 0;
    uint32_t viHeight = 0;
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRefreshRate = 0;
};

FrameParameters computeFrameParameters(const FrameParameterInputs &inputs, const UserConfiguration &user,
                                       const EmulatorConfiguration &emulator);

struct FrameWeights {
    float previousWeight = 0.0f;
    float weight = 1.0f;
};

// The rate accumulators carried from workload to workload.
class FramePlanner {
public:
    // Frame count for a workload; interpolates only when asked and the target rate is above the
    // game rate.
    uint32_t begin(uint32_t gameRate, uint32_t targetRate, bool interpolationWanted);
    bool interpolating() const { return interpolate; }
    // Seconds between shown frames.
    float deltaTime() const { return frameTime; }
    // Weights of the next frame; r is the cut weight of a re-presented slot (used only when not
    // interpolating).
    FrameWeights weights(bool rePresent, float r) const;
    // The frame was rendered, or skipped for lateness.
    void advance();
    // A newer workload waits: the frames left are not rendered.
    void abandon(uint32_t framesLeft);
    // The present thread held a frame target too long: the next interpolated workload renders one
    // frame fewer.
    void markWaitedForTarget() { waitedForTarget = true; }
    bool hasWaitedForTarget() const { return waitedForTarget; }

    int64_t accumTarget = 0;
    int64_t accumConsumed = 0;

private:
    uint32_t lastGameRate = 0;
    uint32_t lastTargetRate = 0;
    bool waitedForTarget = false;
    bool interpolate = false;
    uint32_t gameRate = 0;
    uint32_t targetRate = 0;
    float frameTime = 1.0f / 30.0f;
};

} // namespace Tolvo
