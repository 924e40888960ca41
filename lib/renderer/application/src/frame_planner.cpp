/*
 * Turns video, window and user settings into the scales and rates of a frame, then decides how
 * many frames to present for a game frame and at which blend weights. computeFrameParameters only
 * calculates; FramePlanner keeps a running balance between time owed and time presented. Call
 * begin once per game frame, then for each frame it grants read weights before calling advance,
 * because advance moves the position that weights reads. Frames granted but not presented go to
 * abandon.
 */
#include "tolvo/frame_planner.h"

#include <algorithm>
#include <cmath>

namespace Tolvo {

FrameParameters computeFrameParameters(const FrameParameterInputs &in, const UserConfiguration &user,
                                       const EmulatorConfiguration &emulator) {
    using AspectRatio = UserConfiguration::AspectRatio;
    FrameParameters p;
    uint32_t refHeight = 240;
    p.gameAspectRatio = 4.0f / 3.0f;
    if (in.viHeight != 0) {
        refHeight = std::max<uint32_t>(in.viHeight, 60);
        p.gameAspectRatio = float(in.viWidth) / float(in.viHeight);
    }
    const bool swapChainKnown = in.swapChainWidth != 0 && in.swapChainHeight != 0;
    switch (user.aspectRatio) {
    case AspectRatio::Expand:
        p.targetAspectRatio = swapChainKnown ? std::max(p.gameAspectRatio, float(in.swapChainWidth) / float(in.swapChainHeight))
                                             : p.gameAspectRatio;
        break;
    case AspectRatio::Manual: p.targetAspectRatio = float(user.aspectTarget); break;
    default: p.targetAspectRatio = p.gameAspectRatio; break;
    }
    switch (user.extAspectRatio) {
    case AspectRatio::Expand: p.extAspectPercentage = 1.0f; break;
    case AspectRatio::Manual: {
        // Share of the widening from game to target ratio that the extended ratio reaches. With a
        // game at 1.333, a target at 1.778 and an extended target of 1.5 it is 0.167 / 0.444,
        // about 0.375. Requiring d2 > 0 also avoids a division by zero.
        const float d1 = float(user.extAspectTarget) - p.gameAspectRatio;
        const float d2 = p.targetAspectRatio - p.gameAspectRatio;
        p.extAspectPercentage = swapChainKnown && d1 > 0.0f && d2 > 0.0f ? std::min(1.0f, d1 / d2) : 0.0f;
        break;
    }
    default: p.extAspectPercentage = 0.0f; break;
    }
    float scale = 1.0f;
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual: scale = float(user.resolutionMultiplier); break;
    case UserConfiguration::Resolution::WindowIntegerScale:
        // Rounds up, so the scaled height is at least the window's: 1080 over 240 gives 5.
        scale = in.swapChainHeight == 0 ? 1.0f : float(std::max<uint32_t>(1, (in.swapChainHeight + refHeight - 1) / refHeight));
        break;
    default: break;
    }
    p.aspectRatioScale = p.targetAspectRatio / p.gameAspectRatio;
    p.resolutionScale[0] = p.aspectRatioScale * scale;
    p.resolutionScale[1] = scale;
    p.downsampleMultiplier = uint32_t(std::max(user.downsampleMultiplier, 1));
    switch (user.refreshRate) {
    case UserConfiguration::RefreshRate::Display: p.targetRate = in.displayRefreshRate; break;
    case UserConfiguration::RefreshRate::Manual:
        p.targetRate = uint32_t(std::max(user.refreshRateTarget, 0));
        if (in.displayRefreshRate != 0 && in.displayRefreshRate < p.targetRate) {
            p.targetRate = in.displayRefreshRate;
        }
        break;
    default: p.targetRate = 0; break;
    }
    p.postBlendNoise = emulator.dither.postBlendNoise;
    p.postBlendNoiseNegative = emulator.dither.postBlendNoiseNegative;
    return p;
}

uint32_t FramePlanner::begin(uint32_t game, uint32_t target, bool interpolationWanted) {
    gameRate = game;
    targetRate = target;
    interpolate = interpolationWanted && game != 0 && target > game;
    if (interpolate) {
        if (game != lastGameRate || target != lastTargetRate) {
            accumTarget = accumConsumed = 0;
            lastGameRate = game;
            lastTargetRate = target;
        }
        // A game frame adds target and a presented frame takes game, so remainders carry over. At
        // 25 to 60 the first balance of 60 grants 2 frames and leaves 10, the next of 70 grants 2
        // and leaves 20, and the third of 80 grants 3.
        accumTarget += target;
        uint32_t frames = uint32_t((accumTarget - accumConsumed) / game);
        frameTime = 1.0f / float(target);
        // One frame is paid for without being presented; asking for two leaves at least one to
        // show.
        if (frames >= 2 && waitedForTarget) {
            accumConsumed += game;
            frames -= 1;
            waitedForTarget = false;
        }
        return frames;
    }
    frameTime = game != 0 ? 1.0f / float(game) : 1.0f / 30.0f;
    if (target != 0) {
        accumTarget = accumConsumed = 0;
        lastGameRate = game;
        lastTargetRate = target;
    }
    return 1;
}

FrameWeights FramePlanner::weights(bool rePresent, float r) const {
    if (!interpolate) {
        return rePresent ? FrameWeights{1.0f - r, r} : FrameWeights{0.0f, 1.0f};
    }
    const float target = float(targetRate);
    // From a fresh start at 20 to 60 the pairs are 0 and 1/3, 1/3 and 2/3, 2/3 and 1, so a frame
    // starts where the last one ended.
    return {std::clamp(float(accumConsumed + targetRate - accumTarget) / target, 0.0f, 1.0f),
            std::clamp(float(accumConsumed + gameRate + targetRate - accumTarget) / target, 0.0f, 1.0f)};
}

void FramePlanner::advance() {
    if (interpolate) {
        accumConsumed += gameRate;
    }
}

void FramePlanner::abandon(uint32_t framesLeft) {
    if (interpolate) {
        accumConsumed += int64_t(framesLeft) * gameRate;
    }
}

} // namespace Tolvo
