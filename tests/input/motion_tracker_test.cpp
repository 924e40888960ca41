/*
 * Feeds hand-made gyroscope and accelerometer samples to a MotionTracker and checks the gravity,
 * gyro offset, confidence, window and aim it derives from them. The tracker carries these
 * estimates from one sample to the next, so the results depend on the order and the length of the
 * samples, and each case starts from a fresh tracker. Tests that need a known gravity get their
 * tracker from settled_on, whose sample already counts in the window. The last test runs one long
 * sequence with and without an odd sample and compares the outcomes exactly.
 */
#include "veskinput/motion_tracker.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

namespace veskinput {
namespace {

void expect_near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// One long first sample moves gravity straight to the target of the accelerometer.
MotionTracker settled_on(const Vec3& accel) {
    MotionTracker tracker;
    tracker.process_motion({}, accel, 20.0f);
    expect_near(tracker.gravity(), {-accel.x, -accel.y, -accel.z});
    return tracker;
}

TEST(MotionTracker, AllZeroSampleChangesNothing) {
    MotionTracker tracker;
    tracker.process_motion({3.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.01f);
    // Held by value, so the sample below can't alter what it is compared with.
    const MotionWindow before = tracker.window();
    // Taken as a reading, this sample would show as a rate of zero and half a second more in the
    // window.
    tracker.process_motion({}, {}, 0.5f);
    expect_near(tracker.calibrated_rate(), {3.0f, 0.0f, 0.0f});
    EXPECT_EQ(tracker.window().count, before.count);
    EXPECT_EQ(tracker.window().time, before.time);
}

TEST(MotionTracker, AStillControllerIsCalibratedToItsMeanAfterTwoSeconds) {
    MotionTracker tracker;
    const Vec3 bias{1.5f, -0.5f, 0.25f};
    const Vec3 accel{0.0f, 1.0f, 0.0f};
    const float dt = 0.0625f; // the window reaches exactly 2 s at the 32nd sample
    // These 31 samples cover 31 * 0.0625 = 1.9375 s, just short of the two seconds. The step is a
    // power of two, so the sum has no rounding that could move calibration by a sample.
    for (int sample = 1; sample < 32; ++sample) {
        tracker.process_motion(bias, accel, dt);
        ASSERT_EQ(tracker.gyro_offset().x, 0.0f) << "sample " << sample;
    }
    EXPECT_EQ(tracker.confidence(), 0.0f);
    tracker.process_motion(bias, accel, dt);
    expect_near(tracker.gyro_offset(), bias);
    expect_near(tracker.calibrated_rate(), {});
    // Confidence starts with the calibrating sample and grows by that sample's time alone, not by
    // the two seconds before it.
    EXPECT_FLOAT_EQ(tracker.confidence(), dt);
    // Later still samples blend towards the same mean; the window stays.
    tracker.process_motion(bias, accel, dt);
    expect_near(tracker.gyro_offset(), bias);
    EXPECT_EQ(tracker.window().count, 33);
}

TEST(MotionTracker, TiltingAStillControllerRestartsTheWindow) {
    const Vec3 accel{0.0f, 1.0f, 0.0f};
    const float dt = 0.0625f;
    // The still pass is the control: 16 samples and one more give 17. The tilted sample is about
    // as long as the others, sqrt(0.95^2 + 0.3^2) = 0.996, so its direction is what restarts the
    // window. The count of 0 shows that it isn't counted itself.
    for (const bool tilt : {false, true}) {
        SCOPED_TRACE(tilt ? "tilted" : "still");
        MotionTracker tracker;
        for (int sample = 0; sample < 16; ++sample) {
            tracker.process_motion({0.1f, 0.0f, 0.0f}, accel, dt);
        }
        tracker.process_motion({0.1f, 0.0f, 0.0f}, tilt ? Vec3{0.0f, 0.95f, 0.3f} : accel, dt);
        EXPECT_EQ(tracker.window().count, tilt ? 0 : 17);
    }
}

TEST(MotionTracker, SamplesWithoutTimeCountButDoNotMoveGravity) {
    MotionTracker tracker = settled_on({0.0f, 1.0f, 0.0f});
    tracker.process_motion({0.0f, 0.0f, 45.0f}, {0.3f, 0.9f, 0.0f}, 0.0f);
    expect_near(tracker.gravity(), {0.0f, -1.0f, 0.0f});
    // The sample of settled_on is the first of the two, and its 20 s are all the time in the
    // window.
    EXPECT_EQ(tracker.window().count, 2);
    EXPECT_EQ(tracker.window().time, 20.0f);
}

TEST(MotionTracker, WithoutAccelerometerGravityTurnsWithTheGyroscope) {
    MotionTracker tracker = settled_on({0.0f, 1.0f, 0.0f});
    // Gravity is fixed in the world, so seen from the controller it turns the opposite way: 90
    // degrees per second for 1 s take (0, -1, 0) to (-1, 0, 0), not to (1, 0, 0).
    tracker.process_motion({0.0f, 0.0f, 90.0f}, {}, 1.0f); // a quarter turn about z
    expect_near(tracker.gravity(), {-1.0f, 0.0f, 0.0f});
}

TEST(MotionTracker, AimFollowsTheTurnAboutTheVerticalAxis) {
    const struct {
        const char* name;
        Vec3 accel; // sets gravity to its opposite
        Vec3 turn;
        float pitch;
        float yaw;
    } cases[] = {
        {"turn about y, upright", {0.0f, 1.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, 0.0f, 30.0f},
        {"opposite turn", {0.0f, 1.0f, 0.0f}, {0.0f, -30.0f, 0.0f}, 0.0f, -30.0f},
        {"turn about z only", {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 30.0f}, 0.0f, 0.0f},
        {"pitch", {0.0f, 1.0f, 0.0f}, {12.0f, 0.0f, 0.0f}, 12.0f, 0.0f},
        // Held at an angle: the yaw is limited to 1.41 times the projected turn.
        {"tilted", {0.0f, 0.6f, 0.8f}, {0.0f, 30.0f, 0.0f}, 0.0f, 1.41f * 18.0f},
        {"tilted the other way", {0.0f, 0.6f, 0.8f}, {0.0f, 0.0f, 30.0f}, 0.0f, 30.0f},
    };
    // In the tilted cases gravity is (0, -0.6, -0.8). A turn of 30 about y projects to 18, and
    // 1.41 * 18 = 25.38 caps the yaw. About z it projects to 24, whose cap of 33.84 is above 30,
    // so the whole turn counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MotionTracker tracker = settled_on(c.accel);
        // The same acceleration keeps gravity in place, and in 1 ms a rate of 30 turns it by just
        // 0.03 degrees. The outputs are rates, so the short time doesn't scale them down.
        tracker.process_motion(c.turn, c.accel, 0.001f);
        float pitch = 0.0f;
        float yaw = 0.0f;
        tracker.aim_output(&pitch, &yaw);
        EXPECT_NEAR(pitch, c.pitch, 1e-3f);
        EXPECT_NEAR(yaw, c.yaw, 0.05f);
    }
}

bool is_finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A still controller with one odd sample early, calibrated after 2 s and still for 6 s more,
// then turned and tilted: once NaN reached the estimates they stayed NaN for good.
TEST(MotionTracker, ASampleNoSensorCouldGiveChangesNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Vec3 bias{1.5f, -0.5f, 0.25f};
    const Vec3 accel{0.0f, 1.0f, 0.0f};
    const auto run = [&](MotionTracker& tracker, const Vec3* odd_gyro, const Vec3* odd_accel) {
        for (int sample = 0; sample < 140; ++sample) {
            // The odd sample is an extra one; the regular samples stay the same in number and
            // order. If it is dropped, both runs do the same arithmetic and must agree to the last
            // bit.
            if (sample == 3 && odd_gyro != nullptr) {
                tracker.process_motion(*odd_gyro, *odd_accel, 0.0625f);
            }
            tracker.process_motion(bias, accel, 0.0625f);
        }
        tracker.process_motion({0.0f, 30.0f, 0.0f}, accel, 0.01f);
        float pitch = 0.0f, yaw = 0.0f;
        tracker.aim_output(&pitch, &yaw);
        tracker.process_motion(bias, {0.0f, 0.6f, 0.8f}, 0.01f);
        return std::pair{pitch, yaw};
    };
    MotionTracker reference;
    const auto [expected_pitch, expected_yaw] = run(reference, nullptr, nullptr);
    // The x rate read here is 0, and the learned offset of 1.5 is subtracted from it. This proves
    // that the reference was calibrated before others are compared with it.
    ASSERT_NEAR(expected_pitch, -1.5f, 1e-3f);
    ASSERT_NEAR(reference.gravity().y, -1.0f, 1e-3f); // the tilt moves gravity only a little

    const struct {
        const char* name;
        Vec3 gyro;
        Vec3 accel;
    } dropped[] = {
        {"NaN rate", {nan, 0.0f, 0.0f}, accel},
        {"infinite rate", {0.0f, -inf, 0.0f}, accel},
        {"rate past any sensor", {0.0f, 0.0f, 1e30f}, accel},
        {"NaN acceleration", bias, {0.0f, nan, 0.0f}},
        {"infinite acceleration", bias, {inf, 1.0f, 0.0f}},
        {"acceleration past any sensor", bias, {0.0f, 1e30f, 0.0f}},
    };
    // 1e30 is finite, so a test for NaN and infinity alone would let it through, yet its square
    // overflows a float.
    for (const auto& c : dropped) {
        SCOPED_TRACE(c.name);
        MotionTracker tracker;
        const auto [pitch, yaw] = run(tracker, &c.gyro, &c.accel);
        EXPECT_EQ(pitch, expected_pitch);
        EXPECT_EQ(yaw, expected_yaw);
        // With a tolerance of 0 the values must be equal, and NaN fails too because no comparison
        // with it holds.
        expect_near(tracker.gyro_offset(), reference.gyro_offset(), 0.0f);
        expect_near(tracker.gravity(), reference.gravity(), 0.0f);
    }

    // The largest reading taken still leaves every estimate finite.
    MotionTracker tracker;
    // Squares of these add up to 3e12, well within the range of a float.
    const Vec3 largest_gyro{1e6f, -1e6f, 1e6f};
    const Vec3 largest_accel{-1e6f, 1e6f, 1e6f};
    const auto [pitch, yaw] = run(tracker, &largest_gyro, &largest_accel);
    EXPECT_TRUE(std::isfinite(pitch) && std::isfinite(yaw));
    EXPECT_TRUE(is_finite(tracker.gyro_offset()));
    EXPECT_TRUE(is_finite(tracker.gravity()));
    EXPECT_TRUE(is_finite(tracker.calibrated_rate()));
}

} // namespace
} // namespace veskinput
