#pragma once
// Motion aim of one controller: a running estimate of the gyroscope's resting offset
// (calibrated whenever the controller lies still) and of the direction of gravity in the
// controller's frame, from which each gyroscope sample yields a pitch and a yaw rate.
// Pure arithmetic: sensor samples come in through process_motion.
#include <cstdint>

namespace veskinput {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct MotionSettings {
    int min_window_samples = 10;
    float min_window_time = 0.5f;        // s
    float correction_delay = 2.0f;       // s a still window lasts before the offset is corrected
    float relax_limit = 2.0f;
    float threshold_growth = 0.2f;       // per s, while confidence < 1
    float relax_growth = 0.1f;           // per s, while no correction happens
    float relax_drop = 0.1f;             // when motion ends a still period
    float still_time_limit = 3.0f;       // s
    float blend_time = 0.1f;             // s, times confidence
    float confidence_growth = 1.0f;      // per corrected s
    float fixed_gyro_threshold = -1.0f;  // deg/s; negative: adaptive
    float fixed_accel_threshold = -1.0f; // g; negative: adaptive
    float shaky_level = 0.4f;            // g
    float steady_level = 0.01f;          // g
    float steady_rate = 1.0f;            // per s
    float shaky_rate = 0.1f;             // per s
    float gyro_rate_factor = 0.1f;
    float small_error = 0.05f;           // g
    float large_error = 0.25f;           // g
    float minimum_rate = 0.01f;          // per s
};

struct MotionWindow {
    Vec3 gyro_min, gyro_max, gyro_mean;
    Vec3 accel_min, accel_max, accel_mean;
    Vec3 accel_start;
    int count = 0;
    float time = 0.0f;
};

class MotionTracker {
public:
    // gyro in deg/s, accel in g, dt in s. An all-zero sample, and one with a component that is
    // NaN or beyond 1e6, changes nothing.
    void process_motion(const Vec3& gyro, const Vec3& accel, float dt);

    // Pitch and yaw rates (deg/s) from the last calibrated rate and gravity.
    void aim_output(float* pitch_rate, float* yaw_rate) const;

    MotionSettings settings;

    const Vec3& calibrated_rate() const { return calibrated_; }
    const Vec3& gravity() const { return gravity_; }
    // The current offset estimate (0 until the first correction).
    Vec3 gyro_offset() const;
    float confidence() const { return confidence_; }
    const MotionWindow& window() const { return window_; }

private:
    void calibrate(const Vec3& gyro, const Vec3& accel, float dt);
    void update_gravity(const Vec3& rate, const Vec3& accel, float magnitude, float dt);
    void grow_relax(float dt);

    Vec3 calibrated_;
    // Gravity state.
    Vec3 gravity_;
    Vec3 smoothed_accel_;
    float shakiness_ = 0.0f;
    float half_life_ = 0.25f;
    // Calibration record.
    Vec3 offset_sum_;
    float gravity_sum_ = 0.0f;
    int calibration_count_ = 0;
    // Stillness state.
    MotionWindow window_;
    float confidence_ = 0.0f;
    Vec3 gyro_thresholds_{1.0f, 1.0f, 1.0f};
    Vec3 accel_thresholds_{0.25f, 0.25f, 0.25f};
    float relax_ = 1.0f;
    float still_time_ = 0.0f;
};

} // namespace veskinput
